#pragma once

#include "core/http/Progress.h"
#include "core/records/RemoteItem.h"
#include "drive/filesystem/OnQtThread.h"
#include "drive/staging/StagingJournal.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace brisquel {

// A file of the drive that is not in the bucket yet, as `status` shows it.
struct PendingUpload {
    QString key;
    qint64 size = 0;
    qint64 sent = 0;
    QString lastError; // empty while nothing has failed
    bool waitsForUser = false; // writing it failed: it stays out of the bucket until retried
};

// Files written through the drive, each staged whole on disk under its own id with a journal
// entry beside it, from the first open for writing until the bucket holds what was last
// written. Readers of a staged key see the staged bytes. An entry goes only once an upload of
// its latest bytes is confirmed and nobody has it open for writing. A file whose writing failed
// (a full disk) is never uploaded on its own: it waits until the user retries or discards it, or
// it is written anew from nothing. Safe from any thread; the staged bytes themselves are read
// and written by the callers, on the file.
class StagingArea {
public:
    struct Staged {
        QUuid id;
        QString key;
        QString file;
        int writers = 0;
        quint64 generation = 0; // counts changes of the bytes
        std::optional<quint64> uploaded; // the generation the bucket holds
        ProgressPtr upload; // of the upload running now
        QString lastError; // of the last upload
        QString writeFailure; // why writing its bytes failed; empty while they are whole
    };

    // directory holds files/, journal/ and progress/ (multipart progress files).
    explicit StagingArea(const QString &directory);

    QString progressDirectory() const { return m_directory + QLatin1String("/progress"); }

    // Takes over what the journal holds from an earlier run; gives the ids to upload again.
    // Staged files that no entry names are leftovers of a run killed while it removed an
    // uploaded entry: they go.
    QList<QUuid> recover();

    std::optional<Staged> find(const QString &key) const;
    std::optional<Staged> byId(const QUuid &id) const;
    // The staged file of key as a listing would show it, its size and time from the disk.
    std::optional<RemoteItem> item(const QString &key) const;
    // A staged file of key with these attributes from the disk.
    static RemoteItem itemFrom(const QString &key, const struct stat &st);
    // The staged files directly inside the folder ("" for the top, else ending in "/").
    QList<RemoteItem> itemsIn(const QString &folderKey) const;

    // Counts one writer of key. A key not staged yet gets a file, empty with truncate, else filled
    // by fill (the object's bytes; it answers 0 or an errno), and a journal entry. A truncated
    // file is whole again after a failed write.
    Answer<Staged> beginWrite(const QString &key, bool truncate, const std::function<int(const QString &)> &fill);
    void changed(const QUuid &id);
    // Journals the entry as closed with its size; 0, else the errno of why that cannot be made
    // durable.
    int saveClosed(const QUuid &id);
    // Writing the bytes of id failed: they wait for the user, who retries or discards them.
    void failWrite(const QUuid &id, const QString &reason);
    // One writer is done; true when the bytes wait for an upload. An entry whose latest bytes are
    // already in the bucket goes here.
    bool endWrite(const QUuid &id);

    // The entry as the upload starting now sends it, with that upload's progress; nothing when
    // it is gone.
    std::optional<Staged> startUpload(const QUuid &id);
    // The bucket holds generation of id under key. True when the entry went; false when it
    // changed or was renamed since, or is still open for writing, and stays.
    bool finishUpload(const QUuid &id, quint64 generation, const QString &key);
    // Keeps the entry, journalled as failed with the reason, for a later attempt.
    void failUpload(const QUuid &id, const QString &reason);

    // The entry of from now stands for to (a rename), and for a folder ("/" at the end) those of
    // everything under it; an entry staged under a key taken over goes. Gives the keys that
    // moved, as they were.
    QStringList rename(const QString &from, const QString &to);
    // Forgets the staged file of key (it was deleted), uploaded or not.
    void discard(const QString &key);
    // The user's word on a file that is waiting: it goes up as it is staged (the id to upload;
    // ENOENT when nothing is staged under key, else the errno of its journal entry), or it goes
    // and the bucket keeps what it has (false while it is open for writing or uploading).
    Answer<QUuid> retry(const QString &key);
    bool discardIdle(const QString &key);

    QList<Staged> entries() const;
    QList<PendingUpload> pending() const;

private:
    JournalEntry entryOf(const Staged &staged, JournalEntry::State state) const;
    // Open, closed or write failed, as staged is now.
    JournalEntry entryOf(const Staged &staged) const;
    void removeLocked(const QUuid &id);
    static qint64 sizeOf(const QString &file);

    QString m_directory;
    StagingJournal m_journal;
    mutable std::mutex m_mutex;
    QHash<QUuid, Staged> m_staged;
    QHash<QString, QUuid> m_byKey;
};

} // namespace brisquel
