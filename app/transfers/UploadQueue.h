#pragma once

#include "app/transfers/Upload.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <deque>

namespace brisquel {

class AppModel;
struct UploadTransfer;

// The uploads of this run, newest first: one entry per dropped file, each with the task that
// sends it. Owned by the model, whose selection and clients it uses; main thread only.
// At most the model's transfersAtOnce() tasks run at once; the other entries wait, queued and
// with their files unopened, and start oldest first as running tasks end. The entries still
// active when their connection is removed fail, each with its reason.
//
// Signal order: enqueue inserts the whole batch at the front, emits uploadsAdded(count) then
// uploadsChanged once for the batch, then starts as many of the waiting entries' tasks as the
// bound allows (taskChanged), so a screen sees the entries queued before anything else happens
// to them. An entry's own state changes come through Upload::stateChanged, then
// uploadStateChanged, never through uploadsChanged. clearFinished emits uploadsChanged once,
// after the list no longer holds the removed entries, and deletes them only when the event loop
// turns again.
class UploadQueue : public QObject {
    Q_OBJECT
public:
    explicit UploadQueue(AppModel &model, QObject *parent = nullptr);

    // Newest first. Entries are children of the queue; clearFinished() deletes the ones it removes.
    const QList<Upload *> &uploads() const { return m_uploads; }
    // Where the entry is in uploads(), or -1; by its sequence, without a scan of the list.
    qsizetype indexOf(const Upload *upload) const;
    int runningTasks() const { return m_runningTasks; } // started and not yet ended
    qsizetype activeCount() const { return m_active.size(); } // entries queued or running

    // One upload per file into the connection selected now, key = prefix + file name. The
    // entries come when the connection's client is at hand: at once when it was built before,
    // else when the keychain has answered; the task ends then. Without a selected connection
    // or its client, nothing is queued.
    QCoro::Task<void> enqueue(QList<QUrl> urls, QString prefix);
    // Marks the entry cancelled whatever its state, and discards its multipart upload.
    void cancel(Upload *upload);
    void cancelAll(); // the entries still queued or running
    void clearFinished(); // removes the entries that are done or cancelled

Q_SIGNALS:
    void uploadsAdded(int count); // the first count entries of uploads() are new
    void uploadsChanged();
    void uploadStateChanged(Upload *upload);

private:
    void startWaiting();
    void failEntriesOfRemovedConnections();
    QCoro::Task<void> runThenStartNext(UploadTransfer transfer);

    AppModel &m_model;
    QList<Upload *> m_uploads;
    std::deque<QPointer<Upload>> m_waiting; // oldest first
    QSet<Upload *> m_active;
    int m_runningTasks = 0;
};

} // namespace brisquel
