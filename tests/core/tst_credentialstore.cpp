// GLib's headers name a struct field "signals": they must come before any Qt header.
#include <libsecret/secret.h>

#include "core/errors/CredentialDecodingError.h"
#include "core/errors/StorageError.h"
#include "core/stores/CredentialStore.h"
#include "tests/support/RunAsync.h"
#include "tests/support/TestSecrets.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Registers the optional group type so QTest data columns can hold it; an empty optional stands
// for a store with no access group.
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace brisquel;
using namespace brisquel::test;

namespace {

// The stored form, written out here on its own so that a change to it fails these tests.
const SecretSchema storedSchema = [] {
    // Zero-initialising leaves the unused attribute slots with no name, which is where libsecret
    // stops reading a schema's attribute list.
    SecretSchema schema{};
    schema.name = "com.pelmorasket.brisquel.Credential";
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // Every helper below searches or stores by these three attributes; access-group is an empty
    // string for a store without a group.
    schema.attributes[2] = {"access-group", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}();

QByteArray account(const QUuid &id)
{
    // The account attribute is the UUID without braces, in upper case: {0a1b2c3d-...} becomes
    // 0A1B2C3D-....
    return id.toString(QUuid::WithoutBraces).toUpper().toUtf8();
}

// Counts stored items for one connection and group by asking the Secret Service directly, not
// through CredentialStore, so the tests see what is really kept. It returns -1 when the search
// itself fails, so a failure never reads as zero items. The default group is empty, matching a
// store with no access group.
int storedItemCount(const QUuid &id, const QByteArray &group = {})
{
    GError *error = nullptr;
    // SECRET_SEARCH_ALL returns every match rather than only the first, so a duplicate item would
    // show as a count above one.
    GList *items = secret_password_search_sync(&storedSchema, SECRET_SEARCH_ALL, nullptr, &error, "service",
                                               "com.pelmorasket.brisquel", "account", account(id).constData(),
                                               "access-group", group.constData(), nullptr);
    if (error) {
        qWarning("search failed: %s", error->message);
        g_error_free(error);
        return -1;
    }
    const int count = int(g_list_length(items));
    // The list holds one reference per item, and those are released together with the list.
    g_list_free_full(items, g_object_unref);
    return count;
}

// Reads the raw stored bytes of an ungrouped item. It returns nullopt when there is no such item,
// and also when the lookup reports an error, which is cleared.
std::optional<QByteArray> storedValue(const QUuid &id)
{
    GError *error = nullptr;
    gchar *value = secret_password_lookup_sync(&storedSchema, nullptr, &error, "service", "com.pelmorasket.brisquel",
                                               "account", account(id).constData(), "access-group", "", nullptr);
    g_clear_error(&error);
    if (!value)
        return std::nullopt;
    // The bytes are copied first, because the returned string must be released with
    // secret_password_free.
    QByteArray bytes(value);
    secret_password_free(value);
    return bytes;
}

// Writes any value under the same attributes CredentialStore uses, so a test can plant a value
// that is not a credential.
bool storeRaw(const QUuid &id, const QByteArray &value)
{
    GError *error = nullptr;
    // The label "raw" is only the item's display name; the value is stored as given.
    const bool stored = secret_password_store_sync(&storedSchema, SECRET_COLLECTION_DEFAULT, "raw", value.constData(),
                                                   nullptr, &error, "service", "com.pelmorasket.brisquel", "account",
                                                   account(id).constData(), "access-group", "", nullptr);
    g_clear_error(&error);
    return stored;
}

// What an operation of a child process ended in, one line each.
template <typename T> QByteArray outcome(QCoro::Task<T> operation)
{
    // Runs the task to its end under the default watchdog and reduces the result to one line:
    // "done"; the keychain status and description for a StorageError; or "other" followed by the
    // message of any other exception.
    try {
        const auto settled = detail::settle(std::move(operation), defaultWatchdog);
        // A captured failure is rethrown so the catch clauses below sort it by type.
        if (settled.failure)
            std::rethrow_exception(settled.failure);
        return "done";
    } catch (const StorageError &error) {
        return QByteArray::number(error.keychainStatus()) + ' ' + error.errorDescription().toUtf8();
    } catch (const std::exception &error) {
        return QByteArray("other ") + error.what();
    }
}

// Body of the --child process. It prints one line per operation for the parent to compare. It
// returns 2 when the locked scenario cannot set itself up, and because the parent keeps lines only
// on exit code 0, it then sees no lines rather than misleading ones.
int runChild(const QByteArray &scenario)
{
    const CredentialStore store;
    // Fresh UUIDs on every run, so no item left behind by another run is ever met.
    const QUuid existing = QUuid::createUuid(), fresh = QUuid::createUuid();
    const Credential credential(QStringLiteral("AKIACHILD"),
                                testSecret(scenario == "locked" ? "keychain-locked" : "keychain-unreachable"));
    QTextStream out(stdout);
    // Only the locked scenario saves while the keyring is still open, so that load and remove
    // below meet an existing item behind the lock.
    if (scenario == "locked") {
        // Runs on a bus and keyring of its own: it locks the default collection, which has no
        // prompt to unlock it again.
        if (outcome(store.save(credential, existing)) != "done")
            return 2;
        GError *error = nullptr;
        SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        SecretCollection *collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, &error);
        GList *objects = g_list_append(nullptr, collection);
        // secret_service_lock_sync returns how many objects it locked; any result other than the
        // one collection means the setup failed.
        if (!service || !collection || secret_service_lock_sync(service, objects, nullptr, nullptr, &error) != 1)
            return 2;
        g_list_free(objects);
        // This save overwrites the item stored before the lock and must fail now that the
        // collection is locked.
        out << "save existing: " << outcome(store.save(credential, existing)) << '\n';
    }
    // Both scenarios end with these three calls; in the unreachable scenario, existing was never
    // saved.
    out << "save new: " << outcome(store.save(credential, fresh)) << '\n';
    out << "load: " << outcome(store.load(existing)) << '\n';
    out << "remove: " << outcome(store.remove(existing)) << '\n';
    return 0;
}

// A socket that nobody listens on any more, as a crashed bus leaves it.
bool makeDeadSocket(const QString &path)
{
    // Binding creates the socket file, and closing it without ever listening leaves a path where
    // connections are refused, so a client pointed at it fails at once.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // qstrncpy truncates to the size of sun_path and always ends the copy with a terminator.
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
    const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

// Lists every entry under a directory recursively, hidden and system entries included; an empty
// list means the child wrote nothing into its home.
QStringList filesUnder(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// Output of one child: its standard output lines, kept only after a clean exit with code 0, and
// its standard error in every case.
struct ChildRun {
    QStringList lines;
    QByteArray errorOutput;
};

// Runs a scenario of runChild with its own empty home and without a display, so that no prompt can
// show and anything it writes is found.
ChildRun runChildProcess(const QString &program, const QStringList &arguments, const QString &home,
                         const QMap<QString, QString> &environment = {})
{
    // Starts from the parent's environment, then points HOME and each XDG base directory at the
    // given home, so any file the child writes lands where filesUnder looks.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.insert(QString::fromLatin1(name), home);
    // With DISPLAY and WAYLAND_DISPLAY removed, no graphical prompt can appear to unlock or
    // confirm anything.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The caller's variables are applied last, so they override the values set above.
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());

    QProcess child;
    child.setProcessEnvironment(env);
    child.start(program, arguments);
    // A child still running after 60 seconds is killed. It then has no normal exit and yields no
    // lines, so the comparison fails instead of the test hanging.
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
    }
    ChildRun run;
    run.errorOutput = child.readAllStandardError();
    // SkipEmptyParts drops the empty piece after the final newline, so the result holds exactly
    // one entry per printed line.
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
        // The access key holds quotes, a backslash and a non-ASCII letter, so the stored JSON must
        // escape and encode them correctly for the round trip to compare equal.
        const Credential credential(QStringLiteral("AK \"quoted\" \\ é"), testSecret("keychain-first"));

        runAsync(store.save(credential, id));
        const std::optional<Credential> loaded = runAsync(store.load(id));
        QVERIFY(loaded);
        QVERIFY(*loaded == credential);

        runAsync(store.remove(id));
        QVERIFY(!runAsync(store.load(id)));
        // The Secret Service is checked directly as well, so remove must delete the item, not
        // merely hide it from load.
        QCOMPARE(storedItemCount(id), 0);
    }

