/*
 * Keeps the mounts in line with the domain registry file and answers the control socket's
 * requests. A watcher on the registry and its folder starts follow, which runs one bringInLine
 * pass at a time. Each pass retires mounts no longer registered and mounts newly registered
 * domains. m_heldBack keeps mounts that were unmounted by the user or from outside from being
 * mounted again while they stay registered. m_retiring marks mounts waiting for their uploads
 * before they go. status, retry, discard and unmount find a mount by name and act on its
 * DriveMount.
 */
#include "drive/service/DriveService.h"

#include "core/records/UuidText.h"
#include "drive/service/DriveLog.h"
#include "drive/service/MountFolder.h"
#include "drive/service/MountPoints.h"
#include "drive/service/SavedConnection.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <algorithm>

namespace brisquel {

namespace {

// One object per pending file, with key, size, bytes sent, last error and whether it waits for the
// user.
QJsonArray pendingJson(const QList<PendingUpload> &pending)
{
    QJsonArray uploads;
    for (const PendingUpload &upload : pending)
        uploads.append(QJsonObject{{QStringLiteral("key"), upload.key},
                                   {QStringLiteral("size"), upload.size},
                                   {QStringLiteral("sent"), upload.sent},
                                   {QStringLiteral("error"), upload.lastError},
                                   {QStringLiteral("waitsForUser"), upload.waitsForUser}});
    return uploads;
}

// One key per line, with its last error in parentheses: "a.txt\n  b.txt (timeout)". Callers put
// "\n  " before the first line, so every line ends up indented.
QString pendingText(const QList<PendingUpload> &pending)
{
    QStringList lines;
    for (const PendingUpload &upload : pending)
        lines.append(upload.lastError.isEmpty() ? upload.key
                                                : QStringLiteral("%1 (%2)").arg(upload.key, upload.lastError));
    return lines.join(QStringLiteral("\n  "));
}

QString noDriveNamed(const QString &name)
{
    return QStringLiteral("No drive named \"%1\" is mounted.").arg(name);
}

} // namespace

DriveService::DriveService(Places places, QObject *parent) : QObject(parent), m_places(std::move(places))
{
    // Both signals start a follow; overlapping starts merge through m_followAgain.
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
    // The folder is made, so it can be watched even before the registry file exists.
    QDir().mkpath(folder);
    if (!m_watcher.directories().contains(folder))
        m_watcher.addPath(folder);
    // The file is added only once it exists; adding a missing path fails.
    if (QFileInfo::exists(m_places.registryFile) && !m_watcher.files().contains(m_places.registryFile))
        m_watcher.addPath(m_places.registryFile);
}

// One pass at a time; a change during a pass asks for one more.
QCoro::Task<void> DriveService::follow()
{
    const Lifetime::Watch service = m_lifetime.watch();
    // A start during a pass only sets the flag, so three changes during one pass lead to a single
    // extra pass.
    if (m_following) {
        m_followAgain = true;
        co_return;
    }
    m_following = true;
    do {
        m_followAgain = false;
        watchRegistry();
        co_await bringInLine();
        // After each await the service may be gone, so the watch is checked before its members are
        // used.
        service.check();
    } while (m_followAgain);
    m_following = false;
}

QCoro::Task<void> DriveService::bringInLine()
{
    const QList<RegisteredDomain> registered = DomainRegistryFile::read(m_places.registryFile);
    QSet<QString> wanted;
    for (const RegisteredDomain &domain : registered)
        wanted.insert(domain.identifier);
    // A held-back identifier that leaves the registry stops being held back, so registering it
    // again mounts it.
    m_heldBack.intersect(wanted);
    m_retiring.subtract(wanted); // registered again: they stay

    std::vector<QString> gone;
    for (const auto &[identifier, mounted] : m_mounts) {
        // Mounts already retiring are skipped, so no second retire starts for them.
        if (!wanted.contains(identifier) && !m_retiring.contains(identifier))
            gone.push_back(identifier);
    }
    for (const QString &identifier : gone)
        QCoro::Task<void> retiring = retire(identifier);
    const Lifetime::Watch service = m_lifetime.watch();
    for (const RegisteredDomain &domain : registered) {
        if (!m_mounts.contains(domain.identifier) && !m_heldBack.contains(domain.identifier)) {
            // New domains are mounted one after another, each awaited before the next.
            co_await mountDomain(domain);
            service.check();
        }
    }
}

QCoro::Task<void> DriveService::mountDomain(RegisteredDomain domain)
{
    const std::optional<QUuid> id = uuidFromText(domain.identifier);
    // An identifier that is not a UUID, or has no saved config, is skipped quietly; the next
    // registry change tries it again.
    const std::optional<ConnectionConfig> config = id ? SavedConnection::config(*id) : std::nullopt;
    if (!config)
        co_return;
    const Lifetime::Watch service = m_lifetime.watch();
    const std::optional<Credential> credential = co_await SavedConnection::keys(*config);
    service.check();
    if (!credential)
        co_return;
    if (m_mounts.contains(domain.identifier))
        co_return; // mounted while the keys were read

    QStringList taken;
    for (const auto &[identifier, mounted] : m_mounts)
        taken.append(mounted.mountPoint);
    // Mount points already in use are passed in, so the chosen folder differs from them.
    const QString mountPoint = MountPoints::choose(m_places.mountRoot, config->name, taken);
    if (!MountFolder::prepare(mountPoint))
        co_return;
    auto mount = std::make_unique<DriveMount>(*config, *credential, DriveMount::Settings::forConnection(config->id));
    const QString identifier = domain.identifier;
    const auto unmountedFromOutside = [this, identifier] {
        // Not from inside the ending mount's own call: it goes away here.
        QMetaObject::invokeMethod(
            this,
            [this, identifier] {
                // Holds it back only when the mount was still listed. A mount already removed by
                // unmountDomain adds nothing.
                if (m_mounts.erase(identifier) > 0)
                    m_heldBack.insert(identifier); // until the registry changes
            },
            Qt::QueuedConnection);
    };
    // On failure the new DriveMount is destroyed when this scope ends.
    if (!mount->mount(mountPoint, unmountedFromOutside))
        co_return;
    m_mounts[identifier] = Mounted{std::move(domain), mountPoint, std::move(mount)};
}

QCoro::Task<void> DriveService::retire(QString identifier)
{
    const auto found = m_mounts.find(identifier);
    if (found == m_mounts.end())
        co_return;
    m_retiring.insert(identifier);
    DriveMount *mount = found->second.mount.get();
    if (const QList<PendingUpload> pending = mount->pendingUploads(); !pending.isEmpty()) {
        qCInfo(driveLog).noquote() << "unmounting" << found->second.mountPoint << "once" << pending.size()
                                   << "file(s) are in the bucket:\n " << pendingText(pending);
        const Lifetime::Watch service = m_lifetime.watch();
        co_await mount->uploadsSettled();
        service.check();
    }
    const auto still = m_mounts.find(identifier);
    // The unmount goes ahead only if the mark is still set and the same DriveMount is still listed
    // under the identifier.
    if (!m_retiring.remove(identifier) || still == m_mounts.end() || still->second.mount.get() != mount)
        co_return; // registered again, or gone meanwhile
    // Unlike unmount, retiring does not stop for files left behind; they stay staged for the next
    // mount.
    if (const QList<PendingUpload> left = mount->pendingUploads(); !left.isEmpty())
        qCWarning(driveLog).noquote() << "unmounting" << still->second.mountPoint << "with" << left.size()
                                      << "file(s) not in the bucket; they stay staged in" << mount->cacheDirectory()
                                      << "and go up when it is mounted again:\n " << pendingText(left);
    unmountDomain(identifier);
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
                                  {QStringLiteral("cacheBytes"), mounted.mount->cacheBytes()},
                                  {QStringLiteral("pending"), pendingJson(mounted.mount->pendingUploads())}});
    }
    return QJsonObject{{QStringLiteral("mounts"), mounts}};
}

