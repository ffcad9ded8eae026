/*
 * Builds and runs one mounted connection. Settings come from the preferences file with built-in
 * fallbacks. The constructor wires client, staging, uploads, caches, file system and FUSE loop in
 * member order, and links finished uploads back into the nodes and listings. mount schedules what
 * an earlier run left staged, then starts the loop. retry and discard act on one staged key at the
 * user's request, and the destructor releases waiting FUSE threads before stopping the loop.
 */
#include "drive/service/DriveMount.h"

#include "core/records/UuidText.h"
#include "drive/service/DriveLog.h"

#include <QStandardPaths>
#include <cstring>

namespace brisquel {

namespace {

// The setting is a number of seconds, possibly fractional: 2.5 gives 2500 ms. A missing,
// non-numeric, zero or negative value keeps the fallback.
std::chrono::milliseconds seconds(const QSettings &preferences, const char *key, std::chrono::milliseconds fallback)
{
    bool ok = false;
    const double value = preferences.value(QLatin1String(key)).toDouble(&ok);
    if (!ok || value <= 0)
        return fallback;
    return std::chrono::milliseconds(qRound64(value * 1000));
}

// The setting is whole megabytes: 64 gives 67108864 bytes. A missing, non-numeric or non-positive
// value keeps the fallback, which is already in bytes.
qint64 megabytes(const QSettings &preferences, const char *key, qint64 fallback)
{
    bool ok = false;
    const qint64 value = preferences.value(QLatin1String(key)).toLongLong(&ok);
    return ok && value > 0 ? value * 1024 * 1024 : fallback;
}

} // namespace

DriveMount::Settings DriveMount::Settings::fromPreferences(const QSettings &preferences, QString cacheDirectory)
{
    Settings settings;
    settings.callTimeout = seconds(preferences, callTimeoutKey, settings.callTimeout);
    settings.listingKeepFor = seconds(preferences, listingKeepKey, settings.listingKeepFor);
    settings.cacheLimit = megabytes(preferences, cacheLimitKey, settings.cacheLimit);
    // Read-ahead is kept in blocks but set in megabytes. The fallback is passed in bytes, so with
    // no preference the result is the same block count. A set value is divided by the block size
    // and truncated.
    settings.readAheadBlocks = static_cast<int>(
        megabytes(preferences, readAheadKey, settings.readAheadBlocks * ReadCache::blockSize) / ReadCache::blockSize);
    settings.cacheDirectory = std::move(cacheDirectory);
    return settings;
}

DriveMount::Settings DriveMount::Settings::forConnection(const QUuid &connection)
{
    const QSettings preferences(QSettings::IniFormat, QSettings::UserScope, QLatin1String(preferencesName));
    return fromPreferences(preferences, standardCacheDirectory(connection));
}

QString DriveMount::Settings::standardCacheDirectory(const QUuid &connection)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/brisquel-drive/")
        + uuidText(connection);
}

// Members are built in the header's declaration order, which these initializers rely on. m_session
// exists before m_client takes its address, and m_staging and m_changes exist before m_uploads and
// m_directories take them.
DriveMount::DriveMount(const ConnectionConfig &config, const Credential &credential, Settings settings)
    : m_cacheDirectory(settings.cacheDirectory), m_client(std::make_shared<S3Client>(config, credential, &m_session)),
      m_qtThread(&m_qtSide, settings.callTimeout, [session = &m_session] { return session->lastActivity(); }),
      m_staging(m_cacheDirectory + QStringLiteral("/staging")), m_uploads(m_client, m_staging, m_changes),
      m_directories(*m_client, m_changes, settings.listingKeepFor),
      m_reads(m_cacheDirectory + QStringLiteral("/blocks"), settings.cacheLimit, settings.readAheadBlocks, *m_client,
              m_qtThread),
      m_fileSystem(m_directories, m_reads, {m_client, m_staging, m_uploads, m_changes}, m_qtThread,
                   settings.listingKeepFor),
      m_loop(m_fileSystem)
{
    // Runs on the Qt side when an upload finishes. The kernel's node and the folder's kept listing
    // then both show the object the bucket now holds.
    QObject::connect(&m_uploads, &StagedUploads::uploaded, &m_qtSide, [this](const RemoteItem &item) {
        m_fileSystem.nodes().refresh(item);
        m_directories.put(item);
    });
    // Every request the session starts is logged to driveHttpLog at debug level.
    QObject::connect(&m_session, &HttpSession::started, &m_qtSide, [](const HttpRequest &request) {
        qCDebug(driveHttpLog).noquote() << request.method << request.url.toEncoded();
    });
}

DriveMount::~DriveMount()
{
    // FUSE threads may wait for work of the Qt thread, which cannot run while this runs: they are
    // answered first, so that the loop's threads end and nothing of the mount is used after this.
    m_qtThread.stop();
    m_loop.stop();
}

// ENOENT means the key is not staged. Any other failure reports the errno as a journal error;
// otherwise the staged id is queued for upload.
std::optional<QString> DriveMount::retry(const QString &key)
{
    const Answer<QUuid> retried = m_staging.retry(key);
    if (retried.error == ENOENT)
        return QStringLiteral("\"%1\" is not waiting for an upload.").arg(key);
    if (!retried.value)
        return QStringLiteral("Cannot record \"%1\" in the drive's journal: %2.")
            .arg(key, QString::fromLocal8Bit(std::strerror(retried.error)));
    qCInfo(driveLog).noquote() << "uploading" << key << "as it is staged, as the user asked";
    m_uploads.schedule(*retried.value);
    return std::nullopt;
}

std::optional<QString> DriveMount::discard(const QString &key)
{
    // The lookup comes first so that "not staged" and "busy" get different answers.
    if (!m_staging.find(key))
        return QStringLiteral("\"%1\" is not waiting for an upload.").arg(key);
    if (!m_staging.discardIdle(key))
        return QStringLiteral("\"%1\" is open for writing or being uploaded; try again once that is done.").arg(key);
    qCInfo(driveLog).noquote() << "discarded what was staged of" << key
                               << "as the user asked; the bucket keeps what it has";
    // The inode the kernel holds shows the object again, as its folder's listing has it; without
    // one, the name's next lookup asks the bucket.
    const qsizetype nameAt = key.lastIndexOf(QLatin1Char('/')) + 1;
    if (const std::optional<RemoteItem> held = m_directories.keptEntry(key.left(nameAt), key.mid(nameAt).toUtf8()))
        m_fileSystem.nodes().refresh(*held);
    else
        m_fileSystem.nodes().unlink(key);
    return std::nullopt;
}

bool DriveMount::mount(const QString &mountPoint, std::function<void()> onEnd)
{
    // What an earlier run staged goes first, and reads see it before the bucket has it.
    for (const QUuid &id : m_staging.recover())
        m_uploads.schedule(id);
    // Recovered files are already scheduled even when mounting fails.
    if (!m_loop.mount(mountPoint, m_client->config().bucket))
        return false;
    QObject *qtSide = &m_qtSide; // outlives the loop: the destructor stops it first
    m_loop.start(
        [qtSide, onEnd = std::move(onEnd)]() { QMetaObject::invokeMethod(qtSide, onEnd, Qt::QueuedConnection); });
    qCInfo(driveLog).noquote() << "mounted" << m_client->config().name << "on" << mountPoint;
    return true;
}

} // namespace brisquel
