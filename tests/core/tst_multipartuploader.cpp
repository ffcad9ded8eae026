#include "core/upload/MultipartUploader.h"
#include "tests/support/FileDigest.h"
#include "tests/support/ProgressFiles.h"
#include "tests/support/RecordingHttpSession.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestTarget.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace brisquel;
using namespace brisquel::test;
using namespace std::chrono_literals;

namespace {

constexpr qint64 partSize = MultipartUploader::smallestPartSize;
// Long enough for a few 32 MiB parts on a busy machine.
constexpr std::chrono::milliseconds uploadWatchdog = 300s;

// Pseudo-random content, so that a part sent twice or out of place changes the object.
bool writeRandomFile(const QString &path, qint64 size, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator random(seed);
    QList<quint32> block(256 * 1024);
    for (qint64 written = 0; written < size;) {
        random.fillRange(block.data(), block.size());
        const qint64 chunk = std::min<qint64>(size - written, block.size() * sizeof(quint32));
        if (file.write(reinterpret_cast<const char *>(block.constData()), chunk) != chunk)
            return false;
        written += chunk;
    }
    return true;
}

// What S3 names a multipart object, worked out from the file's own bytes: the MD5 of the
// parts' binary MD5s, "-", the part count.
QString multipartETagOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash digests(QCryptographicHash::Md5);
    int parts = 0;
    for (; !file.atEnd(); ++parts)
        digests.addData(QCryptographicHash::hash(file.read(partSize), QCryptographicHash::Md5));
    return QString::fromLatin1(digests.result().toHex()) + '-' + QString::number(parts);
}

// What happens to an interrupted upload before it is started again.
enum class Meddling { none, touchFile, abortOnServer, claimMoreParts };

QList<int> range(int first, int last)
{
    QList<int> numbers;
    for (int n = first; n <= last; ++n)
        numbers.append(n);
    return numbers;
}

} // namespace

Q_DECLARE_METATYPE(Meddling)

