/*
 * Runs the storage client against a live S3-compatible service, with one Qt Test slot per
 * behaviour: plain objects, awkward and control-character keys, folders, paging, conditional and
 * multipart uploads, probing, presigned links and memory use on large transfers. Before each slot,
 * init builds a client for a freshly obtained target. Every key goes under that target's prefix,
 * so listings scoped to the prefix see only the slot's own objects. Each slot writes local files
 * into the shared temporary directory, drives client coroutines to completion through runAsync,
 * and compares what comes back with what it sent. storageErrorOf turns a failing call into the
 * StorageError it ends with, so expected failures can be compared directly.
 */
#include "core/http/HttpSession.h"
#include "core/s3/S3Client.h"
#include "tests/support/AwsCli.h"
#include "tests/support/BucketKeys.h"
#include "tests/support/FileDigest.h"
#include "tests/support/LocalFiles.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestTarget.h"

#include <QCryptographicHash>
#include <QDir>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace brisquel;
using namespace brisquel::test;
using namespace std::chrono_literals;

namespace {

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Fills the buffer as whole 32-bit words, size / 4 of them. For 5000 bytes that is 1250 words.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Follows continuation tokens until a page comes back without one, gathering keys in the order the
// service returns them. It reports through pages how many requests that took: 2500 keys at 1000
// per page give pages 1000, 1000 and 500, so *pages ends at 3.
QCoro::Task<QStringList> listAll(S3Client &client, QString prefix, int *pages)
{
    QStringList keys;
    std::optional<QString> next;
    *pages = 0;
    do {
        // Passing no delimiter lists every key under the prefix, at any depth.
        const S3XML::ListPage page = co_await client.list(prefix, std::nullopt, next, 1000);
        ++*pages;
        for (const RemoteItem &item : page.items)
            keys.append(item.key);
        next = page.next;
    } while (next);
    co_return keys;
}

QStringList keysOf(const QList<RemoteItem> &items)
{
    QStringList keys;
    for (const RemoteItem &item : items)
        keys.append(item.key);
    return keys;
}

} // namespace

// Every operation of the storage client against a real S3 service.
class TestS3ClientService : public QObject {
    Q_OBJECT

    HttpSession m_session;
    // Holds the local source and download files for all slots and is removed with the test object.
    QTemporaryDir m_dir;
    // Left empty when freshS3TestTarget yields no target; every slot then stops at its first
    // QVERIFY(m_client).
    std::optional<S3TestTarget> m_target;
    std::unique_ptr<S3Client> m_client;

    // Keeps each slot inside the target's prefix, so a listing of keyPrefix is expected to hold
    // nothing but what the slot itself wrote.
    QString key(const QString &name) const { return m_target->keyPrefix + name; }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void init()
    {
        // init runs before every test function, so each slot starts from a new target and a new
        // client that shares the one HttpSession.
        m_target = freshS3TestTarget();
        if (m_target)
            m_client = std::make_unique<S3Client>(m_target->config, m_target->credential, &m_session);
    }

    void objectRoundTrip()
    {
        QVERIFY(m_client);
        const QByteArray content = randomBytes(5000);
        const QString source = writeLocalFile(file(QStringLiteral("source")), content);

        const QString etag = runAsync(
            m_client->put(key(QStringLiteral("a.bin")), source, {.contentType = QStringLiteral("application/x-test")}));
        // A single-request upload returns the hex MD5 of the body as its ETag, which is what makes
        // this comparison hold.
        QCOMPARE(etag, QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));

        const RemoteItem head = runAsync(m_client->head(key(QStringLiteral("a.bin"))));
        QCOMPARE(head.size, 5000);
        QCOMPARE(head.etag, etag);
        QCOMPARE(head.contentType, QStringLiteral("application/x-test"));
        // The modification time only has to fall within ten minutes of the local clock, which
        // leaves room for clock skew between this machine and the service.
        QVERIFY(head.modified && qAbs(head.modified->secsTo(QDateTime::currentDateTimeUtc())) < 600);

        // The destination already holds other bytes, so the comparison below shows that get
        // replaces the file's contents rather than appending to them.
        const QString whole = writeLocalFile(file(QStringLiteral("whole")), "to be replaced");
        ProgressPtr progress = Progress::create();
        const S3Client::GetResult got =
            runAsync(m_client->get(key(QStringLiteral("a.bin")), std::nullopt, whole, progress));
        QCOMPARE(got.status, 200);
        QCOMPARE(got.item.size, 5000);
        QCOMPARE(readLocalFile(whole), content);
        QCOMPARE(progress->completed(), 5000);

