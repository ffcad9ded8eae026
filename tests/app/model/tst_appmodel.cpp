/*
 * Tests AppModel, which holds the saved connections, the selection, the menu bar and
 * parts-in-flight preferences, the cached S3 clients and the keychain credentials. Each model is
 * built from TestModelParts over a shared state, a preferences file and an in-memory file provider
 * service, and the tests check the model and the stores behind it. Every test seeds the shared
 * state or the settings first and builds the model afterwards. Credentials saved in the real
 * keychain are listed in `stored` and deleted by cleanup after each test. main runs this
 * executable either as the test or, given --child, as the helper process for the keychain failure
 * test.
 */
#include "app/model/AppModel.h"
#include "app/transfers/TransferQueue.h"
#include "core/records/UuidText.h"
#include "tests/app/doubles/TestModelParts.h"
#include "tests/support/RunAsync.h"
#include "tests/support/TestSecrets.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>

using namespace brisquel;
using namespace brisquel::test;

namespace {

// Each call makes a new random id, so two connections built from one name still differ. The bucket
// is the lowercase name, which the edit test relies on when it expects "first" for "First".
ConnectionConfig connection(const QString &name)
{
    return ConnectionConfig(QUuid::createUuid(), name, ProviderPreset::custom, QUrl("http://127.0.0.1:9/"), "us-east-1",
                            name.toLower(), std::nullopt, false, QDateTime::currentDateTimeUtc());
}

// Always the same key and test secret, so a credential loaded back compares equal to a fresh call.
Credential credential()
{
    return Credential("AKIAAPPMODEL", testSecret("app-model"));
}

// Keeps list order, so comparisons also check where each connection sits.
QStringList names(const QList<ConnectionConfig> &connections)
{
    QStringList list;
    for (const ConnectionConfig &c : connections)
        list.append(c.name);
    return list;
}

// Gives an empty string when nothing is selected, matching the empty expected values in the data
// rows.
QString selectedName(const AppModel &model)
{
    return model.selected() ? model.selected()->name : QString();
}

// Child mode: with the keychain out of reach, tries to add a connection to a model that holds
// one, and prints what the model and its stores look like afterwards.
int addWithoutKeychain(const QString &partsDir)
{
    // Opens the directory the parent test created, so the shared state already holds "First".
    const TestModelParts parts(nullptr, partsDir);
    AppModel model(parts.parts());
    // On failure the error text goes on the first output line, and the parent expects it to begin
    // with "Keychain error".
    if (const std::optional<StorageError> error =
            failureOf<StorageError>(model.addConnection(connection("Second"), credential())))
        std::printf("%s\n", qPrintable(error->errorDescription()));
    else
        std::printf("added\n");
    // The second line reads "model list | stored list | selection", and the parent compares it
    // with "First | First | First".
    std::printf("%s | %s | %s\n", qPrintable(names(model.connections()).join(',')),
                qPrintable(names(parts.sharedState().connections()).join(',')), qPrintable(selectedName(model)));
    return 0;
}

} // namespace

// Every slot builds its own TestModelParts. Only the keychain outlives a test, which is why ids
// are tracked in `stored`.
class TestAppModel : public QObject {
    Q_OBJECT

    // Identifiers of the connections a test stored in the keychain, removed again afterwards.
    QList<QUuid> stored;

    // The id is recorded after the save, and cleanup removes the entry even when a later check
    // fails.
    void storeCredential(const QUuid &id)
    {
        runAsync(CredentialStore().save(credential(), id));
        stored.append(id);
    }

private Q_SLOTS:
    // Qt calls cleanup after every test function, including one that failed, so keychain entries
    // never carry over into the next test.
    void cleanup()
    {
        for (const QUuid &id : std::as_const(stored))
            runAsync(CredentialStore().remove(id));
        stored.clear();
    }

