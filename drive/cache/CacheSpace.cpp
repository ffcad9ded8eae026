/*
 * Tracks cached block files in least-recently-used order: a list holds the order, a hash maps each
 * path to its list node and size, and one mutex guards both along with the byte total. load and
 * add append at the recent end, use moves a file there, and evictLocked deletes from the oldest
 * end until the total is within the limit.
 */
#include "drive/cache/CacheSpace.h"

#include "drive/service/DriveLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace brisquel {

CacheSpace::CacheSpace(QString directory, qint64 limit) : m_directory(std::move(directory)), m_limit(limit)
{
}

void CacheSpace::load()
{
    QList<QFileInfo> files;
    QDirIterator found(m_directory, QDir::Files, QDirIterator::Subdirectories);
    while (found.hasNext()) {
        const QFileInfo file = found.nextFileInfo();
        // A fetch that never finished leaves its download file behind.
        if (file.fileName().startsWith(QLatin1Char('.')))
            QFile::remove(file.filePath());
        else
            files.append(file);
    }
    // Oldest modification first, so the earlier run's files enter from least to most recently
    // written.
    std::sort(files.begin(), files.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() < b.lastModified(); });
    std::lock_guard lock(m_mutex);
    for (const QFileInfo &file : files)
        addLocked(file.filePath(), file.size());
    // Trims what the earlier run left down to the limit.
    evictLocked({});
}

void CacheSpace::add(const QString &path, qint64 size)
{
    std::lock_guard lock(m_mutex);
    addLocked(path, size);
    // The new file is spared, so a single block larger than the limit stays until a later add.
    evictLocked(path);
}

bool CacheSpace::use(const QString &path)
{
    std::lock_guard lock(m_mutex);
    auto kept = m_kept.find(path);
    if (kept == m_kept.end())
        return false;
    // splice relinks the node itself, so the iterator stored in m_kept stays valid.
    m_order.splice(m_order.end(), m_order, kept->place);
    return true;
}

qint64 CacheSpace::bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

void CacheSpace::addLocked(const QString &path, qint64 size)
{
    auto kept = m_kept.find(path);
    // A path added again drops its old size and place first, so it is never counted twice.
    if (kept != m_kept.end()) {
        m_bytes -= kept->size;
        m_order.erase(kept->place);
    }
    m_order.push_back(path);
    m_kept.insert(path, Kept{std::prev(m_order.end()), size});
    m_bytes += size;
}

void CacheSpace::evictLocked(const QString &keep)
{
    for (auto oldest = m_order.begin(); m_bytes > m_limit && oldest != m_order.end();) {
        if (*oldest == keep) {
            ++oldest;
            continue;
        }
        // A file already gone just leaves the accounting; only one still present after a failed
        // remove is warned about.
        if (!QFile::remove(*oldest) && QFile::exists(*oldest))
            qCWarning(driveLog).noquote() << "cannot remove the cached block" << *oldest;
        // The folder of an object goes with its last block; rmdir keeps a folder that is not empty.
        QDir().rmdir(QFileInfo(*oldest).path());
        m_bytes -= m_kept.take(*oldest).size;
        oldest = m_order.erase(oldest);
    }
}

} // namespace brisquel
