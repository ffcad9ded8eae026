#include "app/format/ErrorText.h"

#include "core/errors/FileError.h"
#include "core/errors/StorageError.h"
#include "core/stores/CredentialStore.h"

namespace brisquel {

namespace {

QString keychainMessage(const StorageError &error)
{
    switch (error.keychainStatus()) {
    case CredentialStore::statusNotAvailable:
        return QStringLiteral("No keychain service is running, so the keys cannot be kept. Install gnome-keyring, or "
                              "KWallet with its Secret Service turned on, then log out and in again.");
    case CredentialStore::statusInteractionNotAllowed:
        return QStringLiteral("The keychain is locked. Unlock your login keyring (gnome-keyring or KWallet), then "
                              "try again.");
    case CredentialStore::statusUserCanceled:
        return QStringLiteral("The keychain stayed locked, so the keys were not kept. Try again and unlock it when "
                              "your desktop asks for its password.");
    default:
        return error.errorDescription();
    }
}

} // namespace

QString userMessage(const std::exception &error)
{
    if (const auto *storage = dynamic_cast<const StorageError *>(&error))
        return storage->kind() == StorageError::Kind::keychain ? keychainMessage(*storage)
                                                               : storage->errorDescription();
    if (const auto *file = dynamic_cast<const FileError *>(&error))
        return file->errorDescription();
    return QString::fromUtf8(error.what());
}

} // namespace brisquel