    void launch_data()
    {
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QVariant>("menuBarPreference");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("menuBarEnabled");
        // Nothing saved gives no selection and the menu bar off. Saved connections select the
        // first one, "Photos", and the stored menu bar value is read back as given.
        QTest::newRow("first launch") << QStringList() << QVariant() << QString() << false;
        QTest::newRow("saved connections") << QStringList{"Photos", "Backups"} << QVariant(true) << "Photos" << true;
        QTest::newRow("menu bar switched off") << QStringList{"Photos"} << QVariant(false) << "Photos" << false;
    }
    void launch()
    {
        QFETCH(QStringList, saved);
        QFETCH(QVariant, menuBarPreference);
        QFETCH(QString, selected);
        QFETCH(bool, menuBarEnabled);
        TestModelParts parts;
        QList<ConnectionConfig> connections;
        for (const QString &name : saved)
            connections.append(connection(name));
        parts.sharedState().setConnections(connections);
        // An invalid QVariant leaves the key unset, so the first row checks the default, false.
        if (menuBarPreference.isValid())
            QSettings(parts.preferencesFile(), QSettings::IniFormat).setValue("menuBarEnabled", menuBarPreference);

        const auto model = parts.model();

        QCOMPARE(model->connections(), connections);
        // selectedID and selected() have to agree: an id exactly when a connection is selected.
        QCOMPARE(model->selectedID().has_value(), !selected.isEmpty());
        QCOMPARE(selectedName(*model), selected);
        QCOMPARE(model->menuBarEnabled(), menuBarEnabled);
        // A freshly built model starts with no transfers queued.
        QVERIFY(model->queue().transfers().isEmpty());
    }

    // Each row starts with connections A, B, C (the first `initial` of them) and a selection,
    // then adds D or removes one, and names the connections and the selection that remain.
    void selectionFollowsAddAndRemove_data()
    {
        QTest::addColumn<int>("initial");
        QTest::addColumn<QString>("selectedBefore");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("connectionsAfter");
        QTest::addColumn<QString>("selectedAfter");
        QTest::newRow("first connection added") << 0 << ""
                                                << "add D" << QStringList{"D"} << "D";
        QTest::newRow("further connection added") << 2 << "A"
                                                  << "add D" << QStringList{"A", "B", "D"} << "D";
        QTest::newRow("selected removed") << 3 << "B"
                                          << "remove B" << QStringList{"A", "C"} << "A";
        QTest::newRow("first and selected removed") << 3 << "A"
                                                    << "remove A" << QStringList{"B", "C"} << "B";
        QTest::newRow("only connection removed") << 1 << "A"
                                                 << "remove A" << QStringList() << "";
        QTest::newRow("other connection removed") << 2 << "B"
                                                  << "remove A" << QStringList{"B"} << "B";
        QTest::newRow("removed without a selection") << 2 << ""
                                                     << "remove A" << QStringList{"B"} << "";
    }
    void selectionFollowsAddAndRemove()
    {
        QFETCH(int, initial);
        QFETCH(QString, selectedBefore);
        QFETCH(QString, operation);
        QFETCH(QStringList, connectionsAfter);
        QFETCH(QString, selectedAfter);
        TestModelParts parts;
        QList<ConnectionConfig> connections;
        // mid(0, initial) takes the first `initial` names, and 0 takes none. Each connection gets
        // a keychain entry, so a removal has something to delete.
        for (const QString &name : QStringList{"A", "B", "C"}.mid(0, initial)) {
            connections.append(connection(name));
            storeCredential(connections.last().id);
        }
        parts.sharedState().setConnections(connections);
        const auto model = parts.model();
        // Names are looked up in the model's own list. An empty or unknown name gives nullopt, so
        // setSelectedID leaves nothing selected in the rows whose selectedBefore is "".
        const auto idOf = [&](const QString &name) {
            for (const ConnectionConfig &c : model->connections()) {
                if (c.name == name)
                    return std::optional<QUuid>(c.id);
            }
            return std::optional<QUuid>();
        };
        model->setSelectedID(idOf(selectedBefore));

        const QStringList words = operation.split(' ');
        if (words[0] == "add") {
            const ConnectionConfig added = connection(words[1]);
            // Recorded before the add, so cleanup deletes the entry even if the add or a later
            // check fails.
            stored.append(added.id);
            runAsync(model->addConnection(added, credential()));
            QCOMPARE(runAsync(CredentialStore().load(added.id)), credential());
        } else {
            // Removing the selected connection selects the first one left. Removing B from A, B, C
            // with B selected leaves A selected, and removing A with A selected leaves B. Removing
            // an unselected one keeps the selection.
            const QUuid removed = *idOf(words[1]);
            runAsync(model->removeConnection(removed));
            QCOMPARE(runAsync(CredentialStore().load(removed)), std::nullopt);
            // Polled, because the domain removal reaches the service after removeConnection
            // returns. The removal names the domain by the connection id in uuidText form.
            QTRY_COMPARE(parts.service->removals.size(), 1);
            QCOMPARE(parts.service->removals[0].domain.identifier, uuidText(removed));
        }

        QCOMPARE(names(model->connections()), connectionsAfter);
        QCOMPARE(selectedName(*model), selectedAfter);
        QCOMPARE(model->selectedID().has_value(), !selectedAfter.isEmpty());
        // The model writes its list through to the shared state, in the same order.
        QCOMPARE(parts.sharedState().connections(), model->connections());
    }

