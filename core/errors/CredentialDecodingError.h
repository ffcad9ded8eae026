#pragma once

#include <QString>
#include <stdexcept>

namespace brisquel {

// A keychain item exists but its value is not a credential. Kept apart from StorageError so that a
// damaged item is not mistaken for a keychain refusal or a missing credential. The message never
// quotes the stored value: it may be a secret.
class CredentialDecodingError : public std::runtime_error {
public:
    explicit CredentialDecodingError(const QString &reason)
        : std::runtime_error(QStringLiteral("The stored credential cannot be read: %1.").arg(reason).toStdString())
    {
    }
};

} // namespace brisquel