// Runs against the real S3 server: parts below 5 MiB are refused there, so the files use
// real part sizes (32 MiB) and the requests that reached the server are counted on the wire.
class TestMultipartUploader : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_uploads;
    QString m_big; // 4 parts, the last one short
    QString m_small; // 2 parts
    RecordingHttpSession m_http;
    std::optional<S3TestTarget> m_target;
    std::shared_ptr<S3Client> m_client;

    MultipartUploader uploader() const { return MultipartUploader(m_client, m_uploads); }

    QString freshKey(const QString &name) const
    {
        return m_target->keyPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces) + '/' + name;
    }

    QByteArray objectHash(const QString &key)
    {
        const QString destination = m_dir.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
        runAsync(m_client->get(key, std::nullopt, destination), uploadWatchdog);
        const QByteArray hash = sha256OfFile(destination);
        QFile::remove(destination);
        return hash;
    }

    // Starts the upload and cancels its token as soon as the answer to part `after` arrives;
    // true when the upload then ended as cancelled.
    bool interruptAfterPart(MultipartUploader &up, const QUuid &id, const QString &key, const QString &file, int after)
    {
        CancelToken token;
        const QMetaObject::Connection watch =
            connect(&m_http, &HttpSession::finished, this, [&](const HttpRequest &sent, int status) {
                if (sent.method == "PUT" && RecordingHttpSession::partNumber(sent.url) == after && status == 200)
                    // Queued, so the part is taken as stored and the uploader's own check before the
                    // next part is what stops it.
                    QMetaObject::invokeMethod(
                        this, [token] { token.cancel(); }, Qt::QueuedConnection);
            });
        const StorageError error = storageErrorOf(up.upload(id, key, file, std::nullopt, {}, token), uploadWatchdog);
        disconnect(watch);
        return error == StorageError::cancelled();
    }

    // Uploads and returns the parts sent, with the completed count the progress showed
    // when the first part went out.
    std::pair<QList<int>, qint64> recordedUpload(MultipartUploader &up, const QUuid &id, const QString &key,
                                                 const QString &file, const ProgressPtr &progress)
    {
        qint64 startedAt = -1;
        const QMetaObject::Connection watch =
            connect(&m_http, &HttpSession::started, this, [&](const HttpRequest &sent) {
                if (startedAt < 0 && RecordingHttpSession::partNumber(sent.url) > 0)
                    startedAt = progress->completed();
            });
        m_http.clear();
        runAsync(up.upload(id, key, file, std::nullopt, progress), uploadWatchdog);
        disconnect(watch);
        return {m_http.partNumbers(), startedAt};
    }

    bool serverForgot(const QString &key, const QString &uploadId)
    {
        const StorageError error = storageErrorOf(m_client->listParts(key, uploadId));
        return error.kind() == StorageError::Kind::vendor && error.code() == "NoSuchUpload";
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_uploads = m_dir.filePath("uploads");
        QVERIFY(QDir().mkpath(m_uploads));
        m_big = m_dir.filePath("big.bin");
        m_small = m_dir.filePath("small.bin");
        QVERIFY(writeRandomFile(m_big, 3 * partSize + 1000, 1));
        QVERIFY(writeRandomFile(m_small, partSize + 1000, 2));
        m_target = freshS3TestTarget();
        QVERIFY(m_target);
        m_client = std::make_shared<S3Client>(m_target->config, m_target->credential, &m_http);
    }

    void resumeAfterInterruption_data()
    {
        QTest::addColumn<bool>("big");
        QTest::addColumn<int>("interruptAfter");
        QTest::addColumn<Meddling>("meddling");
        QTest::addColumn<QList<int>>("expectedSent");
        QTest::addColumn<int>("partsDoneAtStart");
        QTest::newRow("only the missing parts") << true << 3 << Meddling::none << QList<int>{4} << 3;
        QTest::newRow("file changed since") << false << 1 << Meddling::touchFile << range(1, 2) << 0;
        QTest::newRow("server forgot the upload") << false << 1 << Meddling::abortOnServer << range(1, 2) << 0;
        QTest::newRow("server holds fewer parts than saved")
            << true << 1 << Meddling::claimMoreParts << range(2, 4) << 1;
    }
    void resumeAfterInterruption()
    {
        QFETCH(bool, big);
        QFETCH(int, interruptAfter);
        QFETCH(Meddling, meddling);
        QFETCH(QList<int>, expectedSent);
        QFETCH(int, partsDoneAtStart);
        const QString source = big ? m_big : m_small;
        MultipartUploader up = uploader();
        const QUuid id = QUuid::createUuid();
        const QString key = freshKey("file.bin");
        QVERIFY(interruptAfterPart(up, id, key, source, interruptAfter));

        const std::optional<MultipartProgress> saved = readProgressFile(up.progressFile(id));
        QVERIFY(saved);
        QCOMPARE(saved->partSize, partSize);
        QCOMPARE(saved->completedParts.keys(), range(1, interruptAfter));
        QCOMPARE(saved->fingerprint, MultipartUploader::identify(source).fingerprint);

        switch (meddling) {
        case Meddling::none:
            break;
        case Meddling::touchFile: {
            QFile file(source);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QFileInfo(source).lastModified().addSecs(1), QFileDevice::FileModificationTime));
            break;
        }
        case Meddling::abortOnServer:
            runAsync(m_client->abortMultipart(key, saved->uploadId));
            break;
        case Meddling::claimMoreParts: {
            MultipartProgress claimed = *saved;
            claimed.completedParts.insert(2, "0123456789abcdef0123456789abcdef");
            claimed.completedParts.insert(3, "fedcba9876543210fedcba9876543210");
            QVERIFY(writeProgressFile(up.progressFile(id), claimed.toPlist()));
            break;
        }
        }

        ProgressPtr progress = Progress::create();
        const auto [sent, startedAt] = recordedUpload(up, id, key, source, progress);
        QCOMPARE(sent, expectedSent);
        QCOMPARE(startedAt, partsDoneAtStart * partSize);
        QCOMPARE(progress->total(), QFileInfo(source).size());
        QCOMPARE(progress->fraction(), 1.0);
        QVERIFY(!QFile::exists(up.progressFile(id)));
        QCOMPARE(objectHash(key), sha256OfFile(source));
        // A stale upload is aborted, not left open (billed) on the service.
        if (meddling == Meddling::touchFile)
            QVERIFY(serverForgot(key, saved->uploadId));
    }

    // Four parts go out together and the upload is cancelled as soon as the first is stored,
    // whichever it is: the others are aborted at once, and a resume sends what the service lacks.
    void fourInFlightResumeSendsOnlyTheMissingParts()
    {
        MultipartUploader up(m_client, m_uploads, 4);
        const QUuid id = QUuid::createUuid();
        const QString key = freshKey("big.bin");
        CancelToken token;
        int inFlight = 0;
        int inFlightAtOnce = 0;
        const QMetaObject::Connection started =
            connect(&m_http, &HttpSession::started, this, [&](const HttpRequest &sent) {
                if (RecordingHttpSession::partNumber(sent.url) > 0)
                    inFlightAtOnce = std::max(inFlightAtOnce, ++inFlight);
            });
        const QMetaObject::Connection finished =
            connect(&m_http, &HttpSession::finished, this, [&](const HttpRequest &sent, int status) {
                if (RecordingHttpSession::partNumber(sent.url) == 0)
                    return;
                --inFlight;
                if (status == 200)
                    // Queued, so the part is taken as stored before the token stops the rest.
                    QMetaObject::invokeMethod(
                        this, [token] { token.cancel(); }, Qt::QueuedConnection);
            });
        const StorageError error = storageErrorOf(up.upload(id, key, m_big, std::nullopt, {}, token), uploadWatchdog);
        disconnect(started);
        disconnect(finished);
        QCOMPARE(error, StorageError::cancelled());
        QCOMPARE(inFlightAtOnce, 4);
        QCOMPARE(inFlight, 0); // nothing left running

        const std::optional<MultipartProgress> saved = readProgressFile(up.progressFile(id));
        QVERIFY(saved);
        const QMap<int, QString> held = runAsync(m_client->listParts(key, saved->uploadId));
        QVERIFY(!saved->completedParts.isEmpty());
        for (auto it = saved->completedParts.cbegin(); it != saved->completedParts.cend(); ++it)
            QCOMPARE(held.value(it.key()), it.value());

        QList<int> missing;
        for (const int number : range(1, 4)) {
            if (!held.contains(number))
                missing.append(number);
        }
        ProgressPtr progress = Progress::create();
        const QList<int> sent = recordedUpload(up, id, key, m_big, progress).first;
        // A part aborted as its body ended may still be stored after the listing above: the
        // resume may then send fewer parts, never one the service held.
        for (const int number : sent)
            QVERIFY2(missing.contains(number), qPrintable(QStringLiteral("part %1 sent again").arg(number)));
        QCOMPARE(progress->fraction(), 1.0);
        QVERIFY(!QFile::exists(up.progressFile(id)));
        QCOMPARE(objectHash(key), sha256OfFile(m_big));
    }

    // The complete reached the service but its answer did not reach us: the next start sends no
    // part again and starts no new upload. S3 then answers the listing with NoSuchUpload and the
    // object is looked at (the fault-server table plays that); the local server still lists a
    // completed upload and takes its complete again.
    void completedUploadIsNotSentAgain()
    {
        MultipartUploader up = uploader();
        const QUuid id = QUuid::createUuid();
        const QString key = freshKey("small.bin");
        QVERIFY(interruptAfterPart(up, id, key, m_small, 2)); // the token stops the complete
        const std::optional<MultipartProgress> saved = readProgressFile(up.progressFile(id));
        QVERIFY(saved);
        QCOMPARE(saved->completedParts.keys(), range(1, 2));
        runAsync(m_client->completeMultipart(key, saved->uploadId, saved->completedParts));
        // The local server names a multipart object as S3 does, so a check would go by ETag.
        QCOMPARE(runAsync(m_client->head(key)).etag, multipartETagOf(m_small));

        m_http.clear();
        ProgressPtr progress = Progress::create();
        runAsync(up.upload(id, key, m_small, std::nullopt, progress), uploadWatchdog);
        QVERIFY(m_http.partNumbers().isEmpty());
        for (const RecordingHttpSession::Sent &sent : m_http.requests())
            QVERIFY2(sent.url.query() != "uploads=", "a new upload was started");
        QCOMPARE(progress->fraction(), 1.0);
        QVERIFY(!QFile::exists(up.progressFile(id)));
        QCOMPARE(objectHash(key), sha256OfFile(m_small));
    }

    void killedUploadResumes()
    {
        const QUuid id = QUuid::createUuid();
        const QString key = freshKey("big.bin");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("BRISQUEL_CHILD_CREDENTIAL", QJsonDocument(m_target->credential.toJson()).toJson());
        child.setProcessEnvironment(environment);
        child.start(MULTIPART_CHILD,
                    {QJsonDocument(m_target->config.toJson()).toJson(), id.toString(), key, m_big, m_uploads});
        QVERIFY(child.waitForStarted());
        QByteArray printed;
        while (!printed.contains("part 2\n")) { // part 3 is then on its way
            QVERIFY2(child.waitForReadyRead(120000), child.readAllStandardError().constData());
            printed += child.readAllStandardOutput();
        }
        child.kill();
        QVERIFY(child.waitForFinished());

        MultipartUploader up = uploader();
        const std::optional<MultipartProgress> saved = readProgressFile(up.progressFile(id));
        QVERIFY(saved);
        const QList<int> held = runAsync(m_client->listParts(key, saved->uploadId)).keys();
        QVERIFY(held.size() >= 2);

        ProgressPtr progress = Progress::create();
        const auto [sent, startedAt] = recordedUpload(up, id, key, m_big, progress);
        QCOMPARE(sent, range(held.size() + 1, 4));
        QCOMPARE(startedAt, held.size() * partSize);
        QCOMPARE(objectHash(key), sha256OfFile(m_big));
    }

    void unusableProgressFile_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("corrupt") << "corrupt";
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("from another file") << "another file";
        QTest::newRow("missing directory") << "missing directory";
        QTest::newRow("directory is a file") << "directory is a file";
    }
    void unusableProgressFile()
    {
        QFETCH(QString, damage);
        const QUuid id = QUuid::createUuid();
        const QString key = freshKey("small.bin");
        QString directory = m_uploads;
        if (damage == "missing directory")
            directory = m_dir.filePath("no-such-dir");
        else if (damage == "directory is a file")
            directory = m_small;
        MultipartUploader up(m_client, directory);

        // Another file's upload to the same key: open on the server and to be discarded.
        std::optional<QString> foreignUpload;
        if (damage == "another file") {
            foreignUpload = runAsync(m_client->createMultipart(key, std::nullopt));
            QVERIFY(
                writeProgressFile(up.progressFile(id),
                                  MultipartProgress{*foreignUpload, partSize, {{1, "e"}}, QString("5-1.0")}.toPlist()));
        } else if (damage != "missing directory" && damage != "directory is a file") {
            const QByteArray stored =
                MultipartProgress{"unknown-upload", partSize, {{1, "e"}}, QString("5-1.0")}.toPlist();
            QVERIFY(writeProgressFile(up.progressFile(id),
                                      damage == "corrupt" ? QByteArray(stored).replace("bplist00", "xxxxxxxx")
                                                          : stored.left(stored.size() / 2)));
        }

        ProgressPtr progress = Progress::create();
        const auto [sent, startedAt] = recordedUpload(up, id, key, m_small, progress);
        QCOMPARE(sent, range(1, 2));
        QCOMPARE(startedAt, 0);
        QCOMPARE(objectHash(key), sha256OfFile(m_small));
        QVERIFY(!QFile::exists(up.progressFile(id)));
        QVERIFY(!QFile::exists(m_dir.filePath("no-such-dir")));
        if (foreignUpload)
            QVERIFY(serverForgot(key, *foreignUpload));
    }

    // The part size is settled before anything is created, so a file over the limit
    // leaves no open (billed, invisible) upload on the service.
    void tooLargeSendsNothing()
    {
        const QString huge = m_dir.filePath("huge.bin");
        QFile file(huge);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(MultipartUploader::maxObjectSize + 1)); // sparse
        file.close();

        MultipartUploader up = uploader();
        const QUuid id = QUuid::createUuid();
        m_http.clear();
        const StorageError error = storageErrorOf(up.upload(id, freshKey("huge.bin"), huge, std::nullopt));
        QFile::remove(huge);
        QCOMPARE(error, StorageError::tooLarge(MultipartUploader::maxObjectSize));
        QVERIFY(m_http.requests().isEmpty());
        QVERIFY(!QFile::exists(up.progressFile(id)));
    }

    void cancelAbortsAndForgets()
    {
        MultipartUploader up = uploader();
        const QUuid id = QUuid::createUuid();
        const QString key = freshKey("small.bin");
        QVERIFY(interruptAfterPart(up, id, key, m_small, 1));
        const QString uploadId = readProgressFile(up.progressFile(id))->uploadId;

        runAsync(up.cancel(id, key));
        QVERIFY(!QFile::exists(up.progressFile(id)));
        QVERIFY(serverForgot(key, uploadId));
    }

    void cancelFailureKeepsProgressFile()
    {
        MultipartUploader up = uploader();
        const QUuid id = QUuid::createUuid();
        const QString key = freshKey("small.bin");
        QVERIFY(interruptAfterPart(up, id, key, m_small, 1));
        runAsync(m_client->abortMultipart(key, readProgressFile(up.progressFile(id))->uploadId));

        const StorageError error = storageErrorOf(up.cancel(id, key));
        QCOMPARE(error.code(), "NoSuchUpload");
        QVERIFY(QFile::exists(up.progressFile(id)));
    }

    void cancelWithoutUsableProgressAsksNothing_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("no file") << QByteArray();
        QTest::newRow("undecodable") << QByteArray("bplist00 but nothing after");
    }
    void cancelWithoutUsableProgressAsksNothing()
    {
        QFETCH(QByteArray, stored);
        MultipartUploader up = uploader();
        const QUuid id = QUuid::createUuid();
        if (!stored.isEmpty())
            QVERIFY(writeProgressFile(up.progressFile(id), stored));
        m_http.clear();
        runAsync(up.cancel(id, freshKey("x")));
        QVERIFY(m_http.requests().isEmpty());
        QVERIFY(!QFile::exists(up.progressFile(id)));
    }
};

QTEST_GUILESS_MAIN(TestMultipartUploader)
#include "tst_multipartuploader.moc"
