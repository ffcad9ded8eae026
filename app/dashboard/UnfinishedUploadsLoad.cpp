#include "app/dashboard/UnfinishedUploadsLoad.h"

#include "app/format/ErrorText.h"
#include "core/s3/S3Client.h"
#include "core/upload/SavedUploads.h"

#include <QCoroFuture>
#include <QSet>
#include <QtConcurrent>

namespace brisquel {

namespace {

QSet<QString> idsOf(const QList<UnfinishedUpload> &uploads)
{
    QSet<QString> ids;
    for (const UnfinishedUpload &upload : uploads)
        ids.insert(upload.uploadId);
    return ids;
}

// The saved uploads that no bucket of this device lists any more; none when a bucket could not be asked.
QCoro::Task<QList<SavedUpload>> stale(QList<SavedUpload> unmatched, UnfinishedUploadsLoad::OtherClients others,
                                      CancelToken cancel)
{
    if (unmatched.isEmpty())
        co_return unmatched;
    const QList<std::shared_ptr<S3Client>> clients = co_await others();
    for (const std::shared_ptr<S3Client> &client : clients) {
        try {
            const QSet<QString> listed = idsOf(co_await client->listMultipartUploads(QString(), cancel));
            unmatched.removeIf([&](const SavedUpload &saved) { return listed.contains(saved.uploadId); });
        } catch (const StorageError &) {
            co_return QList<SavedUpload>();
        }
    }
    co_return unmatched;
}

} // namespace

UnfinishedUploadsLoad::UnfinishedUploadsLoad(std::shared_ptr<S3Client> client, QString uploadsDirectory,
                                             OtherClients others, QObject *parent)
    : QObject(parent), m_work{std::move(client), std::move(uploadsDirectory), std::move(others), {}}
{
}

UnfinishedUploadsLoad::~UnfinishedUploadsLoad()
{
    m_work.cancel.cancel();
}

void UnfinishedUploadsLoad::start()
{
    run(this, m_work);
}

// Static, with its own copies of what it needs: it outlives the load when that is destroyed
// mid-request. The token is checked before self, because an abort can resume this coroutine
// from inside the load's destructor, while self still looks alive.
QCoro::Task<void> UnfinishedUploadsLoad::run(QPointer<UnfinishedUploadsLoad> self, Work work)
{
    const auto gone = [&] { return work.cancel.isCancelled() || !self; };
    QList<HeldUpload> held;
    try {
        // Named: GCC 12 destroys a temporary closure inside a co_await twice.
        const auto readSaved = [directory = work.uploadsDirectory] { return SavedUpload::inDirectory(directory); };
        const QList<SavedUpload> saved = co_await QtConcurrent::run(readSaved);
        const QList<UnfinishedUpload> listed = co_await work.client->listMultipartUploads(QString(), work.cancel);
        for (const UnfinishedUpload &upload : listed) {
            QMap<int, qint64> sizes;
            try {
                sizes = co_await work.client->partSizes(upload.key, upload.uploadId, work.cancel);
            } catch (const StorageError &error) {
                // Aborted or completed since it was listed.
                if (!S3Client::isUploadGone(error))
                    throw;
                continue;
            }
            HeldUpload entry{upload, 0, std::nullopt};
            for (const qint64 size : std::as_const(sizes))
                entry.bytes += size;
            for (const SavedUpload &file : saved) {
                if (file.uploadId == upload.uploadId)
                    entry.progressFile = file.progressFile;
            }
            held.append(entry);
        }

        const QSet<QString> ids = idsOf(listed);
        QList<SavedUpload> unmatched = saved;
        unmatched.removeIf([&](const SavedUpload &file) { return ids.contains(file.uploadId); });
        const QList<SavedUpload> removable = co_await stale(unmatched, work.others, work.cancel);
        const auto remove = [removable] {
            for (const SavedUpload &file : removable)
                file.forget();
        };
        co_await QtConcurrent::run(remove);
    } catch (const std::exception &error) {
        if (!gone())
            Q_EMIT self->failed(userMessage(error));
        co_return;
    }
    if (!gone())
        Q_EMIT self->loaded(held);
}

} // namespace brisquel