    void saveTwiceKeepsOneItemWithTheSecondValue()
    {
        const CredentialStore store;
        const QUuid id = QUuid::createUuid();
        runAsync(store.save(Credential(QStringLiteral("AKIAFIRST"), testSecret("keychain-first")), id));
        const Credential second(QStringLiteral("AKIASECOND"), testSecret("keychain-second"));
        runAsync(store.save(second, id));

        // Saving again under the same id replaces the item rather than adding a second one with
        // the same attributes.
        QCOMPARE(storedItemCount(id), 1);
        QVERIFY(runAsync(store.load(id)) == second);
        // The value is the credential's JSON, found under the connection's upper-case UUID.
        const std::optional<QByteArray> raw = storedValue(id);
        QVERIFY(raw);
        const QJsonObject json = QJsonDocument::fromJson(*raw).object();
        QCOMPARE(json.value(QLatin1String("accessKeyId")).toString(), QStringLiteral("AKIASECOND"));
        // A plain QVERIFY prints no values when it fails, unlike QCOMPARE, so the secret does not
        // reach the test log.
        QVERIFY(json.value(QLatin1String("secretAccessKey")).toString() == second.secretAccessKey);
        runAsync(store.remove(id));
    }

    void unknownIdIsNoneAndRemovesCleanly()
    {
        const CredentialStore store;
        const QUuid id = QUuid::createUuid();
        // An id that was never saved loads as nullopt, and removing it completes without error.
        QVERIFY(!runAsync(store.load(id)));
        runAsync(store.remove(id));
        QCOMPARE(storedItemCount(id), 0);
    }

