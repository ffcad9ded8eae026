/*
 * Kills a child process running the queue twice on shared stores: once during a multipart upload,
 * once during a download. A model started in-process on the same stores must then finish both from
 * where they stopped. The model's requests go through a RecordingHttpSession. The test's own
 * S3Client uses a separate HttpSession, so its checks never show up among the recorded requests.
 * The checks cover: no part already held is sent again, no new multipart upload is begun, and the
 * download resumes with Range and If-Match. Both results match their sources by SHA-256, and no
 * progress file, partial file, open upload or saved queue remains.
 */
#include "app/model/AppModel.h"
#include "app/transfers/DownloadTransfer.h"
#include "app/transfers/SavedTransfers.h"
#include "app/transfers/TransferQueue.h"
#include "core/upload/MultipartUploader.h"
#include "tests/app/doubles/TestModelParts.h"
#include "tests/support/FileDigest.h"
#include "tests/support/ProgressFiles.h"
#include "tests/support/RecordingHttpSession.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestTarget.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace brisquel;
using namespace brisquel::test;

namespace {

// 240,000 ms is four minutes per wait, for both the child's output and the QTRY checks.
constexpr int transferTimeout = 240000; // ms, for QTRY_*

QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Fills size / 4 random 32-bit words, so each run uploads content whose digest cannot match
    // stale data.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only when the file opens and every byte is written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An unopenable file reads as an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The restart: a process running the model is killed during a multipart upload, and
// again during a download; the next launch takes both over from where they stopped.
class TestTransferRestart : public QObject {
    Q_OBJECT

    QTemporaryDir files;
    std::optional<S3TestTarget> target;
    HttpSession checks; // the test's own requests, apart from the model's
    std::unique_ptr<S3Client> client;

    // Runs the child on the stores until it prints line, then kills it (SIGKILL).
    void runChildUntil(const TestModelParts &parts, const QStringList &args, const QByteArray &line)
    {
        QProcess child;
        // The child's first argument is the stores' path, so the child and the later model share
        // connections, credentials and saved state.
        child.start(QStringLiteral(QUEUE_CHILD), QStringList{parts.path()} + args);
        QVERIFY(child.waitForStarted());
        QByteArray printed;
        // Reads stdout until the marker line, with its newline, has appeared.
        while (!printed.contains(line + '\n')) {
            // On a timeout, the message carries stdout so far, stderr, the exit code and the exit
            // status.
            QVERIFY2(child.waitForReadyRead(transferTimeout),
                     qPrintable(args.first() + ": " + printed + child.readAllStandardError() + " exit "
                                + QString::number(child.exitCode()) + " status "
                                + QString::number(child.exitStatus())));
            printed += child.readAllStandardOutput();
            QVERIFY2(!printed.contains("ended"), printed.constData()); // nothing may end before the kill
        }
        // The kill comes while the transfer is in flight, leaving its progress and partial data as
        // a crash would.
        child.kill();
        QVERIFY(child.waitForFinished());
    }

