#include "app/model/AppModel.h"

#include "core/upload/MultipartUploader.h"
#include "core/errors/StorageError.h"
#include "app/transfers/UploadTransfer.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QStandardPaths>

namespace brisquel {

namespace {

QCoro::Task<void> discardMultipartUpload(std::shared_ptr<S3Client> client, QString directory, QUuid id, QString key)
{
    MultipartUploader uploader(std::move(client), std::move(directory));
    try {
        co_await uploader.cancel(id, key);
    } catch (const std::exception &) {
        // ignored: the entry already shows cancelled
    }
}

} // namespace

AppModel::Parts AppModel::standardParts()
{
    Parts parts;
    parts.shared = std::make_unique<SharedState>(
        suiteName, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Brisquel/");
    parts.credentials = std::make_unique<CredentialStore>();
    parts.preferences =
        std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "com.pelmorasket.brisquel");
    parts.domains = std::make_unique<DomainManager>(DomainManager::desktopPlatform());
    return parts;
}

AppModel::AppModel(Parts parts, QObject *parent)
    : QObject(parent), m_shared(std::move(parts.shared)), m_credentials(std::move(parts.credentials)),
      m_preferences(std::move(parts.preferences)), m_network(parts.network), m_domains(std::move(parts.domains))
{
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    m_connections = m_shared->connections(); // read once; not written back
    if (!m_connections.isEmpty())
        m_selectedID = m_connections.first().id;
    m_menuBarEnabled = m_preferences->value(menuBarEnabledKey, false).toBool();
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

std::shared_ptr<S3Client> AppModel::client(const QUuid &id)
{
    if (const auto cached = m_clients.constFind(id); cached != m_clients.constEnd())
        return *cached;
    std::optional<Credential> credential;
    try {
        credential = m_credentials->load(id);
    } catch (const std::exception &) {
        // a keychain refusal or a damaged item: treated like a missing credential
    }
    const auto connection = std::find_if(m_connections.cbegin(), m_connections.cend(),
                                         [&](const ConnectionConfig &c) { return c.id == id; });
    if (!credential || connection == m_connections.cend())
        return nullptr;
    auto client = std::make_shared<S3Client>(*connection, *credential, m_network);
    m_clients.insert(id, client);
    Q_EMIT clientsChanged();
    return client;
}

void AppModel::addConnection(const ConnectionConfig &config, const Credential &credential)
{
    m_credentials->save(credential, config.id);
    setConnections(m_connections + QList<ConnectionConfig>{config});
    setSelectedID(config.id);
}

void AppModel::removeConnection(const QUuid &id)
{
    m_domains->remove(id);
    try {
        m_credentials->remove(id);
    } catch (const std::exception &) {
        // ignored: the connection goes away all the same
    }
    if (m_clients.remove(id))
        Q_EMIT clientsChanged();
    QList<ConnectionConfig> remaining = m_connections;
    remaining.removeIf([&](const ConnectionConfig &c) { return c.id == id; });
    setConnections(remaining);
    if (m_selectedID == id)
        setSelectedID(remaining.isEmpty() ? std::nullopt : std::optional<QUuid>(remaining.first().id));
}

void AppModel::enqueue(const QList<QUrl> &urls, const QString &prefix)
{
    if (!m_selectedID)
        return;
    const std::shared_ptr<S3Client> client = this->client(*m_selectedID);
    if (!client)
        return;
    for (const QUrl &url : urls) {
        const QFileInfo info(QDir::cleanPath(url.toLocalFile()));
        const qint64 size = info.isFile() ? info.size() : 0;
        const QString name = url.isLocalFile() ? info.fileName() : url.fileName();
        auto *upload = new Upload(*m_selectedID, url, prefix + name, size, this);
        m_uploads.prepend(upload);
        Q_EMIT uploadsChanged();
        CancelToken cancel;
        upload->setTask(cancel, UploadTransfer::run({upload, client, *m_shared, m_domains.get(), cancel}));
    }
}

void AppModel::cancel(Upload *upload)
{
    upload->cancelTask();
    upload->setState(Upload::State::cancelled);
    if (upload->totalBytes() > MultipartUploader::threshold) {
        if (std::shared_ptr<S3Client> client = this->client(upload->connectionID()))
            discardMultipartUpload(client, m_shared->uploadsDirectory(), upload->id(), upload->key());
    }
}

void AppModel::cancelAll()
{
    const QList<Upload *> active = [this] {
        QList<Upload *> list;
        for (Upload *upload : m_uploads) {
            if (upload->state().isActive())
                list.append(upload);
        }
        return list;
    }();
    for (Upload *upload : active)
        cancel(upload);
}

void AppModel::clearFinished()
{
    QList<Upload *> kept;
    QList<Upload *> finished;
    for (Upload *upload : m_uploads) {
        const Upload::State::Case state = upload->state().kind();
        (state == Upload::State::done || state == Upload::State::cancelled ? finished : kept).append(upload);
    }
    if (finished.isEmpty())
        return;
    m_uploads = kept;
    Q_EMIT uploadsChanged();
    for (Upload *upload : finished)
        upload->deleteLater();
}

} // namespace brisquel
