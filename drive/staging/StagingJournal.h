#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace brisquel {

// One file written through the drive and not yet confirmed in the bucket.
struct JournalEntry {
    // writeFailed: its bytes may not be what was written; never uploaded without the user.
    enum class State { open, closed, failed, writeFailed };

    QUuid id;
    QString key;
    QString stagedFile;
    qint64 size = 0;
    State state = State::open;
    QString progressFile; // of its multipart upload, when it goes in parts
    QString lastError; // of failed and writeFailed

    bool operator==(const JournalEntry &) const = default;
};

// The staging area's journal on disk: one small file per entry, replaced whole and fsync'ed
// (file and folder) before save() returns, so a kill or a power cut leaves either the old
// entry or the new one. Called on FUSE threads and the Qt thread; entries of different ids
// never share a file, and the caller keeps writes of one id apart.
class StagingJournal {
public:
    explicit StagingJournal(QString directory);

    // 0, else the errno, logged, of why the entry could not be made durable.
    int save(const JournalEntry &entry) const;
    void remove(const QUuid &id) const;
    // Every readable entry; unreadable ones are logged and left on disk for a person to look at.
    QList<JournalEntry> load() const;

private:
    QString pathOf(const QUuid &id) const;

    QString m_directory;
};

} // namespace brisquel
