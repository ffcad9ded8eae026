/*
 * Drives MultipartUploader against FaultServer, a local server whose answers each test scripts, to
 * check what the uploader records and asks when parts finish out of order or stall, and when the
 * answer to a complete is lost. Service sorts each request into a kind with kindOf, which reads
 * the method and query. Creates and parts are answered from the file's own part MD5s, and
 * listings, completes and HEADs take the scripted replies in order. Each test then reads back the
 * progress file and the request kinds the server saw, and compares both with what its row expects.
 */
#include "core/http/HttpSession.h"
#include "core/upload/MultipartUploader.h"
#include "tests/support/FaultServer.h"
#include "tests/support/ProgressFiles.h"
#include "tests/support/RunAsync.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace brisquel;
using namespace brisquel::test;
using namespace std::chrono_literals;
using Reply = FaultServer::Reply;

// Lets QFETCH carry the lists of scripted replies that the rows of the complete test hold.
Q_DECLARE_METATYPE(QList<FaultServer::Reply>)

namespace {

// The test files are cut into parts of this size, which is also the size the uploader picks for
// files this small.
constexpr qint64 partSize = MultipartUploader::smallestPartSize;
// A cancel that left a part running would hang until the transfer time-out, far past this.
constexpr std::chrono::milliseconds watchdog = 30s;

bool writeRandomFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A 1 MiB block is refilled with random words before each write. The last write takes only the
    // bytes still owed, so the file ends up exactly `size` bytes long.
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < size; written += block.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        if (file.write(block.constData(), std::min<qint64>(block.size(), size - written)) < 0)
            return false;
    }
    return true;
}

QByteArray md5Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// The ETag S3 gives a multipart object, worked out from the file's own bytes.
QByteArray multipartETagOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The binary MD5 of each part goes into one running MD5. A file of partSize + 1000 bytes gives
    // two digests and the suffix -2, and an empty file gives zero parts and -0.
    QCryptographicHash digests(QCryptographicHash::Md5);
    int parts = 0;
    for (; !file.atEnd(); ++parts)
        digests.addData(QCryptographicHash::hash(file.read(partSize), QCryptographicHash::Md5));
    return digests.result().toHex() + '-' + QByteArray::number(parts);
}

QMap<int, QString> partETagsOf(const QString &path)
{
    QFile file(path);
    QMap<int, QString> etags;
    if (!file.open(QIODevice::ReadOnly))
        return etags;
    // Parts are numbered from 1. Each value is the hex MD5 of that part's bytes, which is the ETag
    // the service gives a part.
    for (int number = 1; !file.atEnd(); ++number)
        etags.insert(number, QString::fromLatin1(md5Hex(file.read(partSize))));
    return etags;
}

// A HEAD answer with this ETag, quoted as it is on the wire, and this length. The rows vary both
// to see which objects the uploader takes as its own.
Reply object(const QByteArray &etag, qint64 size)
{
    Reply reply;
    reply.headers = {{"ETag", '"' + etag + '"'}, {"Content-Length", QByteArray::number(size)}};
    return reply;
}

Reply partsListing(const QMap<int, QString> &parts)
{
    // The listing is declared untruncated, so this one page holds every part.
    QByteArray xml = "<ListPartsResult><UploadId>old</UploadId><IsTruncated>false</IsTruncated>";
    for (auto it = parts.cbegin(); it != parts.cend(); ++it)
        xml += "<Part><PartNumber>" + QByteArray::number(it.key()) + "</PartNumber><ETag>\"" + it.value().toLatin1()
            + "\"</ETag><Size>1</Size></Part>";
    return Reply::xml(200, xml + "</ListPartsResult>");
}

// The success answer to a complete, closed early so the client never receives it whole. This is
// how a lost answer is played.
Reply cutOff()
{
    Reply reply = Reply::xml(200, "<CompleteMultipartUploadResult><ETag>\"x\"</ETag></CompleteMultipartUploadResult>");
    reply.mode = Reply::Mode::closeEarly;
    reply.sent = 10;
    return reply;
}

// The answer the service gives for an upload it no longer holds.
const Reply noSuchUpload = Reply::error(404, "NoSuchUpload", "The specified upload does not exist.");

