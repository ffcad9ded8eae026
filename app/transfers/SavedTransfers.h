#pragma once

#include "app/transfers/Transfer.h"

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>

namespace brisquel {

// What the next run needs to take over an unfinished transfer: an upload's id (the identity
// of its multipart progress, so it goes on from the parts the service holds), a download's
// entity tag and local path (its partial file lies beside that path).
struct SavedTransfer {
    QUuid id;
    Transfer::Direction direction = Transfer::Direction::upload;
    QUuid connectionID;
    QUrl localURL;
    QString key;
    qint64 size = 0;
    QString etag;

    static SavedTransfer of(const Transfer &transfer);
    bool operator==(const SavedTransfer &) const = default;
};

// The queue's unfinished transfers in one JSON file, oldest first, rewritten whole (QSaveFile)
// off the UI thread. Changes that come while a write is under way are written together after
// it, so a burst of state changes costs a few writes, not one each.
class SavedTransfers : public QObject {
    Q_OBJECT
public:
    using Snapshot = std::function<QList<SavedTransfer>()>;

    // snapshot gives what to save, asked on the UI thread when a write starts.
    SavedTransfers(QString file, Snapshot snapshot, QObject *parent = nullptr);
    // Writes what is still to be written and waits for it: a change just before the end of
    // the run is not lost.
    ~SavedTransfers() override;

    const QString &file() const { return m_file; }

    // What an earlier run left. A file that does not read as a saved queue is renamed aside
    // ("<file>.corrupt") with a warning and reads as nothing. Reads the disk off the UI thread.
    QCoro::Task<QList<SavedTransfer>> load() const;
    // Saves a fresh snapshot once the event loop turns and no write is under way.
    void changed();

    static QByteArray encode(const QList<SavedTransfer> &entries);
    static std::optional<QList<SavedTransfer>> decode(const QByteArray &json);

private:
    void writeNext();

    QString m_file;
    Snapshot m_snapshot;
    bool m_dirty = false;
    bool m_scheduled = false;
    QFuture<void> m_writing;
};

} // namespace brisquel
