/*
 * Tests DesktopFileProviderService against a real temporary directory and the session bus. init
 * builds a new service rooted at root/FileProvider before each test, and cleanup destroys it
 * before deleting that folder, so every test starts with no registry and no domain folders. The
 * tests cover the JSON registry of domains, the two removal modes and the folder they may leave
 * behind, the operations that must fail, and the working-set signal sent on the bus.
 */
#include "app/drive/DesktopFileProviderService.h"
#include "core/records/UuidText.h"
#include "tests/support/RunAsync.h"

#include <QDBusConnection>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace brisquel;
using namespace brisquel::test;
using Domain = FileProviderService::Domain;
using RemovalMode = FileProviderService::RemovalMode;

namespace {

// Each call gives a new random UUID text, so domains in one test never share an identifier, and a
// fresh one serves as an identifier that was never registered.
QString newIdentifier()
{
    return uuidText(QUuid::createUuid());
}

// Parent folders are created first because QFile does not create them. A failed QVERIFY here
// returns only from this helper, but the test is still marked as failed.
void writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// Gives the names of regular files directly inside dir, with no subfolders and no recursion.
QStringList filesUnder(const QString &dir)
{
    QStringList files;
    for (const QFileInfo &info : QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
        files.append(info.fileName());
    return files;
}

// Collects WorkingSetChanged signals from the session bus.
class SignalListener : public QObject {
    Q_OBJECT
public:
    // Identifiers in the order the signals arrived.
    QStringList received;
public Q_SLOTS:
    void workingSetChanged(const QString &identifier) { received.append(identifier); }
};

} // namespace

class TestDesktopFileProvider : public QObject {
    Q_OBJECT

    QTemporaryDir root;
    // Held by pointer so init can build a new service and cleanup can destroy it before its files
    // are removed.
    std::unique_ptr<DesktopFileProviderService> service;

private Q_SLOTS:
    void init()
    {
        QVERIFY(root.isValid());
        service =
            std::make_unique<DesktopFileProviderService>(root.filePath("FileProvider"), QDBusConnection::sessionBus());
    }

    void cleanup()
    {
        // The service goes first, so it no longer holds or writes anything under the folder that
        // is deleted next.
        service.reset();
        QDir(root.filePath("FileProvider")).removeRecursively();
    }

    void registryKeepsOneEntryPerDomain()
    {
        const QString a = newIdentifier(), b = newIdentifier();
        // Garbage is written before any add, to show that an unreadable registry counts as empty
        // and the adds still succeed.
        writeFile(service->registryFile(), "not json"); // unreadable registries read as empty
        runAsync(service->addDomain({a, "Photos"}));
        runAsync(service->addDomain({b, "Backups"}));
        // Adding a known identifier again replaces its display name and keeps its place, so a
        // stays first with the name Pictures.
        runAsync(service->addDomain({a, "Pictures"}));

        QCOMPARE(runAsync(service->domains()), (QList<Domain>{{a, "Pictures"}, {b, "Backups"}}));
        // hasManager matches on the identifier alone, so an empty display name still finds b.
        QVERIFY(runAsync(service->hasManager({b, ""})));
        QVERIFY(!runAsync(service->hasManager({newIdentifier(), ""})));

        QFile file(service->registryFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file itself is read: the first entry of its domains array must hold exactly the
        // identifier and displayName keys.
        const QJsonObject first = QJsonDocument::fromJson(file.readAll()).object()["domains"].toArray()[0].toObject();
        QCOMPARE(first, (QJsonObject{{"identifier", a}, {"displayName", "Pictures"}}));
    }

    // preserveDirtyUserData keeps a folder only when there are unsynced changes; removeAll never
    // keeps one.
    void removal_data()
    {
        QTest::addColumn<RemovalMode>("mode");
        QTest::addColumn<bool>("unsyncedChanges");
        QTest::addColumn<bool>("preserved");
        QTest::newRow("unsynced changes kept") << RemovalMode::preserveDirtyUserData << true << true;
        QTest::newRow("nothing to keep") << RemovalMode::preserveDirtyUserData << false << false;
        QTest::newRow("remove all") << RemovalMode::removeAll << true << false;
    }
    void removal()
    {
        QFETCH(RemovalMode, mode);
        QFETCH(bool, unsyncedChanges);
        QFETCH(bool, preserved);
        const QString id = newIdentifier(), other = newIdentifier();
        runAsync(service->addDomain({id, "Photos"}));
        runAsync(service->addDomain({other, "Backups"}));
        // A cached file sits in every row, and it must never turn up in a preserved folder.
        writeFile(service->domainDirectory(id) + "/cache/a.jpg", "cached");
        if (unsyncedChanges)
            writeFile(service->unsyncedDirectory(id) + "/draft.txt", "not uploaded yet");

        // The optional holds a location only when something was kept.
        const std::optional<QString> location = runAsync(service->removeDomain({id, ""}, mode));

        QCOMPARE(location.has_value(), preserved);
        if (preserved) {
            QVERIFY(location->startsWith(service->preservedRoot() + "/" + id));
            // Only the unsynced draft is carried to the preserved folder, and the cached file is
            // not.
            QCOMPARE(filesUnder(*location), QStringList{"draft.txt"});
        }
        // Whatever the mode, the domain's own folder is gone and the other domain stays
        // registered.
        QVERIFY(!QFileInfo::exists(service->domainDirectory(id)));
        QCOMPARE(runAsync(service->domains()), (QList<Domain>{{other, "Backups"}}));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("remove unknown") << "remove unknown";
        QTest::newRow("identifier that is a path") << "add path";
        QTest::newRow("registry not writable") << "add unwritable";
    }
    void refusals()
    {
        QFETCH(QString, operation);
        std::optional<FileProviderService::Error> error;
        if (operation == "remove unknown") {
            error = failureOf<FileProviderService::Error>(
                service->removeDomain({newIdentifier(), ""}, RemovalMode::preserveDirtyUserData));
        } else if (operation == "add path") {
            // An identifier that climbs out of the folder must be refused, and the check after the
            // branches confirms that nothing named outside was created in root.
            error = failureOf<FileProviderService::Error>(service->addDomain({"../../outside", "x"}));
        } else {
            // A regular file named blocker stands where the service's folder would go, so the
            // registry cannot be written. The error text must name the registry's full path.
            writeFile(root.filePath("blocker"), "a file where the registry's folder should be");
            DesktopFileProviderService blocked(root.filePath("blocker/FileProvider"), QDBusConnection::sessionBus());
            error = failureOf<FileProviderService::Error>(blocked.addDomain({newIdentifier(), "Photos"}));
            QVERIFY(error);
            QVERIFY2(error->description().contains(root.filePath("blocker/FileProvider/domains.json")),
                     qPrintable(error->description()));
        }
        QVERIFY(error);
        QVERIFY(!QFileInfo::exists(root.filePath("outside")));
    }

    void workingSetSignalGoesOutOnTheSessionBus()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus");
        SignalListener listener;
        // An empty service name accepts the signal from any sender on the bus.
        QVERIFY(bus.connect(QString(), DesktopFileProviderService::dbusPath, DesktopFileProviderService::dbusInterface,
                            DesktopFileProviderService::workingSetSignal, &listener, SLOT(workingSetChanged(QString))));
        const QString id = newIdentifier();
        runAsync(service->signalWorkingSet({id, ""}));
        // Delivery through the bus is asynchronous, so the list is polled until the identifier
        // arrives.
        QTRY_COMPARE(listener.received, QStringList{id});
    }
};

QTEST_GUILESS_MAIN(TestDesktopFileProvider)
#include "tst_desktopfileprovider.moc"
