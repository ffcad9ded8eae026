#include "app/model/AppModel.h"

#include "app/transfers/TransferQueue.h"
#include "core/http/HttpSession.h"
#include "core/upload/MultipartUploader.h"

#include <QPointer>
#include <QStandardPaths>
#include <algorithm>

namespace brisquel {

using namespace Qt::StringLiterals;

namespace {

int partsInFlightWithinRange(int count)
{
    return std::clamp(count, 1, MultipartUploader::mostPartsInFlight);
}

int transfersAtOnceWithinRange(int count)
{
    return std::clamp(count, 1, AppModel::mostTransfersAtOnce);
}

QCoro::Task<void> forgetCredential(const CredentialStore &store, QUuid id)
{
    try {
        co_await store.remove(id);
    } catch (const std::exception &) {
        // ignored: the connection goes away all the same
    }
}

} // namespace

AppModel::Parts AppModel::standardParts()
{
    Parts parts;
    parts.shared = std::make_unique<SharedState>(QLatin1String(suiteName),
                                                 QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                                     + u"/Brisquel/"_s);
    parts.credentials = std::make_unique<CredentialStore>();
    parts.preferences =
        std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, u"com.pelmorasket.brisquel"_s);
    parts.domains = std::make_unique<DomainManager>(DomainManager::desktopPlatform());
    return parts;
}

AppModel::AppModel(Parts parts, QObject *parent)
    : QObject(parent), m_shared(std::move(parts.shared)), m_credentials(std::move(parts.credentials)),
      m_preferences(std::move(parts.preferences)), m_network(parts.network), m_domains(std::move(parts.domains)),
      m_queue(std::make_unique<TransferQueue>(*this))
{
    if (!m_network)
        m_network = new HttpSession(this);
    m_connections = m_shared->connections(); // read once; not written back
    if (!m_connections.isEmpty())
        m_selectedID = m_connections.first().id;
    m_menuBarEnabled = m_preferences->value(menuBarEnabledKey, false).toBool();
    m_partsInFlight = partsInFlightWithinRange(m_preferences->value(partsInFlightKey, 1).toInt());
    m_transfersAtOnce =
        transfersAtOnceWithinRange(m_preferences->value(transfersAtOnceKey, defaultTransfersAtOnce).toInt());
    m_queue->resumeSaved();
}

AppModel::~AppModel() = default;

void AppModel::setConnections(const QList<ConnectionConfig> &connections)
{
    const bool changed = connections != m_connections;
    m_connections = connections;
    if (changed)
        Q_EMIT connectionsChanged();
    m_shared->setConnections(m_connections);
}

void AppModel::setSelectedID(const std::optional<QUuid> &id)
{
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    Q_EMIT selectedIDChanged();
}

std::optional<ConnectionConfig> AppModel::selected() const
{
    if (!m_selectedID)
        return std::nullopt;
    for (const ConnectionConfig &connection : m_connections) {
        if (connection.id == *m_selectedID)
            return connection;
    }
    return std::nullopt;
}

void AppModel::setMenuBarEnabled(bool enabled)
{
    const bool changed = enabled != m_menuBarEnabled;
    m_menuBarEnabled = enabled;
    if (changed)
        Q_EMIT menuBarEnabledChanged();
    m_preferences->setValue(menuBarEnabledKey, enabled);
}

void AppModel::setPartsInFlight(int count)
{
    count = partsInFlightWithinRange(count);
    const bool changed = count != m_partsInFlight;
    m_partsInFlight = count;
    if (changed)
        Q_EMIT partsInFlightChanged();
    m_preferences->setValue(partsInFlightKey, count);
}

void AppModel::setTransfersAtOnce(int count)
{
    count = transfersAtOnceWithinRange(count);
    const bool changed = count != m_transfersAtOnce;
    m_transfersAtOnce = count;
    if (changed)
        Q_EMIT transfersAtOnceChanged();
    m_preferences->setValue(transfersAtOnceKey, count);
}

QCoro::Task<std::shared_ptr<S3Client>> AppModel::client(QUuid id)
{
    if (const auto cached = m_clients.constFind(id); cached != m_clients.constEnd())
        co_return *cached;
    const QPointer<AppModel> self(this);
    std::optional<Credential> credential;
    try {
        credential = co_await m_credentials->load(id);
    } catch (const std::exception &) {
        // a keychain refusal or a damaged item: treated like a missing credential
    }
    if (!self)
        co_return std::shared_ptr<S3Client>();
    // Another call may have built it, or the connection gone, while the keychain answered.
    if (const auto cached = m_clients.constFind(id); cached != m_clients.constEnd())
        co_return *cached;
    const auto connection = std::find_if(m_connections.cbegin(), m_connections.cend(),
                                         [&](const ConnectionConfig &c) { return c.id == id; });
    if (!credential || connection == m_connections.cend())
        co_return std::shared_ptr<S3Client>();
    auto client = std::make_shared<S3Client>(*connection, *credential, m_network);
    m_clients.insert(id, client);
    Q_EMIT clientsChanged();
    co_return client;
}

QCoro::Task<void> AppModel::addConnection(ConnectionConfig config, Credential credential)
{
    const QPointer<AppModel> self(this);
    co_await m_credentials->save(credential, config.id);
    if (!self)
        co_return;
    setConnections(m_connections + QList<ConnectionConfig>{config});
    setSelectedID(config.id);
}

QCoro::Task<void> AppModel::updateConnection(ConnectionConfig config, Credential credential)
{
    const QPointer<AppModel> self(this);
    co_await m_credentials->save(credential, config.id);
    if (!self)
        co_return;
    QList<ConnectionConfig> updated = m_connections;
    const auto old =
        std::find_if(updated.begin(), updated.end(), [&](const ConnectionConfig &c) { return c.id == config.id; });
    if (old == updated.end()) {
        co_await forgetCredential(*m_credentials, config.id); // removed while the keychain saved
        co_return;
    }
    // A drive's domain carries the name; without a drive there is no domain to tell.
    const bool registerDomain = config.driveEnabled && (!old->driveEnabled || old->name != config.name);
    const bool unregisterDomain = !config.driveEnabled && old->driveEnabled;
    *old = config;
    if (m_clients.remove(config.id))
        Q_EMIT clientsChanged();
    setConnections(updated);
    if (registerDomain)
        m_domains->add(config);
    if (unregisterDomain)
        m_domains->remove(config.id);
}

QCoro::Task<void> AppModel::removeConnection(QUuid id)
{
    m_domains->remove(id);
    // Started before the model lets the connection go and awaited after it: screens see it go
    // at once, and the caller may wait for the keychain.
    QCoro::Task<void> forgetting = forgetCredential(*m_credentials, id);
    if (m_clients.remove(id))
        Q_EMIT clientsChanged();
    QList<ConnectionConfig> remaining = m_connections;
    remaining.removeIf([&](const ConnectionConfig &c) { return c.id == id; });
    setConnections(remaining);
    if (m_selectedID == id)
        setSelectedID(remaining.isEmpty() ? std::nullopt : std::optional<QUuid>(remaining.first().id));
    co_await std::move(forgetting);
}

} // namespace brisquel
