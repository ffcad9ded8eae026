#include "tests/support/TestSecrets.h"

#include <QtGlobal>

namespace brisquel::test {

const QStringList &testSecrets()
{
    static const QStringList secrets = [] {
        QStringList list;
        for (const char *name :
             {"keychain-first", "keychain-second", "keychain-grouped", "keychain-ungrouped", "keychain-corrupt",
              "keychain-unreachable", "keychain-locked", "screen-credential", "connect-wrong-secret", "app-model"})
            list << QLatin1String(testSecretPrefix) + QLatin1String(name);
        return list;
    }();
    return secrets;
}

QString testSecret(const char *name)
{
    const QString secret = QLatin1String(testSecretPrefix) + QLatin1String(name);
    if (!testSecrets().contains(secret))
        qFatal("test secret \"%s\" is not in the list of TestSecrets.cpp", name);
    return secret;
}

} // namespace brisquel::test
