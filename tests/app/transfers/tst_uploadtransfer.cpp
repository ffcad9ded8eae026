/*
 * Runs uploads through the model's transfer queue against a real S3 server, with the model's HTTP
 * requests going through a recording session so tests can check the exact calls made. init builds
 * fresh model parts and saves the target's credential before it creates the model; cleanup
 * destroys the model before it removes that credential. The tests cover a mixed drop of twenty
 * files that includes one multipart upload, content types chosen by file name, cancelling a
 * multipart upload with one or four parts in flight, and failures from a missing bucket or a
 * source file removed mid-upload. When an upload has ended, the uploads directory must hold no
 * progress files.
 */
#include "app/model/AppModel.h"
#include "app/transfers/TransferQueue.h"
#include "core/records/UuidText.h"
#include "core/upload/MultipartUploader.h"
#include "tests/app/doubles/TestModelParts.h"
#include "tests/support/FileDigest.h"
#include "tests/support/RecordingHttpSession.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestTarget.h"

#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace brisquel;
using namespace brisquel::test;
using namespace std::chrono_literals;

namespace {

constexpr int transferTimeout = 120000; // ms, for QTRY_*: a few hundred MiB through the local server

// Returns the uploadId query item of a multipart request's URL, or an empty string when the URL
// has none.
QString uploadIdOf(const QUrl &url)
{
    return QUrlQuery(url).queryItemValue("uploadId");
}

} // namespace

// Uploads through the queue to a real S3 server: the model's client and multipart uploader,
// the history and the domain signal, cancellation and failures.
class TestUploadTransfer : public QObject {
    Q_OBJECT

    QTemporaryDir files;
    // Set once in initTestCase and shared by every test.
    std::optional<S3TestTarget> target;
    // Records requests and is cleared in init, so each test sees only its own traffic.
    RecordingHttpSession network;
    std::unique_ptr<TestModelParts> parts;
    std::unique_ptr<AppModel> model;

    // A file of that size: random bytes when small, a sparse file when large.
    QUrl file(const QString &name, qint64 size)
    {
        QFile f(files.filePath(name));
        // qFatal stops the whole test run, not only the current test.
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot make %s", qPrintable(f.fileName()));
        // Up to 1 MiB the bytes are random, filled as 32-bit words; larger files are only resized,
        // which leaves zeros, so multipart sizes need not be written out.
        if (size <= 1 << 20) {
            QByteArray bytes(size, Qt::Uninitialized);
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
            f.write(bytes);
        } else {
            f.resize(size);
        }
        return QUrl::fromLocalFile(f.fileName());
    }

    // Asks the model for the client on every call instead of keeping it.
    std::shared_ptr<S3Client> client() { return runAsync(model->client(target->config.id)); }

    // True only when listing the upload's parts fails with the vendor code NoSuchUpload, meaning
    // the server no longer has that multipart upload; success or any other error gives false.
    bool serverForgot(const QString &key, const QString &uploadId)
    {
        const StorageError error = storageErrorOf(client()->listParts(key, uploadId));
        return error.kind() == StorageError::Kind::vendor && error.code() == "NoSuchUpload";
    }

    // Names of the files in the uploads directory; the tests expect this list to be empty once an
    // upload has ended.
    QStringList progressFiles() const { return QDir(parts->sharedState().uploadsDirectory()).entryList(QDir::Files); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(files.isValid());
        target = freshS3TestTarget();
        // Unlike the screen tests, a missing target fails this suite instead of passing it
        // silently.
        QVERIFY(target);
    }

    void init()
    {
        network.clear();
        // Each test gets new model parts built on the recording session.
        parts = std::make_unique<TestModelParts>(&network);
        parts->sharedState().setConnections({target->config});
        runAsync(CredentialStore().save(target->credential, target->config.id));
        model = parts->model();
    }

    void cleanup()
    {
        model.reset();
        runAsync(CredentialStore().remove(target->config.id));
    }

