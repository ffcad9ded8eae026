/*
 * Looks up a saved connection and its keys, logging instead of throwing. config reads the shared
 * app-suite state again on each call and returns the first entry with that id. keys asks the
 * credential store, so a store error and missing keys both reach the caller as an empty optional.
 */
#include "drive/service/SavedConnection.h"

#include "core/errors/StorageError.h"
#include "core/stores/CredentialStore.h"
#include "core/stores/SharedState.h"
#include "drive/service/DriveLog.h"

namespace brisquel::SavedConnection {

std::optional<ConnectionConfig> config(const QUuid &id)
{
    for (const ConnectionConfig &saved : SharedState(QLatin1String(SharedState::appSuiteName)).connections()) {
        if (saved.id == id)
            return saved;
    }
    qCWarning(driveLog).noquote() << "no saved connection has the id" << id.toString(QUuid::WithoutBraces);
    return std::nullopt;
}

QCoro::Task<std::optional<Credential>> keys(ConnectionConfig config)
{
    std::optional<Credential> credential;
    try {
        // config is a by-value parameter, so its id and name stay valid across this suspension.
        credential = co_await CredentialStore().load(config.id);
    } catch (const StorageError &error) {
        qCWarning(driveLog).noquote() << "cannot read the keys of" << config.name << ":" << error.errorDescription();
        co_return std::nullopt;
    }
    if (!credential)
        qCWarning(driveLog).noquote() << "the keychain holds no keys for" << config.name;
    co_return credential;
}

} // namespace brisquel::SavedConnection
