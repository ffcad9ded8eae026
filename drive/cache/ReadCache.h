#pragma once

#include "core/records/RemoteItem.h"
#include "core/s3/S3Client.h"
#include "drive/cache/CacheSpace.h"
#include "drive/filesystem/OnQtThread.h"
#include "drive/service/Lifetime.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <atomic>
#include <mutex>

namespace brisquel {

// One open file: the version of the object it was opened on, and where its reads go next.
struct OpenObject {
    RemoteItem item;
    std::atomic<qint64> nextOffset = 0;
};

// Object bytes in fixed blocks on disk, each fetched once with a ranged GET that only the
// object's version of the block answers, and kept under the object's key and ETag: an open file
// never mixes two versions, and a changed object is fetched again. Reads that follow each other
// fetch the next blocks ahead. Called on FUSE threads: the disk work happens there and only the
// GETs go to the Qt thread.
class ReadCache {
public:
    static constexpr qint64 blockSize = 1024 * 1024;
    // Fetches ahead of all open files together.
    static constexpr int maxAhead = 16;

    ReadCache(QString directory, qint64 limit, int aheadBlocks, S3Client &client, const OnQtThread &qtThread);

    // Up to size bytes from offset, fewer at the end of the object; ESTALE once the object has
    // changed since the file was opened.
    Answer<QByteArray> read(OpenObject &file, qint64 offset, qint64 size);
    const CacheSpace &space() const { return m_space; }

private:
    struct Block {
        QString path;
        S3Client::ByteRange range;
    };

    Block block(const RemoteItem &item, qint64 index) const;
    Answer<QByteArray> readBlock(const RemoteItem &item, const Block &wanted, qint64 within, qint64 size);
    // Starts the fetch unless the block is kept or already on its way.
    OnQtThread::Pending<int> fetch(const RemoteItem &item, const Block &wanted, bool ahead);
    void readAhead(const RemoteItem &item, qint64 fromIndex);
    QCoro::Task<int> get(RemoteItem item, Block wanted, bool ahead, CancelToken cancel);

    const QString m_directory;
    CacheSpace m_space;
    const int m_aheadBlocks;
    S3Client &m_client;
    const OnQtThread &m_qtThread;
    std::mutex m_mutex;
    QHash<QString, OnQtThread::Pending<int>> m_fetching; // by block path
    int m_fetchingAhead = 0;
    Lifetime m_lifetime; // fetches run on by themselves
};

} // namespace brisquel