    void accessGroupsAreIsolated_data()
    {
        QTest::addColumn<std::optional<QString>>("groupA");
        QTest::addColumn<std::optional<QString>>("groupB");
        // One row pairs a store without a group against the shared group constant; the other row
        // pairs two named groups.
        QTest::newRow("no group and the shared group")
            << std::optional<QString>()
            << std::optional<QString>(QString::fromLatin1(CredentialStore::sharedAccessGroup));
        QTest::newRow("two groups") << std::optional<QString>(QStringLiteral("TEAM.one"))
                                    << std::optional<QString>(QStringLiteral("TEAM.two"));
    }
    void accessGroupsAreIsolated()
    {
        QFETCH(std::optional<QString>, groupA);
        QFETCH(std::optional<QString>, groupB);
        // Both stores use the same id, so only the access-group attribute keeps their items apart.
        const CredentialStore storeA(groupA), storeB(groupB);
        const QUuid id = QUuid::createUuid();
        const Credential a(QStringLiteral("AKIAA"), testSecret("keychain-ungrouped"));
        const Credential b(QStringLiteral("AKIAB"), testSecret("keychain-grouped"));

        runAsync(storeA.save(a, id));
        QVERIFY(!runAsync(storeB.load(id)));
        runAsync(storeB.save(b, id));
        QVERIFY(runAsync(storeA.load(id)) == a);
        QVERIFY(runAsync(storeB.load(id)) == b);

        // Removing under one group must leave the other group's item in place.
        runAsync(storeA.remove(id));
        QVERIFY(!runAsync(storeA.load(id)));
        QVERIFY(runAsync(storeB.load(id)) == b);
        runAsync(storeB.remove(id));
        // The final count is taken under group B's attribute, which is empty when B has no group.
        QCOMPARE(storedItemCount(id, groupB.value_or(QString()).toUtf8()), 0);
    }

    void storedValueThatIsNoCredentialIsADecodingError_data()
    {
        QTest::addColumn<QByteArray>("value");
        // Four shapes that must each fail to decode: a bare string that is not JSON, a JSON array,
        // an object without the secret field, and an object whose secret is a number.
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
        // The value is planted with storeRaw, bypassing CredentialStore, so load meets bytes it
        // never wrote.
        QVERIFY(storeRaw(id, value));

        const std::optional<CredentialDecodingError> error = failureOf<CredentialDecodingError>(store.load(id));
        QVERIFY(error);
        // The error message must not contain the stored bytes, so a damaged secret is never echoed
        // into messages.
        QVERIFY(!QByteArray(error->what()).contains(value));

        // A damaged item can be replaced and removed.
        const Credential credential(QStringLiteral("AKIAFIXED"), testSecret("keychain-first"));
        // Saving over a value that could not be decoded must still work, and so must removing it
        // afterwards.
        runAsync(store.save(credential, id));
        QVERIFY(runAsync(store.load(id)) == credential);
        runAsync(store.remove(id));
        QCOMPARE(storedItemCount(id), 0);
    }