    static std::optional<QList<SavedTransfer>> savedQueue(const AppModel &model)
    {
        // Reads the queue's saved file and decodes it into the transfers the next launch would
        // restore.
        return SavedTransfers::decode(readFile(model.queue().savedFile()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(files.isValid());
        target = freshS3TestTarget();
        // Unlike the view test, a missing S3 target fails this test.
        QVERIFY(target);
        client = std::make_unique<S3Client>(target->config, target->credential, &checks);
    }

    void killedTwiceThenResumed()
    {
        RecordingHttpSession network;
        TestModelParts parts(&network);
        parts.sharedState().setConnections({target->config});
        runAsync(CredentialStore().save(target->credential, target->config.id));
        // The guard removes the credential on every way out of the test, early returns included.
        const auto forget = qScopeGuard([&] { runAsync(CredentialStore().remove(target->config.id)); });

        const QString prefix = target->keyPrefix + "restart/";
        const QString source = files.filePath("big.bin");
        // Two parts of the smallest size plus 3 MiB makes three parts.
        const QByteArray big = randomBytes(2 * MultipartUploader::smallestPartSize + (3 << 20)); // three parts
        QVERIFY(writeFile(source, big));
        const QString remoteSource = files.filePath("remote.bin");
        const QByteArray remote = randomBytes(48 << 20);
        QVERIFY(writeFile(remoteSource, remote));
        const QString downloadKey = prefix + "remote.bin";
        // Uploaded with the test's own client; the ETag is kept for the If-Match check.
        const QString etag = runAsync(client->put(downloadKey, remoteSource));
        const QString localPath = files.filePath("fetched/remote.bin");
        // The file the download writes into until it completes.
        const QString partial = DownloadTransfer::partialPath(localPath);

        // A QVERIFY failing inside runChildUntil returns only from that helper, so the test checks
        // for failure itself before going on.
        runChildUntil(parts, {"upload", source, prefix + "big.bin"}, "part 1");
        if (QTest::currentTestFailed())
            return;
        // Arguments: key, expected size, ETag and local path; the child is killed once it prints
        // bytes.
        runChildUntil(parts, {"download", downloadKey, QString::number(remote.size()), etag, localPath}, "bytes");
        if (QTest::currentTestFailed())
            return;

        // What the killed run left: the saved queue, the upload's progress and parts, a partial file.
        std::unique_ptr<AppModel> model;
        QList<Transfer::State> atLaunch;
        QList<HttpRequest> gets;
        // Records the model's GETs on remote.bin, so the resumed request's headers can be checked.
        const QMetaObject::Connection watch =
            connect(&network, &HttpSession::started, this, [&](const HttpRequest &sent) {
                if (sent.method == "GET" && sent.url.path().endsWith("/remote.bin"))
                    gets.append(sent);
            });
        const auto unwatch = qScopeGuard([&] { disconnect(watch); });
        const QString progressDir = parts.sharedState().uploadsDirectory();
        const QStringList progressFiles = QDir(progressDir).entryList(QDir::Files);
        // Exactly one progress file, for the interrupted upload.
        QCOMPARE(progressFiles.size(), 1);
        const std::optional<MultipartProgress> progress =
            readProgressFile(QDir(progressDir).filePath(progressFiles[0]));
        QVERIFY(progress);
        // The part numbers the service already holds for that upload ID.
        const QList<int> held = runAsync(client->listParts(prefix + "big.bin", progress->uploadId)).keys();
        QVERIFY(!held.isEmpty());
        const qint64 kept = QFileInfo(partial).size();
        // At least 1 MiB had reached the partial file before the kill.
        QVERIFY(kept >= 1 << 20);

        // Clearing the record leaves only the requests made after the relaunch.
        network.clear();
        // A new model on the same parts reads the saved queue and restores its transfers.
        model = parts.model();
        connect(&model->queue(), &TransferQueue::transfersAdded, this, [&](int count) {
            for (int i = 0; i < count; ++i)
                atLaunch.append(model->queue().transfers().at(i)->state());
        });
        QTRY_COMPARE_WITH_TIMEOUT(model->queue().transfers().size(), 2, transferTimeout);
        // Both transfers come back resuming, not queued afresh.
        QCOMPARE(atLaunch, (QList<Transfer::State>{Transfer::State::resuming, Transfer::State::resuming}));
        for (const Transfer *transfer : model->queue().transfers()) {
            QTRY_VERIFY_WITH_TIMEOUT(!transfer->state().isActive(), transferTimeout);
            QCOMPARE(transfer->state(), Transfer::State::done);
        }

        // No part the service held went again, and no new upload was begun.
        const QList<int> sent = network.partNumbers();
        // No part number the service held is sent again.
        for (const int number : sent)
            QVERIFY2(!held.contains(number), qPrintable(QString::number(number)));
        for (const RecordingHttpSession::Sent &request : network.requests())
            QVERIFY(request.url.query() != "uploads=");
        QVERIFY(!gets.isEmpty());
        // The download resumes at the partial file's size, e.g. 1048576 kept gives bytes=1048576-.
        QCOMPARE(gets.first().header("Range"), "bytes=" + QByteArray::number(kept) + "-");
        // If-Match carries the quoted ETag, so a changed object is not appended to old bytes.
        QCOMPARE(gets.first().header("If-Match"), '"' + etag.toUtf8() + '"');

        const QString uploaded = files.filePath("uploaded.bin");
        // The uploaded object is fetched with the test's client and compared by digest with its
        // source.
        runAsync(client->get(prefix + "big.bin", std::nullopt, uploaded));
        QCOMPARE(sha256OfFile(uploaded), sha256OfFile(source));
        QCOMPARE(sha256OfFile(localPath), sha256OfFile(remoteSource));

        // Nothing left open on the service or on disk.
        QVERIFY(runAsync(client->listMultipartUploads(prefix)).isEmpty());
        QCOMPARE(QDir(progressDir).entryList(QDir::Files), QStringList());
        QVERIFY(!QFileInfo::exists(partial));
        // The saved queue empties once both are done; QTRY waits for the write.
        QTRY_VERIFY(savedQueue(*model) == QList<SavedTransfer>());
    }
};

QTEST_GUILESS_MAIN(TestTransferRestart)
#include "tst_transferrestart.moc"
