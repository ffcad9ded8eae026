/*
 * Tests SharedState, which keeps connection configs and an upload history per connection as JSON
 * bytes in an INI QSettings file, and hands out an uploads directory inside a container directory.
 * init gives every test a fresh QTemporaryDir. makeState builds a new SharedState over the same
 * settings file and container path, so a second instance shows what the first one stored. Some
 * tests write raw values through defaults() to check how damaged or wrongly typed data is read and
 * then replaced.
 */
#include "core/stores/SharedState.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace brisquel;

namespace {

const QString suite = QStringLiteral("com.pelmorasket.brisquel.test");
// Fixed base time: connection and record timestamps are derived from it, so two runs build equal
// values.
const QDateTime start = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

// Each call makes a new random id, so two connections with the same bucket still differ; accountId
// stays unset by default, which the JSON check relies on.
ConnectionConfig connection(const QString &bucket, std::optional<QString> accountId = std::nullopt)
{
    // The 1500 ms offset puts milliseconds into createdAt.
    return ConnectionConfig(QUuid::createUuid(), QString(), ProviderPreset::cloudflareR2,
                            QUrl("https://acct.r2.cloudflarestorage.com"), "auto", bucket, accountId, false,
                            start.addMSecs(1500));
}

UploadRecord upload(const QUuid &connectionID, int n)
{
    // Record n has key "file-n.bin" and a time n seconds after start, so a higher n is a newer
    // record.
    return UploadRecord{connectionID, QStringLiteral("file-%1.bin").arg(n), n, start.addSecs(n)};
}

QStringList keys(const QList<UploadRecord> &records)
{
    QStringList result;
    for (const UploadRecord &r : records)
        result << r.key;
    return result;
}

// Keys from newest down to oldest, both ends included; fileKeys(25, 6) gives file-25.bin down to
// file-6.bin, twenty keys, in the newest-first order uploadHistory returns.
QStringList fileKeys(int newest, int oldest)
{
    QStringList result;
    for (int n = newest; n >= oldest; --n)
        result << QStringLiteral("file-%1.bin").arg(n);
    return result;
}

} // namespace

class TestSharedState : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;

    QString settingsFile() const { return m_dir->filePath("suite.ini"); }
    QString containerDir() const { return m_dir->filePath("container"); }
    // A new instance over the same files on every call, so reading through a separate instance
    // proves the data was persisted.
    SharedState makeState() const { return SharedState(suite, containerDir(), settingsFile()); }

