#include "core/upload/MultipartUploader.h"

#include "core/errors/FileError.h"
#include "core/records/UuidText.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QtConcurrent>

#include <cerrno>
#include <charconv>
#include <sys/stat.h>
#include <system_error>

namespace brisquel {

namespace {

qint64 partCount(qint64 size, qint64 partSize)
{
    return std::max<qint64>(1, (size + partSize - 1) / partSize);
}

// The service no longer knows the saved upload (expired, completed or aborted elsewhere).
bool isUploadGone(const StorageError &error)
{
    return (error.kind() == StorageError::Kind::vendor && error.code() == QLatin1String("NoSuchUpload"))
        || error.kind() == StorageError::Kind::noSuchKey;
}

} // namespace

MultipartUploader::MultipartUploader(std::shared_ptr<S3Client> client, QString directory)
    : m_client(std::move(client)), m_directory(std::move(directory))
{
}

qint64 MultipartUploader::partSize(qint64 fileSize)
{
    if (fileSize > maxObjectSize)
        throw StorageError::tooLarge(maxObjectSize);
    qint64 size = smallestPartSize;
    while (partCount(fileSize, size) > mostParts)
        size *= 2;
    return size;
}

MultipartUploader::FileIdentity MultipartUploader::identify(const QString &file)
{
    struct stat attributes { };
    if (::stat(QFile::encodeName(file).constData(), &attributes) != 0)
        throw FileError(file, QString::fromStdString(std::generic_category().message(errno)));
    const double modified =
        static_cast<double>(attributes.st_mtim.tv_sec) + static_cast<double>(attributes.st_mtim.tv_nsec) / 1e9;
    return {attributes.st_size, fingerprint(attributes.st_size, modified)};
}

QString MultipartUploader::fingerprint(qint64 size, double modifiedSeconds)
{
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, modifiedSeconds, std::chars_format::fixed);
    QString seconds = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!seconds.contains(QLatin1Char('.')))
        seconds += QLatin1String(".0");
    return QString::number(size) + QLatin1Char('-') + seconds;
}

QString MultipartUploader::progressFile(const QUuid &id) const
{
    return QDir(m_directory).filePath(uuidText(id) + QLatin1String(".plist"));
}

QCoro::Task<std::optional<MultipartProgress>> MultipartUploader::readProgress(QString path) const
{
    // The closure is named: GCC 12 destroys a temporary closure inside a co_await twice.
    const auto read = [path]() -> std::optional<MultipartProgress> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return MultipartProgress::fromPlist(file.readAll());
    };
    co_return co_await QtConcurrent::run(read);
}

// Failures are ignored on purpose: the upload carries on, it just cannot resume from this state.
QCoro::Task<void> MultipartUploader::saveProgress(QString path, MultipartProgress progress) const
{
    const auto write = [path, progress]() {
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(progress.toPlist()) >= 0)
            file.commit();
    };
    co_await QtConcurrent::run(write);
}

QCoro::Task<void> MultipartUploader::upload(QUuid id, QString key, QString file, std::optional<QString> contentType,
                                            ProgressPtr progress, CancelToken cancel)
{
    const FileIdentity identity = identify(file);
    const QString path = progressFile(id);

    std::optional<MultipartProgress> state = co_await readProgress(path);
    if (state && state->fingerprint == identity.fingerprint) {
        bool gone = false;
        try {
            // The service's list wins: a part it does not hold is sent again.
            state->completedParts = co_await m_client->listParts(key, state->uploadId, cancel);
        } catch (const StorageError &error) {
            if (!isUploadGone(error))
                throw;
            gone = true;
        }
        if (gone) {
            QFile::remove(path);
            state.reset();
        } else {
            co_await saveProgress(path, *state);
        }
    } else if (state) {
        // The file changed since: its parts are useless. Not tied to the token so the
        // stale upload is not left billed on the service by a cancel arriving now.
        try {
            co_await m_client->abortMultipart(key, state->uploadId);
        } catch (const StorageError &) {
        }
        QFile::remove(path);
        state.reset();
    }

    if (!state) {
        // Sized before the upload is created, so a file that is too large leaves nothing open.
        const qint64 size = partSize(identity.size);
        const QString uploadId = co_await m_client->createMultipart(key, contentType, cancel);
        state = MultipartProgress{uploadId, size, {}, identity.fingerprint};
        co_await saveProgress(path, *state);
    }

    const qint64 count = partCount(identity.size, state->partSize);
    if (progress) {
        progress->setTotal(identity.size);
        progress->setCompleted(state->partSize * state->completedParts.size());
    }
    for (qint64 number = 1; number <= count; ++number) {
        if (state->completedParts.contains(static_cast<int>(number)))
            continue;
        if (cancel.isCancelled())
            throw StorageError::cancelled();
        const qint64 offset = (number - 1) * state->partSize;
        const qint64 length = std::min(state->partSize, identity.size - offset);
        ProgressPtr child = progress ? progress->addChild(length, length) : ProgressPtr();
        const QString etag = co_await m_client->uploadPart(key, state->uploadId, static_cast<int>(number), file, offset,
                                                           length, child, cancel);
        state->completedParts.insert(static_cast<int>(number), etag);
        if (child)
            child->finish();
        co_await saveProgress(path, *state);
    }

    co_await m_client->completeMultipart(key, state->uploadId, state->completedParts, cancel);
    QFile::remove(path);
}

QCoro::Task<void> MultipartUploader::cancel(QUuid id, QString key)
{
    const QString path = progressFile(id);
    const std::optional<MultipartProgress> state = co_await readProgress(path);
    if (state)
        co_await m_client->abortMultipart(key, state->uploadId);
    QFile::remove(path);
}

} // namespace brisquel