    // While the keychain works, the caller has its answer still to come and the event loop keeps
    // turning: a zero-timer ticks before the lookup ends. A blocking lookup, or one that ran a loop
    // of its own until the answer came, would return finished.
    void eventLoopTurnsWhileACallIsPending()
    {
        const CredentialStore store;
        const QUuid id = QUuid::createUuid();
        const Credential credential(QStringLiteral("AKIATICKS"), testSecret("keychain-first"));
        runAsync(store.save(credential, id));
        // A zero-interval timer fires on every turn of the event loop, so ticks counts loop turns.
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(0);
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start();

        QCoro::Task<std::optional<Credential>> lookup = store.load(id);
        // Right after the call the task is not finished and no tick has run yet, which shows that
        // load returned without waiting for its answer.
        QVERIFY(!lookup.isReady());
        QCOMPARE(ticks, 0);
        const auto ticksWhenAnswered = [&]() -> QCoro::Task<int> {
            const std::optional<Credential> loaded = co_await std::move(lookup);
            // A wrong credential returns -1, so it can never pass for a tick count.
            co_return loaded == credential ? ticks : -1;
        };
        const int ticked = runAsync(ticksWhenAnswered());
        QVERIFY2(ticked > 0, qPrintable(QString::number(ticked)));

        runAsync(store.remove(id));
    }

    // Without a reachable Secret Service, or without Qt's GLib event dispatcher to bring its answers,
    // every call fails with a keychain error at once and nothing is kept anywhere else. Runs in a
    // child: the bus connection is made once per process.
    void unreachableServiceIsAKeychainError_data()
    {
        QTest::addColumn<bool>("busGone");
        QTest::addColumn<bool>("glibDispatcher");
        QTest::newRow("bus gone") << true << true;
        QTest::newRow("event loop without GLib") << false << false;
    }
    void unreachableServiceIsAKeychainError()
    {
        QFETCH(bool, busGone);
        QFETCH(bool, glibDispatcher);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString socket = dir.filePath(QStringLiteral("bus"));
        const QString home = dir.filePath(QStringLiteral("home"));
        // The dead socket is created for both rows, but only the bus-gone row points
        // DBUS_SESSION_BUS_ADDRESS at it.
        QVERIFY(makeDeadSocket(socket));
        QVERIFY(QDir().mkpath(home));
        QMap<QString, QString> environment;
        if (busGone)
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + socket);
        if (!glibDispatcher)
            environment.insert(QStringLiteral("QT_NO_GLIB"), QStringLiteral("1"));

        // Runs this same test binary with --child, which main routes to runChild.
        const ChildRun run =
            runChildProcess(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--child"), QStringLiteral("unreachable")}, home, environment);
        // All three operations fail with the same keychain status. There is no "save existing"
        // line, because that step belongs to the locked scenario only.
        const QStringList expected = {
            QStringLiteral("save new: -25291 Keychain error -25291."),
            QStringLiteral("load: -25291 Keychain error -25291."),
            QStringLiteral("remove: -25291 Keychain error -25291."),
        };
        QCOMPARE(run.lines, expected);
        // An empty home shows that no file was written anywhere in place of the keychain.
        QCOMPARE(filesUnder(home), QStringList());
        // Standard error must not contain the test secrets' prefix, so no secret leaks through a
        // failure message.
        QVERIFY(!run.errorOutput.contains(testSecretPrefix));
    }

    // A locked keyring that will not unlock is a failure, never an empty keychain.
    void lockedKeyringIsAKeychainError()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString runtime = home.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkdir(runtime));
        // The runtime directory gets owner-only permissions, as XDG_RUNTIME_DIR requires.
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Runs bash on the BRISQUEL_WITH_KEYRING script inside a private session bus, passing this
        // binary with --child locked as the script's arguments.
        const ChildRun run = runChildProcess(
            QStringLiteral("dbus-run-session"),
            {QStringLiteral("--"), QStringLiteral("bash"), QStringLiteral(BRISQUEL_WITH_KEYRING),
             QCoreApplication::applicationFilePath(), QStringLiteral("--child"), QStringLiteral("locked")},
            home.path(), {{QStringLiteral("XDG_RUNTIME_DIR"), runtime}});
        // Every call after the lock fails with the same status, including the save over the item
        // stored before locking, and load never reports an empty keychain.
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
    QCoreApplication app(argc, argv);
    // With exactly --child and a scenario name as arguments, the process runs runChild instead of
    // the tests; both child-process tests start this binary that way.
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argv[2]);
    TestCredentialStore test;
    // Records the source path as QTEST_MAIN would, because main is written by hand here.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_credentialstore.moc"
