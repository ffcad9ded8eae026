#include "core/upload/MultipartUploader.h"

#include "core/errors/FileError.h"
#include "core/records/UuidText.h"
#include "core/upload/ProgressFileWriter.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtConcurrent>

#include <cerrno>
#include <charconv>
#include <exception>
#include <sys/stat.h>
#include <system_error>
#include <vector>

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

// What S3 names a completed multipart upload: the MD5 of the parts' binary MD5s, "-", the
// part count. None when a part's ETag is not an MD5, as with some services.
std::optional<QString> multipartETag(const QMap<int, QString> &parts)
{
    static const QRegularExpression md5(QStringLiteral("^[0-9a-fA-F]{32}$"));
    QCryptographicHash digests(QCryptographicHash::Md5);
    for (const QString &etag : parts) {
        if (!md5.match(etag).hasMatch())
            return std::nullopt;
        digests.addData(QByteArray::fromHex(etag.toLatin1()));
    }
    return QString::fromLatin1(digests.result().toHex()) + QLatin1Char('-') + QString::number(parts.size());
}

bool hasMultipartForm(const QString &etag)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-fA-F]{32}-[0-9]+$"));
    return form.match(etag).hasMatch();
}

QList<int> missingParts(const MultipartProgress &state, qint64 count)
{
    QList<int> missing;
    for (int number = 1; number <= count; ++number) {
        if (!state.completedParts.contains(number))
            missing.append(number);
    }
    return missing;
}

} // namespace

// What the lanes of one upload share while they send its missing parts.
struct MultipartUploader::PartRun {
    QString key;
    QString file;
    qint64 size = 0;
    MultipartProgress &state;
    ProgressFileWriter &writer;
    ProgressPtr progress;
    CancelToken parts = CancelToken(); // fires on the caller's cancel and on the first part that fails
    QList<int> missing;
    qsizetype next = 0;
    std::exception_ptr failure = nullptr; // the first; the parts it stopped end as cancelled
};

MultipartUploader::MultipartUploader(std::shared_ptr<S3Client> client, QString directory, int partsInFlight)
    : m_client(std::move(client)), m_directory(std::move(directory)),
      m_partsInFlight(std::clamp(partsInFlight, 1, mostPartsInFlight))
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

QCoro::Task<void> MultipartUploader::upload(QUuid id, QString key, QString file, std::optional<QString> contentType,
                                            ProgressPtr progress, CancelToken cancel)
{
    const FileIdentity identity = identify(file);
    const QString path = progressFile(id);
    ProgressFileWriter writer(path);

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
        if (gone && co_await holdsCompletedUpload(key, *state, identity.size, cancel)) {
            // Completed by an earlier start whose answer never arrived.
            QFile::remove(path);
            if (progress) {
                progress->setTotal(identity.size);
                progress->setCompleted(identity.size);
            }
            co_return;
        }
        if (gone) {
            QFile::remove(path);
            state.reset();
        } else {
            co_await writer.save(*state);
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
        co_await writer.save(*state);
    }

    const qint64 count = partCount(identity.size, state->partSize);
    if (progress) {
        progress->setTotal(identity.size);
        progress->setCompleted(state->partSize * state->completedParts.size());
    }
    PartRun run{.key = key,
                .file = file,
                .size = identity.size,
                .state = *state,
                .writer = writer,
                .progress = progress,
                .missing = missingParts(*state, count)};
    QObject linkLifetime;
    const QMetaObject::Connection link = cancel.onCancel(&linkLifetime, [parts = run.parts] { parts.cancel(); });
    std::vector<QCoro::Task<void>> lanes;
    for (qsizetype lane = 0; lane < std::min<qsizetype>(m_partsInFlight, run.missing.size()); ++lane)
        lanes.push_back(sendParts(run));
    for (const QCoro::Task<void> &lane : lanes)
        co_await lane;
    QObject::disconnect(link);
    if (run.failure)
        std::rethrow_exception(run.failure);

    co_await complete(key, *state, identity.size, cancel);
    QFile::remove(path);
}

// One lane: sends the next missing part until none is left or one has failed.
QCoro::Task<void> MultipartUploader::sendParts(PartRun &run) const
{
    while (run.next < run.missing.size() && !run.failure) {
        if (run.parts.isCancelled()) {
            run.failure = std::make_exception_ptr(StorageError::cancelled());
            break;
        }
        const int number = run.missing.at(run.next++);
        const qint64 offset = (number - 1) * run.state.partSize;
        const qint64 length = std::min(run.state.partSize, run.size - offset);
        ProgressPtr child = run.progress ? run.progress->addChild(length, length) : ProgressPtr();
        QString etag;
        try {
            etag = co_await m_client->uploadPart(run.key, run.state.uploadId, number, run.file, offset, length, child,
                                                 run.parts);
        } catch (...) {
            if (!run.failure)
                run.failure = std::current_exception();
            run.parts.cancel(); // the other lanes stop at once
            break;
        }
        run.state.completedParts.insert(number, etag);
        if (child)
            child->finish();
        co_await run.writer.save(run.state);
    }
}

// A complete whose answer was lost may still have completed the upload, and a complete sent
// again then finds the upload gone: the object is looked at before either failure is believed.
QCoro::Task<void> MultipartUploader::complete(QString key, MultipartProgress state, qint64 size,
                                              CancelToken cancel) const
{
    std::optional<StorageError> failure;
    try {
        co_await m_client->completeMultipart(key, state.uploadId, state.completedParts, cancel);
        co_return;
    } catch (const StorageError &error) {
        if (error.kind() != StorageError::Kind::network && !isUploadGone(error))
            throw;
        failure = error;
    }
    bool gone = isUploadGone(*failure);
    if (!gone) {
        try {
            co_await m_client->listParts(key, state.uploadId, cancel); // still open: not completed
        } catch (const StorageError &error) {
            if (error.kind() == StorageError::Kind::cancelled)
                throw;
            gone = isUploadGone(error);
        }
    }
    if (gone && co_await holdsCompletedUpload(key, state, size, cancel))
        co_return;
    throw *failure;
}

QCoro::Task<bool> MultipartUploader::holdsCompletedUpload(QString key, MultipartProgress state, qint64 size,
                                                          CancelToken cancel) const
{
    // A complete is only ever sent with every part.
    const qint64 count = partCount(size, state.partSize);
    if (state.completedParts.size() != count || state.completedParts.firstKey() != 1
        || state.completedParts.lastKey() != count)
        co_return false;
    std::optional<RemoteItem> object;
    try {
        object = co_await m_client->head(key, cancel);
    } catch (const StorageError &error) {
        if (error.kind() != StorageError::Kind::noSuchKey)
            throw;
    }
    if (!object)
        co_return false;
    const std::optional<QString> expected = multipartETag(state.completedParts);
    if (object->etag && expected && hasMultipartForm(*object->etag))
        co_return object->etag->compare(*expected, Qt::CaseInsensitive) == 0;
    co_return object->size == size;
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