    void dropOfTwentyFiles()
    {
        const QString prefix = target->keyPrefix + "batch/";
        // Registers the connection with the service double under its UUID text, so the signals
        // from finished uploads can be checked below.
        parts->service->registered = {{uuidText(target->config.id), target->config.name}};
        QList<QUrl> urls;
        QStringList expectedKeys;
        QList<UploadRecord> expectedHistory;
        for (int i = 0; i < 20; ++i) {
            // Sizes step by 3001 bytes, so file 0 is empty and file 19 is 57019 bytes; file 13 is
            // one byte over the multipart threshold.
            const qint64 size = i == 13 ? MultipartUploader::threshold + 1 : i * 3001;
            const QString name = QStringLiteral("file-%1.bin").arg(i);
            urls.append(file(name, size));
            // Prepended because the queue lists the last dropped file first.
            expectedKeys.prepend(prefix + name);
            // The expected record keeps the size measured at the drop and an empty finish time.
            expectedHistory.append({target->config.id, prefix + name, size, {}});
        }

        runAsync(model->queue().enqueue(urls, prefix));
        QStringList keys;
        for (const Transfer *upload : model->queue().transfers())
            keys.append(upload->key());
        QCOMPARE(keys, expectedKeys);
        for (const Transfer *upload : model->queue().transfers())
            QTRY_COMPARE_WITH_TIMEOUT(upload->state(), Transfer::State::done, transferTimeout);

        QList<QByteArray> multipart;
        // Reduces each request for file 13 to its method and its first query parameter name, so a
        // part upload with query partNumber=2&uploadId=… becomes "PUT ?partNumber".
        for (const RecordingHttpSession::Sent &sent : network.requests()) {
            if (sent.url.path().endsWith("/file-13.bin"))
                multipart.append(sent.method + " ?" + sent.url.query().section('=', 0, 0).toUtf8());
        }
        // Expects the upload to be created, three parts to be sent and the upload to be completed,
        // in that order.
        QCOMPARE(multipart,
                 (QList<QByteArray>{"POST ?uploads", "PUT ?partNumber", "PUT ?partNumber", "PUT ?partNumber",
                                    "POST ?uploadId"}));

        for (const Transfer *upload : model->queue().transfers()) {
            QCOMPARE(upload->progress()->fraction(), 1.0);
            // The size the server stores must match the size the transfer reported.
            QCOMPARE(runAsync(client()->head(upload->key())).size, upload->totalBytes());
        }
        const QString small = files.filePath("fetched.bin");
        // file-19 is the largest random file, and its download must hash the same as its source.
        runAsync(client()->get(prefix + "file-19.bin", std::nullopt, small));
        QCOMPARE(sha256OfFile(small), sha256OfFile(files.filePath("file-19.bin")));

        // One record per upload, with the size measured at the drop.
        QList<UploadRecord> history = parts->sharedState().uploadHistory(target->config.id);
        QCOMPARE(history.size(), 20);
        for (UploadRecord &record : history) {
            // Finish times are only checked as recent, within 600 s, and are then cleared so the
            // records compare on their other fields.
            QVERIFY(record.finishedAt.secsTo(QDateTime::currentDateTimeUtc()) < 600);
            record.finishedAt = {};
        }
        const auto byKey = [](const UploadRecord &a, const UploadRecord &b) { return a.key < b.key; };
        // Both lists are sorted by key because uploads finish in no fixed order.
        std::sort(history.begin(), history.end(), byKey);
        std::sort(expectedHistory.begin(), expectedHistory.end(), byKey);
        QCOMPARE(history, expectedHistory);
        // Expects one domain signal per upload, each carrying the connection's UUID text.
        QCOMPARE(parts->service->signalled, QStringList(20, uuidText(target->config.id)));
        QCOMPARE(progressFiles(), QStringList());
    }