        // ByteRange{100, 200} is read as the half-open span 100 up to 200: the file must equal
        // content.mid(100, 100), and the service answers 206 Partial Content.
        const S3Client::GetResult ranged = runAsync(
            m_client->get(key(QStringLiteral("a.bin")), S3Client::ByteRange{100, 200}, file(QStringLiteral("range"))));
        QCOMPARE(ranged.status, 206);
        // Even for a ranged read, item.size reports the whole object's size, not the length of the
        // slice.
        QCOMPARE(ranged.item.size, 5000);
        QCOMPARE(readLocalFile(file(QStringLiteral("range"))), content.mid(100, 100));

        runAsync(m_client->copy(key(QStringLiteral("a.bin")), key(QStringLiteral("copy of a.bin"))));
        runAsync(m_client->get(key(QStringLiteral("copy of a.bin")), std::nullopt, file(QStringLiteral("copy"))));
        QCOMPARE(readLocalFile(file(QStringLiteral("copy"))), content);

        runAsync(m_client->deleteKeys({key(QStringLiteral("a.bin")), key(QStringLiteral("copy of a.bin"))}));
        QCOMPARE(storageErrorOf(m_client->head(key(QStringLiteral("a.bin")))), StorageError::noSuchKey());
        // A get of a missing key must fail without touching the destination; the "keep" check
        // below proves the file was not truncated or overwritten.
        const QString untouched = writeLocalFile(file(QStringLiteral("untouched")), "keep");
        QCOMPARE(storageErrorOf(m_client->get(key(QStringLiteral("a.bin")), std::nullopt, untouched)),
                 StorageError::noSuchKey());
        QCOMPARE(readLocalFile(untouched), QByteArray("keep"));
    }

    // The service checks each signature against what it received, so a key that went out
    // other than it was signed fails here.
    void awkwardKeys_data()
    {
        // Each row's name gets the slot's prefix and then runs the full put, list, head, get, copy
        // and delete cycle. The rows carry reserved URL characters, escapes that could be decoded
        // twice, non-ASCII text, and dot segments that path normalisation could collapse.
        QTest::addColumn<QString>("name");
        QTest::newRow("space") << "a b.txt";
        QTest::newRow("plus") << "a+b.txt";
        QTest::newRow("equals and ampersand") << "x=1&y=2";
        QTest::newRow("question mark") << "what?.txt";
        QTest::newRow("hash") << "#1.txt";
        QTest::newRow("percent") << "100%.txt";
        QTest::newRow("escaped-looking") << "a%2Fb%20c";
        QTest::newRow("unicode") << QStringLiteral("fotos/été/日本.jpg");
        QTest::newRow("doubled slash") << "dir//file";
        QTest::newRow("brackets and quotes") << "[x] 'y' \"z\" <w>";
        QTest::newRow("dot segment") << "a/./b";
        QTest::newRow("dot-dot segment") << "a/../b";
        QTest::newRow("trailing dot-dot") << "x/..";
        QTest::newRow("leading dot") << "./a";
        QTest::newRow("trailing dot") << "dots/.";
    }
    void awkwardKeys()
    {
        QFETCH(QString, name);
        QVERIFY(m_client);
        const QString source = writeLocalFile(file(QStringLiteral("awkward")), "awkward bytes");
        const QString k = key(name);

        runAsync(m_client->put(k, source));
        const S3XML::ListPage page = runAsync(m_client->list(m_target->keyPrefix, std::nullopt, std::nullopt, 1000));
        QCOMPARE(keysOf(page.items), QStringList{k});
        // 13 is the length of "awkward bytes".
        QCOMPARE(runAsync(m_client->head(k)).size, 13);
        runAsync(m_client->get(k, std::nullopt, file(QStringLiteral("awkward copy"))));
        QCOMPARE(readLocalFile(file(QStringLiteral("awkward copy"))), QByteArray("awkward bytes"));
        runAsync(m_client->copy(k, k + QStringLiteral(".copy")));
        runAsync(m_client->deleteKeys({k, k + QStringLiteral(".copy")}));
        QCOMPARE(runAsync(m_client->list(m_target->keyPrefix, std::nullopt, std::nullopt, 1000)).items.size(), 0);
    }

    // Keys XML cannot carry, written by another client: they list in their folder through
    // url-encoded listings, and read, download and delete one request each.
    void keysWithControlCharacters()
    {
        QVERIFY(m_client);
        const QString control = key(QStringLiteral("ctl/a\x01") + u'b');
        // putWithAwsCli returns an error message, which stays empty when the upload succeeded.
        const QString failure = putWithAwsCli(*m_target, control, "control bytes");
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // A carriage return goes in the batch, where a bare one would reach the server as a line feed.
        const QString lineEnd = key(QStringLiteral("ctl/line\rend"));
        runAsync(m_client->put(lineEnd, writeLocalFile(file(QStringLiteral("line end")), "line end")));

        const S3XML::ListPage root =
            runAsync(m_client->list(m_target->keyPrefix, QStringLiteral("/"), std::nullopt, 1000));
        // With "/" as delimiter, both keys fold into the single common prefix "ctl/".
        QCOMPARE(keysOf(root.items), QStringList{key(QStringLiteral("ctl/"))});
        const S3XML::ListPage folder =
            runAsync(m_client->list(key(QStringLiteral("ctl/")), QStringLiteral("/"), std::nullopt, 1000));
        // Keys come back in byte order, and 'a' sorts before 'l', so control comes first.
        QCOMPARE(keysOf(folder.items), (QStringList{control, lineEnd}));

        QCOMPARE(runAsync(m_client->head(control)).size, 13);
        runAsync(m_client->get(control, std::nullopt, file(QStringLiteral("control copy"))));
        QCOMPARE(readLocalFile(file(QStringLiteral("control copy"))), QByteArray("control bytes"));

        runAsync(m_client->deleteKeys({control, lineEnd}));
        QCOMPARE(storageErrorOf(m_client->head(control)), StorageError::noSuchKey());
        // Listing the whole prefix afterwards proves both deletions reached the right objects.
        QCOMPARE(runAsync(m_client->list(m_target->keyPrefix, std::nullopt, std::nullopt, 1000)).items.size(), 0);
    }

    void foldersAndDelimiters()
    {
        QVERIFY(m_client);
        const QString empty = writeLocalFile(file(QStringLiteral("empty")), {});
        // Given without a trailing slash; the full listing below shows the folder stored as
        // "photos/".
        runAsync(m_client->createFolder(key(QStringLiteral("photos"))));
        runAsync(m_client->createFolder(key(QStringLiteral("photos/2024/"))));
        runAsync(m_client->put(key(QStringLiteral("photos/a.jpg")), empty));
        runAsync(m_client->put(key(QStringLiteral("photos/2024/x.jpg")), empty));

        const S3XML::ListPage level =
            runAsync(m_client->list(key(QStringLiteral("photos/")), QStringLiteral("/"), std::nullopt, 1000));
        // The delimited listing returns the sub-folder as a folder item next to the direct child
        // object. It comes first because '2' sorts before 'a'.
        QCOMPARE(keysOf(level.items),
                 (QStringList{key(QStringLiteral("photos/2024/")), key(QStringLiteral("photos/a.jpg"))}));
        QVERIFY(level.items[0].isFolder);
        QVERIFY(!level.items[1].isFolder);

        // Without a delimiter, the folder markers are listed as ordinary keys in byte order next
        // to the objects under them.
        const S3XML::ListPage everything =
            runAsync(m_client->list(m_target->keyPrefix, std::nullopt, std::nullopt, 1000));
        QCOMPARE(keysOf(everything.items),
                 (QStringList{key(QStringLiteral("photos/")), key(QStringLiteral("photos/2024/")),
                              key(QStringLiteral("photos/2024/x.jpg")), key(QStringLiteral("photos/a.jpg"))}));
        QVERIFY(everything.items[0].isFolder);
    }

    void thousandsOfKeysArePagedAndDeletedInBatches()
    {
        QVERIFY(m_client);
        const QString empty = writeLocalFile(file(QStringLiteral("empty")), {});
        QStringList keys;
        for (int i = 0; i < 2500; ++i)
            keys.append(key(QStringLiteral("many/%1").arg(i, 4, 10, QLatin1Char('0'))));
        QVERIFY(makeEmptyObjects(*m_client, keys, empty));

        int pages = 0;
        QCOMPARE(runAsync(listAll(*m_client, key(QStringLiteral("many/")), &pages)), keys);
        QCOMPARE(pages, 3);

        // Deleting 2500 keys is given up to 300 seconds, far more than the other calls.
        runAsync(m_client->deleteKeys(keys), 300s);
        QCOMPARE(runAsync(listAll(*m_client, key(QStringLiteral("many/")), &pages)), QStringList());
    }

    // Swift has no conditional writes and answers 501; a service that has them refuses with 412.
    void conditionalPutOnAnExistingKey()
    {
        QVERIFY(m_client);
        const QString first = writeLocalFile(file(QStringLiteral("first")), "first");
        const QString second = writeLocalFile(file(QStringLiteral("second")), "second");
        const QString k = key(QStringLiteral("conditional"));
        runAsync(m_client->put(k, first));

        // Catches the refusal so the slot can check it, instead of letting runAsync fail the test.
        const auto putIfAbsent = [&]() -> QCoro::Task<std::optional<StorageError>> {
            try {
                const PutOptions ifAbsent{.ifNoneMatch = true};
                co_await m_client->put(k, second, ifAbsent);
            } catch (const StorageError &error) {
                co_return error;
            }
            co_return std::nullopt;
        };
        const std::optional<StorageError> refused = runAsync(putIfAbsent());
        runAsync(m_client->get(k, std::nullopt, file(QStringLiteral("stored"))));
        // A refusal must be a failed precondition and leave "first" stored. If the service
        // accepted the conditional put instead, it must have overwritten the object.
        if (refused) {
            QVERIFY2(S3Client::isPreconditionFailed(*refused), qPrintable(refused->errorDescription()));
            QCOMPARE(readLocalFile(file(QStringLiteral("stored"))), QByteArray("first"));
        } else {
            QCOMPARE(readLocalFile(file(QStringLiteral("stored"))), QByteArray("second"));
        }
    }

    void multipartRoundTrip()
    {
        QVERIFY(m_client);
        // Three parts: two of 5 MiB and a 12345-byte tail.
        constexpr qint64 partSize = 5 * 1024 * 1024;
        const QString source = writeLocalFile(file(QStringLiteral("large")), randomBytes(2 * partSize + 12345));
        const QString k = key(QStringLiteral("large file.bin"));

        const QString uploadId = runAsync(m_client->createMultipart(k, QStringLiteral("video/mp4")));
        QVERIFY(!uploadId.isEmpty());
        QMap<int, QString> sent;
        for (int part = 1; part <= 3; ++part) {
            ProgressPtr progress = Progress::create();
            sent.insert(
                part,
                runAsync(m_client->uploadPart(k, uploadId, part, source, (part - 1) * partSize, partSize, progress)));
            // The last part is asked for with partSize bytes but reports only the 12345 left in
            // the file, so uploadPart stops at the end of the file.
            QCOMPARE(progress->completed(), part < 3 ? partSize : 12345);
        }
        // Maps part number to the ETag each upload returned; the service must report the same map
        // before it is used to assemble the object.
        QCOMPARE(runAsync(m_client->listParts(k, uploadId)), sent);
        runAsync(m_client->completeMultipart(k, uploadId, sent));

        const S3Client::GetResult got = runAsync(m_client->get(k, std::nullopt, file(QStringLiteral("large copy"))));
        QCOMPARE(got.item.size, 2 * partSize + 12345);
        // The content type set when the upload was created carries over to the assembled object.
        QCOMPARE(got.item.contentType, QStringLiteral("video/mp4"));
        QCOMPARE(sha256OfFile(file(QStringLiteral("large copy"))), sha256OfFile(source));
    }

    void abortedUploadIsGone()
    {
        QVERIFY(m_client);
        const QString source = writeLocalFile(file(QStringLiteral("small")), "part");
        const QString k = key(QStringLiteral("aborted"));
        const QString uploadId = runAsync(m_client->createMultipart(k, std::nullopt));
        runAsync(m_client->uploadPart(k, uploadId, 1, source, 0, 4));
        runAsync(m_client->abortMultipart(k, uploadId));

        // Once aborted, the upload is unknown to the service: listing its parts and aborting it
        // again both answer NoSuchUpload with status 404.
        const StorageError listed = storageErrorOf(m_client->listParts(k, uploadId));
        QCOMPARE(listed.code(), QStringLiteral("NoSuchUpload"));
        QCOMPARE(listed.status(), 404);
        const StorageError again = storageErrorOf(m_client->abortMultipart(k, uploadId));
        QCOMPARE(again.code(), QStringLiteral("NoSuchUpload"));
        QCOMPARE(again.status(), 404);
    }

    void probe()
    {
        QVERIFY(m_client);
        // The probe's own objects use the ".brisquel-probe-" prefix at the bucket root, outside
        // the slot's prefix, which is why the check below lists that prefix directly.
        runAsync(m_client->probe());
        // The probe cleans up after itself.
        QCOMPARE(
            runAsync(m_client->list(QStringLiteral(".brisquel-probe-"), std::nullopt, std::nullopt, 10)).items.size(),
            0);

        Credential wrong = m_target->credential;
        // Appending one character is enough to break the signature, and the probe must then report
        // invalid credentials.
        wrong.secretAccessKey += QStringLiteral("x");
        S3Client wrongSecret(m_target->config, wrong, &m_session);
        QCOMPARE(storageErrorOf(wrongSecret.probe()), StorageError::invalidCredentials());

        ConnectionConfig elsewhere = m_target->config;
        // Everything else is unchanged, so the only cause left for failure is the missing bucket.
        elsewhere.bucket += QStringLiteral("-missing");
        S3Client missingBucket(elsewhere, m_target->credential, &m_session);
        QCOMPARE(storageErrorOf(missingBucket.probe()), StorageError::noSuchBucket());
    }

    void presignedLinkDownloadsTheObject()
    {
        QVERIFY(m_client);
        const QString k = key(QStringLiteral("shared file.txt"));
        runAsync(m_client->put(k, writeLocalFile(file(QStringLiteral("shared")), "shared bytes")));

        QNetworkAccessManager browser;
        // A plain QNetworkAccessManager sends no signing headers, so the presigned URL alone has
        // to authorize the read within its one-hour validity.
        QNetworkReply *reply = browser.get(QNetworkRequest(m_client->presignGet(k, 3600s)));
        // Keeps processing events for up to 30 seconds until the reply finishes.
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 30000);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->readAll(), QByteArray("shared bytes"));
        reply->deleteLater();
    }

    // Files go up and come down streamed: a gigabyte passes through without the process growing.
    void largeTransfersKeepMemoryFlat()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer holds freed memory in quarantine, so the peak says nothing about the client");
