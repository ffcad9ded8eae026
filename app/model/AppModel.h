#pragma once

#include "app/drive/DomainManager.h"
#include "core/records/ConnectionConfig.h"
#include "core/records/Credential.h"
#include "core/s3/S3Client.h"
#include "core/stores/CredentialStore.h"
#include "core/stores/SharedState.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSettings>
#include <QUuid>
#include <memory>
#include <optional>

namespace brisquel {

class HttpSession;
class TransferQueue;

// The one object that owns the application's live state: the saved connections, the selection,
// a storage client per connection, the upload queue and the preferences. Main thread
// only; every screen shares the one instance and re-reads a field when its signal fires.
//
// Signal order: a setter stores the value, emits its change signal when the value differs,
// then persists. removeConnection emits clientsChanged, connectionsChanged, selectedIDChanged
// in that order before it returns; addConnection emits connectionsChanged then
// selectedIDChanged once the keychain has saved the credential. client() emits clientsChanged
// when it builds a client, after the keychain has given the credential.
class AppModel : public QObject {
    Q_OBJECT
public:
    static constexpr const char *suiteName = SharedState::appSuiteName;
    static constexpr const char *menuBarEnabledKey = "menuBarEnabled";
    static constexpr const char *partsInFlightKey = "partsInFlight";
    static constexpr const char *transfersAtOnceKey = "transfersAtOnce";
    static constexpr int defaultTransfersAtOnce = 4;
    static constexpr int mostTransfersAtOnce = 16;

    // What the model is built from. Tests pass temporary stores and an in-memory file-provider service.
    struct Parts {
        std::unique_ptr<SharedState> shared;
        std::unique_ptr<CredentialStore> credentials;
        std::unique_ptr<QSettings> preferences; // the application's standard settings store
        HttpSession *network = nullptr; // shared by every client; none: the model makes one
        std::unique_ptr<DomainManager> domains;
    };
    // The per-user stores of this desktop, the keychain and the desktop file-provider service.
    static Parts standardParts();

    explicit AppModel(Parts parts, QObject *parent = nullptr);
    ~AppModel() override;

    SharedState &shared() const { return *m_shared; }
    // The HTTP client every storage client of the application shares.
    HttpSession *network() const { return m_network; }
    const CredentialStore &credentials() const { return *m_credentials; }
    DomainManager &domains() const { return *m_domains; }

    const QList<ConnectionConfig> &connections() const { return m_connections; }
    void setConnections(const QList<ConnectionConfig> &connections); // persists, even an equal list

    const std::optional<QUuid> &selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QUuid> &id);
    std::optional<ConnectionConfig> selected() const;

    bool menuBarEnabled() const { return m_menuBarEnabled; }
    void setMenuBarEnabled(bool enabled); // persists on every assignment

    // Parts each multipart upload sends at once, 1 to MultipartUploader::mostPartsInFlight;
    // taken by the uploads queued afterwards.
    int partsInFlight() const { return m_partsInFlight; }
    void setPartsInFlight(int count); // held in range; persists on every assignment
    // Transfers of the queue that run at once, 1 to mostTransfersAtOnce: a bound on open files
    // and connections, however many files a drop brings.
    int transfersAtOnce() const { return m_transfersAtOnce; }
    void setTransfersAtOnce(int count); // held in range; persists on every assignment

    // The drops of this run; uploads go to the selected connection through client().
    TransferQueue &queue() const { return *m_queue; }

    // The connection's client, built on first use from the connection and its credential; none
    // without either, and nothing is cached then. A built client comes back without waiting.
    QCoro::Task<std::shared_ptr<S3Client>> client(QUuid id);
    // The connection's client if one was built and the connection is still there; none else.
    std::shared_ptr<S3Client> cachedClient(QUuid id) const { return m_clients.value(id); }

    // Saves the credential, then adds and selects the connection. Throws the credential store's
    // StorageError; then nothing has changed.
    QCoro::Task<void> addConnection(ConnectionConfig config, Credential credential);
    // Saves the credential, then puts config in place of the connection with its id, which keeps
    // its place, its history and its domain; its client is built anew on next use. The domain is
    // registered (again) when the drive is on and was off or renamed, and unregistered when the
    // drive is switched off. Throws the credential
    // store's StorageError; then nothing has changed.
    QCoro::Task<void> updateConnection(ConnectionConfig config, Credential credential);
    // The connection, its client and its domain go at once; the task ends when the keychain has
    // deleted the credential, or failed to, which is ignored.
    QCoro::Task<void> removeConnection(QUuid id);

Q_SIGNALS:
    void connectionsChanged();
    void selectedIDChanged();
    void menuBarEnabledChanged();
    void partsInFlightChanged();
    void transfersAtOnceChanged();
    void clientsChanged();

private:
    std::unique_ptr<SharedState> m_shared;
    std::unique_ptr<CredentialStore> m_credentials;
    std::unique_ptr<QSettings> m_preferences;
    HttpSession *m_network;
    std::unique_ptr<DomainManager> m_domains;

    QList<ConnectionConfig> m_connections;
    std::optional<QUuid> m_selectedID;
    bool m_menuBarEnabled = false;
    int m_partsInFlight = 1;
    int m_transfersAtOnce = defaultTransfersAtOnce;
    QHash<QUuid, std::shared_ptr<S3Client>> m_clients;
    std::unique_ptr<TransferQueue> m_queue; // last: its uploads go before what their tasks use
};

} // namespace brisquel