    // A share link opens in the browser only when the object carries its media type.
    void uploadsCarryTheirContentType_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("expected");
        QTest::newRow("png") << "picture.png" << qint64(2000) << "image/png";
        QTest::newRow("pdf") << "document.pdf" << qint64(3000) << "application/pdf";
        QTest::newRow("text") << "notes.txt" << qint64(100) << "text/plain";
        // A file name with no known type falls back to application/octet-stream.
        QTest::newRow("unknown kind") << "data.qqzz" << qint64(4000) << "application/octet-stream";
        // The multipart path must set the media type too.
        QTest::newRow("pdf in parts") << "large.pdf" << MultipartUploader::threshold + 1 << "application/pdf";
    }
    void uploadsCarryTheirContentType()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, expected);
        runAsync(model->queue().enqueue({file(name, size)}, target->keyPrefix + "typed/"));
        const Transfer *upload = model->queue().transfers().first();
        QTRY_COMPARE_WITH_TIMEOUT(upload->state(), Transfer::State::done, transferTimeout);
        // Reads the content type back with a HEAD request.
        QCOMPARE(runAsync(client()->head(upload->key())).contentType, expected);
    }

    void cancellingALargeUploadAbortsIt_data()
    {
        QTest::addColumn<int>("partsInFlight");
        QTest::newRow("one part at a time") << 1;
        QTest::newRow("four parts in flight") << 4;
    }
    void cancellingALargeUploadAbortsIt()
    {
        QFETCH(int, partsInFlight);
        model->setPartsInFlight(partsInFlight); // taken by the uploads queued from now on
        const QString key = target->keyPrefix + "cancelled.bin";
        QList<int> partsSent;
        QMap<int, int> partStatus; // by part number
        QString uploadId;
        const QMetaObject::Connection watch =
            connect(&network, &HttpSession::started, this, [&](const HttpRequest &sent) {
                if (const int number = RecordingHttpSession::partNumber(sent.url); number > 0) {
                    partsSent.append(number);
                    uploadId = uploadIdOf(sent.url);
                }
            });
        const QMetaObject::Connection ended =
            connect(&network, &HttpSession::finished, this, [&](const HttpRequest &sent, int status) {
                if (const int number = RecordingHttpSession::partNumber(sent.url); number > 0)
                    partStatus.insert(number, status);
            });
        // Both connections capture locals by reference and the session outlives this test, so they
        // are dropped when the test leaves.
        const auto unwatch = qScopeGuard([&] {
            disconnect(watch);
            disconnect(ended);
        });
        // A file of sixteen smallest parts, so parts are still unsent when the first ones are in
        // flight.
        runAsync(model->queue().enqueue({file("cancelled.bin", 16 * MultipartUploader::smallestPartSize)},
                                        target->keyPrefix));
        Transfer *upload = model->queue().transfers().first();
        // Waits until exactly the configured number of parts have started.
        QTRY_COMPARE_WITH_TIMEOUT(partsSent.size(), partsInFlight, transferTimeout);
        QCOMPARE(upload->state(), Transfer::State::running);

        model->queue().cancel(upload);

        // The parts in flight are aborted at once, not sent to their end.
        for (const int number : std::as_const(partsSent))
            QCOMPARE(partStatus.value(number, -1), 0);
        QCOMPARE(upload->state(), Transfer::State::cancelled);
        // Removing the progress file may lag behind the cancel, so the test waits for it before
        // checking the server.
        QTRY_COMPARE_WITH_TIMEOUT(progressFiles(), QStringList(), transferTimeout);
        QVERIFY(serverForgot(key, uploadId));
        QList<int> numbers;
        for (int number = 1; number <= partsInFlight; ++number)
            numbers.append(number);
        // No part started after the cancel: the part numbers sent are exactly 1 up to
        // partsInFlight.
        QCOMPARE(network.partNumbers(), numbers);
        QCOMPARE(upload->state(), Transfer::State::cancelled);
        // A cancelled upload leaves no history record.
        QVERIFY(parts->sharedState().uploadHistory(target->config.id).isEmpty());
    }

    void failures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<qint64>("size");
        QTest::newRow("missing bucket, one request") << "missing bucket" << qint64(1000);
        QTest::newRow("missing bucket, multipart") << "missing bucket" << MultipartUploader::threshold + 1;
        // The source has to vanish after the multipart upload is created, so this row uses a size
        // over the threshold.
        QTest::newRow("file removed once the upload exists") << "file removed" << MultipartUploader::threshold + 1;
    }
    void failures()
    {
        QFETCH(QString, failure);
        QFETCH(qint64, size);
        const QUrl source = file("failing.bin", size);
        QString expected;
        QMetaObject::Connection watch;
        const auto unwatch = qScopeGuard([&] { disconnect(watch); });
        if (failure == "missing bucket") {
            // Adds a copy of the target with a new ID and a bucket name that does not exist; the
            // expected no-such-bucket error shows the upload goes to this connection.
            ConnectionConfig elsewhere = target->config;
            elsewhere.id = QUuid::createUuid();
            elsewhere.bucket += "-missing";
            runAsync(model->addConnection(elsewhere, target->credential));
            expected = StorageError::noSuchBucket().errorDescription();
        } else {
            // Gone while the multipart upload is being created, so its first part cannot be read.
            watch =
                connect(&network, &HttpSession::started, this, [path = source.toLocalFile()](const HttpRequest &sent) {
                    if (sent.method == "POST" && sent.url.query() == "uploads=")
                        QFile::remove(path);
                });
            // The expected message is the file path followed by the system's error text.
            expected = source.toLocalFile() + ": No such file or directory";
        }

        runAsync(model->queue().enqueue({source}, target->keyPrefix));
        Transfer *upload = model->queue().transfers().first();
        // The failure state must carry exactly the expected message.
        QTRY_COMPARE_WITH_TIMEOUT(upload->state(), Transfer::State::failedWith(expected), transferTimeout);

        // A failed multipart upload is discarded on the server and its progress file removed.
        QTRY_COMPARE_WITH_TIMEOUT(progressFiles(), QStringList(), transferTimeout);
        QStringList aborted;
        for (const RecordingHttpSession::Sent &sent : network.requests()) {
            // A DELETE is the abort of a multipart upload; only the file-removed row creates one,
            // so only that row sends one.
            if (sent.method == "DELETE")
                aborted.append(uploadIdOf(sent.url));
        }
        QCOMPARE(aborted.size(), failure == "file removed" ? 1 : 0);
        for (const QString &uploadId : std::as_const(aborted))
            QVERIFY(serverForgot(upload->key(), uploadId));
        // A failed upload adds nothing to the selected connection's history.
        QVERIFY(parts->sharedState().uploadHistory(*model->selectedID()).isEmpty());
    }
};

// The suite uses no widgets, so it runs without a GUI application.
QTEST_GUILESS_MAIN(TestUploadTransfer)
#include "tst_uploadtransfer.moc"
