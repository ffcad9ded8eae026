#pragma once

#include "core/records/RemoteItem.h"
#include "drive/filesystem/OnQtThread.h"

#include <QByteArray>
#include <QString>

namespace brisquel {

class S3Client;

// Object bytes in fixed blocks on disk, each fetched once with a ranged GET and kept under the
// object's key and ETag, so a changed object never serves old blocks. Called on FUSE threads:
// the disk work happens there and only the GET goes to the Qt thread.
class ReadCache {
public:
    static constexpr qint64 blockSize = 1024 * 1024;

    ReadCache(QString directory, S3Client &client, const OnQtThread &qtThread);

    // Up to size bytes from offset, fewer at the end of the object.
    Answer<QByteArray> read(const RemoteItem &item, qint64 offset, qint64 size) const;

private:
    QString blockPath(const RemoteItem &item, qint64 index) const;
    // 0, or the errno of a failed fetch.
    int fetch(const RemoteItem &item, qint64 index, const QString &path) const;

    QString m_directory;
    S3Client &m_client;
    const OnQtThread &m_qtThread;
};

} // namespace brisquel