#endif
        QVERIFY(m_client);
        // One GiB plus one byte. allowance is 64 MiB, the most the peak may rise during either
        // transfer.
        constexpr qint64 size = (1LL << 30) + 1;
        constexpr qint64 allowance = 64LL * 1024 * 1024;
        QFile sparse(file(QStringLiteral("sparse")));
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        // resize extends the file without writing its bytes, so the source reads as zeros.
        QVERIFY(sparse.resize(size));
        sparse.close();
        const QString k = key(QStringLiteral("sparse"));

        // The peak is reset first so that only this slot's transfers are measured against the
        // allowance.
        resetPeakMemory();
        const qint64 before = peakMemory();
        runAsync(m_client->put(k, sparse.fileName()), 300s);
        const qint64 afterUpload = peakMemory();
        QVERIFY2(afterUpload - before < allowance,
                 qPrintable(QStringLiteral("peak grew by %1 bytes during the upload").arg(afterUpload - before)));

        const S3Client::GetResult got =
            runAsync(m_client->get(k, std::nullopt, file(QStringLiteral("sparse copy"))), 300s);
        const qint64 afterDownload = peakMemory();
        QCOMPARE(got.item.size, size);
        QCOMPARE(QFileInfo(file(QStringLiteral("sparse copy"))).size(), size);
        QVERIFY2(afterDownload - before < allowance,
                 qPrintable(QStringLiteral("peak grew by %1 bytes during the download").arg(afterDownload - before)));
        // The downloaded gigabyte is removed at once instead of waiting for the temporary
        // directory to be cleaned up.
        QFile::remove(file(QStringLiteral("sparse copy")));
        runAsync(m_client->deleteKeys({k}));
    }
};

// Runs the tests under a QCoreApplication event loop, which the network replies and coroutines
// rely on.
QTEST_GUILESS_MAIN(TestS3ClientService)
#include "tst_s3client_service.moc"
