// GLib's headers name a struct field "signals": they must come before any Qt header.
#include <libsecret/secret.h>

#include "core/errors/CredentialDecodingError.h"
#include "core/stores/CredentialStore.h"
#include "core/errors/StorageError.h"
#include "tests/support/TestSecrets.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

Q_DECLARE_METATYPE(std::optional<QString>)

using namespace brisquel;
using namespace brisquel::test;

namespace {

// The stored form, written out here on its own so that a change to it fails these tests.
const SecretSchema storedSchema = [] {
    SecretSchema schema{};
    schema.name = "com.pelmorasket.brisquel.Credential";
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[2] = {"access-group", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}();

QByteArray account(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper().toUtf8(); }

int storedItemCount(const QUuid &id, const QByteArray &group = {})
{
    GError *error = nullptr;
    GList *items = secret_password_search_sync(&storedSchema, SECRET_SEARCH_ALL, nullptr, &error, "service",
                                               "com.pelmorasket.brisquel", "account", account(id).constData(),
                                               "access-group", group.constData(), nullptr);
    if (error) {
        qWarning("search failed: %s", error->message);
        g_error_free(error);
        return -1;
    }
    const int count = int(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return count;
}

std::optional<QByteArray> storedValue(const QUuid &id)
{
    GError *error = nullptr;
    gchar *value = secret_password_lookup_sync(&storedSchema, nullptr, &error, "service", "com.pelmorasket.brisquel",
                                               "account", account(id).constData(), "access-group", "", nullptr);
    g_clear_error(&error);
    if (!value)
        return std::nullopt;
    QByteArray bytes(value);
    secret_password_free(value);
    return bytes;
}

bool storeRaw(const QUuid &id, const QByteArray &value)
{
    GError *error = nullptr;
    const bool stored = secret_password_store_sync(&storedSchema, SECRET_COLLECTION_DEFAULT, "raw", value.constData(),
                                                   nullptr, &error, "service", "com.pelmorasket.brisquel", "account",
                                                   account(id).constData(), "access-group", "", nullptr);
    g_clear_error(&error);
    return stored;
}

// What an operation of a child process ended in, one line each.
QByteArray outcome(const std::function<void()> &operation)
{
    try {
        operation();
        return "done";
    } catch (const StorageError &error) {
        return QByteArray::number(error.keychainStatus()) + ' ' + error.errorDescription().toUtf8();
    } catch (const std::exception &error) {
        return QByteArray("other ") + error.what();
    }
}

int runChild(const QByteArray &scenario)
{
    const CredentialStore store;
    const QUuid existing = QUuid::createUuid(), fresh = QUuid::createUuid();
    const Credential credential(QStringLiteral("AKIACHILD"), testSecret(scenario == "locked" ? "keychain-locked" : "keychain-unreachable"));
    QTextStream out(stdout);
    if (scenario == "locked") {
        // Runs on a bus and keyring of its own: it locks the default collection, which has no
        // prompt to unlock it again.
        store.save(credential, existing);
        GError *error = nullptr;
        SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        SecretCollection *collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, &error);
        GList *objects = g_list_append(nullptr, collection);
        if (!service || !collection || secret_service_lock_sync(service, objects, nullptr, nullptr, &error) != 1)
            return 2;
        g_list_free(objects);
        out << "save existing: " << outcome([&] { store.save(credential, existing); }) << '\n';
    }
    out << "save new: " << outcome([&] { store.save(credential, fresh); }) << '\n';
    out << "load: " << outcome([&] { store.load(existing); }) << '\n';
    out << "remove: " << outcome([&] { store.remove(existing); }) << '\n';
    return 0;
}

// A socket that nobody listens on any more, as a crashed bus leaves it.
bool makeDeadSocket(const QString &path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
    const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

QStringList filesUnder(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

struct ChildRun {
    QStringList lines;
    QByteArray errorOutput;
};

// Runs a scenario of runChild with its own empty home and without a display, so that no prompt can
// show and anything it writes is found.
ChildRun runChildProcess(const QString &program, const QStringList &arguments, const QString &home,
                         const QMap<QString, QString> &environment = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.insert(QString::fromLatin1(name), home);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());

    QProcess child;
    child.setProcessEnvironment(env);
    child.start(program, arguments);
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
    }
    ChildRun run;
    run.errorOutput = child.readAllStandardError();
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        run.lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

} // namespace

class TestCredentialStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip()
    {
        const CredentialStore store;
        const QUuid id = QUuid::createUuid();
        const Credential credential(QStringLiteral("AK \"quoted\" \\ é"), testSecret("keychain-first"));

        store.save(credential, id);
        const std::optional<Credential> loaded = store.load(id);
        QVERIFY(loaded);
        QVERIFY(*loaded == credential);

        store.remove(id);
        QVERIFY(!store.load(id));
        QCOMPARE(storedItemCount(id), 0);
    }

    void saveTwiceKeepsOneItemWithTheSecondValue()
    {
        const CredentialStore store;
        const QUuid id = QUuid::createUuid();
        store.save(Credential(QStringLiteral("AKIAFIRST"), testSecret("keychain-first")), id);
        const Credential second(QStringLiteral("AKIASECOND"), testSecret("keychain-second"));
        store.save(second, id);

        QCOMPARE(storedItemCount(id), 1);
        QVERIFY(store.load(id) == second);
        // The value is the credential's JSON, found under the connection's upper-case UUID.
        const std::optional<QByteArray> raw = storedValue(id);
        QVERIFY(raw);
        const QJsonObject json = QJsonDocument::fromJson(*raw).object();
        QCOMPARE(json.value(QLatin1String("accessKeyId")).toString(), QStringLiteral("AKIASECOND"));
        QVERIFY(json.value(QLatin1String("secretAccessKey")).toString() == second.secretAccessKey);
        store.remove(id);
    }

    void unknownIdIsNoneAndRemovesCleanly()
    {
        const CredentialStore store;
        const QUuid id = QUuid::createUuid();
        QVERIFY(!store.load(id));
        store.remove(id);
        QCOMPARE(storedItemCount(id), 0);
    }

    void accessGroupsAreIsolated_data()
    {
        QTest::addColumn<std::optional<QString>>("groupA");
        QTest::addColumn<std::optional<QString>>("groupB");
        QTest::newRow("no group and the shared group")
            << std::optional<QString>() << std::optional<QString>(QString::fromLatin1(CredentialStore::sharedAccessGroup));
        QTest::newRow("two groups") << std::optional<QString>(QStringLiteral("TEAM.one"))
                                    << std::optional<QString>(QStringLiteral("TEAM.two"));
    }
    void accessGroupsAreIsolated()
    {
        QFETCH(std::optional<QString>, groupA);
        QFETCH(std::optional<QString>, groupB);
        const CredentialStore storeA(groupA), storeB(groupB);
        const QUuid id = QUuid::createUuid();
        const Credential a(QStringLiteral("AKIAA"), testSecret("keychain-ungrouped"));
        const Credential b(QStringLiteral("AKIAB"), testSecret("keychain-grouped"));

        storeA.save(a, id);
        QVERIFY(!storeB.load(id));
        storeB.save(b, id);
        QVERIFY(storeA.load(id) == a);
        QVERIFY(storeB.load(id) == b);

        storeA.remove(id);
        QVERIFY(!storeA.load(id));
        QVERIFY(storeB.load(id) == b);
        storeB.remove(id);
        QCOMPARE(storedItemCount(id, groupB.value_or(QString()).toUtf8()), 0);
    }

    void storedValueThatIsNoCredentialIsADecodingError_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("bare secret") << testSecret("keychain-corrupt").toUtf8();
        QTest::newRow("JSON array") << QByteArray(R"(["AKIA", "x"])");
        QTest::newRow("secret missing") << QByteArray(R"({"accessKeyId": "AKIA"})");
        QTest::newRow("secret not a string") << QByteArray(R"({"accessKeyId": "AKIA", "secretAccessKey": 7})");
    }
    void storedValueThatIsNoCredentialIsADecodingError()
    {
        QFETCH(QByteArray, value);
        const CredentialStore store;
        const QUuid id = QUuid::createUuid();
        QVERIFY(storeRaw(id, value));

        bool decodingError = false;
        try {
            store.load(id);
        } catch (const CredentialDecodingError &error) {
            decodingError = true;
            QVERIFY(!QByteArray(error.what()).contains(value));
        }
        QVERIFY(decodingError);

        // A damaged item can be replaced and removed.
        const Credential credential(QStringLiteral("AKIAFIXED"), testSecret("keychain-first"));
        store.save(credential, id);
        QVERIFY(store.load(id) == credential);
        store.remove(id);
        QCOMPARE(storedItemCount(id), 0);
    }