private Q_SLOTS:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void freshStoreIsEmpty()
    {
        const SharedState state = makeState();
        QVERIFY(state.connections().isEmpty());
        QVERIFY(state.uploadHistory(QUuid::createUuid()).isEmpty());
        // Constructing and reading must not create the container directory.
        QVERIFY(!QDir(containerDir()).exists());
    }

    void connectionsPersistAcrossInstances()
    {
        const QList<ConnectionConfig> saved = {connection("photos", QString("acct")), connection("backups")};
        makeState().setConnections(saved);

        const SharedState reopened = makeState();
        QCOMPARE(reopened.connections(), saved);

        // The store holds the JSON bytes of the list.
        QSettings raw(settingsFile(), QSettings::IniFormat);
        const QVariant stored = raw.value("connections");
        // The list is stored as a byte array, not as a string, and ids are written without braces
        // in upper case.
        QCOMPARE(stored.typeId(), QMetaType::QByteArray);
        const QJsonArray array = QJsonDocument::fromJson(stored.toByteArray()).array();
        QCOMPARE(array.size(), 2);
        QCOMPARE(array.at(0).toObject().value("id").toString(),
                 saved.at(0).id.toString(QUuid::WithoutBraces).toUpper());
        // An unset accountId is left out of the object rather than written as null.
        QVERIFY(!array.at(1).toObject().contains("accountId"));

        // Storing an empty list must read back as empty, not keep the old entries.
        makeState().setConnections({});
        QVERIFY(makeState().connections().isEmpty());
    }

    void historyKeepsTwentyNewestPerConnection()
    {
        SharedState state = makeState();
        const QUuid a = QUuid::createUuid();
        const QUuid b = QUuid::createUuid();
        // 25 appends to one connection keep only the newest twenty, so records 1 to 5 drop out.
        for (int n = 1; n <= 25; ++n)
            state.appendUploadHistory(upload(a, n));
        QCOMPARE(keys(state.uploadHistory(a)), fileKeys(25, 6));

        // Appending to a second connection evicts nothing of the first: the cap counts each
        // connection on its own.
        for (int n = 101; n <= 103; ++n)
            state.appendUploadHistory(upload(b, n));
        QCOMPARE(keys(state.uploadHistory(a)), fileKeys(25, 6));
        QCOMPARE(keys(state.uploadHistory(b)), fileKeys(103, 101));
        QCOMPARE(state.uploadHistory(b).first(), upload(b, 103));
        QVERIFY(state.uploadHistory(QUuid::createUuid()).isEmpty());

        // Connections' records stay mixed in one list, newest first.
        const QJsonArray stored =
            QJsonDocument::fromJson(state.defaults().value("uploadHistory").toByteArray()).array();
        // 20 records of a and 3 of b sit in one list; b's three were appended last and come first,
        // so a's newest record is at index 3.
        QCOMPARE(stored.size(), 23);
        QCOMPARE(stored.at(0).toObject().value("key").toString(), "file-103.bin");
        QCOMPARE(stored.at(3).toObject().value("key").toString(), "file-25.bin");
    }

    void unreadableValuesReadAsEmpty_data()
    {
        QTest::addColumn<QVariant>("stored");
        const QByteArray good = QJsonDocument(QJsonArray{connection("photos").toJson()}).toJson();
        QJsonObject malformed = connection("other").toJson();
        malformed.remove("createdAt");
        // Every row below must read as an empty list: one bad element spoils the whole list rather
        // than being skipped, and the stored value must be a byte array, so a string or number
        // holding the same JSON is refused.
        QTest::newRow("not JSON") << QVariant(QByteArray("[{\"id\":"));
        QTest::newRow("object instead of array") << QVariant(QJsonDocument(connection("photos").toJson()).toJson());
        QTest::newRow("one malformed element")
            << QVariant(QJsonDocument(QJsonArray{connection("photos").toJson(), malformed}).toJson());
        QTest::newRow("element that is no object")
            << QVariant(QJsonDocument(QJsonArray{connection("photos").toJson(), 3}).toJson());
        QTest::newRow("text instead of data") << QVariant(QString::fromUtf8(good));
        QTest::newRow("number instead of data") << QVariant(7);
    }
    void unreadableValuesReadAsEmpty()
    {
        QFETCH(QVariant, stored);
        SharedState state = makeState();
        // Both keys get the same bad value, so each reader is tested against every row.
        state.defaults().setValue("connections", stored);
        state.defaults().setValue("uploadHistory", stored);
        state.defaults().sync();

        const SharedState reopened = makeState();
        QVERIFY(reopened.connections().isEmpty());
        // Reading leaves the stored value alone.
        QVERIFY(reopened.defaults().contains("connections"));

        // An append replaces an unreadable history with the new record alone.
        const QUuid id = QUuid::createUuid();
        state.appendUploadHistory(upload(id, 1));
        // Read through a fresh instance, the history holds only the new record and nothing of the
        // damaged value.
        QCOMPARE(makeState().uploadHistory(id), QList<UploadRecord>({upload(id, 1)}));
    }

    void valueWithoutJsonFormRemovesTheKey()
    {
        SharedState state = makeState();
        state.setConnections({connection("photos")});
        QVERIFY(state.defaults().contains("connections"));

        // A connection without a valid createdAt has no JSON form; setConnections then removes the
        // key instead of storing part of the list, so the photos entry written before is gone too.
        ConnectionConfig undated = connection("backups");
        undated.createdAt = QDateTime();
        state.setConnections({connection("photos"), undated});
        QVERIFY(!makeState().defaults().contains("connections"));
        QVERIFY(makeState().connections().isEmpty());
    }

    void unicodeSurvivesTheStore()
    {
        SharedState state = makeState();
        const QUuid id = QUuid::createUuid();
        UploadRecord record = upload(id, 1);
        // Non-ASCII letters, a four-byte emoji, quotes, a backslash and a newline must all survive
        // both the JSON and the INI encoding.
        record.key = QString::fromUtf8("Fotos/Ärger \"quoted\" \\ 😀\n.jpg");
        state.appendUploadHistory(record);
        QCOMPARE(makeState().uploadHistory(id), QList<UploadRecord>({record}));
    }

    void uploadsDirectory()
    {
        const SharedState state = makeState();
        const QString expected = QDir(containerDir()).filePath("uploads");
        QCOMPARE(state.uploadsDirectory(), expected);
        // The first call creates the directory; the second returns the same path and finds it
        // already there.
        QVERIFY(QFileInfo(expected).isDir());
        QCOMPARE(state.uploadsDirectory(), expected);
        QVERIFY(QFileInfo(expected).isDir());
    }

    void uploadsDirectoryFailureIsIgnored()
    {
        // A plain file at the container path keeps the uploads directory from being created;
        // uploadsDirectory still returns the path, and nothing exists there.
        QFile blocker(containerDir());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const SharedState state = makeState();
        QCOMPARE(state.uploadsDirectory(), QDir(containerDir()).filePath("uploads"));
        QVERIFY(!QFileInfo::exists(state.uploadsDirectory()));
    }

    void defaultLocations()
    {
        // The one-argument constructor takes its settings location from the environment, so
        // XDG_CONFIG_HOME is pointed into the temporary directory to keep the user's real settings
        // untouched, and restored afterwards.
        const QByteArray oldConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->filePath("config")));
        {
            SharedState state(suite);
            // Without a container argument, the container is a directory named after the suite
            // under the system temp path.
            QCOMPARE(state.containerDir(), QDir(QDir::tempPath()).filePath(suite));
            state.setConnections({connection("photos")});
            // The settings file is <config home>/<suite>.ini and exists once something has been
            // written.
            QCOMPARE(QDir::cleanPath(state.defaults().fileName()),
                     QDir::cleanPath(m_dir->filePath("config/" + suite + ".ini")));
            QVERIFY(QFileInfo::exists(m_dir->filePath("config/" + suite + ".ini")));
            // The two-argument form uses the container directory it is given.
            QCOMPARE(SharedState(suite, containerDir()).containerDir(), containerDir());
        }
        qputenv("XDG_CONFIG_HOME", oldConfigHome);
    }
};

QTEST_GUILESS_MAIN(TestSharedState)
#include "tst_sharedstate.moc"
