/*
 * Keeps the run's transfers in a newest-first list and runs their byte-moving tasks under the
 * model's transfersAtOnce() limit. The enqueue calls resolve the selected connection's client,
 * build Transfer objects and pass them oldest first to add. add ties each entry's stateChanged to
 * the active set, the saved file and the queue's signals, then feeds the FIFO m_waiting.
 * startWaiting starts entries while slots are free, and startTask frees a slot when its task ends.
 * Unfinished entries are saved only after takeOverSaved has brought back the earlier run's
 * entries.
 */
#include "app/transfers/TransferQueue.h"

#include "app/model/AppModel.h"
#include "app/transfers/DownloadTransfer.h"
#include "app/transfers/SavedTransfers.h"
#include "app/transfers/UploadTransfer.h"
#include "core/upload/MultipartUploader.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>
#include <algorithm>

namespace brisquel {

namespace {

// Aborts the multipart upload of a cancelled upload. Without a client for the connection nothing
// is aborted, and a failed abort is swallowed.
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

QString connectionRemoved(const Transfer &transfer)
{
    return transfer.direction() == Transfer::Direction::upload
        ? QStringLiteral("The connection of this upload was removed")
        : QStringLiteral("The connection of this download was removed");
}

} // namespace

TransferQueue::TransferQueue(AppModel &model, QObject *parent)
    : QObject(parent), m_model(model),
      m_saved(std::make_unique<SavedTransfers>(savedFile(), [this] { return unfinished(); }))
{
    // Raising the limit starts more waiting entries at once; lowering it stops no running task, it
    // only holds back new starts.
    connect(&m_model, &AppModel::transfersAtOnceChanged, this, &TransferQueue::startWaiting);
    connect(&m_model, &AppModel::connectionsChanged, this, &TransferQueue::failEntriesOfRemovedConnections);
}

TransferQueue::~TransferQueue()
{
    m_saved.reset(); // written as the entries are now, before their tasks stop
    m_waiting.clear();
    for (Transfer *transfer : std::as_const(m_transfers)) {
        disconnect(transfer, nullptr, this, nullptr); // a task stopped here ends nothing of the queue
        transfer->cancelTask();
    }
}

QString TransferQueue::savedFile() const
{
    return QDir(m_model.shared().containerDir()).filePath(QStringLiteral("transfers.json"));
}

void TransferQueue::resumeSaved()
{
    // Stored so the queue holds the task rather than dropping it.
    m_takingOver.emplace(takeOverSaved());
}

QCoro::Task<void> TransferQueue::takeOverSaved()
{
    // The queue may be gone when a co_await resumes, so self is checked after each one.
    const QPointer<TransferQueue> self(this);
    const QList<SavedTransfer> saved = co_await m_saved->load();
    if (!self)
        co_return;
    QSet<QUuid> connections;
    // Distinct connections, so each client is requested once however many entries share it.
    for (const SavedTransfer &entry : saved)
        connections.insert(entry.connectionID);
    for (const QUuid &connectionID : std::as_const(connections)) {
        // Built now, so the entries can start; one whose connection has none fails when it would.
        co_await m_model.client(connectionID);
        if (!self)
            co_return;
    }
    // Set before add, so the batch's own saveSoon writes the file.
    m_resumed = true;
    QList<Transfer *> batch;
    for (const SavedTransfer &entry : saved) {
        auto *transfer =
            new Transfer(entry.id, entry.direction, entry.connectionID, entry.localURL, entry.key, entry.size, this);
        transfer->setEtag(entry.etag);
        transfer->setState(Transfer::State::resuming);
        batch.append(transfer);
    }
    if (batch.isEmpty())
        saveSoon(); // whatever came meanwhile
    else
        add(std::move(batch));
}

QList<SavedTransfer> TransferQueue::unfinished() const
{
    QList<SavedTransfer> entries;
    entries.reserve(m_active.size());
    // Walking the newest-first list backwards gives oldest first, the order add takes when they
    // come back.
    for (auto it = m_transfers.crbegin(); it != m_transfers.crend(); ++it) {
        if ((*it)->state().isActive())
            entries.append(SavedTransfer::of(**it));
    }
    return entries;
}

void TransferQueue::saveSoon()
{
    if (m_resumed)
        m_saved->changed();
}

qsizetype TransferQueue::indexOf(const Transfer *transfer) const
{
    // Assumes m_transfers is in descending sequence order; with sequences 9, 7, 4, looking up 7
    // gives 1, while a removed entry with 5 lands on 4 and the pointer check gives -1.
    const auto found =
        std::lower_bound(m_transfers.cbegin(), m_transfers.cend(), transfer->sequence(),
                         [](const Transfer *entry, quint64 sequence) { return entry->sequence() > sequence; });
    return found != m_transfers.cend() && *found == transfer ? found - m_transfers.cbegin() : -1;
}

QCoro::Task<std::optional<QUuid>> TransferQueue::selectedConnectionWithClient()
{
    const std::optional<QUuid> connectionID = m_model.selectedID();
    if (!connectionID)
        co_return std::nullopt;
    const QPointer<TransferQueue> self(this);
    const std::shared_ptr<S3Client> client = co_await m_model.client(*connectionID);
    if (!self || !client)
        co_return std::nullopt;
    co_return connectionID;
}

QCoro::Task<void> TransferQueue::enqueueUploads(QList<UploadItem> items)
{
    const std::optional<QUuid> connectionID = co_await selectedConnectionWithClient();
    if (!connectionID || items.isEmpty())
        co_return;
    // Only looked at here, off the UI thread: a file is opened when its transfer starts.
    const auto sizesOf = [items] {
        QList<qint64> sizes;
        sizes.reserve(items.size());
        for (const UploadItem &item : items) {
            const QFileInfo info(QDir::cleanPath(item.source.toLocalFile()));
            sizes.append(info.isFile() ? info.size() : 0);
        }
        return sizes;
    };
    const QPointer<TransferQueue> self(this);
    const QList<qint64> sizes = co_await QtConcurrent::run(sizesOf);
    if (!self)
        co_return;
    QList<Transfer *> batch;
    batch.reserve(items.size());
    // sizes[i] belongs to items[i], as the worker keeps the order.
    for (qsizetype i = 0; i < items.size(); ++i)
        batch.append(new Transfer(QUuid::createUuid(), Transfer::Direction::upload, *connectionID, items[i].source,
                                  items[i].key, sizes[i], this));
    add(std::move(batch));
}

QCoro::Task<void> TransferQueue::enqueueDownloads(QList<DownloadItem> items)
{
    const std::optional<QUuid> connectionID = co_await selectedConnectionWithClient();
    if (!connectionID || items.isEmpty())
        co_return;
    QList<Transfer *> batch;
    batch.reserve(items.size());
    for (const DownloadItem &item : std::as_const(items)) {
        auto *download = new Transfer(QUuid::createUuid(), Transfer::Direction::download, *connectionID,
                                      QUrl::fromLocalFile(item.localPath), item.key, item.size, this);
        download->setEtag(item.etag);
        batch.append(download);
    }
    add(std::move(batch));
}

// Not a coroutine itself: it returns enqueueUploads' task. Prefix "docs/" and /tmp/a.txt give key
// "docs/a.txt".
QCoro::Task<void> TransferQueue::enqueue(QList<QUrl> urls, QString prefix)
{
    QList<UploadItem> items;
    items.reserve(urls.size());
    for (const QUrl &url : std::as_const(urls)) {
        const QString name =
            url.isLocalFile() ? QFileInfo(QDir::cleanPath(url.toLocalFile())).fileName() : url.fileName();
        items.append({url, prefix + name});
    }
    return enqueueUploads(std::move(items));
}

void TransferQueue::add(QList<Transfer *> batch)
{
    for (Transfer *transfer : std::as_const(batch)) {
        // Each state change reaches the saved file and the signals; leaving the active states also
        // drops the entry from m_active.
        connect(transfer, &Transfer::stateChanged, this, [this, transfer] {
            if (!transfer->state().isActive())
                m_active.remove(transfer);
            saveSoon();
            Q_EMIT transferStateChanged(transfer);
            if (transfer->state().kind() == Transfer::State::done)
                Q_EMIT transferFinished(transfer);
        });
        m_active.insert(transfer);
        m_waiting.emplace_back(transfer);
    }
    // [A, B, C] prepended to [X] gives [C, B, A, X], and transfersAdded(3) marks the first three
    // new.
    std::reverse(batch.begin(), batch.end()); // newest first
    const int added = int(batch.size());
    batch.append(m_transfers);
    m_transfers = std::move(batch);
    // Must precede transfersChanged, so TransferListModel grows its rows here and skips a reset on
    // the next signal.
    Q_EMIT transfersAdded(added);
    Q_EMIT transfersChanged();
    saveSoon();
    startWaiting();
}

void TransferQueue::startWaiting()
{
    while (m_runningTasks < m_model.transfersAtOnce() && !m_waiting.empty()) {
        const QPointer<Transfer> transfer = m_waiting.front();
        m_waiting.pop_front();
        // A deleted entry leaves a null pointer, and an entry queued twice may already be running
        // at its second turn; skipped entries take no slot.
        if (!transfer || !transfer->state().isActive() || transfer->state().kind() == Transfer::State::running)
            continue; // ended while it waited
        // Only an already built client is used; without one the entry fails and takes no slot.
        std::shared_ptr<S3Client> client = m_model.cachedClient(transfer->connectionID());
        if (!client) {
            transfer->setState(Transfer::State::failedWith(connectionRemoved(*transfer)));
            continue;
        }
        // Counted before the task starts, since startTask decrements it when the task ends.
        ++m_runningTasks;
        CancelToken cancel;
        transfer->setTask(cancel, startTask(transfer, std::move(client), cancel));
    }
}

QCoro::Task<void> TransferQueue::startTask(Transfer *transfer, std::shared_ptr<S3Client> client, CancelToken cancel)
{
    const QPointer<TransferQueue> self(this);
    // Named: GCC 12 destroys a braced temporary of a co_await expression twice.
    if (transfer->direction() == Transfer::Direction::upload) {
        UploadTransfer upload{transfer,           std::move(client), m_model.shared(),
                              &m_model.domains(), std::move(cancel), m_model.partsInFlight()};
        co_await UploadTransfer::run(std::move(upload));
    } else {
        DownloadTransfer download{transfer, std::move(client), std::move(cancel)};
        co_await DownloadTransfer::run(std::move(download));
    }
    // A destroyed queue has no slot to free and starts nothing more.
    if (!self)
        co_return;
    --m_runningTasks;
    startWaiting();
}

void TransferQueue::failEntriesOfRemovedConnections()
{
    QSet<QUuid> kept;
    for (const ConnectionConfig &connection : m_model.connections())
        kept.insert(connection.id);
    // Collected first, because setState's handler removes entries from m_active during the loop
    // otherwise.
    QList<Transfer *> orphaned;
    for (Transfer *transfer : std::as_const(m_active)) {
        if (!kept.contains(transfer->connectionID()))
            orphaned.append(transfer);
    }
    for (Transfer *transfer : std::as_const(orphaned)) {
        transfer->cancelTask();
        transfer->setState(Transfer::State::failedWith(connectionRemoved(*transfer)));
        // Its multipart upload cannot be aborted without the connection; the dashboard of
        // another connection to the bucket lists it.
        if (transfer->direction() == Transfer::Direction::download)
            QFile::remove(DownloadTransfer::partialPath(transfer->localURL().toLocalFile()));
    }
}

void TransferQueue::cancel(Transfer *transfer)
{
    // Only a transfer that has started, in this run or an earlier one, has left something.
    const bool started = transfer->hasTask() || transfer->state().kind() == Transfer::State::resuming;
    transfer->cancelTask();
    transfer->setState(Transfer::State::cancelled);
    if (!started)
        return;
    if (transfer->direction() == Transfer::Direction::download)
        QFile::remove(DownloadTransfer::partialPath(transfer->localURL().toLocalFile()));
    else if (transfer->totalBytes() > MultipartUploader::threshold)
        discardMultipartUpload(m_model, transfer->connectionID(), m_model.shared().uploadsDirectory(), transfer->id(),
                               transfer->key());
}

void TransferQueue::cancelAll()
{
    // Copied first, because each cancel changes the entry's state and with it m_active.
    QList<Transfer *> active;
    for (Transfer *transfer : std::as_const(m_transfers)) {
        if (transfer->state().isActive())
            active.append(transfer);
    }
    for (Transfer *transfer : active)
        cancel(transfer);
}

void TransferQueue::retry(Transfer *transfer)
{
    if (transfer->state().kind() != Transfer::State::failed)
        return;
    if (transfer->direction() == Transfer::Direction::upload) {
        // The file may have changed since: its size now picks one request or parts.
        const QFileInfo info(QDir::cleanPath(transfer->localURL().toLocalFile()));
        // A path that is no longer a file gives 0 bytes.
        transfer->setTotalBytes(info.isFile() ? info.size() : 0);
    }
    // Re-added because the state handler removed it on failure; it then waits behind the entries
    // already queued.
    m_active.insert(transfer);
    transfer->restart();
    m_waiting.emplace_back(transfer);
    startWaiting();
}

void TransferQueue::clearFinished()
{
    QList<Transfer *> kept;
    QList<Transfer *> finished;
    for (Transfer *transfer : std::as_const(m_transfers)) {
        const Transfer::State::Case state = transfer->state().kind();
        (state == Transfer::State::done || state == Transfer::State::cancelled ? finished : kept).append(transfer);
    }
    if (finished.isEmpty())
        return;
    // Replaced before the signal, so the model's reset sees the shorter list.
    m_transfers = kept;
    Q_EMIT transfersChanged();
    for (Transfer *transfer : finished)
        transfer->deleteLater();
}

} // namespace brisquel
