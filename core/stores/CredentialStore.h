#pragma once

#include "core/records/Credential.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>
#include <optional>

namespace brisquel {

// Keeps each connection's key pair in the desktop keychain (Secret Service), one item per
// connection. Calls are coroutines on the main thread that give the event loop back while the
// keychain works, an unlock prompt included; libsecret reports through GLib's default main
// context, which Qt's GLib event dispatcher turns. Failures throw StorageError::keychain with
// the keychain's status code; a stored value that is not a credential throws a decoding error.
// A call reads nothing of the store after it first waits, so the store may go away meanwhile.
class CredentialStore {
public:
    static constexpr const char *service = "com.pelmorasket.brisquel";
    static constexpr const char *sharedAccessGroup = "K3VW9PZ7TM.com.pelmorasket.brisquel.shared";

    // Status codes kept as the keychain's own numbers.
    static constexpr qint32 statusSuccess = 0;
    static constexpr qint32 statusItemNotFound = -25300;
    // The nearest keychain codes for what the Secret Service reports: no service on the bus, a
    // locked collection it may not unlock, an unlock prompt dismissed (or none it could show).
    static constexpr qint32 statusNotAvailable = -25291;
    static constexpr qint32 statusInteractionNotAllowed = -25308;
    static constexpr qint32 statusUserCanceled = -128;

    CredentialStore(std::optional<QString> accessGroup = std::nullopt, bool dataProtection = false);

    QCoro::Task<void> save(Credential credential, QUuid id) const;
    QCoro::Task<std::optional<Credential>> load(QUuid id) const; // none: no item
    QCoro::Task<void> remove(QUuid id) const; // a missing item is not a failure

    const std::optional<QString> &accessGroup() const { return m_accessGroup; }
    bool dataProtection() const { return m_dataProtection; }

private:
    std::optional<QString> m_accessGroup;
    bool m_dataProtection;
};

} // namespace brisquel
