/*
 * Owns the uploads of this run, kept newest first in m_uploads, and runs only a limited number at
 * once. enqueue turns dropped URLs into queued Upload objects and appends them to m_waiting.
 * startWaiting launches waiting entries while fewer tasks run than the model's transfersAtOnce,
 * and each finished task frees its slot and calls startWaiting again. m_active holds the entries
 * that are still queued or running, so a removed connection can fail them. Cancelling trips the
 * entry's token and, for a large upload that had a task, also discards its multipart upload.
 */
#include "app/transfers/UploadQueue.h"

#include "app/model/AppModel.h"
#include "app/transfers/UploadTransfer.h"
#include "core/upload/MultipartUploader.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace brisquel {

namespace {

// Gets a client for the connection, returns if there is none, and ignores any error from the
// cancel. cancel starts it and does not wait for it.
QCoro::Task<void> discardMultipartUpload(AppModel &model, QUuid connectionID, QString directory, QUuid id, QString key)
{
    std::shared_ptr<S3Client> client = co_await model.client(connectionID);
    if (!client)
        co_return;
    MultipartUploader uploader(std::move(client), std::move(directory));
    try {
        co_await uploader.cancel(id, key);
    } catch (const std::exception &) {
        // ignored: the entry already shows cancelled
    }
}

QString connectionRemoved()
{
    return QStringLiteral("The connection of this upload was removed");
}

} // namespace

UploadQueue::UploadQueue(AppModel &model, QObject *parent) : QObject(parent), m_model(model)
{
    connect(&m_model, &AppModel::transfersAtOnceChanged, this, &UploadQueue::startWaiting);
    connect(&m_model, &AppModel::connectionsChanged, this, &UploadQueue::failEntriesOfRemovedConnections);
}

// Binary search by sequence. m_uploads is in falling sequence, so the first entry whose sequence
// is not greater than the upload's is the only candidate. For sequences 9, 7, 4, the upload with
// sequence 7 gives index 1, and an upload already cleared from the list gives -1.
qsizetype UploadQueue::indexOf(const Upload *upload) const
{
    const auto found =
        std::lower_bound(m_uploads.cbegin(), m_uploads.cend(), upload->sequence(),
                         [](const Upload *entry, quint64 sequence) { return entry->sequence() > sequence; });
    return found != m_uploads.cend() && *found == upload ? found - m_uploads.cbegin() : -1;
}

QCoro::Task<void> UploadQueue::enqueue(QList<QUrl> urls, QString prefix)
{
    const std::optional<QUuid> connectionID = m_model.selectedID();
    if (!connectionID)
        co_return;
    // enqueue suspends while the client is fetched, and the queue may be destroyed meanwhile; the
    // QPointer reveals that.
    const QPointer<UploadQueue> self(this);
    const std::shared_ptr<S3Client> client = co_await m_model.client(*connectionID);
    if (!self || !client || urls.isEmpty())
        co_return;
    QList<Upload *> batch;
    // Room for the new entries plus the old list, which is appended after them.
    batch.reserve(urls.size() + m_uploads.size());
    for (const QUrl &url : std::as_const(urls)) {
        // Only looked at here: the file is opened when its transfer starts.
        const QFileInfo info(QDir::cleanPath(url.toLocalFile()));
        // A URL that is not a regular local file gets a size of 0.
        const qint64 size = info.isFile() ? info.size() : 0;
        const QString name = url.isLocalFile() ? info.fileName() : url.fileName();
        auto *upload = new Upload(*connectionID, url, prefix + name, size, this);
        // An entry leaves m_active as soon as it ends, before uploadStateChanged goes out.
        connect(upload, &Upload::stateChanged, this, [this, upload] {
            if (!upload->state().isActive())
                m_active.remove(upload);
            Q_EMIT uploadStateChanged(upload);
        });
        m_active.insert(upload);
        m_waiting.emplace_back(upload);
        batch.append(upload);
    }
    // URLs arrive in order, so after reversing, the last URL, with the highest sequence, leads the
    // list.
    std::reverse(batch.begin(), batch.end()); // newest first
    const int added = int(batch.size());
    batch.append(m_uploads);
    m_uploads = std::move(batch);
    // uploadsAdded comes before uploadsChanged, so a list model inserts the rows first and then
    // finds that its count already matches.
    Q_EMIT uploadsAdded(added);
    Q_EMIT uploadsChanged();
    startWaiting();
}

