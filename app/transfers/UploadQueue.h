#pragma once

#include "app/transfers/Upload.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

namespace brisquel {

class AppModel;

// The uploads of this run, newest first: one entry per dropped file, each with the task that
// sends it. Owned by the model, whose selection and clients it uses; main thread only.
//
// Signal order: enqueue inserts each entry at the front, emits uploadsChanged, then starts the
// entry's task (taskChanged), so a screen sees the entry queued before anything else happens
// to it. An entry's own state changes come through Upload::stateChanged, never through
// uploadsChanged. clearFinished emits uploadsChanged once, after the list no longer holds the
// removed entries, and deletes them only when the event loop turns again.
class UploadQueue : public QObject {
    Q_OBJECT
public:
    explicit UploadQueue(AppModel &model, QObject *parent = nullptr);

    // Newest first. Entries are children of the queue; clearFinished() deletes the ones it removes.
    const QList<Upload *> &uploads() const { return m_uploads; }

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
    void uploadsChanged();

private:
    AppModel &m_model;
    QList<Upload *> m_uploads;
};

} // namespace brisquel