// The multipart requests of one upload, told apart by method and query.
QString kindOf(const FaultServer::Request &request)
{
    // Only the text after '?' in the target is parsed as the query, so a target without one gives
    // an empty query.
    const QUrlQuery query(QString::fromLatin1(request.target).section(QLatin1Char('?'), 1));
    if (request.method == "HEAD")
        return QStringLiteral("head");
    // A create carries uploads and a part carries partNumber, so both are picked out before the
    // plain GET and POST that remain for the listing and the complete.
    if (query.hasQueryItem(QStringLiteral("uploads")))
        return QStringLiteral("create");
    if (query.hasQueryItem(QStringLiteral("partNumber")))
        return QStringLiteral("part ") + query.queryItemValue(QStringLiteral("partNumber"));
    if (request.method == "GET")
        return QStringLiteral("list");
    if (request.method == "POST")
        return QStringLiteral("complete");
    // Any other request, such as an abort, is named by its method.
    return QString::fromLatin1(request.method);
}

// A multipart service on the fault server: a part is answered with the MD5 of that part of the
// file, a part number in `stalled` is read and never answered, and the answers a row scripts
// for listings, completes and HEADs are played in order.
struct Service {
    FaultServer server;
    HttpSession session;
    std::shared_ptr<S3Client> client;
    // The hex MD5 of each part of the file, used as the ETag that a part upload is answered with.
    QMap<int, QString> etags;
    QHash<QString, QList<Reply>> scripted; // by kind: "list", "complete", "head"
    // Part numbers whose requests are read but never answered, so they hold their lane until the
    // client hangs up.
    QList<int> stalled;

    explicit Service(const QString &file) : etags(partETagsOf(file))
    {
        ConnectionConfig config;
        config.endpoint = server.endpoint();
        config.region = QStringLiteral("eu-test-1");
        config.bucket = QStringLiteral("bkt");
        Credential credential;
        credential.accessKeyId = QStringLiteral("AKIDEXAMPLE");
        credential.secretAccessKey = QStringLiteral("secret");
        // Retries as the client makes them, without the wait.
        WireSettings wire;
        wire.retry.base = wire.retry.cap = std::chrono::milliseconds(1);
        client = std::make_shared<S3Client>(config, credential, &session, wire);
        // The handler keeps `this`, so a Service must stay where it was built for as long as the
        // server can call it.
        server.setHandler([this](const FaultServer::Request &request) { return answer(request); });
    }

    Reply answer(const FaultServer::Request &request)
    {
        const QString kind = kindOf(request);
        // Every create gets the upload id new.
        if (kind == QLatin1String("create"))
            return Reply::xml(200,
                              "<InitiateMultipartUploadResult><UploadId>new</UploadId>"
                              "</InitiateMultipartUploadResult>");
        if (kind.startsWith(QLatin1String("part "))) {
            const int number = kind.section(QLatin1Char(' '), 1).toInt();
            Reply reply;
            // A stalled part gets no answer at all. Otherwise the reply carries the MD5 of that
            // part of the file as its quoted ETag.
            if (stalled.contains(number))
                reply.mode = Reply::Mode::noAnswer;
            reply.headers = {{"ETag", '"' + etags.value(number).toLatin1() + '"'}};
            return reply;
        }
        // Scripted replies are used up one per request, in order. Once a kind's list is empty, a
        // complete falls back to a success with ETag x-2 and any other kind gets a 500, so an
        // unexpected request shows up as an error.
        if (!scripted.value(kind).isEmpty())
            return scripted[kind].takeFirst();
        if (kind == QLatin1String("complete"))
            return Reply::xml(200,
                              "<CompleteMultipartUploadResult><ETag>\"x-2\"</ETag></CompleteMultipartUploadResult>");
        return Reply::error(500, "Unscripted", "nothing scripted");
    }

    // The kind of every request the server has recorded, in the order it lists them.
    QStringList kinds() const
    {
        QStringList kinds;
        for (const FaultServer::Request &request : server.requests())
            kinds.append(kindOf(request));
        return kinds;
    }

    // Sorted, so that a comparison does not depend on which lane finished first. A part sent twice
    // appears twice.
    QList<int> partsSent() const
    {
        QList<int> parts;
        for (const QString &kind : kinds()) {
            if (kind.startsWith(QLatin1String("part ")))
                parts.append(kind.section(' ', 1).toInt());
        }
        std::sort(parts.begin(), parts.end());
        return parts;
    }
};

} // namespace

