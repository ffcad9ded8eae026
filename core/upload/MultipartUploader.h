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
// later start with the same upload id resumes where it stopped. With more than one part in
// flight, parts go out together and finish in any order; the progress file records each one
// as it finishes.
class MultipartUploader {
public:
    static constexpr qint64 threshold = 67108864; // 64 MiB
    static constexpr qint64 maxObjectSize = 5497558138880LL; // 5 TiB
    static constexpr qint64 smallestPartSize = 33554432; // 32 MiB
    static constexpr int mostParts = 10000;
    static constexpr int mostPartsInFlight = 8;

    // Size and content identity of a local file at one moment.
    struct FileIdentity {
        qint64 size = 0;
        QString fingerprint;
    };

    // partsInFlight is held between 1 and mostPartsInFlight; 1 sends parts one after another.
    MultipartUploader(std::shared_ptr<S3Client> client, QString directory, int partsInFlight = 1);

    static qint64 partSize(qint64 fileSize); // throws StorageError::tooLarge
    // Throws FileError when the file's attributes cannot be read.
    static FileIdentity identify(const QString &file);
    // "<size>-<modification time in seconds since 1970, shortest round-trip decimal>"
    static QString fingerprint(qint64 size, double modifiedSeconds);

    // Throws StorageError (cancelled when the token fires) or FileError for the local file.
    // Cancelling aborts every part in flight at once. A saved upload the service no longer
    // knows, or a complete whose answer was lost, counts as done when the object under key
    // is that upload, completed.
    QCoro::Task<void> upload(QUuid id, QString key, QString file, std::optional<QString> contentType,
                             ProgressPtr progress = {}, CancelToken cancel = {});
    // Aborts the saved upload of id on the service and forgets its progress file.
    QCoro::Task<void> cancel(QUuid id, QString key);

    QString progressFile(const QUuid &id) const;

private:
    struct PartRun;

    QCoro::Task<std::optional<MultipartProgress>> readProgress(QString path) const;
    QCoro::Task<void> sendParts(PartRun &run) const;
    QCoro::Task<void> complete(QString key, MultipartProgress state, qint64 size, CancelToken cancel) const;
    // Whether the object under key is the completed upload of state, for a file of size bytes.
    QCoro::Task<bool> holdsCompletedUpload(QString key, MultipartProgress state, qint64 size, CancelToken cancel) const;

    std::shared_ptr<S3Client> m_client;
    QString m_directory;
    int m_partsInFlight;
};

} // namespace brisquel
