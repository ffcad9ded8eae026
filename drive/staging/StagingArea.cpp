#include "drive/staging/StagingArea.h"

#include "core/records/UuidText.h"
#include "drive/service/DriveLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brisquel {

namespace {

// The folder key holding key: "" for the top, else ending in "/".
QString folderOf(const QString &key)
{
    return key.left(key.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

StagingArea::StagingArea(const QString &directory)
    : m_directory(directory), m_journal(directory + QLatin1String("/journal"))
{
    QDir().mkpath(m_directory + QLatin1String("/files"));
    QDir().mkpath(progressDirectory());
}

QList<QUuid> StagingArea::recover()
{
    std::lock_guard lock(m_mutex);
    QList<QUuid> ids;
    QSet<QString> named;
    for (const JournalEntry &entry : m_journal.load()) {
        if (!QFile::exists(entry.stagedFile)) {
            // Only an entry whose object was confirmed loses its file, and then the entry went first.
            qCWarning(driveLog).noquote() << "the staged file of" << entry.key << "is missing; dropping its entry";
            m_journal.remove(entry.id);
            continue;
        }
        named.insert(entry.stagedFile);
        Staged staged;
        staged.id = entry.id;
        staged.key = entry.key;
        staged.file = entry.stagedFile;
        const bool writeFailed = entry.state == JournalEntry::State::writeFailed;
        (writeFailed ? staged.writeFailure : staged.lastError) = entry.lastError;
        m_staged.insert(entry.id, staged);
        m_byKey.insert(entry.key, entry.id);
        if (writeFailed) {
            qCWarning(driveLog).noquote() << "kept" << entry.key << "staged without uploading it:" << entry.lastError;
            continue;
        }
        ids.append(entry.id);
        qCInfo(driveLog).noquote() << "uploading" << entry.key << "again, staged by an earlier run";
    }
    const QDir files(m_directory + QLatin1String("/files"));
    for (const QFileInfo &file : files.entryInfoList(QDir::Files)) {
        if (!named.contains(file.filePath()))
            QFile::remove(file.filePath());
    }
    return ids;
}

std::optional<StagingArea::Staged> StagingArea::find(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    auto id = m_byKey.constFind(key);
    if (id == m_byKey.cend())
        return std::nullopt;
    return m_staged.value(*id);
}

std::optional<StagingArea::Staged> StagingArea::byId(const QUuid &id) const
{
    std::lock_guard lock(m_mutex);
    auto staged = m_staged.constFind(id);
    if (staged == m_staged.cend())
        return std::nullopt;
    return *staged;
}

std::optional<RemoteItem> StagingArea::item(const QString &key) const
{
    const std::optional<Staged> staged = find(key);
    if (!staged)
        return std::nullopt;
    struct stat st = {};
    if (::stat(QFile::encodeName(staged->file).constData(), &st) != 0)
        return std::nullopt;
    return itemFrom(key, st);
}

RemoteItem StagingArea::itemFrom(const QString &key, const struct stat &st)
{
    RemoteItem item;
    item.key = key;
    item.size = st.st_size;
    item.modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, Qt::UTC);
    return item;
}

QList<RemoteItem> StagingArea::itemsIn(const QString &folderKey) const
{
    QStringList keys;
    {
        std::lock_guard lock(m_mutex);
        for (auto staged = m_byKey.cbegin(); staged != m_byKey.cend(); ++staged) {
            if (folderOf(staged.key()) == folderKey)
                keys.append(staged.key());
        }
    }
    QList<RemoteItem> items;
    for (const QString &key : keys) {
        if (std::optional<RemoteItem> found = item(key))
            items.append(*found);
    }
    return items;
}

Answer<StagingArea::Staged> StagingArea::beginWrite(const QString &key, bool truncate,
                                                    const std::function<int(const QString &)> &fill)
{
    {
        std::lock_guard lock(m_mutex);
        auto id = m_byKey.constFind(key);
        if (id != m_byKey.cend()) {
            Staged &staged = m_staged[*id];
            if (truncate && ::truncate(QFile::encodeName(staged.file).constData(), 0) != 0)
                return {std::nullopt, errno};
            if (truncate) {
                ++staged.generation;
                staged.writeFailure.clear();
            }
            ++staged.writers;
            return {staged, 0};
        }
    }
    Staged fresh;
    fresh.id = QUuid::createUuid();
    fresh.key = key;
    fresh.file = m_directory + QLatin1String("/files/") + fresh.id.toString(QUuid::WithoutBraces);
    fresh.writers = 1;
    if (truncate) {
        const int fd =
            ::open(QFile::encodeName(fresh.file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return {std::nullopt, errno};
        ::close(fd);
    } else if (const int error = fill(fresh.file)) {
        QFile::remove(fresh.file);
        return {std::nullopt, error};
    }
    std::lock_guard lock(m_mutex);
    if (auto id = m_byKey.constFind(key); id != m_byKey.cend()) {
        // Another open staged it while this one filled its file: both write the same one.
        QFile::remove(fresh.file);
        Staged &staged = m_staged[*id];
        ++staged.writers;
        return {staged, 0};
    }
    if (const int error = m_journal.save(entryOf(fresh, JournalEntry::State::open))) {
        QFile::remove(fresh.file);
        return {std::nullopt, error};
    }
    m_staged.insert(fresh.id, fresh);
    m_byKey.insert(key, fresh.id);
    return {fresh, 0};
}

void StagingArea::changed(const QUuid &id)
{
    std::lock_guard lock(m_mutex);
    auto staged = m_staged.find(id);
    if (staged != m_staged.end())
        ++staged->generation;
}

int StagingArea::saveClosed(const QUuid &id)
{
    std::lock_guard lock(m_mutex);
    auto staged = m_staged.constFind(id);
    if (staged == m_staged.cend())
        return 0;
    Staged closed = *staged;
    closed.writers = 0;
    return m_journal.save(entryOf(closed));
}

void StagingArea::failWrite(const QUuid &id, const QString &reason)
{
    std::lock_guard lock(m_mutex);
    auto staged = m_staged.find(id);
    if (staged == m_staged.end() || !staged->writeFailure.isEmpty())
        return; // the first failure says why
    staged->writeFailure = reason;
    qCWarning(driveLog).noquote() << "kept" << staged->key << "out of the bucket until it is retried:" << reason;
    // Without a durable record of the failure, a later run must not find the bytes to upload.
    if (m_journal.save(entryOf(*staged)) != 0)
        m_journal.remove(id);
}

bool StagingArea::endWrite(const QUuid &id)
{
    std::lock_guard lock(m_mutex);
    auto staged = m_staged.find(id);
    if (staged == m_staged.end())
        return false;
    staged->writers = std::max(0, staged->writers - 1);
    if (staged->writers > 0 || staged->upload || !staged->writeFailure.isEmpty())
        return false;
    if (staged->uploaded != staged->generation)
        return true;
    removeLocked(id);
    return false;
}

std::optional<StagingArea::Staged> StagingArea::startUpload(const QUuid &id)
{
    std::lock_guard lock(m_mutex);
    auto staged = m_staged.find(id);
    if (staged == m_staged.end())
        return std::nullopt;
    staged->upload = Progress::create();
    return *staged;
}

bool StagingArea::finishUpload(const QUuid &id, quint64 generation, const QString &key)
{
    std::lock_guard lock(m_mutex);
    auto staged = m_staged.find(id);
    if (staged == m_staged.end())
        return true;
    staged->upload.reset();
    if (staged->key != key)
        return false;
    staged->uploaded = generation;
    staged->lastError.clear();
    if (staged->generation != generation || staged->writers > 0)
        return false;
    removeLocked(id);
    return true;
}

void StagingArea::failUpload(const QUuid &id, const QString &reason)
{
    std::lock_guard lock(m_mutex);
    auto staged = m_staged.find(id);
    if (staged == m_staged.end())
        return;
    staged->upload.reset();
    staged->lastError = reason;
    m_journal.save(entryOf(*staged, JournalEntry::State::failed));
}

QStringList StagingArea::rename(const QString &from, const QString &to)
{
    std::lock_guard lock(m_mutex);
    const bool folder = from.endsWith(QLatin1Char('/'));
    QStringList moved;
    for (auto staged = m_byKey.cbegin(); staged != m_byKey.cend(); ++staged) {
        if (staged.key() == from || (folder && staged.key().startsWith(from)))
            moved.append(staged.key());
    }
    for (const QString &key : moved) {
        const QUuid id = m_byKey.take(key);
        const QString renamed = to + key.mid(from.size());
        if (auto replaced = m_byKey.constFind(renamed); replaced != m_byKey.cend())
            removeLocked(*replaced);
        Staged &staged = m_staged[id];
        staged.key = renamed;
        // The bucket holds nothing under the new key yet.
        staged.uploaded.reset();
        m_byKey.insert(renamed, id);
        m_journal.save(entryOf(staged));
    }
    return moved;
}

void StagingArea::discard(const QString &key)
{
    std::lock_guard lock(m_mutex);
    if (auto id = m_byKey.constFind(key); id != m_byKey.cend())
        removeLocked(*id);
}

Answer<QUuid> StagingArea::retry(const QString &key)
{
    std::lock_guard lock(m_mutex);
    auto id = m_byKey.constFind(key);
    if (id == m_byKey.cend())
        return {std::nullopt, ENOENT};
    Staged &staged = m_staged[*id];
    const QString failure = std::exchange(staged.writeFailure, QString());
    if (const int error = m_journal.save(entryOf(staged))) {
        staged.writeFailure = failure;
        return {std::nullopt, error};
    }
    staged.lastError.clear();
    return {*id, 0};
}

bool StagingArea::discardIdle(const QString &key)
{
    std::lock_guard lock(m_mutex);
    auto id = m_byKey.constFind(key);
    if (id == m_byKey.cend() || m_staged[*id].writers > 0 || m_staged[*id].upload)
        return false;
    removeLocked(*id);
    return true;
}

QList<StagingArea::Staged> StagingArea::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_staged.values();
}

QList<PendingUpload> StagingArea::pending() const
{
    std::lock_guard lock(m_mutex);
    QList<PendingUpload> pending;
    for (const Staged &staged : m_staged) {
        const qint64 size = sizeOf(staged.file);
        const qint64 sent = staged.upload ? qint64(staged.upload->fraction() * double(size)) : 0;
        const bool waitsForUser = !staged.writeFailure.isEmpty();
        pending.append({staged.key, size, sent, waitsForUser ? staged.writeFailure : staged.lastError, waitsForUser});
    }
    return pending;
}

JournalEntry StagingArea::entryOf(const Staged &staged, JournalEntry::State state) const
{
    return {staged.id,
            staged.key,
            staged.file,
            sizeOf(staged.file),
            state,
            progressDirectory() + QLatin1Char('/') + uuidText(staged.id) + QLatin1String(".plist"),
            state == JournalEntry::State::writeFailed ? staged.writeFailure : staged.lastError};
}

JournalEntry StagingArea::entryOf(const Staged &staged) const
{
    if (!staged.writeFailure.isEmpty())
        return entryOf(staged, JournalEntry::State::writeFailed);
    return entryOf(staged, staged.writers > 0 ? JournalEntry::State::open : JournalEntry::State::closed);
}

void StagingArea::removeLocked(const QUuid &id)
{
    const Staged staged = m_staged.take(id);
    if (m_byKey.value(staged.key) == id)
        m_byKey.remove(staged.key);
    // The entry first: a file without an entry is a leftover, an entry without its file is not.
    m_journal.remove(id);
    QFile::remove(staged.file);
}

qint64 StagingArea::sizeOf(const QString &file)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_size : 0;
}

} // namespace brisquel
