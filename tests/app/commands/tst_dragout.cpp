/*
 * Tests DragOut::fetch, which downloads S3 objects into a local drag cache and returns file URLs
 * for them. Each test gets a fresh S3 target and a RecordingHttpSession, so it can count the
 * requests a fetch makes. Objects are uploaded with put() and read back with head(), which gives
 * the RemoteItem fetch receives. The cases cover pruning old cache folders, reusing cached copies
 * without a request, fetching a changed object again and failing on a missing key. Test mode keeps
 * QStandardPaths away from the user's real cache, and cleanup removes the drag folder after each
 * test.
 */
#include "app/commands/DragOut.h"
#include "core/s3/S3Client.h"
#include "tests/support/RecordingHttpSession.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestTarget.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <filesystem>

using namespace brisquel;
using namespace brisquel::test;

namespace {

QByteArray bytesOf(const QUrl &url)
{
    QFile file(url.toLocalFile());
    // A marker that no fetched content equals, so a missing file fails the comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class DragOutTest : public QObject {
    Q_OBJECT

    std::optional<S3TestTarget> m_target;
    // The client keeps a raw pointer to this session, which is why cleanup resets the client
    // first.
    std::unique_ptr<RecordingHttpSession> m_session;
    std::shared_ptr<S3Client> m_client;
    QTemporaryDir m_dir;

    // Writes the bytes to one reused source file, uploads them under the target's prefix, then
    // heads the key. The item comes from the server, so a later put of the same key gives an item
    // that fetch treats as changed.
    RemoteItem put(const QString &relative, const QByteArray &bytes)
    {
        const QString file = m_dir.filePath(QStringLiteral("source"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write the source");
        out.close();
        const QString key = m_target->keyPrefix + relative;
        test::runAsync(m_client->put(key, file));
        return test::runAsync(m_client->head(key));
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        // QVERIFY fails every test when no S3 target can be had.
        m_target = freshS3TestTarget();
        QVERIFY(m_target);
        m_session = std::make_unique<RecordingHttpSession>();
        m_client = std::make_shared<S3Client>(m_target->config, m_target->credential, m_session.get());
    }

    void cleanup()
    {
        m_client.reset();
        m_session.reset();
        // Clearing the drag cache keeps copies fetched by one test from answering another test's
        // fetch.
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/drag").removeRecursively();
    }

    // Old copies go at the first drag of a run; those of the last day stay. First of the tests:
    // later fetches of this run no longer prune.
    void theFirstFetchPrunesOldCopies()
    {
        const RemoteItem fresh = put("p/fresh.txt", "fresh");
        const QString old = DragOut::cacheRoot() + "/old-drag";
        QVERIFY(QDir().mkpath(old));
        QFile left(old + "/left.txt");
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.close();
        // Backdates the folder by 25 hours, past the one-day limit, after its file is written,
        // since creating that file would reset the folder's time; recent-drag keeps its current
        // time.
        std::filesystem::last_write_time(old.toStdString(),
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(25));
        const QString recent = DragOut::cacheRoot() + "/recent-drag";
        QVERIFY(QDir().mkpath(recent));

        const QList<QUrl> urls = test::runAsync(DragOut::fetch(m_client, {fresh}));
        QVERIFY(!QFileInfo::exists(old));
        QVERIFY(QFileInfo::exists(recent));
        QCOMPARE(bytesOf(urls[0]), "fresh");
    }

    void fetchesIntoTheCacheOnce()
    {
        const RemoteItem a = put("d/a.txt", "alpha");
        // The same file name under another prefix must get its own cache path; the 200000 bytes
        // make the second download larger than the first.
        const RemoteItem b = put("e/a.txt", QByteArray(200000, 'b')); // the same name elsewhere
        m_session->clear();

        const QList<QUrl> urls = test::runAsync(DragOut::fetch(m_client, {a, b}));
        QCOMPARE(urls.size(), 2);
        QCOMPARE(bytesOf(urls[0]), "alpha");
        QCOMPARE(bytesOf(urls[1]), QByteArray(200000, 'b'));
        QCOMPARE(QFileInfo(urls[0].toLocalFile()).fileName(), "a.txt");
        QVERIFY(urls[0] != urls[1]);
        // The log was cleared after the uploads, so the two requests are one download per object.
        QCOMPARE(m_session->requests().size(), 2);

        // Cached files go again without a request; a changed object is fetched anew.
        m_session->clear();
        QCOMPARE(test::runAsync(DragOut::fetch(m_client, {a, b})), urls);
        QCOMPARE(m_session->requests().size(), 0);
        const RemoteItem changed = put("d/a.txt", "alpha, changed");
        m_session->clear();
        const QList<QUrl> again = test::runAsync(DragOut::fetch(m_client, {changed}));
        QCOMPARE(bytesOf(again[0]), "alpha, changed");
        QCOMPARE(m_session->requests().size(), 1);
    }

    void aMissingObjectFailsTheFetch()
    {
        RemoteItem gone = put("g/gone.txt", "soon gone");
        test::runAsync(m_client->deleteKeys({gone.key}));
        const StorageError error = test::storageErrorOf(DragOut::fetch(m_client, {gone}));
        QCOMPARE(error.errorDescription(), StorageError::noSuchKey().errorDescription());
        // A failed fetch leaves no file at the item's cache path.
        QVERIFY(!QFileInfo::exists(DragOut::cachePath(gone)));
    }
};

QTEST_GUILESS_MAIN(DragOutTest)
#include "tst_dragout.moc"
