#include "drive/staging/StagedUploads.h"

#include "core/errors/FileError.h"
#include "core/s3/S3Client.h"
#include "core/upload/ContentType.h"
#include "core/upload/MultipartUploader.h"
#include "drive/service/DriveLog.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QtConcurrent>
#include <exception>

namespace brisquel {

namespace {

// The staged file's name says nothing: the key's name decides, then the bytes.
QString contentTypeOf(const QString &key, const QString &stagedFile)
{
    const QList<QMimeType> byName = QMimeDatabase().mimeTypesForFileName(key.section(QLatin1Char('/'), -1));
    return byName.size() == 1 ? byName.first().name() : brisquel::contentTypeOf(stagedFile);
}

} // namespace

StagedUploads::StagedUploads(std::shared_ptr<S3Client> client, StagingArea &staging, KeyChanges &changes)
    : m_client(std::move(client)), m_staging(staging), m_changes(changes)
{
    ended();
    m_retry.setInterval(retryEvery);
    connect(&m_retry, &QTimer::timeout, this, &StagedUploads::retryFailed);
    m_retry.start();
}

StagedUploads::~StagedUploads() = default;

void StagedUploads::schedule(const QUuid &id)
{
    // The rest waits its turn, leaving connections free for the calls a program waits on.
    if (m_running.size() >= sentAtOnce) {
        if (!m_queued.contains(id))
            m_queued.append(id);
        return;
    }
    // Runs by itself; a failure is kept with the staged file.
    [](StagedUploads *self, QUuid staged) -> QCoro::Task<void> {
        try {
            co_await self->upload(staged, false);
        } catch (const std::exception &) {
        }
    }(this, id);
}

QCoro::Task<void> StagedUploads::uploadNow(QUuid id)
{
    co_await upload(id, true);
}

QCoro::Task<void> StagedUploads::settled()
{
    const Lifetime::Watch uploads = m_lifetime.watch();
    for (;;) {
        bool waiting = false;
        for (const StagingArea::Staged &staged : m_staging.entries())
            waiting = waiting || staged.upload
                || (staged.writers == 0 && staged.lastError.isEmpty() && staged.writeFailure.isEmpty());
        if (!waiting)
            co_return;
        co_await nextEnd();
        if (uploads.ended())
            co_return; // nothing is left to wait for
    }
}

QCoro::Task<void> StagedUploads::upload(QUuid id, bool evenIfOpen)
{
    const Lifetime::Watch uploads = m_lifetime.watch();
    std::optional<KeyChanges::Turn> turn;
    QString turnKey;
    for (;;) {
        // One upload of a file at a time.
        if (m_running.contains(id)) {
            turn.reset();
            co_await nextEnd();
            uploads.check();
            continue;
        }
        const std::optional<StagingArea::Staged> current = m_staging.byId(id);
        if (!current || (!evenIfOpen && current->writers > 0) || current->uploaded == current->generation)
            co_return;
        if (!current->writeFailure.isEmpty())
            throw FileError(current->file, current->writeFailure); // only the user sends it now
        if (turn && turnKey == current->key)
            break;
        // After the changes of its key that came first; a rename may give it another key meanwhile.
        turn.reset();
        turnKey = current->key;
        const QStringList keys{turnKey};
        turn.emplace(co_await m_changes.turn(keys));
        uploads.check();
    }
    const std::optional<StagingArea::Staged> staged = m_staging.startUpload(id);
    if (!staged)
        co_return; // deleted or renamed over by another thread since
    m_running.insert(id);
    std::optional<RemoteItem> item;
    std::exception_ptr failure;
    QString reason;
    try {
        item = co_await send(*staged);
    } catch (const StorageError &error) {
        failure = std::current_exception();
        reason = error.errorDescription();
    } catch (const FileError &error) {
        failure = std::current_exception();
        reason = error.errorDescription();
    }
    uploads.check();
    m_running.remove(id);
    if (item) {
        const std::optional<StagingArea::Staged> before = m_staging.byId(id);
        // Seen before the entry goes, so that a reader never falls back on what was there before;
        // not when the file was deleted or renamed since.
        if (before && before->key == staged->key)
            Q_EMIT uploaded(*item);
        const bool gone = m_staging.finishUpload(id, staged->generation, staged->key);
        qCInfo(driveLog).noquote() << "uploaded" << item->key << item->size << "bytes";
        if (!gone)
            schedule(id); // changed or renamed while it went; sent again once closed
    } else {
        m_staging.failUpload(id, reason);
        qCWarning(driveLog).noquote() << "cannot upload" << staged->key << ", kept staged to try again:" << reason;
    }
    ended();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<RemoteItem> StagedUploads::send(StagingArea::Staged staged)
{
    const Lifetime::Watch uploads = m_lifetime.watch();
    const QString key = staged.key;
    const QString file = staged.file;
    const auto identify = [key, file]() { return std::pair{QFileInfo(file).size(), contentTypeOf(key, file)}; };
    const auto [size, type] = co_await QtConcurrent::run(identify);
    uploads.check();
    if (!QFileInfo::exists(file))
        throw FileError(file, QStringLiteral("the staged file is gone"));
    if (size < MultipartUploader::threshold) {
        const PutOptions options{.contentType = type};
        RemoteItem put;
        put.key = key;
        put.size = size;
        put.etag = co_await m_client->put(key, file, options, staged.upload);
        put.modified = QDateTime::currentDateTimeUtc();
        co_return put;
    } else {
        MultipartUploader uploader(m_client, m_staging.progressDirectory());
        co_await uploader.upload(staged.id, key, file, type, staged.upload);
        uploads.check();
    }
    // Confirmed by the bucket before the staged file may go.
    RemoteItem item = co_await m_client->head(key);
    if (item.size != size)
        throw FileError(file, QStringLiteral("the bucket holds %1 bytes of it, not %2").arg(item.size).arg(size));
    co_return item;
}

void StagedUploads::ended()
{
    std::unique_ptr<QPromise<void>> ending = std::exchange(m_nextEnd, std::make_unique<QPromise<void>>());
    m_nextEnd->start();
    if (ending)
        ending->finish();
    while (m_running.size() < sentAtOnce && !m_queued.isEmpty())
        schedule(m_queued.takeFirst());
}

void StagedUploads::retryFailed()
{
    for (const StagingArea::Staged &staged : m_staging.entries()) {
        if (!staged.lastError.isEmpty() && staged.writeFailure.isEmpty() && !staged.upload && staged.writers == 0)
            schedule(staged.id);
    }
}

} // namespace brisquel
