/*
 * Tests userMessage. Keychain errors whose status means the Secret Service is missing, locked or
 * not unlocked give guidance text, any other keychain status gives a generic line with its code,
 * and other storage errors and standard exceptions keep their own message.
 */
#include "app/format/ErrorText.h"
#include "core/errors/StorageError.h"
#include "core/stores/CredentialStore.h"

#include <QTest>
#include <stdexcept>

using namespace brisquel;

class TestErrorText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A keychain that is missing or stays locked says what to do; every other message is the
    // error's own.
    void keychainFailuresSayWhatToDo_data()
    {
        QTest::addColumn<qint32>("status");
        QTest::addColumn<QStringList>("says");
        QTest::newRow("no Secret Service on the bus")
            << CredentialStore::statusNotAvailable << QStringList{"gnome-keyring", "KWallet", "Secret Service"};
        QTest::newRow("locked") << CredentialStore::statusInteractionNotAllowed << QStringList{"locked", "Unlock"};
        QTest::newRow("unlock prompt dismissed")
            << CredentialStore::statusUserCanceled << QStringList{"stayed locked", "unlock it"};
        // A status with no guidance falls back to "Keychain error" followed by the code.
        QTest::newRow("any other code") << qint32(-25299) << QStringList{"Keychain error -25299."};
    }
    void keychainFailuresSayWhatToDo()
    {
        QFETCH(qint32, status);
        QFETCH(QStringList, says);
        const QString message = userMessage(StorageError::keychain(status));
        for (const QString &part : says)
            QVERIFY2(message.contains(part), qPrintable(message));
        // For the three known statuses the raw number must not appear anywhere in the message.
        if (status != -25299)
            QVERIFY2(!message.contains(QString::number(status)), qPrintable(message)); // no bare code
    }

    void otherFailuresKeepTheirMessages()
    {
        QCOMPARE(userMessage(StorageError::invalidCredentials()),
                 QStringLiteral("The access key or secret key is wrong."));
        QCOMPARE(userMessage(StorageError::invalidConfig(QStringLiteral("Bucket name must be 3 to 63 characters"))),
                 QStringLiteral("Bucket name must be 3 to 63 characters"));
        // A plain std::exception shows its what() text unchanged.
        QCOMPARE(userMessage(std::runtime_error("disk on fire")), QStringLiteral("disk on fire"));
    }
};

QTEST_GUILESS_MAIN(TestErrorText)
#include "tst_errortext.moc"