    // The keychain is out of reach in a child process (the bus connection is made once per
    // process): the error reaches the caller and the model, its stored list and the selection stay.
    void failingCredentialSaveChangesNothing()
    {
        // The child opens this same directory through parts.path(), so both processes see the one
        // stored "First".
        const TestModelParts parts;
        parts.sharedState().setConnections({connection("First")});

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points the session bus at a path inside the test directory where no bus is started, and
        // moves HOME there. The child's credential store then cannot reach the keychain.
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + parts.path() + "/no-bus");
        environment.insert("HOME", parts.path());
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {"--child", parts.path()});
        // Allows the child up to 60 seconds. Its output is split into lines, and empty lines are
        // dropped.
        QVERIFY(child.waitForFinished(60000));
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);

        // The error line, then "First" three times. The failed add left the model, the stored list
        // and the launch selection as they were.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("Keychain error"), qPrintable(lines[0]));
        QCOMPARE(lines[1], QString("First | First | First"));
    }

    void clientIsBuiltOnceAndDroppedWithItsConnection()
    {
        TestModelParts parts;
        const ConnectionConfig first = connection("First");
        parts.sharedState().setConnections({first});
        storeCredential(first.id);
        const auto model = parts.model();
        // Counts each time a client is built or dropped.
        QSignalSpy clientsChanged(model.get(), &AppModel::clientsChanged);

        // The first call builds a client from the saved config and the keychain credential. The
        // second returns the same pointer and emits nothing, so the count stays at 1.
        const std::shared_ptr<S3Client> client = runAsync(model->client(first.id));
        QVERIFY(client);
        QCOMPARE(client->config(), first);
        QCOMPARE(runAsync(model->client(first.id)), client);
        QCOMPARE(clientsChanged.count(), 1);

        // Removal drops the cached client and emits a second time. After that, client() finds no
        // connection and returns null.
        runAsync(model->removeConnection(first.id));
        QCOMPARE(clientsChanged.count(), 2);
        QVERIFY(!runAsync(model->client(first.id)));

        // Re-adding the same config, with the same id, builds a different client object. This
        // proves the old cache entry was discarded and not reused.
        stored.append(first.id);
        runAsync(model->addConnection(first, credential()));
        const std::shared_ptr<S3Client> fresh = runAsync(model->client(first.id));
        QVERIFY(fresh);
        QVERIFY(fresh != client);
    }

    // An edit keeps the connection's id and place; the domain is registered again only when the
    // drive switch or the name changed, and the client is built anew on the new settings.
    void updateKeepsTheConnectionAndFollowsItsDomain_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("driveBefore");
        QTest::addColumn<bool>("driveAfter");
        QTest::addColumn<QString>("bucket");
        QTest::addColumn<QStringList>("requests"); // "add <display name>" or "remove"

        // The drive switched on registers the domain under its display name, switched off removes
        // it, and a rename with the drive on registers it again under the new name. A rename
        // without a drive, or a bucket change only, sends nothing.
        QTest::newRow("drive switched on") << "First" << false << true << "first" << QStringList{"add First"};
        QTest::newRow("drive switched off") << "First" << true << false << "first" << QStringList{"remove"};
        QTest::newRow("renamed with the drive on")
            << "Renamed" << true << true << "first" << QStringList{"add Renamed"};
        QTest::newRow("renamed without a drive") << "Renamed" << false << false << "first" << QStringList{};
        QTest::newRow("other bucket, same drive and name") << "First" << true << true << "other" << QStringList{};
    }
    void updateKeepsTheConnectionAndFollowsItsDomain()
    {
        QFETCH(QString, name);
        QFETCH(bool, driveBefore);
        QFETCH(bool, driveAfter);
        QFETCH(QString, bucket);
        QFETCH(QStringList, requests);

        TestModelParts parts;
        ConnectionConfig first = connection("First");
        first.driveEnabled = driveBefore;
        const ConnectionConfig second = connection("Second");
        parts.sharedState().setConnections({first, second});
        storeCredential(first.id);
        const auto model = parts.model();
        // Building a client before the edit lets the check below show it was replaced on the
        // edited settings.
        QVERIFY(runAsync(model->client(first.id)));

        ConnectionConfig edited = first;
        edited.name = name;
        edited.driveEnabled = driveAfter;
        edited.bucket = bucket;
        const Credential newKeys("AKIAEDITED", testSecret("screen-credential"));
        runAsync(model->updateConnection(edited, newKeys));

        QCOMPARE(model->connections(), (QList<ConnectionConfig>{edited, second}));
        QCOMPARE(names(parts.sharedState().connections()), (QStringList{name, "Second"}));
        // The new keys are saved under the same connection id.
        QVERIFY(runAsync(model->credentials().load(first.id)) == newKeys);
        const std::shared_ptr<S3Client> client = runAsync(model->client(first.id));
        QCOMPARE(client->config(), edited);

        QTest::qWait(50); // the service hears of it after the call returns
        QStringList seen;
        // Registrations are listed before removals. "other" would mark a removal of some other
        // domain, and no row expects one.
        for (const InMemoryFileProviderService::Domain &domain : parts.service->registered)
            seen << "add " + domain.displayName;
        for (const InMemoryFileProviderService::Removal &removal : parts.service->removals)
            seen << (removal.domain.identifier == uuidText(first.id) ? "remove" : "other");
        QCOMPARE(seen, requests);
    }

    void noClientWithoutConnectionOrCredential()
    {
        TestModelParts parts;
        const ConnectionConfig saved = connection("Saved");
        parts.sharedState().setConnections({saved});
        // A credential stored under an id that has no connection, and a saved connection with no
        // credential: neither gives a client, and no signal fires.
        const QUuid unknown = QUuid::createUuid();
        storeCredential(unknown);
        const auto model = parts.model();
        QSignalSpy clientsChanged(model.get(), &AppModel::clientsChanged);

        QVERIFY(!runAsync(model->client(unknown)));
        QVERIFY(!runAsync(model->client(saved.id)));
        QCOMPARE(clientsChanged.count(), 0);

        storeCredential(saved.id); // nothing was cached, so the next call finds it
        QVERIFY(runAsync(model->client(saved.id)));
    }

    // Screens asking at once, while the keychain looks the credential up, get one client between
    // them; a connection removed meanwhile gets none.
    void clientsAskedForWhileTheKeychainAnswers()
    {
        TestModelParts parts;
        const ConnectionConfig kept = connection("Kept"), removed = connection("Removed");
        parts.sharedState().setConnections({kept, removed});
        storeCredential(kept.id);
        storeCredential(removed.id);
        const auto model = parts.model();
        QSignalSpy clientsChanged(model.get(), &AppModel::clientsChanged);

        // All three lookups, and the removal at the next line, start before any of them is
        // awaited. The removal's task is dropped without being awaited.
        QCoro::Task<std::shared_ptr<S3Client>> first = model->client(kept.id);
        QCoro::Task<std::shared_ptr<S3Client>> second = model->client(kept.id);
        QCoro::Task<std::shared_ptr<S3Client>> ofRemoved = model->client(removed.id);
        model->removeConnection(removed.id);

        const std::shared_ptr<S3Client> client = runAsync(std::move(first));
        QVERIFY(client);
        QCOMPARE(runAsync(std::move(second)), client);
        QVERIFY(!runAsync(std::move(ofRemoved)));
        // One signal: the two requests for "Kept" share one build, and the lookup for "Removed"
        // builds nothing.
        QCOMPARE(clientsChanged.count(), 1);
    }

    // The stored value is held to 1–8 when read and when set.
    void partsInFlightPreference_data()
    {
        QTest::addColumn<QVariant>("preference");
        QTest::addColumn<int>("read");
        // Unset, 0 and "many" all read as 1, 4 reads as 4, and 99 is held down to 8.
        QTest::newRow("never set: one after another") << QVariant() << 1;
        QTest::newRow("four") << QVariant(4) << 4;
        QTest::newRow("below the range") << QVariant(0) << 1;
        QTest::newRow("above the range") << QVariant(99) << 8;
        QTest::newRow("not a number") << QVariant("many") << 1;
    }
    void partsInFlightPreference()
    {
        QFETCH(QVariant, preference);
        QFETCH(int, read);
        TestModelParts parts;
        if (preference.isValid())
            QSettings(parts.preferencesFile(), QSettings::IniFormat).setValue("partsInFlight", preference);
        const auto model = parts.model();
        QCOMPARE(model->partsInFlight(), read);

        QSignalSpy changed(model.get(), &AppModel::partsInFlightChanged);
        // Setting the value already held emits nothing.
        model->setPartsInFlight(read);
        QCOMPARE(changed.count(), 0);
        // 12 is held down to 8. It emits only if the value changed, so the "above the range" row,
        // already at 8, sees no signal.
        model->setPartsInFlight(12);
        QCOMPARE(model->partsInFlight(), 8);
        QCOMPARE(changed.count(), read == 8 ? 0 : 1);
        // The held value, not 12, is saved, and a second model built from the same parts reads 8.
        QCOMPARE(QSettings(parts.preferencesFile(), QSettings::IniFormat).value("partsInFlight").toInt(), 8);
        QCOMPARE(parts.model()->partsInFlight(), 8);
    }

    // Setters compare with the model's own copy. An equal assignment emits no signal but still
    // writes to the stores, overwriting changes made underneath. A real change then emits once and
    // is persisted.
    void equalAssignmentsStillWrite()
    {
        TestModelParts parts;
        const QList<ConnectionConfig> connections{connection("Photos")};
        parts.sharedState().setConnections(connections);
        QSettings(parts.preferencesFile(), QSettings::IniFormat).setValue("menuBarEnabled", true);
        const auto model = parts.model();
        QSignalSpy connectionsChanged(model.get(), &AppModel::connectionsChanged);
        QSignalSpy menuBarChanged(model.get(), &AppModel::menuBarEnabledChanged);

        // Changed behind the model's back; the next assignment writes its own values again.
        parts.sharedState().setConnections({});
        QSettings(parts.preferencesFile(), QSettings::IniFormat).setValue("menuBarEnabled", false);
        model->setConnections(connections);
        model->setMenuBarEnabled(true);

        QCOMPARE(parts.sharedState().connections(), connections);
        QCOMPARE(QSettings(parts.preferencesFile(), QSettings::IniFormat).value("menuBarEnabled").toBool(), true);
        QCOMPARE(connectionsChanged.count(), 0);
        QCOMPARE(menuBarChanged.count(), 0);

        model->setMenuBarEnabled(false);
        QCOMPARE(menuBarChanged.count(), 1);
        QCOMPARE(parts.model()->menuBarEnabled(), false);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Exactly two arguments, "--child" and a directory, run the child mode. Anything else goes to
    // QTest.
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0)
        return addWithoutKeychain(QString::fromLocal8Bit(argv[2]));
    TestAppModel test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appmodel.moc"
