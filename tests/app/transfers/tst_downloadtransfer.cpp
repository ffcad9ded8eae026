/*
 * Tests downloads queued on AppModel against a real S3 target. Each test stores an object through
 * its own S3Client, whose requests go over a separate HttpSession. It then enqueues a DownloadItem
 * on the model's queue and waits until the transfer is no longer active. init builds fresh
 * TestModelParts and a saved credential before each test, and cleanup drops both. GETs of
 * watchedKey sent by the model are recorded with their Range and If-Match headers, so the resume
 * test can check how a relaunched model asks for the rest of an object.
 */
#include "app/model/AppModel.h"
#include "app/transfers/DownloadTransfer.h"
#include "app/transfers/TransferQueue.h"
#include "tests/app/doubles/TestModelParts.h"
#include "tests/support/FileDigest.h"
#include "tests/support/RecordingHttpSession.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestTarget.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace brisquel;
using namespace brisquel::test;

namespace {

// The bound is long because objects of up to 48 MiB travel to and from a real server.
constexpr int transferTimeout = 120000; // ms, for QTRY_*

QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Only whole 32-bit words are filled, so the sizes used here are all multiples of four; for
    // example, 300000 bytes is filled as 75000 words.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

} // namespace

namespace QTest {
// Lets QCOMPARE print a state as "failed(reason)" or "done". names is indexed by kind(), so its
// order must follow the numbering of the state kinds. The string is made with qstrdup because
// QTest frees it with delete[].
template <> char *toString(const Transfer::State &state)
{
    static const char *const names[] = {"failed", "queued", "resuming", "running", "done", "cancelled"};
    const QByteArray text =
        QByteArray(names[state.kind()]) + (state.message().isEmpty() ? "" : "(" + state.message().toUtf8() + ")");
    return qstrdup(text.constData());
}
} // namespace QTest

// Downloads through the queue from a real S3 server: bytes into place, a cut-off download
// going on from its partial file, and what a download cannot write.
class TestDownloadTransfer : public QObject {
    Q_OBJECT

    QTemporaryDir files;
    // Empty when freshS3TestTarget gives no target; initTestCase then fails the whole run.
    std::optional<S3TestTarget> target;
    // Carries the model's requests; its started signal feeds gets.
    RecordingHttpSession network;
    // Outlives each model, so a second model built from it reads the queue the first one saved.
    std::unique_ptr<TestModelParts> parts;
    std::unique_ptr<AppModel> model;

    // Range and If-Match of every GET of the key, in order.
    struct Get {
        QByteArray range;
        QByteArray ifMatch;
        bool operator==(const Get &) const = default;
    };
    // Appended by the started handler set up in initTestCase, and cleared in init and before a
    // relaunch.
    QList<Get> gets;
    // Set only by cutOffDownloadGoesOn; a GET is recorded only when its path ends with "/" and
    // this key.
    QString watchedKey;

    // Keeps the test's own PUTs out of network, and so out of gets.
    HttpSession checks; // the test's own requests, apart from the model's
    std::unique_ptr<S3Client> client;