    // Without a reachable Secret Service every call fails with a keychain error and nothing is kept
    // anywhere else. Runs in a child: the bus connection is made once per process.
    void unreachableServiceIsAKeychainError()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString socket = dir.filePath(QStringLiteral("bus"));
        const QString home = dir.filePath(QStringLiteral("home"));
        QVERIFY(makeDeadSocket(socket));
        QVERIFY(QDir().mkpath(home));

        const ChildRun run = runChildProcess(QCoreApplication::applicationFilePath(),
                                             {QStringLiteral("--child"), QStringLiteral("unreachable")}, home,
                                             {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + socket}});
        const QStringList expected = {
            QStringLiteral("save new: -25291 Keychain error -25291."),
            QStringLiteral("load: -25291 Keychain error -25291."),
            QStringLiteral("remove: -25291 Keychain error -25291."),
        };
        QCOMPARE(run.lines, expected);
        QCOMPARE(filesUnder(home), QStringList());
        QVERIFY(!run.errorOutput.contains(testSecretPrefix));
    }

    // A locked keyring that will not unlock is a failure, never an empty keychain.
    void lockedKeyringIsAKeychainError()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString runtime = home.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkdir(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const ChildRun run = runChildProcess(
            QStringLiteral("dbus-run-session"),
            {QStringLiteral("--"), QStringLiteral("bash"), QStringLiteral(BRISQUEL_WITH_KEYRING),
             QCoreApplication::applicationFilePath(), QStringLiteral("--child"), QStringLiteral("locked")},
            home.path(), {{QStringLiteral("XDG_RUNTIME_DIR"), runtime}});
        const QStringList expected = {
            QStringLiteral("save existing: -128 Keychain error -128."),
            QStringLiteral("save new: -128 Keychain error -128."),
            QStringLiteral("load: -128 Keychain error -128."),
            QStringLiteral("remove: -128 Keychain error -128."),
        };
        QCOMPARE(run.lines, expected);
        QVERIFY(!run.errorOutput.contains(testSecretPrefix));
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argv[2]);
    QCoreApplication app(argc, argv);
    TestCredentialStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_credentialstore.moc"