// A mount matches by its connection name, by the last part of its mount point or by the whole
// mount point. The first match in identifier order wins, so ".../Brisquel/Photos" is found by
// "Photos" or by the full path.
std::map<QString, DriveService::Mounted>::iterator DriveService::mountNamed(const QString &name)
{
    return std::find_if(m_mounts.begin(), m_mounts.end(), [&name](const auto &mounted) {
        const QString &point = mounted.second.mountPoint;
        return mounted.second.mount->name() == name || QFileInfo(point).fileName() == name || point == name;
    });
}

std::optional<QString> DriveService::decide(const QString &name, const QString &path, Decision act)
{
    const auto mounted = mountNamed(name);
    if (mounted == m_mounts.end())
        return noDriveNamed(name);
    const QString inside = mounted->second.mountPoint + QLatin1Char('/');
    // A path under the mount point becomes its key: ".../Photos/a/b.txt" gives "a/b.txt". Any
    // other path is passed on as a key unchanged.
    return (mounted->second.mount.get()->*act)(path.startsWith(inside) ? path.mid(inside.size()) : path);
}

std::optional<QString> DriveService::retry(const QString &name, const QString &path)
{
    return decide(name, path, &DriveMount::retry);
}

std::optional<QString> DriveService::discard(const QString &name, const QString &path)
{
    return decide(name, path, &DriveMount::discard);
}

QCoro::Task<std::optional<QString>> DriveService::unmount(QString name, std::function<void(const QString &)> progress)
{
    const auto mounted = mountNamed(name);
    if (mounted == m_mounts.end())
        co_return noDriveNamed(name);
    const QString found = mounted->first;
    DriveMount *mount = mounted->second.mount.get();
    // The progress text is sent only when there is something to wait for.
    if (const QList<PendingUpload> pending = mount->pendingUploads(); !pending.isEmpty()) {
        progress(QStringLiteral("Waiting for %1 file(s) to reach the bucket:\n  %2")
                     .arg(pending.size())
                     .arg(pendingText(pending)));
        const Lifetime::Watch service = m_lifetime.watch();
        co_await mount->uploadsSettled();
        service.check();
    }
    const auto still = m_mounts.find(found);
    // Another unmount or an outside end may have removed or replaced the mount during the wait.
    if (still == m_mounts.end() || still->second.mount.get() != mount)
        co_return std::nullopt; // unmounted meanwhile
    // Unlike retire, leftover files refuse the unmount and leave the drive mounted.
    if (const QList<PendingUpload> left = mount->pendingUploads(); !left.isEmpty())
        co_return QStringLiteral("Not unmounted: %1 file(s) are not in the bucket yet:\n  %2")
            .arg(left.size())
            .arg(pendingText(left));
    // Held back so that the next registry pass does not mount it again while it is still
    // registered.
    m_heldBack.insert(found);
    progress(QStringLiteral("Unmounting %1").arg(still->second.mountPoint));
    unmountDomain(found);
    co_return std::nullopt;
}

void DriveService::dropCaches(const QString &identifier)
{
    // The identifier is looked up upper-cased, so the signal's text finds a mount whether or not
    // its letters are in upper case.
    const auto found = m_mounts.find(identifier.toUpper());
    if (found != m_mounts.end())
        found->second.mount->dropCaches();
}

} // namespace brisquel