void UploadQueue::startWaiting()
{
    // With transfersAtOnce at 2 and one task running, one more entry starts. Entries that are gone
    // or no longer queued are popped without taking a slot.
    while (m_runningTasks < m_model.transfersAtOnce() && !m_waiting.empty()) {
        const QPointer<Upload> upload = m_waiting.front();
        m_waiting.pop_front();
        if (!upload || upload->state().kind() != Upload::State::queued)
            continue; // cancelled while it waited
        // A synchronous lookup; if there is no client, the entry fails and the loop moves on.
        std::shared_ptr<S3Client> client = m_model.cachedClient(upload->connectionID());
        if (!client) {
            upload->setState(Upload::State::failedWith(connectionRemoved()));
            continue;
        }
        // The count rises before the task is made, and runThenStartNext lowers it when the run
        // ends.
        ++m_runningTasks;
        CancelToken cancel;
        upload->setTask(cancel,
                        runThenStartNext({upload, std::move(client), m_model.shared(), &m_model.domains(), cancel,
                                          m_model.partsInFlight()}));
    }
}

QCoro::Task<void> UploadQueue::runThenStartNext(UploadTransfer transfer)
{
    const QPointer<UploadQueue> self(this);
    co_await UploadTransfer::run(std::move(transfer));
    // If the queue is gone, its counter and waiting list must not be touched.
    if (!self)
        co_return;
    --m_runningTasks;
    startWaiting();
}

void UploadQueue::failEntriesOfRemovedConnections()
{
    // The ids of connections still configured; any active entry outside them is failed.
    QSet<QUuid> kept;
    for (const ConnectionConfig &connection : m_model.connections())
        kept.insert(connection.id);
    // Collected first because setState removes entries from m_active, through the stateChanged
    // handler, while the loop would still be walking that set.
    QList<Upload *> orphaned;
    for (Upload *upload : std::as_const(m_active)) {
        if (!kept.contains(upload->connectionID()))
            orphaned.append(upload);
    }
    for (Upload *upload : std::as_const(orphaned)) {
        upload->cancelTask();
        upload->setState(Upload::State::failedWith(connectionRemoved()));
    }
}

void UploadQueue::cancel(Upload *upload)
{
    upload->cancelTask();
    // Setting cancelled removes the entry from m_active and makes startWaiting skip it if it has
    // not started yet.
    upload->setState(Upload::State::cancelled);
    // Only uploads that had a task and are larger than the multipart threshold are discarded. The
    // entry already shows cancelled, so the discard's outcome is never shown.
    if (upload->hasTask() && upload->totalBytes() > MultipartUploader::threshold)
        discardMultipartUpload(m_model, upload->connectionID(), m_model.shared().uploadsDirectory(), upload->id(),
                               upload->key());
}

void UploadQueue::cancelAll()
{
    // Gathered first, so cancelling, which changes states and emits signals, does not happen while
    // m_uploads is being walked.
    QList<Upload *> active;
    for (Upload *upload : std::as_const(m_uploads)) {
        if (upload->state().isActive())
            active.append(upload);
    }
    for (Upload *upload : active)
        cancel(upload);
}

void UploadQueue::clearFinished()
{
    QList<Upload *> kept;
    QList<Upload *> finished;
    for (Upload *upload : std::as_const(m_uploads)) {
        const Upload::State::Case state = upload->state().kind();
        (state == Upload::State::done || state == Upload::State::cancelled ? finished : kept).append(upload);
    }
    if (finished.isEmpty())
        return;
    // The list shrinks before uploadsChanged, so a model's count no longer matches and it resets.
    // The entries are deleted later, after views have dropped their rows.
    m_uploads = kept;
    Q_EMIT uploadsChanged();
    for (Upload *upload : finished)
        upload->deleteLater();
}

} // namespace brisquel
