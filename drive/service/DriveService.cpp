#include "drive/service/DriveService.h"

#include "core/errors/StorageError.h"
#include "core/records/UuidText.h"
#include "core/stores/CredentialStore.h"
#include "core/stores/SharedState.h"
#include "drive/service/DriveLog.h"
#include "drive/service/MountFolder.h"
#include "drive/service/MountPoints.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QSettings>

namespace brisquel {

namespace {

std::optional<ConnectionConfig> savedConnection(const QString &identifier)
{
    const std::optional<QUuid> id = uuidFromText(identifier);
    if (!id)
        return std::nullopt;
    for (const ConnectionConfig &config : SharedState(QLatin1String(SharedState::appSuiteName)).connections()) {
        if (config.id == *id)
            return config;
    }
    return std::nullopt;
}

qint64 bytesUnder(const QString &folder)
{
    qint64 total = 0;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        total += it.nextFileInfo().size();
    return total;
}

} // namespace

DriveService::DriveService(Places places, QObject *parent) : QObject(parent), m_places(std::move(places))
{
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { QCoro::Task<void> following = follow(); });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
            [this] { QCoro::Task<void> following = follow(); });
}

DriveService::~DriveService() = default;

void DriveService::start()
{
    QCoro::Task<void> following = follow();
}

// The registry is replaced atomically, which drops the file from the watcher: watch its folder
// too, and the file again each time.
void DriveService::watchRegistry()
{
    const QString folder = QFileInfo(m_places.registryFile).absolutePath();
    QDir().mkpath(folder);
    if (!m_watcher.directories().contains(folder))
        m_watcher.addPath(folder);
    if (QFileInfo::exists(m_places.registryFile) && !m_watcher.files().contains(m_places.registryFile))
        m_watcher.addPath(m_places.registryFile);
}

// One pass at a time; a change during a pass asks for one more.
QCoro::Task<void> DriveService::follow()
{
    if (m_following) {
        m_followAgain = true;
        co_return;
    }
    m_following = true;
    do {
        m_followAgain = false;
        watchRegistry();
        co_await bringInLine();
    } while (m_followAgain);
    m_following = false;
}

QCoro::Task<void> DriveService::bringInLine()
{
    const QList<RegisteredDomain> registered = DomainRegistryFile::read(m_places.registryFile);
    QSet<QString> wanted;
    for (const RegisteredDomain &domain : registered)
        wanted.insert(domain.identifier);
    m_heldBack.intersect(wanted);

    std::vector<QString> gone;
    for (const auto &[identifier, mounted] : m_mounts) {
        if (!wanted.contains(identifier))
            gone.push_back(identifier);
    }
    for (const QString &identifier : gone)
        unmountDomain(identifier);
    for (const RegisteredDomain &domain : registered) {
        if (!m_mounts.contains(domain.identifier) && !m_heldBack.contains(domain.identifier))
            co_await mountDomain(domain);
    }
}

QCoro::Task<void> DriveService::mountDomain(RegisteredDomain domain)
{
    const std::optional<ConnectionConfig> config = savedConnection(domain.identifier);
    if (!config) {
        qCWarning(driveLog).noquote() << "no saved connection has the id" << domain.identifier;
        co_return;
    }
    std::optional<Credential> credential;
    try {
        credential = co_await CredentialStore().load(config->id);
    } catch (const StorageError &error) {
        qCWarning(driveLog).noquote() << "cannot read the keys of" << config->name << ":" << error.errorDescription();
        co_return;
    }
    if (!credential) {
        qCWarning(driveLog).noquote() << "the keychain holds no keys for" << config->name;
        co_return;
    }
    if (m_mounts.contains(domain.identifier))
        co_return; // mounted while the keys were read

    QStringList taken;
    for (const auto &[identifier, mounted] : m_mounts)
        taken.append(mounted.mountPoint);
    const QString mountPoint = MountPoints::choose(m_places.mountRoot, config->name, taken);
    if (!MountFolder::prepare(mountPoint))
        co_return;
    const QSettings preferences(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("com.pelmorasket.brisquel"));
    auto mount = std::make_unique<DriveMount>(
        *config, *credential,
        DriveMount::Settings::fromPreferences(preferences, DriveMount::Settings::standardCacheDirectory(config->id)));
    const QString identifier = domain.identifier;
    const auto unmountedFromOutside = [this, identifier] {
        // Not from inside the ending mount's own call: it goes away here.
        QMetaObject::invokeMethod(
            this,
            [this, identifier] {
                if (m_mounts.erase(identifier) > 0)
                    m_heldBack.insert(identifier); // until the registry changes
            },
            Qt::QueuedConnection);
    };
    if (!mount->mount(mountPoint, unmountedFromOutside))
        co_return;
    m_mounts[identifier] = Mounted{std::move(domain), mountPoint, std::move(mount)};
}

void DriveService::unmountDomain(const QString &identifier)
{
    const auto found = m_mounts.find(identifier);
    if (found == m_mounts.end())
        return;
    qCInfo(driveLog).noquote() << "unmounting" << found->second.mountPoint;
    m_mounts.erase(found);
}

QJsonObject DriveService::status() const
{
    QJsonArray mounts;
    for (const auto &[identifier, mounted] : m_mounts) {
        mounts.append(QJsonObject{{QStringLiteral("name"), mounted.mount->name()},
                                  {QStringLiteral("identifier"), identifier},
                                  {QStringLiteral("mountPoint"), mounted.mountPoint},
                                  {QStringLiteral("cacheBytes"), bytesUnder(mounted.mount->cacheDirectory())}});
    }
    return QJsonObject{{QStringLiteral("mounts"), mounts}};
}

QCoro::Task<std::optional<QString>> DriveService::unmount(QString name, std::function<void(const QString &)> progress)
{
    for (const auto &[identifier, mounted] : m_mounts) {
        if (mounted.mount->name() == name || QFileInfo(mounted.mountPoint).fileName() == name
            || mounted.mountPoint == name) {
            const QString found = identifier;
            m_heldBack.insert(found);
            progress(QStringLiteral("Unmounting %1").arg(mounted.mountPoint));
            unmountDomain(found);
            co_return std::nullopt;
        }
    }
    co_return QStringLiteral("No drive named \"%1\" is mounted.").arg(name);
}

void DriveService::dropCaches(const QString &identifier)
{
    const auto found = m_mounts.find(identifier.toUpper());
    if (found != m_mounts.end())
        found->second.mount->dropCaches();
}

} // namespace brisquel
