#pragma once

#include "core/http/HttpSession.h"
#include "core/records/ConnectionConfig.h"
#include "core/records/Credential.h"
#include "core/s3/S3Client.h"
#include "drive/cache/DirectoryCache.h"
#include "drive/cache/ReadCache.h"
#include "drive/filesystem/DriveFileSystem.h"
#include "drive/filesystem/FuseLoop.h"
#include "drive/filesystem/OnQtThread.h"
#include "drive/staging/KeyChanges.h"
#include "drive/staging/StagedUploads.h"
#include "drive/staging/StagingArea.h"

#include <QObject>
#include <QSettings>
#include <chrono>
#include <functional>

namespace brisquel {

// One connection served as a mounted folder: its storage client and caches on the Qt thread,
// its FUSE loop on threads of its own. Made and destroyed on the Qt thread. Destroying it answers
// the calls waiting on it at once; work of the caches and uploads still under way ends as
// cancelled, and what was not uploaded stays staged.
class DriveMount {
public:
    struct Settings {
        // The app's preferences file, where its settings screen keeps them too.
        static constexpr const char *preferencesName = "com.pelmorasket.brisquel";
        static constexpr const char *callTimeoutKey = "drive/callTimeoutSeconds";
        static constexpr const char *listingKeepKey = "drive/listingKeepSeconds";
        static constexpr const char *cacheLimitKey = "drive/cacheLimitMegabytes";
        static constexpr const char *readAheadKey = "drive/readAheadMegabytes";

        std::chrono::milliseconds callTimeout{std::chrono::seconds(30)}; // of silence; then EIO
        std::chrono::milliseconds listingKeepFor{std::chrono::seconds(5)};
        QString cacheDirectory; // the connection's own: read blocks under it
        qint64 cacheLimit = 2048LL * 1024 * 1024; // bytes; the least recently used blocks go past it
        int readAheadBlocks = 32;

        // The time-outs and sizes from the user's preferences, where set and positive.
        static Settings fromPreferences(const QSettings &preferences, QString cacheDirectory);
        // The connection's folder under the XDG cache folder; the same whichever way it is mounted.
        static QString standardCacheDirectory(const QUuid &connection);
        // The user's preferences, with the connection's standard cache folder.
        static Settings forConnection(const QUuid &connection);
    };

    DriveMount(const ConnectionConfig &config, const Credential &credential, Settings settings);
    ~DriveMount();

    // False, with the reason logged, when it cannot mount. onEnd runs on the Qt thread once the
    // mount stops serving (a signal, or an unmount from outside).
    bool mount(const QString &mountPoint, std::function<void()> onEnd);

    const QString &name() const { return m_client->config().name; }
    const QString &cacheDirectory() const { return m_cacheDirectory; }
    qint64 cacheBytes() const { return m_reads.space().bytes(); }
    // Listings are asked for again; cached blocks stay, their ETag tells when they are stale.
    void dropCaches() { m_directories.forgetAll(); }

    // Files written into the mount that the bucket does not hold yet: being written, waiting,
    // uploading, or failed and waiting for their next try (lastError says why). Never dropped.
    QList<PendingUpload> pendingUploads() const { return m_staging.pending(); }
    // Settles once nothing is left to upload but files still open for writing and files whose
    // last try failed; pendingUploads() then says what is left. For an unmount that waits.
    QCoro::Task<void> uploadsSettled() { return m_uploads.settled(); }

    // The user's word on a file that waits, its writing or its last upload failed: it goes up as
    // it is staged, or it goes and the name stands for what the bucket holds. The reason when
    // that cannot be done.
    std::optional<QString> retry(const QString &key);
    std::optional<QString> discard(const QString &key);

private:
    QString m_cacheDirectory;
    QObject m_qtSide; // where FUSE threads post their storage work
    HttpSession m_session; // its end cancels every request still in flight
    std::shared_ptr<S3Client> m_client;
    OnQtThread m_qtThread;
    StagingArea m_staging;
    KeyChanges m_changes;
    StagedUploads m_uploads;
    DirectoryCache m_directories;
    ReadCache m_reads;
    DriveFileSystem m_fileSystem;
    FuseLoop m_loop;
};

} // namespace brisquel
