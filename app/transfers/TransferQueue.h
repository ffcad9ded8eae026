#pragma once

#include "app/transfers/Transfer.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <deque>
#include <memory>
#include <optional>

namespace brisquel {

class AppModel;
class S3Client;
class SavedTransfers;
struct SavedTransfer;

// A local file to send; key is the whole object key.
struct UploadItem {
    QUrl source;
    QString key;
};

// An object to fetch as listed: its size and entity tag, and the local file it becomes.
struct DownloadItem {
    QString key;
    qint64 size = 0;
    QString etag;
    QString localPath;
};

// The transfers of this run in both directions, newest first, each with the task that moves
// its bytes. Owned by the model, whose selection and clients it uses; main thread only.
// At most the model's transfersAtOnce() tasks run at once; the other entries wait, queued and
// with their files unopened, and start oldest first as running tasks end. The entries still
// active when their connection is removed fail, each with its reason.
//
// Signal order: an enqueue inserts the whole batch at the front, emits transfersAdded(count)
// then transfersChanged once for the batch, then starts as many of the waiting entries' tasks
// as the bound allows (taskChanged), so a screen sees the entries queued before anything else
// happens to them. An entry's own state changes come through Transfer::stateChanged, then
// transferStateChanged (and transferFinished when it is done), never through transfersChanged.
// clearFinished emits transfersChanged once, after the list no longer holds the removed
// entries, and deletes them only when the event loop turns again.
class TransferQueue : public QObject {
    Q_OBJECT
public:
    explicit TransferQueue(AppModel &model, QObject *parent = nullptr);
    // The end of the run: the tasks stop where they are, each leaving what a later run goes on
    // from (a partial file, a multipart upload with its progress file), and the saved queue
    // keeps them.
    ~TransferQueue() override;

    // Takes over what an earlier run left unfinished, from the saved queue: the entries come
    // back as one batch, resuming, once their connections' clients are at hand. Until then
    // nothing is saved, so a drop meanwhile cannot push them out of the file.
    void resumeSaved();
    // Where the unfinished transfers are kept between runs.
    QString savedFile() const;

    // Newest first. Entries are children of the queue; clearFinished() deletes the ones it removes.
    const QList<Transfer *> &transfers() const { return m_transfers; }
    // Where the entry is in transfers(), or -1; by its sequence, without a scan of the list.
    qsizetype indexOf(const Transfer *transfer) const;
    int runningTasks() const { return m_runningTasks; } // started and not yet ended
    qsizetype activeCount() const { return m_active.size(); } // entries queued, resuming or running
    const QSet<Transfer *> &activeTransfers() const { return m_active; }

    // One entry per item, for the connection selected now. The entries come when the
    // connection's client is at hand: at once when it was built before, else when the keychain
    // has answered; the task ends then. Without a selected connection or its client, nothing
    // is queued.
    QCoro::Task<void> enqueueUploads(QList<UploadItem> items);
    QCoro::Task<void> enqueueDownloads(QList<DownloadItem> items);
    // A drop: one upload per file, key = prefix + file name.
    QCoro::Task<void> enqueue(QList<QUrl> urls, QString prefix);
    // Marks the entry cancelled whatever its state, and discards what it left: the multipart
    // upload of an upload, the partial file of a download.
    void cancel(Transfer *transfer);
    void cancelAll(); // the entries still active
    // Starts a failed entry again as a new task, from the beginning; the entry stays where it is.
    void retry(Transfer *transfer);
    void clearFinished(); // removes the entries that are done or cancelled

Q_SIGNALS:
    void transfersAdded(int count); // the first count entries of transfers() are new
    void transfersChanged();
    void transferStateChanged(Transfer *transfer);
    void transferFinished(Transfer *transfer); // ended done, either direction

private:
    // The connection selected now, once its client is at hand; none without either.
    QCoro::Task<std::optional<QUuid>> selectedConnectionWithClient();
    void add(QList<Transfer *> batch); // oldest first
    void startWaiting();
    QCoro::Task<void> startTask(Transfer *transfer, std::shared_ptr<S3Client> client, CancelToken cancel);
    void failEntriesOfRemovedConnections();
    QCoro::Task<void> takeOverSaved();
    QList<SavedTransfer> unfinished() const; // oldest first
    void saveSoon();

    AppModel &m_model;
    QList<Transfer *> m_transfers;
    std::deque<QPointer<Transfer>> m_waiting; // oldest first
    QSet<Transfer *> m_active;
    int m_runningTasks = 0;
    std::unique_ptr<SavedTransfers> m_saved;
    bool m_resumed = false; // the saved queue has been taken over, so saves may replace it
    std::optional<QCoro::Task<void>> m_takingOver;
};

} // namespace brisquel
