#pragma once

#include <QHash>
#include <QString>
#include <list>
#include <mutex>

namespace brisquel {

// The block files under the cache folder, least recently used first, and their bytes. Adding one
// past the limit removes the least recently used others until the cache fits again. Safe from
// any thread; only file names are kept in memory, never their bytes.
class CacheSpace {
public:
    CacheSpace(QString directory, qint64 limit);

    // Takes in the files an earlier run left, the oldest as the least recently used.
    void load();
    void add(const QString &path, qint64 size);
    // Marks the file as just used; false when it is no longer kept.
    bool use(const QString &path);
    qint64 bytes() const;
    qint64 limit() const { return m_limit; }

private:
    struct Kept {
        std::list<QString>::iterator place;
        qint64 size = 0;
    };

    void addLocked(const QString &path, qint64 size);
    void evictLocked(const QString &keep);

    const QString m_directory;
    const qint64 m_limit;
    mutable std::mutex m_mutex;
    std::list<QString> m_order; // least recently used first
    QHash<QString, Kept> m_kept;
    qint64 m_bytes = 0;
};

} // namespace brisquel