    // Stores bytes under key; gives the object as a listing would.
    DownloadItem store(const QString &key, const QByteArray &bytes, const QString &localPath)
    {
        // The random name lets two stores in one test, such as the changed object's second put,
        // use separate source files.
        const QString source = files.filePath("source-" + QString::number(QRandomGenerator::global()->generate()));
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(source));
        f.close();
        // The etag returned by the put becomes the item's etag, which a resumed GET later sends as
        // If-Match.
        const QString etag = runAsync(client->put(key, source));
        return {key, bytes.size(), etag, localPath};
    }

    Transfer *download(const DownloadItem &item)
    {
        // The queue lists transfers newest first, so first() is the one just enqueued.
        runAsync(model->queue().enqueueDownloads({item}));
        return model->queue().transfers().first();
    }

    // Ends the model once the download has put some bytes on disk, as a quit or a crash does.
    void quitDuring(const DownloadItem &item)
    {
        // Polls on every turn of the event loop. At 1 MiB on disk it destroys the model
        // mid-download, leaving the partial file and the saved queue behind.
        const QString partial = DownloadTransfer::partialPath(item.localPath);
        QTimer poll;
        poll.setInterval(0);
        bool quit = false;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (QFileInfo(partial).size() >= 1 << 20) {
                model.reset();
                quit = true;
            }
        });
        poll.start();
        download(item);
        QTRY_VERIFY_WITH_TIMEOUT(quit, transferTimeout);
        // Turns the event loop once more after the model is destroyed, before the caller measures
        // the partial file.
        QTest::qWait(0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(files.isValid());
        target = freshS3TestTarget();
        QVERIFY(target);
        client = std::make_unique<S3Client>(target->config, target->credential, &checks);
        // The handler is connected once for the whole run; gets, which it fills, is cleared per
        // test.
        connect(&network, &HttpSession::started, this, [this](const HttpRequest &sent) {
            if (sent.method == "GET" && sent.url.path().endsWith("/" + watchedKey.toUtf8()))
                gets.append({sent.header("Range"), sent.header("If-Match")});
        });
    }

    void init()
    {
        network.clear();
        gets.clear();
        parts = std::make_unique<TestModelParts>(&network);
        parts->sharedState().setConnections({target->config});
        // The credential is saved under the target's ID before the model is built, so the new
        // model finds both the connection and its secret.
        runAsync(CredentialStore().save(target->credential, target->config.id));
        model = parts->model();
    }

    void cleanup()
    {
        // The model is dropped before its credential is removed.
        model.reset();
        runAsync(CredentialStore().remove(target->config.id));
    }

    void downloadsIntoPlace_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("localPath"); // under the test's folder
        QTest::addColumn<bool>("existing"); // a file is at the path already
        QTest::newRow("file") << qint64(300000) << "plain/a.bin" << false;
        QTest::newRow("empty object") << qint64(0) << "plain/empty.bin" << false;
        QTest::newRow("folders made on the way") << qint64(5000) << "new/deeper/still/b.bin" << false;
        QTest::newRow("replaces a local file") << qint64(7000) << "plain/old.bin" << true;
    }
    void downloadsIntoPlace()
    {
        QFETCH(qint64, size);
        QFETCH(QString, localPath);
        QFETCH(bool, existing);
        const QString path = files.filePath(localPath);
        // The folder is made up front so the existing row can write its older file before the
        // download.
        QVERIFY(QDir().mkpath(files.filePath("plain")));
        if (existing) {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("an older file, longer than nothing") > 0);
        }
        const QByteArray bytes = randomBytes(size);
        const DownloadItem item = store(target->keyPrefix + "down/" + localPath, bytes, path);
        QSignalSpy finished(&model->queue(), &TransferQueue::transferFinished);

        Transfer *entry = download(item);
        QCOMPARE(entry->direction(), Transfer::Direction::download);
        QTRY_VERIFY_WITH_TIMEOUT(!entry->state().isActive(), transferTimeout);
        QCOMPARE(entry->state(), Transfer::State::done);

        QFile got(path);
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(got.readAll(), bytes);
        // A successful download leaves no partial file beside the target.
        QVERIFY(!QFileInfo::exists(DownloadTransfer::partialPath(path)));
        QCOMPARE(entry->progress()->fraction(), 1.0);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().value<Transfer *>(), entry);
    }

    // A download cut off by the end of the run is taken over by the next launch, which goes on
    // from its partial file while the object is the same, and starts over when it changed.
    void cutOffDownloadGoesOn_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::newRow("object unchanged") << false;
        QTest::newRow("object changed meanwhile") << true;
    }
    void cutOffDownloadGoesOn()
    {
        QFETCH(bool, changed);
        const QString path = files.filePath(changed ? "cut/changed.bin" : "cut/same.bin");
        watchedKey = target->keyPrefix + "cut/" + QFileInfo(path).fileName();
        // 48 MiB is far more than the 1 MiB at which quitDuring cuts the download, so kept lies
        // strictly between 0 and the size.
        const QByteArray first = randomBytes(48 << 20);
        const DownloadItem item = store(watchedKey, first, path);

        quitDuring(item);
        const QString partial = DownloadTransfer::partialPath(path);
        const qint64 kept = QFileInfo(partial).size();
        QVERIFY2(kept > 0 && kept < first.size(), qPrintable(QString::number(kept)));
        QVERIFY(!QFileInfo::exists(path));
        // Before the cut there is exactly one GET, with neither Range nor If-Match.
        QCOMPARE(gets, (QList<Get>{{"", ""}}));

        QByteArray expected = first;
        QString expectedEtag = item.etag;
        if (changed) {
            expected = randomBytes(40 << 20);
            // The same key is overwritten, so the relaunch finds a new etag and 40 MiB instead of
            // 48.
            expectedEtag = store(watchedKey, expected, path).etag;
        }
        gets.clear();
        // The parts are kept, so this model reads the queue the destroyed one saved.
        model = parts->model(); // the next launch takes it over from the saved queue
        QTRY_COMPARE_WITH_TIMEOUT(model->queue().transfers().size(), 1, transferTimeout);
        Transfer *entry = model->queue().transfers().first();
        QTRY_VERIFY_WITH_TIMEOUT(!entry->state().isActive(), transferTimeout);
        QCOMPARE(entry->state(), Transfer::State::done);

        // The resumed GET asks from the first missing byte, with the old etag quoted. For example,
        // kept = 1048576 gives "bytes=1048576-" and If-Match "\"<etag>\"".
        const Get resumed{"bytes=" + QByteArray::number(kept) + "-", '"' + item.etag.toUtf8() + '"'};
        // When the object has changed, the ranged GET is followed by one plain GET of the whole
        // object.
        const QList<Get> expectedGets = changed ? QList<Get>{resumed, {"", ""}} : QList<Get>{resumed};
        QCOMPARE(gets, expectedGets);
        QCOMPARE(sha256OfFile(path), QCryptographicHash::hash(expected, QCryptographicHash::Sha256));
        QVERIFY(!QFileInfo::exists(partial));
        // After a start-over the entry carries the new object's etag and size.
        QCOMPARE(entry->etag(), expectedEtag);
        QCOMPARE(entry->totalBytes(), expected.size());
    }

    // A failed download names the local path or the service's reason, and leaves no partial file.
    void failuresSayWhy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder path runs through a file") << "through a file";
        QTest::newRow("target is a folder") << "folder";
        QTest::newRow("object missing") << "missing";
    }
    void failuresSayWhy()
    {
        QFETCH(QString, kind);
        const QString blocker = files.filePath("blocker-" + kind);
        QString path = files.filePath("fail/" + kind + ".bin");
        QString expected;
        // The missing row keeps this item, whose key is never stored.
        DownloadItem item{target->keyPrefix + "fail/missing.bin", 10, "0123", path};
        if (kind == "through a file") {
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // One part of the folder path is a regular file, so making the folders fails with the
            // system's "Not a directory" text.
            path = blocker + "/inside/x.bin";
            expected = path + ": Not a directory";
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
            expected = path + ": Is a directory";
        } else {
            // The missing row expects the storage service's own description of a missing key.
            expected = StorageError::noSuchKey().errorDescription();
        }
        if (kind != "missing")
            item = store(target->keyPrefix + "fail/" + kind, randomBytes(4000), path);
        item.localPath = path;

        Transfer *entry = download(item);
        QTRY_VERIFY_WITH_TIMEOUT(!entry->state().isActive(), transferTimeout);
        QCOMPARE(entry->state(), Transfer::State::failedWith(expected));
        QVERIFY(!QFileInfo::exists(DownloadTransfer::partialPath(path)));
        // The folder row leaves its folder in place; no other row leaves a folder at the path.
        QCOMPARE(QFileInfo(path).isDir(), kind == "folder");
    }
};

QTEST_GUILESS_MAIN(TestDownloadTransfer)
#include "tst_downloadtransfer.moc"