// The uploader against a scripted service: parts finishing in any order with several in flight,
// and a complete whose answer went missing.
class TestMultipartFaults : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_four; // 4 parts, the last one short
    QString m_two; // 2 parts

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_four = m_dir.filePath("four.bin");
        m_two = m_dir.filePath("two.bin");
        // 3 × partSize + 1000 bytes gives three full parts and a fourth part of 1000 bytes.
        // partSize + 1000 gives two parts.
        QVERIFY(writeRandomFile(m_four, 3 * partSize + 1000));
        QVERIFY(writeRandomFile(m_two, partSize + 1000));
    }

    // The stalled parts hold their lanes while the others finish; the upload is then cancelled
    // and resumed with nothing stalled.
    void partsFinishOutOfOrder_data()
    {
        // In each row, the stalled parts never get an answer, and finished names the parts
        // expected in the progress file.
        QTest::addColumn<int>("inFlight");
        QTest::addColumn<QList<int>>("stalled");
        QTest::addColumn<QList<int>>("finished");
        QTest::newRow("4 in flight, the first part last") << 4 << QList<int>{1} << QList<int>{2, 3, 4};
        QTest::newRow("4 in flight, two parts stall") << 4 << QList<int>{1, 3} << QList<int>{2, 4};
        // With two lanes, part 1 holds one lane while the other lane sends parts 2, 3 and 4 in
        // turn.
        QTest::newRow("2 in flight, one lane sends the rest") << 2 << QList<int>{1} << QList<int>{2, 3, 4};
        // With one lane, part 1 finishes and part 2 then holds the only lane, so parts 3 and 4
        // never start.
        QTest::newRow("1 in flight, one after another") << 1 << QList<int>{2} << QList<int>{1};
    }
    void partsFinishOutOfOrder()
    {
        QFETCH(int, inFlight);
        QFETCH(QList<int>, stalled);
        QFETCH(QList<int>, finished);
        // The expected part ETags, read from the file itself and not from the service.
        const QMap<int, QString> etags = partETagsOf(m_four);
        Service service(m_four);
        service.stalled = stalled;
        MultipartUploader uploader(service.client, m_dir.path(), inFlight);
        const QUuid id = QUuid::createUuid();
        // The progress file for this id, which is polled while the upload runs.
        const QString path = uploader.progressFile(id);

        CancelToken cancel;
        // The task is only awaited after the cancel below. Until then the upload runs in the event
        // loop that the QTRY macros spin.
        QCoro::Task<void> running = uploader.upload(id, QStringLiteral("four.bin"), m_four, std::nullopt, {}, cancel);
        // Each part is in the file as soon as it has finished, whatever finishes before it.
        QTRY_COMPARE_WITH_TIMEOUT(readProgressFile(path).value_or(MultipartProgress{}).completedParts.keys(), finished,
                                  20000);
        // Every finished and every stalled part must have been sent, and no other part. In the
        // one-lane row that is parts 1 and 2.
        QList<int> started = finished + stalled;
        std::sort(started.begin(), started.end());
        QTRY_COMPARE(service.partsSent(), started);
        // Cancelling must end the task as cancelled well inside the watchdog, even though the
        // stalled parts are still waiting for answers.
        cancel.cancel();
        QCOMPARE(storageErrorOf(std::move(running), watchdog), StorageError::cancelled());

        // The progress file survives the cancel, holding exactly the finished parts with their
        // MD5s, ready for a resume.
        const std::optional<MultipartProgress> saved = readProgressFile(path);
        QVERIFY(saved);
        QCOMPARE(saved->completedParts.keys(), finished);
        for (const int number : finished)
            QCOMPARE(saved->completedParts.value(number), etags.value(number));
        // Nothing keeps running: every stalled part was hung up on, and nothing else was asked.
        const auto stalledStillOpen = [&] {
            for (const FaultServer::Request &request : service.server.requests()) {
                const QString kind = kindOf(request);
                if (kind.startsWith(QLatin1String("part ")) && stalled.contains(kind.section(' ', 1).toInt())
                    && !request.clientClosedEarly)
                    return true;
            }
            return false;
        };
        // The stalled requests may be closed after the task ends, so this retries until every one
        // of them is seen hung up by the client.
        QTRY_VERIFY(!stalledStillOpen());
        QCOMPARE(service.partsSent(), started);
        // Requests from this index on belong to the resumed upload.
        const qsizetype before = service.server.requests().size();

        // Resumed: the service lists what it holds, and only the rest is sent.
        service.stalled.clear();
        // The listing reports what the progress file saved, so the resume should need only the
        // parts that are missing from it.
        service.scripted[QStringLiteral("list")] = {partsListing(saved->completedParts)};
        // A new uploader with the same directory and id picks up the saved progress file.
        MultipartUploader resumed(service.client, m_dir.path(), inFlight);
        runAsync(resumed.upload(id, QStringLiteral("four.bin"), m_four, std::nullopt), watchdog);
        QStringList resumedKinds = service.kinds().mid(before);
        // Parts may arrive in any order, so only the requests between the first (the listing) and
        // the last (the complete) are sorted. With numbers 1 to 4, text order matches number
        // order.
        std::sort(resumedKinds.begin() + 1, resumedKinds.end() - 1);
        QStringList expected{QStringLiteral("list")};
        // Expected: the listing, each part not finished before, then the complete. There is no
        // create, because the saved upload is used again.
        for (const int number : etags.keys()) {
            if (!finished.contains(number))
                expected.append(QStringLiteral("part %1").arg(number));
        }
        expected.append(QStringLiteral("complete"));
        QCOMPARE(resumedKinds, expected);
        QByteArray completeBody;
        // The body of the last complete recorded is the one checked.
        for (const FaultServer::Request &request : service.server.requests()) {
            if (kindOf(request) == QLatin1String("complete"))
                completeBody = request.body;
        }
        // The body must list all four parts in number order, each with the quoted MD5 of its
        // bytes, including the parts carried over from before the cancel.
        QByteArray expectedBody = "<CompleteMultipartUpload>";
        for (auto it = etags.cbegin(); it != etags.cend(); ++it)
            expectedBody += "<Part><PartNumber>" + QByteArray::number(it.key()) + "</PartNumber><ETag>\""
                + it.value().toLatin1() + "\"</ETag></Part>";
        QCOMPARE(completeBody, expectedBody + "</CompleteMultipartUpload>");
        // A finished upload removes its progress file.
        QVERIFY(!QFile::exists(path));
    }

    // Rows name what the service answers; `requests` is what the uploader then asks, in order.
    void completeWhoseAnswerWentMissing_data()
    {
        QTest::addColumn<int>("recordedParts"); // in a progress file from an earlier start; 0: a fresh upload
        QTest::addColumn<QList<Reply>>("completes");
        QTest::addColumn<QList<Reply>>("listings");
        QTest::addColumn<QList<Reply>>("heads");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<bool>("succeeds");

        // The multipart ETag the service would give this very file, so a HEAD that answers with it
        // shows that an earlier complete took effect.
        const QByteArray ours = multipartETagOf(m_two);
        const qint64 size = partSize + 1000;
        // The same size as the file but another multipart ETag: an object that is not this
        // upload's.
        const Reply another = object("0123456789abcdef0123456789abcdef-2", size);
        // The requests of an upload run from the start with nothing recorded.
        const QStringList fresh{"create", "part 1", "part 2", "complete"};
        const QMap<int, QString> etags = partETagsOf(m_two);

        // The client sends a complete up to three times when its answer is cut off.
        const QList<Reply> cutOffEveryTime{cutOff(), cutOff(), cutOff()};
        // Three completes in all: the one inside fresh and two retries.
        const QStringList sentEveryTime = fresh + QStringList{"complete", "complete"};
        // The retried complete finds the upload gone, and a HEAD that finds our ETag shows that
        // the first complete took effect.
        QTest::newRow("cut off, then the upload is gone: completed the first time")
            << 0 << QList<Reply>{cutOff(), noSuchUpload} << QList<Reply>{} << QList<Reply>{object(ours, size)}
            << fresh + QStringList{"complete", "head"} << true;
        // After the third cut-off, the uploader lists the upload, and NoSuchUpload sends it on to
        // HEAD the object.
        QTest::newRow("cut off every time, the upload gone and the object is it")
            << 0 << cutOffEveryTime << QList<Reply>{noSuchUpload} << QList<Reply>{object(ours, size)}
            << sentEveryTime + QStringList{"list", "head"} << true;
        // A listing that still holds the parts shows that no complete took effect, so the upload
        // fails and stays resumable.
        QTest::newRow("cut off every time, the upload still open")
            << 0 << cutOffEveryTime << QList<Reply>{partsListing(etags)} << QList<Reply>{}
            << sentEveryTime + QStringList{"list"} << false;
        // The upload is gone but the key holds another object, so the upload fails.
        QTest::newRow("cut off every time, another object under the key")
            << 0 << cutOffEveryTime << QList<Reply>{noSuchUpload} << QList<Reply>{another}
            << sentEveryTime + QStringList{"list", "head"} << false;
        // With both parts recorded, the resume lists first. Finding the upload gone and our object
        // in place, it sends nothing more.
        QTest::newRow("resumed, completed by the earlier start")
            << 2 << QList<Reply>{} << QList<Reply>{noSuchUpload} << QList<Reply>{object(ours, size)}
            << QStringList{"list", "head"} << true;
        // A single-part ETag can't be matched against the parts, so an object of the file's exact
        // size is taken as done.
        QTest::newRow("resumed, a plain ETag and the file's size")
            << 2 << QList<Reply>{} << QList<Reply>{noSuchUpload}
            << QList<Reply>{object("0123456789abcdef0123456789abcdef", size)} << QStringList{"list", "head"} << true;
        // When the size differs, the object is not taken as ours, and a fresh upload follows the
        // HEAD.
        QTest::newRow("resumed, a plain ETag and another size")
            << 2 << QList<Reply>{} << QList<Reply>{noSuchUpload}
            << QList<Reply>{object("0123456789abcdef0123456789abcdef", size - 1)} << QStringList{"list", "head"} + fresh
            << true;
        QTest::newRow("resumed, another multipart object")
            << 2 << QList<Reply>{} << QList<Reply>{noSuchUpload} << QList<Reply>{another}
            << QStringList{"list", "head"} + fresh << true;
        QTest::newRow("resumed, no object")
            << 2 << QList<Reply>{} << QList<Reply>{noSuchUpload}
            << QList<Reply>{Reply::error(404, "NoSuchKey", "The specified key does not exist.")}
            << QStringList{"list", "head"} + fresh << true;
        // Part 2 was never recorded, so no complete can have been sent, and the gone upload leads
        // straight to a fresh start with no HEAD.
        QTest::newRow("resumed, a part never finished: no complete was sent")
            << 1 << QList<Reply>{} << QList<Reply>{noSuchUpload} << QList<Reply>{} << QStringList{"list"} + fresh
            << true;
    }
    void completeWhoseAnswerWentMissing()
    {
        QFETCH(int, recordedParts);
        QFETCH(QList<Reply>, completes);
        QFETCH(QList<Reply>, listings);
        QFETCH(QList<Reply>, heads);
        QFETCH(QStringList, requests);
        QFETCH(bool, succeeds);
        Service service(m_two);
        // Each kind's replies are handed out by answer in row order.
        service.scripted = {{QStringLiteral("complete"), completes},
                            {QStringLiteral("list"), listings},
                            {QStringLiteral("head"), heads}};
        MultipartUploader uploader(service.client, m_dir.path());
        const QUuid id = QUuid::createUuid();
        const QString path = uploader.progressFile(id);
        // Stands in for an earlier start that created upload old and stored the first
        // recordedParts parts.
        if (recordedParts > 0) {
            QMap<int, QString> parts = partETagsOf(m_two);
            // Drops the highest-numbered parts until only recordedParts remain. With 1, only part
            // 1 is kept.
            while (parts.size() > recordedParts)
                parts.erase(std::prev(parts.end()));
            // The fingerprint matches the file, so the record is taken as describing this file.
            QVERIFY(writeProgressFile(path,
                                      MultipartProgress{QStringLiteral("old"), partSize, parts,
                                                        MultipartUploader::identify(m_two).fingerprint}
                                          .toPlist()));
        }

        const ProgressPtr progress = Progress::create();
        if (succeeds) {
            runAsync(uploader.upload(id, QStringLiteral("two.bin"), m_two, std::nullopt, progress), watchdog);
            QCOMPARE(progress->fraction(), 1.0);
            QVERIFY(!QFile::exists(path));
        } else {
            // The answer that went missing is the failure, and every part stays recorded for a
            // later start, which checks again.
            const StorageError error =
                storageErrorOf(uploader.upload(id, QStringLiteral("two.bin"), m_two, std::nullopt, progress), watchdog);
            QCOMPARE(error.kind(), StorageError::Kind::network);
            QCOMPARE(readProgressFile(path).value_or(MultipartProgress{}).completedParts, partETagsOf(m_two));
        }
        // The exact order of request kinds is what each row pins down, including that nothing
        // follows the success or the failure.
        QCOMPARE(service.kinds(), requests);
    }
};

QTEST_GUILESS_MAIN(TestMultipartFaults)
#include "tst_multipartfaults.moc"
