#pragma once

#include "core/http/CancelToken.h"
#include "core/http/Progress.h"
#include "core/s3/S3Client.h"
#include "core/upload/MultipartProgress.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

namespace brisquel {

// Uploads one large file in parts and keeps a progress file after every part so that a
// later start with the same upload id resumes where it stopped.
class MultipartUploader {
public:
    static constexpr qint64 threshold = 67108864; // 64 MiB
    static constexpr qint64 maxObjectSize = 5497558138880LL; // 5 TiB
    static constexpr qint64 smallestPartSize = 33554432; // 32 MiB
    static constexpr int mostParts = 10000;

    // Size and content identity of a local file at one moment.
    struct FileIdentity {
        qint64 size = 0;
        QString fingerprint;
    };

    MultipartUploader(std::shared_ptr<S3Client> client, QString directory);

    static qint64 partSize(qint64 fileSize); // throws StorageError::tooLarge
    // Throws FileError when the file's attributes cannot be read.
    static FileIdentity identify(const QString &file);
    // "<size>-<modification time in seconds since 1970, shortest round-trip decimal>"
    static QString fingerprint(qint64 size, double modifiedSeconds);

    // Throws StorageError (cancelled when the token fires) or FileError for the local file.
    QCoro::Task<void> upload(QUuid id, QString key, QString file, std::optional<QString> contentType,
                             ProgressPtr progress = {}, CancelToken cancel = {});
    // Aborts the saved upload of id on the service and forgets its progress file.
    QCoro::Task<void> cancel(QUuid id, QString key);

    QString progressFile(const QUuid &id) const;

private:
    QCoro::Task<std::optional<MultipartProgress>> readProgress(QString path) const;
    QCoro::Task<void> saveProgress(QString path, MultipartProgress progress) const;

    std::shared_ptr<S3Client> m_client;
    QString m_directory;
};

} // namespace brisquel
