/*
 * Exercises S3Client against a scripted local FaultServer. Each test scripts the server's replies,
 * runs one client coroutine to its end through runAsync, storageErrorOf or fileErrorOf, and then
 * checks the requests the server recorded together with the result, StorageError or FileError that
 * came back. A Fixture bundles server, HttpSession and client so that the client is aimed at that
 * server's endpoint. Data-driven slots pair an Operation lambda with the expected request line,
 * headers, body or error, and most wire checks also recompute the SigV4 signature from the shared
 * secret and region. Other slots cover paging, batching, retries, cancellation, download atomicity
 * and the static header and date parsers.
 */
#include "core/http/HttpSession.h"
#include "core/s3/S3Client.h"
#include "tests/support/FaultServer.h"
#include "tests/support/LocalFiles.h"
#include "tests/support/RunAsync.h"
#include "tests/support/SignatureCheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <curl/curl.h>
#include <signal.h>
#include <sys/resource.h>
#include <system_error>

using namespace brisquel;
using namespace brisquel::test;
using namespace std::chrono_literals;
using Reply = FaultServer::Reply;
using Fields = FaultServer::Fields;
using Operation = std::function<QCoro::Task<void>(S3Client &)>;

// QTest::addColumn and QFETCH can only carry types registered this way, so every custom column
// type used by the data functions below is declared here.
Q_DECLARE_METATYPE(FaultServer::Reply)
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(StorageError)
Q_DECLARE_METATYPE(Fields)

namespace {

// Used both in the client's config and by signatureMatches, which recomputes each signature. Both
// uses must name the same region, or every signature check fails.
const QString region = QString::fromUtf8("eu-test-1");
// The secret handed to the client through credential() and again to signatureMatches. The two must
// stay identical for a recomputed signature to match the one sent.
const QString secret = QString::fromUtf8("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");

// Every connection targets bucket "bkt", which is why each expected path and copy source in this
// file starts with /bkt.
ConnectionConfig configFor(const QUrl &endpoint)
{
    ConnectionConfig config;
    config.endpoint = endpoint;
    config.region = region;
    config.bucket = QString::fromUtf8("bkt");
    return config;
}

// The access key id travels in the Authorization header. Only the secret and the region are needed
// to verify a signature here.
Credential credential()
{
    Credential c;
    c.accessKeyId = QString::fromUtf8("AKIDEXAMPLE");
    c.secretAccessKey = secret;
    return c;
}

// A client talking to its own scripted server; it tries each request once unless told otherwise.
WireSettings wire(std::chrono::milliseconds silence, int attempts = 1)
{
    // The pause before a retry scales from retry.base. At 20 ms the retries tests finish quickly,
    // while cancelEndsTheBackOffAtOnce raises it to a minute.
    WireSettings settings;
    // How long the client waits with no bytes moving before it gives up. A stalled body under
    // wire(500ms) ends as CURLE_OPERATION_TIMEDOUT in getReplacesTheDestinationOnlyOnSuccess.
    settings.limits.silence = silence;
    settings.retry.attempts = attempts;
    settings.retry.base = 20ms;
    return settings;
}

// Members are built in declaration order, so the server is listening before the client's
// initializer reads server.endpoint(). They are destroyed in reverse, so the client goes first
// while the session it points to still exists.
struct Fixture {
    // By default the client waits a minute of silence and makes one attempt, so a scripted failure
    // reaches the test as it was sent instead of being retried away.
    explicit Fixture(WireSettings settings = wire(60s))
        : client(configFor(server.endpoint()), credential(), &session, settings)
    {
    }
    FaultServer server;
    HttpSession session;
    S3Client client;
};

// A minimal listing that is never truncated. Extra elements are spliced in before the closing tag,
// as listDecodesUrlEncodedKeys does with Prefix, Contents and CommonPrefixes.
QByteArray listingXml(const QByteArray &contents = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListBucketResult "
           "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Name>bkt</Name><IsTruncated>false</IsTruncated>"
        + contents + "</ListBucketResult>";
}

// Emits the parts from through to inclusive, each with ETag "e<n>" and size 5. For example,
// partsPage(1, 2, std::nullopt) yields parts 1 and 2 with ETags e1 and e2 and no next marker.
QByteArray partsPage(int from, int to, std::optional<QByteArray> nextMarker)
{
    // The UploadId element is always "u", whatever upload the request named. The client's paging
    // is judged only by parts and markers.
    QByteArray xml = "<ListPartsResult><UploadId>u</UploadId>";
    for (int n = from; n <= to; ++n)
        xml += "<Part><PartNumber>" + QByteArray::number(n) + "</PartNumber><ETag>\"e" + QByteArray::number(n)
            + "\"</ETag><Size>5</Size></Part>";
    // The marker text goes out verbatim, which lets listPartsStopsAtAMarkerThatDoesNotAdvance send
    // non-numeric or backward markers.
    if (nextMarker)
        xml += "<IsTruncated>true</IsTruncated><NextPartNumberMarker>" + *nextMarker + "</NextPartNumberMarker>";
    else
        xml += "<IsTruncated>false</IsTruncated>";
    return xml + "</ListPartsResult>";
}

// Uploads "<key>" with ids "id-<key>"; a truncated page names its last upload as the next marker.
QByteArray uploadsPage(const QList<QByteArray> &keys, std::optional<std::pair<QByteArray, QByteArray>> next)
{
    // EncodingType url tells the client that keys and key markers are percent-encoded. This is why
    // unfinishedUploadsFollowEveryPage gets "b+c" back from "b%2Bc".
    QByteArray xml = "<ListMultipartUploadsResult><Bucket>bkt</Bucket><EncodingType>url</EncodingType>";
    for (const QByteArray &key : keys)
        xml += "<Upload><Key>" + key + "</Key><UploadId>id-" + key
            + "</UploadId><Initiated>2026-03-14T12:00:00.000Z</Initiated></Upload>";
    // The pair is the key marker first and the upload id marker second, both written as given with
    // no escaping.
    if (next)
        xml += "<IsTruncated>true</IsTruncated><NextKeyMarker>" + next->first + "</NextKeyMarker><NextUploadIdMarker>"
            + next->second + "</NextUploadIdMarker>";
    else
        xml += "<IsTruncated>false</IsTruncated>";
    return xml + "</ListMultipartUploadsResult>";
}

// The lambdas read this global when they run, not when their row is built, so it already holds the
// path set by initTestCase. Its contents are "0123456789AB", so offset 10 and length 5 yield just
// "AB".
QString part12; // a 12-byte file for the uploadPart rows, made in initTestCase

} // namespace

// m_dir lives for the whole run and holds part12 and the download destinations named in data rows.
// The temporary directory removes itself when the test object is destroyed.
class TestS3Client : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    // QtTest runs this once before any test function or data function, so part12 exists for every
    // row.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Exactly twelve bytes. The Content-Length and body expectations in the uploadPart, put
        // and progress checks all derive from this size.
        part12 = writeLocalFile(m_dir, QString::fromUtf8("twelve"), "0123456789AB");
    }

    // Each operation's request as it reaches the server, and a signature the server accepts.
    void requestsOnTheWire_data()
    {
        // Each row gives the exact request line, headers that must carry the given values, header
        // names that must be missing, and the exact body the server should receive.
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<Fields>("headers");
        QTest::addColumn<QByteArrayList>("absent");
        QTest::addColumn<QByteArray>("body");

        // Signed requests without a body carry the hash of the empty payload. Uploads read from
        // files instead carry UNSIGNED-PAYLOAD, as the put and part rows show.
        const QByteArray empty = SigV4::emptyPayloadHash();
        // Query parameters go out sorted by name, each value fully percent-encoded, and
        // encoding-type=url is always added. For example, "t/k==" becomes t%2Fk%3D%3D and
        // "photos/" becomes photos%2F.
        QTest::newRow("list")
            << Operation([](S3Client &c) -> QCoro::Task<void> {
                   co_await c.list(QString::fromUtf8("photos/"), QString::fromUtf8("/"), QString::fromUtf8("t/k=="),
                                   1000);
               })
            << Reply::xml(200, listingXml())
            << QByteArray("GET /bkt?continuation-token=t%2Fk%3D%3D&delimiter=%2F&encoding-type=url&list-type=2"
                          "&max-keys=1000&prefix=photos%2F HTTP/1.1")
            << Fields{{"x-amz-content-sha256", empty}} << QByteArrayList{} << QByteArray();
        // With an empty prefix and no delimiter or token, those parameters are left out entirely
        // rather than sent empty.
        QTest::newRow("list of the root") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.list(QString(), std::nullopt, std::nullopt, 1);
        }) << Reply::xml(200, listingXml())
                                          << QByteArray("GET /bkt?encoding-type=url&list-type=2&max-keys=1 HTTP/1.1")
                                          << Fields{} << QByteArrayList{} << QByteArray();
        // A space in a key is sent as %20, never as '+', because '+' is a literal character in an
        // S3 key.
        QTest::newRow("head") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.head(QString::fromUtf8("a b.jpg"));
        }) << Reply() << QByteArray("HEAD /bkt/a%20b.jpg HTTP/1.1")
                              << Fields{{"x-amz-content-sha256", empty}} << QByteArrayList{} << QByteArray();
        // ByteRange{100, 200} goes out as bytes=100-199, so the second bound is exclusive. Without
        // a version argument, no If-Match header is sent.
        QTest::newRow("get with range") << Operation([this](S3Client &c) -> QCoro::Task<void> {
            const S3Client::ByteRange range{100, 200};
            co_await c.get(QString::fromUtf8("k"), range, m_dir.filePath(QString::fromUtf8("got")));
        }) << Reply() << QByteArray("GET /bkt/k HTTP/1.1")
                                        << Fields{{"Range", "bytes=100-199"}, {"x-amz-content-sha256", empty}}
                                        << QByteArrayList{"If-Match"} << QByteArray();
        // The last argument pins the download to one ETag. It goes out quoted in If-Match, so a
        // changed object makes the request fail instead of returning bytes from another version.
        QTest::newRow("get of a range of one version") << Operation([this](S3Client &c) -> QCoro::Task<void> {
            const S3Client::ByteRange range{0, 10};
            co_await c.get(QString::fromUtf8("k"), range, m_dir.filePath(QString::fromUtf8("got")), {}, {},
                           QString::fromUtf8("e1"));
        }) << Reply() << QByteArray("GET /bkt/k HTTP/1.1")
                                                       << Fields{{"Range", "bytes=0-9"}, {"If-Match", "\"e1\""}}
                                                       << QByteArrayList{} << QByteArray();
        // Both the content type and the ETag condition reach the wire. Content-Length is the
        // file's twelve bytes, and the body is not hashed, so its signature uses UNSIGNED-PAYLOAD.
        QTest::newRow("put conditional on ETag") << Operation([](S3Client &c) -> QCoro::Task<void> {
            const PutOptions options{.contentType = QString::fromUtf8("text/plain"),
                                     .ifMatch = QString::fromUtf8("e1")};
            co_await c.put(QString::fromUtf8("k"), part12, options);
        }) << Reply() << QByteArray("PUT /bkt/k HTTP/1.1")
                                                 << Fields{{"Content-Type", "text/plain"},
                                                           {"If-Match", "\"e1\""},
                                                           {"Content-Length", "12"},
                                                           {"x-amz-content-sha256", "UNSIGNED-PAYLOAD"}}
                                                 << QByteArrayList{"If-None-Match"} << QByteArray("0123456789AB");
        // ifNoneMatch becomes If-None-Match: *, which asks the service to store the object only if
        // the key is not already taken. With no content type given, no Content-Type header is
        // sent.
        QTest::newRow("put if absent") << Operation([](S3Client &c) -> QCoro::Task<void> {
            const PutOptions ifAbsent{.ifNoneMatch = true};
            co_await c.put(QString::fromUtf8("k"), part12, ifAbsent);
        }) << Reply() << QByteArray("PUT /bkt/k HTTP/1.1")
                                       << Fields{{"If-None-Match", "*"}} << QByteArrayList{"If-Match", "Content-Type"}
                                       << QByteArray("0123456789AB");
        // A folder is a zero-length object whose key gets a trailing slash appended. For example,
        // "docs" is sent as /bkt/docs/ with Content-Length 0 and no Content-Type.
        QTest::newRow("create folder") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.createFolder(QString::fromUtf8("docs"));
        }) << Reply() << QByteArray("PUT /bkt/docs/ HTTP/1.1")
                                       << Fields{{"Content-Length", "0"}} << QByteArrayList{"Content-Type"}
                                       << QByteArray();
        // A name that already ends in a slash is not given a second one.
        QTest::newRow("create folder with slash")
            << Operation([](S3Client &c) -> QCoro::Task<void> { co_await c.createFolder(QString::fromUtf8("docs/")); })
            << Reply() << QByteArray("PUT /bkt/docs/ HTTP/1.1") << Fields{} << QByteArrayList{} << QByteArray();
        // The copy source is the bucket path of the source key, with space and '+' escaped and its
        // slash kept. For example, "a b/c+d" becomes /bkt/a%20b/c%2Bd.
        QTest::newRow("copy") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.copy(QString::fromUtf8("a b/c+d"), QString::fromUtf8("x"));
        }) << Reply::xml(200, "<CopyObjectResult><ETag>\"e\"</ETag></CopyObjectResult>")
                              << QByteArray("PUT /bkt/x HTTP/1.1") << Fields{{"x-amz-copy-source", "/bkt/a%20b/c%2Bd"}}
                              << QByteArrayList{} << QByteArray();
        // The expected body comes from the same S3XML builder, so the row checks how the body is
        // carried: its Base64 MD5 in Content-Md5 and its SHA-256 in the payload hash. The key
        // "a&b" depends on that builder escaping the ampersand.
        const QByteArray deleteBody = S3XML::deleteObjects({QString::fromUtf8("a&b"), QString::fromUtf8("c")});
        QTest::newRow("delete") << Operation([](S3Client &c) -> QCoro::Task<void> {
            const QStringList keys{QString::fromUtf8("a&b"), QString::fromUtf8("c")};
            co_await c.deleteKeys(keys);
        }) << Reply::xml(200, "<DeleteResult/>")
                                << QByteArray("POST /bkt?delete= HTTP/1.1")
                                << Fields{{"Content-Type", "application/xml"},
                                          {"Content-MD5",
                                           QCryptographicHash::hash(deleteBody, QCryptographicHash::Md5).toBase64()},
                                          {"x-amz-content-sha256", SigV4::sha256Hex(deleteBody)}}
                                << QByteArrayList{} << deleteBody;
        // Starting an upload posts to ?uploads= with an empty value and an empty body. The content
        // type is given here because the later part requests carry none.
        QTest::newRow("create multipart") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.createMultipart(QString::fromUtf8("v.mp4"), QString::fromUtf8("video/mp4"));
        }) << Reply::xml(200, "<InitiateMultipartUploadResult><UploadId>u</UploadId></InitiateMultipartUploadResult>")
                                          << QByteArray("POST /bkt/v.mp4?uploads= HTTP/1.1")
                                          << Fields{{"Content-Type", "video/mp4"}, {"Content-Length", "0"}}
                                          << QByteArrayList{} << QByteArray();
        // When no type is given, Content-Type is left off rather than sent empty.
        QTest::newRow("create multipart untyped") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.createMultipart(QString::fromUtf8("v"), std::nullopt);
        }) << Reply::xml(200, "<InitiateMultipartUploadResult><UploadId>u</UploadId></InitiateMultipartUploadResult>")
                                                  << QByteArray("POST /bkt/v?uploads= HTTP/1.1") << Fields{}
                                                  << QByteArrayList{"Content-Type"} << QByteArray();
        // The arguments are key, upload id, part number, file, offset and length. Offset 10 with
        // length 5 runs past the twelve-byte file, so only "AB" is read and Content-Length is 2.
        // The upload id "a/b+c=" is escaped to a%2Fb%2Bc%3D.
        QTest::newRow("upload part at the end of the file")
            << Operation([](S3Client &c) -> QCoro::Task<void> {
                   co_await c.uploadPart(QString::fromUtf8("k"), QString::fromUtf8("a/b+c="), 3, part12, 10, 5);
               })
            << Reply() << QByteArray("PUT /bkt/k?partNumber=3&uploadId=a%2Fb%2Bc%3D HTTP/1.1")
            << Fields{{"x-amz-content-sha256", "UNSIGNED-PAYLOAD"}, {"Content-Length", "2"}} << QByteArrayList{}
            << QByteArray("AB");
        // An offset equal to the file size reads nothing, so the part goes out with Content-Length
        // 0 instead of failing.
        QTest::newRow("upload part past the end of the file") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.uploadPart(QString::fromUtf8("k"), QString::fromUtf8("u"), 1, part12, 12, 5);
        }) << Reply() << QByteArray("PUT /bkt/k?partNumber=1&uploadId=u HTTP/1.1")
                                                              << Fields{{"Content-Length", "0"}} << QByteArrayList{}
                                                              << QByteArray();
        // Each parts page asks for max-parts=1000, and one page without a next marker ends the
        // listing after a single request.
        QTest::newRow("list parts") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.listParts(QString::fromUtf8("k"), QString::fromUtf8("u"));
        }) << Reply::xml(200, partsPage(1, 2, std::nullopt))
                                    << QByteArray("GET /bkt/k?max-parts=1000&uploadId=u HTTP/1.1") << Fields{}
                                    << QByteArrayList{} << QByteArray();
        // The completion body lists parts in ascending order, which is what the reversed map in
        // the row below must produce.
        const QByteArray completeBody =
            S3XML::completeMultipart({{1, QString::fromUtf8("e1")}, {2, QString::fromUtf8("e2")}});
        QTest::newRow("complete multipart")
            << Operation([](S3Client &c) -> QCoro::Task<void> {
                   // The map is filled with part 2 first, but QMap iterates by ascending key, so
                   // the body still lists part 1 before part 2 and matches completeBody.
                   const QMap<int, QString> parts{{2, QString::fromUtf8("e2")}, {1, QString::fromUtf8("e1")}};
                   co_await c.completeMultipart(QString::fromUtf8("k"), QString::fromUtf8("u"), parts);
               })
            << Reply::xml(200, "<CompleteMultipartUploadResult/>") << QByteArray("POST /bkt/k?uploadId=u HTTP/1.1")
            << Fields{{"Content-Type", "application/xml"}, {"x-amz-content-sha256", SigV4::sha256Hex(completeBody)}}
            << QByteArrayList{} << completeBody;
        // Starting a multipart copy carries over the source's content type and user metadata as
        // Content-Type and x-amz-meta-* headers. No copy-source header is sent yet, because the
        // parts name their source.
        QTest::newRow("create multipart for a copy") << Operation([](S3Client &c) -> QCoro::Task<void> {
            const ObjectProperties source{.contentType = QString::fromUtf8("image/png"),
                                          .metadata = {{QString::fromUtf8("camera"), QString::fromUtf8("x100")}}};
            co_await c.createMultipartCopy(QString::fromUtf8("b c"), source);
        }) << Reply::xml(200, "<InitiateMultipartUploadResult><UploadId>u</UploadId></InitiateMultipartUploadResult>")
                                                     << QByteArray("POST /bkt/b%20c?uploads= HTTP/1.1")
                                                     << Fields{{"Content-Type", "image/png"},
                                                               {"x-amz-meta-camera", "x100"}}
                                                     << QByteArrayList{"x-amz-copy-source"} << QByteArray();
        // The range {5242880, 10485760} goes out as bytes=5242880-10485759. In the source key, '%'
        // is escaped to %25 and '?' to %3F so neither is read as URL syntax, and the upload id
        // "u+1" becomes u%2B1.
        QTest::newRow("upload part copy") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.uploadPartCopy(QString::fromUtf8("to"), QString::fromUtf8("u+1"), 2,
                                      QString::fromUtf8("from a/b+c%?"), {5242880, 10485760});
        }) << Reply::xml(200, "<CopyPartResult><ETag>\"p\"</ETag></CopyPartResult>")
                                          << QByteArray("PUT /bkt/to?partNumber=2&uploadId=u%2B1 HTTP/1.1")
                                          << Fields{{"x-amz-copy-source", "/bkt/from%20a/b%2Bc%25%3F"},
                                                    {"x-amz-copy-source-range", "bytes=5242880-10485759"},
                                                    {"x-amz-content-sha256", empty}}
                                          << QByteArrayList{"Content-Type"} << QByteArray();
        // Abort sends a bare DELETE with no Content-Length header at all.
        QTest::newRow("abort multipart") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.abortMultipart(QString::fromUtf8("k"), QString::fromUtf8("u"));
        }) << Reply() << QByteArray("DELETE /bkt/k?uploadId=u HTTP/1.1")
                                         << Fields{} << QByteArrayList{"Content-Length"} << QByteArray();
    }
    void requestsOnTheWire()
    {
        QFETCH(Operation, operation);
        QFETCH(Reply, reply);
        QFETCH(QByteArray, line);
        QFETCH(Fields, headers);
        QFETCH(QByteArrayList, absent);
        QFETCH(QByteArray, body);
        Fixture f;
        // Write operations fail without an ETag in the reply, as writesWithoutETagFail shows, so
        // each reply gets one. Read rows simply ignore it.
        reply.headers.emplaceBack("ETag", "\"e\""); // every write is confirmed by one
        f.server.script({reply});

        // The single scripted reply is consumed here, and the checks that follow inspect the one
        // request the server recorded.
        runAsync(operation(f.client));
        QCOMPARE(f.server.requests().size(), 1);
        const FaultServer::Request sent = f.server.requests().first();
        QCOMPARE(sent.line, line);
        // value_or turns a missing header into readable text, so a failed comparison prints
        // "<absent>" instead of an empty optional.
        for (const auto &[name, value] : headers)
            QCOMPARE(sent.header(name).value_or("<absent>"), value);
        for (const QByteArray &name : absent)
            QCOMPARE(sent.header(name), std::nullopt);
        // Host must be the endpoint's host and port exactly, because it is one of the signed
        // headers.
        QCOMPARE(sent.header("Host"), f.server.endpoint().authority().toLatin1());
        QCOMPARE(sent.body, body);
        // The signature is recomputed from the bytes that arrived, so any rewrite of the path,
        // query or headers after signing makes this fail.
        QVERIFY(signatureMatches(sent, secret, region));
    }

    // Keys that a URL class likes to rewrite reach the wire exactly as they were signed.
    void awkwardKeysGoOutAsSigned_data()
    {
        // The path column is the exact encoded target expected on the request line for the key in
        // that row.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("space") << "a b" << QByteArray("/bkt/a%20b");
        QTest::newRow("plus") << "a+b" << QByteArray("/bkt/a%2Bb");
        QTest::newRow("equals and ampersand") << "a=1&b=2" << QByteArray("/bkt/a%3D1%26b%3D2");
        QTest::newRow("question mark") << "what?" << QByteArray("/bkt/what%3F");
        QTest::newRow("hash") << "#1" << QByteArray("/bkt/%231");
        QTest::newRow("percent") << "100%" << QByteArray("/bkt/100%25");
        // A key that already looks escaped has its '%' escaped again. For example, "a%2Fb" goes
        // out as a%252Fb, so the service stores the same literal text that was given.
        QTest::newRow("escaped-looking") << "a%2Fb" << QByteArray("/bkt/a%252Fb");
        // Non-ASCII characters are percent-encoded as UTF-8 bytes, while the slashes between
        // segments stay literal.
        QTest::newRow("unicode") << QString::fromUtf8("fotos/été/日本")
                                 << QByteArray("/bkt/fotos/%C3%A9t%C3%A9/%E6%97%A5%E6%9C%AC");
        // Empty segments are kept, so "a//b" and "a/b" stay two different objects.
        QTest::newRow("doubled slash") << "a//b" << QByteArray("/bkt/a//b");
        QTest::newRow("trailing slash") << "dir/" << QByteArray("/bkt/dir/");
        // The key is appended after the bucket's own slash, so the key "/" gives /bkt// and an
        // empty key gives /bkt/.
        QTest::newRow("only a slash") << "/" << QByteArray("/bkt//");
        QTest::newRow("empty key") << "" << QByteArray("/bkt/");
        // RFC 3986 unreserved characters are left as they are. Everything else in these rows is
        // escaped.
        QTest::newRow("unreserved") << "A-z_0.9~" << QByteArray("/bkt/A-z_0.9~");
        QTest::newRow("brackets and quotes") << "[x]'\"<>" << QByteArray("/bkt/%5Bx%5D%27%22%3C%3E");
        // Dot segments are part of the key; resolving them would address another object, or the bucket.
        QTest::newRow("dot segment") << "a/./b" << QByteArray("/bkt/a/./b");
        QTest::newRow("dot-dot segment") << "a/../b" << QByteArray("/bkt/a/../b");
        QTest::newRow("trailing dot-dot") << "x/.." << QByteArray("/bkt/x/..");
        QTest::newRow("leading dot") << "./a" << QByteArray("/bkt/./a");
        QTest::newRow("trailing dot") << "dots/." << QByteArray("/bkt/dots/.");
    }
    void awkwardKeysGoOutAsSigned()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, path);
        Fixture f;
        // There are two replies, one for the HEAD of the key and one for the abort that carries
        // the same text as its upload id.
        f.server.script({Reply(), Reply()});

        runAsync(f.client.head(key));
        // The same text as an upload id, where it travels in the query.
        runAsync(f.client.abortMultipart(QString::fromUtf8("k"), key));
        const QList<FaultServer::Request> sent = f.server.requests();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].target, path);
        // The path on the wire must equal the canonical URI that SigV4 derives from client.url for
        // the same key. This is what keeps the sent path and the signed path the same bytes.
        QCOMPARE(sent[0].target, SigV4::canonicalURI(f.client.url(key)));
        // In the query the same text is escaped by canonicalQuery instead. For example, "a b" is
        // sent as uploadId=a%20b.
        QCOMPARE(sent[1].target, "/bkt/k?" + SigV4::canonicalQuery({{QString::fromUtf8("uploadId"), key}}));
        QVERIFY(signatureMatches(sent[0], secret, region));
        QVERIFY(signatureMatches(sent[1], secret, region));
    }

    void urlKeepsOnlySchemeHostAndPortOfTheEndpoint_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QByteArray>("url");
        // The endpoint's own path "/s3" and its query are dropped, and the bucket path replaces
        // them.
        QTest::newRow("path and query dropped")
            << "https://h.example:9000/s3?x=1" << QByteArray("https://h.example:9000/bkt");
        QTest::newRow("no port") << "https://h.example" << QByteArray("https://h.example/bkt");
        // A port written out is kept as written, even when it is the scheme's default.
        QTest::newRow("explicit 443 kept") << "https://h.example:443/" << QByteArray("https://h.example:443/bkt");
    }
    void urlKeepsOnlySchemeHostAndPortOfTheEndpoint()
    {
        QFETCH(QString, endpoint);
        QFETCH(QByteArray, url);
        // Only URLs are built here and nothing is sent, so a bare session and client stand in for
        // a Fixture.
        HttpSession session;
        const S3Client client(configFor(QUrl(endpoint)), credential(), &session);
        // With no key the URL is the bucket itself. A query entry whose value is nullopt is still
        // written as "uploads=" with an empty value.
        QCOMPARE(client.url(std::nullopt).toEncoded(), url);
        QCOMPARE(client.url(QString::fromUtf8("k"), {{QString::fromUtf8("uploads"), std::nullopt}}).toEncoded(),
                 url + "/k?uploads=");
    }

    void failuresMapToErrors_data()
    {
        // Each reply answers a single root listing, and the StorageError it should become is
        // compared whole.
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<StorageError>("expected");
        // Each of these replies has no S3 error document, so what is checked is how the client
        // falls back on the status line alone.
        const Reply plain404 = [] {
            Reply r;
            r.status = 404;
            r.body = "not found";
            return r;
        }();
        const Reply bare403 = [] {
            Reply r;
            r.status = 403;
            return r;
        }();
        const Reply bare500 = [] {
            Reply r;
            r.status = 500;
            return r;
        }();
        // The Location header names another endpoint. The single recorded request checked at the
        // end of failuresMapToErrors shows the redirect is not followed, and the error document's
        // code and message are reported instead.
        const Reply moved = [] {
            Reply r = Reply::error(301, "PermanentRedirect", "Use the other endpoint.");
            r.headers.append({QByteArray("Location"), QByteArray("http://127.0.0.1:1/bkt")});
            return r;
        }();
        // A temporary redirect with a relative Location and no body is also not followed. It
        // surfaces as its status and reason phrase.
        const Reply redirect = [] {
            Reply r;
            r.status = 307;
            r.headers = {{"Location", "/elsewhere"}};
            return r;
        }();
        // A 401 means invalidCredentials whether or not an error document comes with it.
        QTest::newRow("401 without body") << [] {
            Reply r;
            r.status = 401;
            return r;
        }() << StorageError::invalidCredentials();
        QTest::newRow("401 with document")
            << Reply::error(401, "Unauthorized", "x") << StorageError::invalidCredentials();
        QTest::newRow("404 NoSuchBucket") << Reply::error(404, "NoSuchBucket", "gone") << StorageError::noSuchBucket();
        // Only NoSuchBucket and NoSuchKey get their own kinds. Any other 404 code, such as
        // NoSuchUpload, is reported as a vendor error with its code, message and status.
        QTest::newRow("404 NoSuchUpload") << Reply::error(404, "NoSuchUpload", "The upload does not exist")
                                          << StorageError::vendor("NoSuchUpload", "The upload does not exist", 404);
        QTest::newRow("404 NoSuchKey") << Reply::error(404, "NoSuchKey", "gone") << StorageError::noSuchKey();
        // A 404 whose body is not XML falls back to noSuchKey.
        QTest::newRow("404 not XML") << plain404 << StorageError::noSuchKey();
        // The code is matched case-sensitively, so "nosuchbucket" is not recognized and the 404
        // falls back to noSuchKey.
        QTest::newRow("404 lower-case code") << Reply::error(404, "nosuchbucket", "x") << StorageError::noSuchKey();
        // Both an unknown access key and a bad signature mean the stored credentials are wrong.
        // Both map to invalidCredentials, not to accessDenied.
        QTest::newRow("403 InvalidAccessKeyId")
            << Reply::error(403, "InvalidAccessKeyId", "x") << StorageError::invalidCredentials();
        QTest::newRow("403 SignatureDoesNotMatch")
            << Reply::error(403, "SignatureDoesNotMatch", "x") << StorageError::invalidCredentials();
        // A plain refusal names the operation word, here "list". A 403 with no body gets the same
        // error.
        QTest::newRow("403 AccessDenied")
            << Reply::error(403, "AccessDenied", "Access Denied") << StorageError::accessDenied("list");
        QTest::newRow("403 without body") << bare403 << StorageError::accessDenied("list");
        // Without a document, the error carries the numeric status and its standard reason phrase.
        QTest::newRow("500 without body") << bare500 << StorageError::httpStatus(500, "500 Internal Server Error");
        QTest::newRow("503 SlowDown") << Reply::error(503, "SlowDown", "Please reduce your request rate.")
                                      << StorageError::vendor("SlowDown", "Please reduce your request rate.", 503);
        QTest::newRow("400 with document")
            << Reply::error(400, "InvalidArgument", "bad") << StorageError::vendor("InvalidArgument", "bad", 400);
        // An error document with no Code element is reported with the code "Unknown".
        QTest::newRow("error document without code")
            << Reply::xml(409, "<Error><Message>m</Message></Error>") << StorageError::vendor("Unknown", "m", 409);
        QTest::newRow("301 is not followed")
            << moved << StorageError::vendor("PermanentRedirect", "Use the other endpoint.", 301);
        QTest::newRow("307 is not followed") << redirect << StorageError::httpStatus(307, "307 Temporary Redirect");
        // A 200 whose root element is not ListBucketResult is refused as BadXML instead of being
        // read as an empty listing.
        QTest::newRow("listing that is not one") << Reply::xml(200, "<ListAllMyBucketsResult/>")
                                                 << StorageError::vendor("BadXML", "Unexpected list response", 200);
    }
    void failuresMapToErrors()
    {
        QFETCH(Reply, reply);
        QFETCH(StorageError, expected);
        Fixture f;
        f.server.script({reply});
        QCOMPARE(storageErrorOf(f.client.list(QString(), std::nullopt, std::nullopt, 1000)), expected);
        // Exactly one request is expected: the fixture allows one attempt, and redirects are not
        // followed.
        QCOMPARE(f.server.requests().size(), 1);
    }

    // A refusal names what was refused.
    void refusalsNameTheOperation_data()
    {
        // Each operation word groups several calls. For example, abortMultipart counts as a write,
        // while both multipart-copy steps count as a copy.
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("word");
        QTest::newRow("head") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.head(QString::fromUtf8("k"));
        }) << "read";
        QTest::newRow("get") << Operation([this](S3Client &c) -> QCoro::Task<void> {
            co_await c.get(QString::fromUtf8("k"), std::nullopt, m_dir.filePath(QString::fromUtf8("refused")));
        }) << "read";
        QTest::newRow("list parts") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.listParts(QString::fromUtf8("k"), QString::fromUtf8("u"));
        }) << "read";
        QTest::newRow("put") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.put(QString::fromUtf8("k"), part12);
        }) << "write";
        QTest::newRow("create folder") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.createFolder(QString::fromUtf8("d"));
        }) << "write";
        QTest::newRow("create multipart") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.createMultipart(QString::fromUtf8("k"), std::nullopt);
        }) << "write";
        QTest::newRow("upload part") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.uploadPart(QString::fromUtf8("k"), QString::fromUtf8("u"), 1, part12, 0, 12);
        }) << "write";
        QTest::newRow("complete multipart") << Operation([](S3Client &c) -> QCoro::Task<void> {
            const QMap<int, QString> parts{{1, QString::fromUtf8("e")}};
            co_await c.completeMultipart(QString::fromUtf8("k"), QString::fromUtf8("u"), parts);
        }) << "write";
        QTest::newRow("create multipart for a copy") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.createMultipartCopy(QString::fromUtf8("k"), {});
        }) << "copy";
        QTest::newRow("upload part copy") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.uploadPartCopy(QString::fromUtf8("k"), QString::fromUtf8("u"), 1, QString::fromUtf8("s"),
                                      {0, 1});
        }) << "copy";
        QTest::newRow("abort multipart") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.abortMultipart(QString::fromUtf8("k"), QString::fromUtf8("u"));
        }) << "write";
        QTest::newRow("copy") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.copy(QString::fromUtf8("a"), QString::fromUtf8("b"));
        }) << "copy";
        QTest::newRow("delete") << Operation([](S3Client &c) -> QCoro::Task<void> {
            const QStringList keys{QString::fromUtf8("a")};
            co_await c.deleteKeys(keys);
        }) << "delete";
    }
    void refusalsNameTheOperation()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, word);
        Fixture f;
        f.server.script({Reply::error(403, "AccessDenied", "Access Denied")});
        // The same 403 AccessDenied reply must come back as accessDenied carrying that operation's
        // word.
        QCOMPARE(storageErrorOf(operation(f.client)), StorageError::accessDenied(word));
    }

    // A connection saved before plain http was limited to local hosts is still read back, but its
    // keys sign nothing for it. The fault server stands in as the proxy every request would pass.
    void savedPlainHttpToAPublicHostSendsNothing_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::newRow("list") << Operation(
            [](S3Client &c) -> QCoro::Task<void> { co_await c.list(QString(), std::nullopt, std::nullopt, 1000); });
        QTest::newRow("download") << Operation([this](S3Client &c) -> QCoro::Task<void> {
            co_await c.get(QString::fromUtf8("k"), std::nullopt, m_dir.filePath(QString::fromUtf8("never")));
        });
        QTest::newRow("upload from a file")
            << Operation([](S3Client &c) -> QCoro::Task<void> { co_await c.put(QString::fromUtf8("k"), part12); });
    }
    void savedPlainHttpToAPublicHostSendsNothing()
    {
        QFETCH(Operation, operation);
        // This server is never the endpoint. It only counts whatever would reach it as the HTTP
        // proxy.
        FaultServer proxy;
        HttpSession session;
        // curl takes its proxy from the environment, as other tools do.
        qputenv("http_proxy", proxy.endpoint().toEncoded());
        const auto unset = qScopeGuard([] { qunsetenv("http_proxy"); });
        // fromJson still accepts the plain-http endpoint, so the refusal must happen at request
        // time. The host starts with digits shaped like a private address but is a domain name, so
        // it must not count as local.
        const std::optional<ConnectionConfig> saved = ConnectionConfig::fromJson(QJsonObject{
            {"id", "6F1D2A3B-4C5D-4E6F-8A9B-0C1D2E3F4A5B"},
            {"name", "Old"},
            {"preset", "custom"},
            {"endpoint", "http://10.0.0.1.attacker.example:9000"},
            {"region", region},
            {"bucket", "bkt"},
            {"driveEnabled", false},
            {"createdAt", 0},
        });
        QVERIFY(saved.has_value());

        S3Client client(*saved, credential(), &session);
        // Every row must fail with the same invalidConfig message before anything is signed or
        // sent.
        QCOMPARE(storageErrorOf(operation(client)),
                 StorageError::invalidConfig("Endpoint must use https unless it is on your local network"));
        // Zero proxy requests means the request never left the process, not even unsigned.
        QCOMPARE(proxy.requests().size(), 0);
        // The download row must not even create its destination file.
        QVERIFY(!QFile::exists(m_dir.filePath(QString::fromUtf8("never"))));
    }

    // Copy and completion can fail after the service has sent 200.
    void successIsConfirmedByTheBody_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<StorageError>>("expected");
        // A copy can return 200 and still fail. Only a CopyObjectResult with an ETag counts as
        // success.
        const Operation copy = [](S3Client &c) -> QCoro::Task<void> {
            co_await c.copy(QString::fromUtf8("a"), QString::fromUtf8("b"));
        };
        const Operation complete = [](S3Client &c) -> QCoro::Task<void> {
            const QMap<int, QString> parts{{1, QString::fromUtf8("e")}};
            co_await c.completeMultipart(QString::fromUtf8("k"), QString::fromUtf8("u"), parts);
        };
        // An error document sent with status 200 must become a vendor error that keeps status 200.
        const QByteArray internal = "<?xml version=\"1.0\"?>\n<Error><Code>InternalError</Code><Message>We encountered "
                                    "an internal error.</Message></Error>";
        const StorageError internalError =
            StorageError::vendor("InternalError", "We encountered an internal error.", 200);
        // The error for any 200 body that does not confirm the copy: an empty body, another
        // document, or a cut-off result.
        const StorageError unconfirmed = StorageError::vendor("CopyFailed", "Copy was not confirmed", 200);
        QTest::newRow("copy confirmed") << copy
                                        << QByteArray(
                                               "<CopyObjectResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
                                               "<ETag>\"e\"</ETag></CopyObjectResult>")
                                        << std::optional<StorageError>();
        QTest::newRow("copy with error document") << copy << internal << std::optional(internalError);
        QTest::newRow("copy with empty body") << copy << QByteArray() << std::optional(unconfirmed);
        QTest::newRow("copy with other document") << copy << QByteArray("<Other/>") << std::optional(unconfirmed);
        // The result is cut off before its ETag value, so it does not confirm the copy even though
        // the root element name is right.
        QTest::newRow("copy with cut-off result")
            << copy << QByteArray("<CopyObjectResult><ETag>") << std::optional(unconfirmed);
        QTest::newRow("completion confirmed") << complete
                                              << QByteArray("<CompleteMultipartUploadResult><ETag>\"x-2\"</ETag>"
                                                            "</CompleteMultipartUploadResult>")
                                              << std::optional<StorageError>();
        QTest::newRow("completion with error document") << complete << internal << std::optional(internalError);
        // The lambda also checks that the returned ETag comes back unquoted as p1. Any other value
        // throws an error with status 0, which fails the confirmed row.
        const Operation partCopy = [](S3Client &c) -> QCoro::Task<void> {
            const QString etag = co_await c.uploadPartCopy(QString::fromUtf8("k"), QString::fromUtf8("u"), 1,
                                                           QString::fromUtf8("s"), {0, 10});
            if (etag != QString::fromUtf8("p1"))
                throw StorageError::vendor("WrongETag", etag, 0);
        };
        const StorageError partUnconfirmed = StorageError::vendor("CopyFailed", "Part copy was not confirmed", 200);
        QTest::newRow("part copy confirmed")
            << partCopy
            << QByteArray("<CopyPartResult><LastModified>2024-01-01T00:00:00Z</LastModified>"
                          "<ETag>\"p1\"</ETag></CopyPartResult>")
            << std::optional<StorageError>();
        QTest::newRow("part copy with error document") << partCopy << internal << std::optional(internalError);
        // A part copy needs a CopyPartResult root element. A whole-copy document is rejected even
        // when it carries the right ETag.
        QTest::newRow("part copy with a whole copy's document")
            << partCopy << QByteArray("<CopyObjectResult><ETag>\"p1\"</ETag></CopyObjectResult>")
            << std::optional(partUnconfirmed);
    }
    void successIsConfirmedByTheBody()
    {
        QFETCH(Operation, operation);
        QFETCH(QByteArray, body);
        QFETCH(std::optional<StorageError>, expected);
        Fixture f;
        f.server.script({Reply::xml(200, body)});
        // Rows with an expected error compare it whole. Success rows only need the operation to
        // finish without throwing.
        if (expected)
            QCOMPARE(storageErrorOf(operation(f.client)), *expected);
        else
            runAsync(operation(f.client));
    }

    void deleteSendsBatchesOfAThousandInOrder()
    {
        Fixture f;
        // A handler answers any number of requests, unlike a fixed script, so the batch count
        // below is decided by the client alone.
        f.server.setHandler([](const FaultServer::Request &) { return Reply::xml(200, "<DeleteResult/>"); });
        QStringList keys;
        // Zero-padded names k0000 to k2499 keep text order equal to numeric order, which makes the
        // batch slices easy to check.
        for (int i = 0; i < 2500; ++i)
            keys.append(QString::fromUtf8("k%1").arg(i, 4, 10, QLatin1Char('0')));

        runAsync(f.client.deleteKeys(keys));
        const QList<FaultServer::Request> sent = f.server.requests();
        // With 2500 keys, the batches hold 1000, 1000 and 500 keys, in order.
        QCOMPARE(sent.size(), 3);
        const QList<QStringList> batches{keys.mid(0, 1000), keys.mid(1000, 1000), keys.mid(2000)};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(sent[i].body, S3XML::deleteObjects(batches[i]));
            const QByteArray md5 = sent[i].header("Content-MD5").value_or("");
            // An MD5 digest is 16 bytes, and its Base64 form is 24 characters with padding.
            QCOMPARE(md5.size(), 24);
            QCOMPARE(md5, QCryptographicHash::hash(sent[i].body, QCryptographicHash::Md5).toBase64());
        }
    }

    void deleteStopsAtTheFirstFailedKey()
    {
        Fixture f;
        // The first reply reports failures for k0007 and k0009. The second reply would answer the
        // batch holding k1000, but it is never requested.
        f.server.script({Reply::xml(200,
                                    "<DeleteResult><Error><Key>k0007</Key><Code>AccessDenied</Code>"
                                    "<Message>Access Denied</Message></Error><Error><Key>k0009</Key><Code>"
                                    "InternalError</Code><Message>Oops</Message></Error></DeleteResult>"),
                         Reply::xml(200, "<DeleteResult/>")});
        QStringList keys;
        // With 1001 keys, a second one-key batch would follow if the client kept going after a
        // failure.
        for (int i = 0; i < 1001; ++i)
            keys.append(QString::fromUtf8("k%1").arg(i, 4, 10, QLatin1Char('0')));

        // Only the first failed key is reported, as "key: message" under that entry's code, with
        // status 200.
        QCOMPARE(storageErrorOf(f.client.deleteKeys(keys)),
                 StorageError::vendor("AccessDenied", "k0007: Access Denied", 200));
        // The pause gives a wrongly sent second batch time to arrive, so a count of one is
        // meaningful.
        QTest::qWait(50);
        QCOMPARE(f.server.requests().size(), 1);
    }

    // XML 1.0 cannot carry these keys even escaped; the others still go in one batch.
    void deleteSendsKeysXmlCannotCarryOneByOne()
    {
        Fixture f;
        // Three replies: one for the batch that XML can carry, and one for each key that must be
        // deleted on its own.
        f.server.script({Reply::xml(200, "<DeleteResult/>"), Reply(), Reply()});
        // The 'b' is added as a separate character because "\x01b" in a C++ literal would be read
        // as one hex escape and produce a different byte.
        const QString control = QString::fromUtf8("ctl/a\x01") + u'b';
        const QString escape = QString::fromUtf8("ctl/\x1b[0m/");
        // A carriage return can be escaped in XML 1.0, so "b\rc" stays in the batch. The other two
        // keys hold control characters that XML 1.0 cannot carry.
        runAsync(f.client.deleteKeys({QString::fromUtf8("a"), control, QString::fromUtf8("b\rc"), escape}));

        const QList<FaultServer::Request> sent = f.server.requests();
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent[0].line, QByteArray("POST /bkt?delete= HTTP/1.1"));
        // The batch keeps the remaining keys in their original order.
        QCOMPARE(sent[0].body, S3XML::deleteObjects({QString::fromUtf8("a"), QString::fromUtf8("b\rc")}));
        // The keys taken out of the batch go out as single DELETE requests, each with its control
        // bytes percent-encoded in the path.
        QCOMPARE(sent[1].line, QByteArray("DELETE /bkt/ctl/a%01b HTTP/1.1"));
        QCOMPARE(sent[2].line, QByteArray("DELETE /bkt/ctl/%1B%5B0m/ HTTP/1.1"));
        for (const FaultServer::Request &request : sent)
            QVERIFY(signatureMatches(request, secret, region));
    }

    void deleteOfNothingSendsNothing()
    {
        Fixture f;
        // An empty key list must finish without any request, not even an empty batch.
        runAsync(f.client.deleteKeys({}));
        QTest::qWait(50);
        QVERIFY(f.server.requests().isEmpty());
    }

    void listPartsFollowsEveryPage()
    {
        Fixture f;
        // Three pages ending at parts 1000, 2000 and 2500. Each next marker is the last part
        // number on its page.
        f.server.script({Reply::xml(200, partsPage(1, 1000, "1000")), Reply::xml(200, partsPage(1001, 2000, "2000")),
                         Reply::xml(200, partsPage(2001, 2500, std::nullopt))});

        const QMap<int, QString> parts = runAsync(f.client.listParts(QString::fromUtf8("k"), QString::fromUtf8("u")));
        QCOMPARE(parts.size(), 2500);
        // Parts from the last page are included, with their ETags unquoted.
        QCOMPARE(parts.value(2500), QString::fromUtf8("e2500"));
        const QList<FaultServer::Request> sent = f.server.requests();
        QCOMPARE(sent.size(), 3);
        // Each later page asks from the previous page's NextPartNumberMarker and keeps the other
        // parameters in sorted order.
        QCOMPARE(sent[1].target, QByteArray("/bkt/k?max-parts=1000&part-number-marker=1000&uploadId=u"));
        QCOMPARE(sent[2].target, QByteArray("/bkt/k?max-parts=1000&part-number-marker=2000&uploadId=u"));
    }

    // A listing that claims more pages without moving on would otherwise be asked forever.
    void listPartsStopsAtAMarkerThatDoesNotAdvance_data()
    {
        // Each row gives the first page's marker and then the second page's marker. The second
        // marker must be refused before a third request is made.
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::newRow("same marker again") << QByteArray("2") << QByteArray("2");
        QTest::newRow("marker going back") << QByteArray("2") << QByteArray("1");
        QTest::newRow("marker that is no number") << QByteArray("2") << QByteArray("next");
        // S3 part numbers stop at 10000, so a marker above that cannot lead to more parts.
        QTest::newRow("marker past the last part") << QByteArray("2") << QByteArray("10001");
    }
    void listPartsStopsAtAMarkerThatDoesNotAdvance()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        Fixture f;
        // The third reply is scripted but never requested when the client refuses the second
        // marker.
        f.server.script({Reply::xml(200, partsPage(1, 2, first)), Reply::xml(200, partsPage(3, 3, second)),
                         Reply::xml(200, partsPage(4, 4, std::nullopt))});
        QCOMPARE(storageErrorOf(f.client.listParts(QString::fromUtf8("k"), QString::fromUtf8("u"))),
                 StorageError::vendor("BadXML", "Unexpected ListParts response", 200));
        QCOMPARE(f.server.requests().size(), 2);
    }

    // partSizes pages the same way as listParts, but maps each part number to its byte size. Every
    // part in partsPage has size 5.
    void partSizesFollowEveryPage()
    {
        Fixture f;
        f.server.script(
            {Reply::xml(200, partsPage(1, 1000, "1000")), Reply::xml(200, partsPage(1001, 1200, std::nullopt))});
        const QMap<int, qint64> sizes = runAsync(f.client.partSizes(QString::fromUtf8("k"), QString::fromUtf8("u")));
        QCOMPARE(sizes.size(), 1200);
        QCOMPARE(sizes.value(1), 5);
        QCOMPARE(sizes.value(1200), 5);
        QCOMPARE(f.server.requests().size(), 2);
    }

    void unfinishedUploadsFollowEveryPage()
    {
        Fixture f;
        // The keys are given encoded, as EncodingType url says. The second page repeats the entry
        // "b%2Bc" from the first page.
        f.server.script({Reply::xml(200, uploadsPage({"a", "b%2Bc"}, std::pair("b%2Bc", "id-b%2Bc"))),
                         Reply::xml(200, uploadsPage({"b%2Bc", "d"}, std::pair("d", "id-d"))),
                         Reply::xml(200, uploadsPage({"e"}, std::nullopt))});

        const QList<UnfinishedUpload> uploads = runAsync(f.client.listMultipartUploads(QString::fromUtf8("photos/")));
        QStringList keys;
        for (const UnfinishedUpload &upload : uploads)
            keys << upload.key + '|' + upload.uploadId;
        // Keys come back decoded, while upload ids keep their text as sent. The entry repeated
        // across pages appears twice in the result.
        QCOMPARE(keys, (QStringList{"a|id-a", "b+c|id-b%2Bc", "b+c|id-b%2Bc", "d|id-d", "e|id-e"}));
        // Initiated is read as a UTC time.
        QCOMPARE(uploads.first().initiated, QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC));
        const QList<FaultServer::Request> sent = f.server.requests();
        QCOMPARE(sent.size(), 3);
        // The first request has no markers. Its prefix is encoded and its parameters are sorted.
        QCOMPARE(sent[0].target, QByteArray("/bkt?encoding-type=url&prefix=photos%2F&uploads="));
        // The decoded key marker goes back encoded as the query needs it.
        QCOMPARE(sent[1].target,
                 QByteArray(
                     "/bkt?encoding-type=url&key-marker=b%2Bc&prefix=photos%2F&upload-id-marker=id-b%252Bc&uploads="));
        QCOMPARE(sent[2].target,
                 QByteArray("/bkt?encoding-type=url&key-marker=d&prefix=photos%2F&upload-id-marker=id-d&uploads="));
    }

    // A listing that claims more pages without moving on would otherwise be asked forever.
    void unfinishedUploadsStopAtAMarkerThatDoesNotMove_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("uploadId");
        // The first page ends at key "m" with id "id-m". The second page must move past that, and
        // both rows fail to.
        QTest::newRow("same markers again") << QByteArray("m") << QByteArray("id-m");
        // A key marker earlier than the previous one is refused even with a later upload id.
        QTest::newRow("key marker going back") << QByteArray("a") << QByteArray("id-z");
    }
    void unfinishedUploadsStopAtAMarkerThatDoesNotMove()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, uploadId);
        Fixture f;
        f.server.script({Reply::xml(200, uploadsPage({"m"}, std::pair("m", "id-m"))),
                         Reply::xml(200, uploadsPage({"n"}, std::pair(key, uploadId))),
                         Reply::xml(200, uploadsPage({}, std::nullopt))});
        QCOMPARE(storageErrorOf(f.client.listMultipartUploads(QString())),
                 StorageError::vendor("BadXML", "Unexpected ListMultipartUploads response", 200));
        // Two requests means the bad marker was caught on the second page, before a third request.
        QCOMPARE(f.server.requests().size(), 2);
    }

    // A service without conditional writes answers 501; the write is sent once more without them.
    void conditionalPutFallsBackOnce_data()
    {
        QTest::addColumn<std::optional<QString>>("ifMatch");
        QTest::addColumn<bool>("ifNoneMatch");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<int>("requests");
        QTest::addColumn<std::optional<StorageError>>("expected");
        // The error expected whenever the client gives up on 501, keeping the code and message of
        // the reply that ended the put.
        const auto notImplemented = std::optional(StorageError::vendor("NotImplemented", "m", 501));
        // A conditional put answered with 501 is sent again without its conditions and succeeds on
        // the second request.
        QTest::newRow("if-none-match, 501 then 200")
            << std::optional<QString>() << true << QList<int>{501, 200} << 2 << std::optional<StorageError>();
        QTest::newRow("if-match, 501 then 200") << std::optional<QString>(QString::fromUtf8("e")) << false
                                                << QList<int>{501, 200} << 2 << std::optional<StorageError>();
        // There is only one fallback: a second 501 is reported as it came.
        QTest::newRow("501 twice") << std::optional<QString>() << true << QList<int>{501, 501} << 2 << notImplemented;
        // An unconditional put has nothing to drop, so a 501 is final after one request.
        QTest::newRow("unconditional 501")
            << std::optional<QString>() << false << QList<int>{501, 200} << 1 << notImplemented;
        // 412 means the condition was checked and failed, so the put is not sent again.
        QTest::newRow("precondition failed") << std::optional<QString>() << true << QList<int>{412, 200} << 1
                                             << std::optional(StorageError::vendor("PreconditionFailed", "m", 412));
    }
    void conditionalPutFallsBackOnce()
    {
        QFETCH(std::optional<QString>, ifMatch);
        QFETCH(bool, ifNoneMatch);
        QFETCH(QList<int>, statuses);
        QFETCH(int, requests);
        QFETCH(std::optional<StorageError>, expected);
        Fixture f;
        QList<Reply> replies;
        for (int status : statuses) {
            // Every reply carries ETag "new", so the 200 replies pass the ETag check and the put
            // returns "new".
            Reply r = status == 200
                ? Reply()
                : Reply::error(status, status == 501 ? "NotImplemented" : "PreconditionFailed", "m");
            r.headers.append({QByteArray("ETag"), QByteArray("\"new\"")});
            replies.append(r);
        }
        f.server.script(replies);
        ProgressPtr progress = Progress::create();

        QCoro::Task<QString> put = f.client.put(
            QString::fromUtf8("k"), part12,
            {.contentType = QString::fromUtf8("text/plain"), .ifMatch = ifMatch, .ifNoneMatch = ifNoneMatch}, progress);
        if (expected) {
            const StorageError error = storageErrorOf(std::move(put));
            QCOMPARE(error, *expected);
            // isPreconditionFailed must be true only for the 412 row, not for the 501 rows.
            QCOMPARE(S3Client::isPreconditionFailed(error), expected->status() == 412);
        } else {
            QCOMPARE(runAsync(std::move(put)), QString::fromUtf8("new"));
            // Progress ends at the file's twelve bytes even when the body went out twice, so the
            // first attempt's bytes are not counted again.
            QCOMPARE(progress->completed(), 12);
        }
        const QList<FaultServer::Request> sent = f.server.requests();
        QCOMPARE(sent.size(), requests);
        // Each attempt reads and sends the whole file again.
        QCOMPARE(sent.last().body, QByteArray("0123456789AB"));
        QCOMPARE(sent.last().header("Content-Type"), QByteArray("text/plain"));
        // After a fallback, both conditional headers are gone, while Content-Type is kept.
        if (requests == 2) {
            QCOMPARE(sent.last().header("If-Match"), std::nullopt);
            QCOMPARE(sent.last().header("If-None-Match"), std::nullopt);
        }
    }

    // A 200 that names no stored version cannot be told from a write that was lost on the way.
    void writesWithoutETagFail_data()
    {
        // Each reply is a 200 with no ETag: plain replies for the uploads and the folder, and a
        // copy result that lacks an ETag element.
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<Reply>("reply");
        QTest::newRow("put") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.put(QString::fromUtf8("k"), part12);
        }) << Reply();
        QTest::newRow("part") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.uploadPart(QString::fromUtf8("k"), QString::fromUtf8("u"), 1, part12, 0, 5);
        }) << Reply();
        QTest::newRow("folder") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.createFolder(QString::fromUtf8("docs"));
        }) << Reply();
        QTest::newRow("copy") << Operation([](S3Client &c) -> QCoro::Task<void> {
            co_await c.copy(QString::fromUtf8("a"), QString::fromUtf8("b"));
        }) << Reply::xml(200, "<CopyObjectResult><LastModified>2024-01-31T23:59:59Z</LastModified></CopyObjectResult>");
    }
    void writesWithoutETagFail()
    {
        QFETCH(Operation, operation);
        QFETCH(Reply, reply);
        Fixture f;
        f.server.script({reply});
        const StorageError error = storageErrorOf(operation(f.client));
        // Only the kind and the status are pinned. Whatever code and message the client picks, the
        // error must be a vendor error with status 200.
        QCOMPARE(error.kind(), StorageError::Kind::vendor);
        QCOMPARE(error.status(), 200);
    }

    void missingSourceFileIsAFileError()
    {
        Fixture f;
        // A path inside m_dir that is never created.
        const QString missing = m_dir.filePath(QString::fromUtf8("no-such-file"));
        // The error must name the file that was asked for, not some derived path.
        const std::optional<FileError> put = fileErrorOf(f.client.put(QString::fromUtf8("k"), missing));
        QVERIFY(put);
        QCOMPARE(put->path(), missing);
        const std::optional<FileError> part =
            fileErrorOf(f.client.uploadPart(QString::fromUtf8("k"), QString::fromUtf8("u"), 1, missing, 0, 5));
        QVERIFY(part);
        QVERIFY(!part->reason().isEmpty());
        // The pause leaves time for a stray request to arrive, and none may have been sent, so the
        // file is checked before anything goes on the wire.
        QTest::qWait(50);
        QVERIFY(f.server.requests().isEmpty());
    }

    // The destination changes only when the whole object arrived.
    void getReplacesTheDestinationOnlyOnSuccess_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<std::optional<StorageError>>("expected");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("size");
        // A whole-object reply with an ETag, a Last-Modified date and a content type. The failing
        // variants below are copied from it.
        Reply whole;
        whole.body = "fresh bytes";
        whole.headers = {
            {"ETag", "\"abc\""}, {"Last-Modified", "Wed, 31 Jan 2024 23:59:59 GMT"}, {"Content-Type", "text/plain"}};
        // A ranged reply whose total size is 5000, so the result size comes from Content-Range,
        // not from the 100-byte body.
        Reply partial;
        partial.status = 206;
        partial.body = QByteArray(100, 'r');
        partial.headers = {{"Content-Range", "bytes 100-199/5000"}};
        // Closes the connection after 3 bytes of the body, which curl reports as
        // CURLE_PARTIAL_FILE.
        Reply cut = whole;
        cut.mode = Reply::Mode::closeEarly;
        cut.sent = 3;
        // Stops sending after 3 bytes and keeps the connection open. Under wire(500ms) this ends
        // as a timeout.
        Reply stalled = whole;
        stalled.mode = Reply::Mode::stallBody;
        stalled.sent = 3;
        QTest::newRow("200") << whole << QByteArray("fresh bytes") << std::optional<StorageError>() << 200
                             << qint64(11);
        QTest::newRow("206") << partial << QByteArray(100, 'r') << std::optional<StorageError>() << 206 << qint64(5000);
        // The status and size columns are only read when a row succeeds, so failing rows carry
        // zeros.
        QTest::newRow("404") << Reply::error(404, "NoSuchKey", "gone") << QByteArray("old")
                             << std::optional(StorageError::noSuchKey()) << 0 << qint64(0);
        QTest::newRow("412, another version")
            << Reply::error(412, "PreconditionFailed", "changed") << QByteArray("old")
            << std::optional(StorageError::vendor("PreconditionFailed", "changed", 412)) << 0 << qint64(0);
        QTest::newRow("cut off") << cut << QByteArray("old")
                                 << std::optional(StorageError::network({CURLE_PARTIAL_FILE, {}})) << 0 << qint64(0);
        // Without Content-Length the body ends when the connection closes. Since completeness
        // cannot be shown, this counts as a partial file and not as success.
        Reply unmeasured = whole;
        unmeasured.withoutLength = true;
        // The range header announces 100 bytes while Content-Length and the body give only 50. The
        // shortfall is treated as a partial file.
        Reply shortRange = partial;
        shortRange.headers.emplaceBack("Content-Length", "50");
        shortRange.body = QByteArray(50, 'r');
        QTest::newRow("no length, ended by a close")
            << unmeasured << QByteArray("old") << std::optional(StorageError::network({CURLE_PARTIAL_FILE, {}})) << 0
            << qint64(0);
        QTest::newRow("shorter than its range")
            << shortRange << QByteArray("old") << std::optional(StorageError::network({CURLE_PARTIAL_FILE, {}})) << 0
            << qint64(0);
        QTest::newRow("stalled") << stalled << QByteArray("old")
                                 << std::optional(
                                        StorageError::network({CURLE_OPERATION_TIMEDOUT, "The request timed out."}))
                                 << 0 << qint64(0);
    }
    void getReplacesTheDestinationOnlyOnSuccess()
    {
        QFETCH(Reply, reply);
        QFETCH(QByteArray, content);
        QFETCH(std::optional<StorageError>, expected);
        QFETCH(int, status);
        QFETCH(qint64, size);
        // Half a second of silence lets the stalled row time out quickly.
        Fixture f(wire(500ms));
        f.server.script({reply});
        QTemporaryDir dir;
        // The destination already holds "old", so an untouched file proves that a failed download
        // replaced nothing.
        const QString destination = writeLocalFile(dir, QString::fromUtf8("object.txt"), "old");

        QCoro::Task<S3Client::GetResult> get = f.client.get(QString::fromUtf8("k"), std::nullopt, destination);
        if (expected) {
            const StorageError error = storageErrorOf(std::move(get));
            QCOMPARE(error.kind(), expected->kind());
            // For network errors only the curl code is compared, since the message text comes from
            // the transport.
            if (expected->kind() == StorageError::Kind::network)
                QCOMPARE(error.transport().code, expected->transport().code);
            else
                QCOMPARE(error, *expected);
        } else {
            const S3Client::GetResult result = runAsync(std::move(get));
            QCOMPARE(result.status, status);
            QCOMPARE(result.item.key, QString::fromUtf8("k"));
            QCOMPARE(result.item.size, size);
        }
        // The destination holds either the complete new bytes or the old ones, never a mixture.
        QCOMPARE(readLocalFile(destination), content);
        // Only the destination is left in the folder, so no temporary file remains beside it,
        // hidden or not.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QString::fromUtf8("object.txt")});
    }

    void getIntoAMissingFolderIsAFileError()
    {
        Fixture f;
        // The destination's parent folder does not exist. The FileError must come back before any
        // request is sent, which the empty server log confirms.
        const std::optional<FileError> error = fileErrorOf(
            f.client.get(QString::fromUtf8("k"), std::nullopt, m_dir.filePath(QString::fromUtf8("none/x"))));
        QVERIFY(error);
        QTest::qWait(50);
        QVERIFY(f.server.requests().isEmpty());
    }

    // A full disk, or any refused write, names the file the user asked for, with the system's reason.
    void downloadThatCannotBeWrittenNamesTheDestination()
    {
        Fixture f;
        // A 256 KiB body is four times the 64 KiB file-size limit set below.
        f.server.script({Reply::xml(200, QByteArray(256 * 1024, 'z'))});
        QTemporaryDir dir;
        const QString destination = writeLocalFile(dir, QString::fromUtf8("big.bin"), "old");
        // The current limits are saved so that the guard can restore them exactly.
        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        // Only the soft limit is lowered. Keeping the hard limit lets setrlimit raise it back
        // afterwards without privileges.
        const rlimit small{64 * 1024, before.rlim_max};
        // The guard restores the limit and the default signal action on every exit, so later tests
        // can write large files again.
        const auto restore = qScopeGuard([&] {
            setrlimit(RLIMIT_FSIZE, &before);
            signal(SIGXFSZ, SIG_DFL);
        });
        // Ignoring SIGXFSZ stops a write past the limit from killing the process. The write fails
        // with EFBIG instead, which the client must report.
        signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);

        const std::optional<FileError> error =
            fileErrorOf(f.client.get(QString::fromUtf8("k"), std::nullopt, destination));
        QVERIFY(error);
        QCOMPARE(error->path(), destination);
        // The reason is the system's own text for EFBIG, not a message made up by the client.
        QCOMPARE(error->reason(), QString::fromStdString(std::generic_category().message(EFBIG)));
        QCOMPARE(readLocalFile(destination), QByteArray("old"));
        // The refused download leaves the old content and no partial file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QString::fromUtf8("big.bin")});
    }

    // What S3 asks clients to retry is sent again after a pause; nothing else is.
    void retries_data()
    {
        QTest::addColumn<QList<Reply>>("replies");
        QTest::addColumn<std::optional<StorageError>>("expected");
        QTest::addColumn<int>("sent");
        Reply bare503;
        bare503.status = 503;
        // Never answers. With 500 ms of silence the attempt times out and is retried.
        Reply silent;
        silent.mode = Reply::Mode::noAnswer;
        // A 200 that closes after 10 of its 100 body bytes. It is retried like the transport
        // failures.
        Reply cut = Reply::xml(200, QByteArray(100, 'c'));
        cut.mode = Reply::Mode::closeEarly;
        cut.sent = 10;
        const Reply ok;
        const StorageError unavailable = StorageError::httpStatus(503, QString::fromUtf8("503 Service Unavailable"));
        // A 503 with no document is retryable.
        QTest::newRow("503 then 200") << QList<Reply>{bare503, ok} << std::optional<StorageError>() << 2;
        // A 503 whose document carries SlowDown is also retried.
        QTest::newRow("SlowDown then 200") << QList<Reply>{Reply::error(503, "SlowDown", "Reduce your rate."), ok}
                                           << std::optional<StorageError>() << 2;
        // InternalError and a 502 BadGateway are retried in turn, so the third reply succeeds.
        QTest::newRow("InternalError, 502, then 200")
            << QList<Reply>{Reply::error(500, "InternalError", "x"), Reply::error(502, "BadGateway", "x"), ok}
            << std::optional<StorageError>() << 3;
        QTest::newRow("silence then 200") << QList<Reply>{silent, ok} << std::optional<StorageError>() << 2;
        QTest::newRow("cut short then 200") << QList<Reply>{cut, ok} << std::optional<StorageError>() << 2;
        // Three attempts are allowed, so three 503s use them all. The last one is reported, and
        // the scripted 200 is never reached.
        QTest::newRow("three 503s") << QList<Reply>{bare503, bare503, bare503, ok} << std::optional(unavailable) << 3;
        // Client errors are final: 400, 403 and 404 each end the download after one request.
        QTest::newRow("400") << QList<Reply>{Reply::error(400, "InvalidArgument", "bad"), ok}
                             << std::optional(StorageError::vendor("InvalidArgument", "bad", 400)) << 1;
        QTest::newRow("403") << QList<Reply>{Reply::error(403, "AccessDenied", "no"), ok}
                             << std::optional(StorageError::accessDenied("read")) << 1;
        QTest::newRow("404") << QList<Reply>{Reply::error(404, "NoSuchKey", "gone"), ok}
                             << std::optional(StorageError::noSuchKey()) << 1;
    }
    void retries()
    {
        QFETCH(QList<Reply>, replies);
        QFETCH(std::optional<StorageError>, expected);
        QFETCH(int, sent);
        // Three attempts, and 500 ms of silence so that the silent row fails quickly.
        Fixture f(wire(500ms, 3));
        f.server.script(replies);
        QTemporaryDir dir;
        // The destination does not exist beforehand, so its existence afterwards shows whether the
        // download finished.
        const QString destination = dir.filePath(QString::fromUtf8("k"));

        QCoro::Task<S3Client::GetResult> get = f.client.get(QString::fromUtf8("k"), std::nullopt, destination);
        if (expected)
            QCOMPARE(storageErrorOf(std::move(get)), *expected);
        else
            QCOMPARE(runAsync(std::move(get)).status, 200);
        QCOMPARE(f.server.requests().size(), sent);
        // The file exists only when a retry ended in success. Failed attempts leave nothing
        // behind.
        QCOMPARE(QFileInfo::exists(destination), !expected);
    }

    void cancelEndsTheBackOffAtOnce()
    {
        WireSettings settings = wire(60s, 3);
        // With a 60 s base and cap, a single back-off pause could last a full minute.
        settings.retry.base = 60s;
        settings.retry.cap = 60s;
        Fixture f(settings);
        Reply bare503;
        bare503.status = 503;
        f.server.script({bare503, bare503, bare503});
        CancelToken cancel;
        // The cancel fires at 300 ms, which falls during the first pause after the first 503.
        QTimer::singleShot(300ms, [cancel] { cancel.cancel(); });
        QElapsedTimer clock;
        clock.start();
        // Without the cancel a pause could last up to a minute.
        QCOMPARE(storageErrorOf(f.client.head(QString::fromUtf8("k"), cancel), 90s), StorageError::cancelled());
        QVERIFY2(clock.elapsed() < 2000, QByteArray::number(clock.elapsed()).constData());
    }

    // Every attempt reads the part from its file again, whole.
    void aFailedPartIsSentAgainWhole()
    {
        Fixture f(wire(60s, 3));
        Reply stored;
        stored.headers = {{"ETag", "\"p1\""}};
        // A SlowDown first and then a stored part whose ETag is p1.
        f.server.script({Reply::error(503, "SlowDown", "x"), stored});
        // Offset 2 with length 5 of the twelve-byte file is "23456". Both attempts must send
        // exactly those bytes.
        QCOMPARE(runAsync(f.client.uploadPart(QString::fromUtf8("k"), QString::fromUtf8("u"), 1, part12, 2, 5)),
                 QString::fromUtf8("p1"));
        const QList<FaultServer::Request> sent = f.server.requests();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].body, QByteArray("23456"));
        QCOMPARE(sent[1].body, QByteArray("23456"));
        // The retried request is signed again and still verifies.
        QVERIFY(signatureMatches(sent[1], secret, region));
    }

    void cancelStopsADownloadMidway()
    {
        Fixture f;
        Reply slow;
        // An 8 MiB body sent a little at a time, so the download is still running when the poll
        // cancels it.
        slow.body = QByteArray(8 * 1024 * 1024, 'd');
        slow.mode = Reply::Mode::trickleBody;
        f.server.script({slow});
        QTemporaryDir dir;
        const QString destination = writeLocalFile(dir, QString::fromUtf8("object.bin"), "old");
        ProgressPtr progress = Progress::create();
        CancelToken cancel;
        QTimer poll;
        // Every 5 ms the poll checks for arrived bytes and cancels once any have come, so the
        // cancel lands mid-transfer.
        connect(&poll, &QTimer::timeout, this, [&] {
            if (progress->completed() > 0)
                cancel.cancel();
        });
        poll.start(5);

        const StorageError error =
            storageErrorOf(f.client.get(QString::fromUtf8("k"), std::nullopt, destination, progress, cancel), 20s);
        QCOMPARE(error, StorageError::cancelled());
        QCOMPARE(error.errorDescription(), QString::fromUtf8("Cancelled."));
        QVERIFY(progress->completed() < slow.body.size());
        // The total comes from the announced length while completed stays below it, which shows
        // the cancel happened partway.
        QCOMPARE(progress->total(), slow.body.size());
        QCOMPARE(readLocalFile(destination), QByteArray("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QString::fromUtf8("object.bin")});
        // The server sees the client close the connection before the body ended. QTRY keeps
        // polling because that observation can arrive after the error.
        QTRY_VERIFY(f.server.requests().value(0).clientClosedEarly);
    }

    void cancelStopsAnUploadMidway()
    {
        Fixture f;
        Reply slow;
        // The server reads the request body slowly, so the upload is still going when the cancel
        // lands.
        slow.drainUploadSlowly = true;
        f.server.script({slow});
        QTemporaryDir dir;
        // A 32 MiB source is large enough that some bytes are counted before the upload can
        // finish.
        const QString source = writeLocalFile(dir, QString::fromUtf8("big.bin"), QByteArray(32 * 1024 * 1024, 'u'));
        ProgressPtr progress = Progress::create();
        CancelToken cancel;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (progress->completed() > 0)
                cancel.cancel();
        });
        poll.start(5);

        const StorageError error =
            storageErrorOf(f.client.put(QString::fromUtf8("k"), source, {}, progress, cancel), 20s);
        QCOMPARE(error, StorageError::cancelled());
        QCOMPARE(progress->total(), 32 * 1024 * 1024);
        QVERIFY(progress->completed() < progress->total());
        // Waits up to 20 s for the server to see the client close the connection.
        QTRY_VERIFY_WITH_TIMEOUT(f.server.requests().value(0).clientClosedEarly, 20000);
        // The server received fewer bytes than the whole file.
        QVERIFY(f.server.requests().value(0).bodyLength < 32 * 1024 * 1024);
    }

    void destroyingTheClientEndsItsOperations()
    {
        FaultServer server;
        HttpSession session;
        // The client is held in a unique_ptr so that it can be destroyed while its request is
        // still waiting.
        auto client = std::make_unique<S3Client>(configFor(server.endpoint()), credential(), &session);
        Reply silent;
        silent.mode = Reply::Mode::noAnswer;
        server.script({silent});
        // The reset comes 100 ms in, while listParts waits on the reply that never arrives.
        QTimer::singleShot(100ms, this, [&] { client.reset(); });
        // listParts is called before the timer fires. The pending task must then end as cancelled
        // when its client is destroyed, well before the 10 s allowance.
        QCOMPARE(storageErrorOf(client->listParts(QString::fromUtf8("k"), QString::fromUtf8("u")), 10s),
                 StorageError::cancelled());
    }

    // Keys come back as they were stored, and the folder's own marker is known by its decoded key.
    void listDecodesUrlEncodedKeys()
    {
        Fixture f;
        // Keys here use form-style encoding, where '+' means a space and %2B means '+'. The Prefix
        // and the key "a+b/" both decode to "a b/", which is the requested folder's own marker and
        // is left out of the items.
        f.server.script(
            {Reply::xml(200,
                        listingXml("<Prefix>a+b%2F</Prefix><EncodingType>url</EncodingType>"
                                   "<Contents><Key>a+b/</Key></Contents>"
                                   "<Contents><Key>a+b/c%01d%2B</Key></Contents>"
                                   "<CommonPrefixes><Prefix>a+b/%C3%A9t%C3%A9/</Prefix></CommonPrefixes>"))});
        const S3XML::ListPage page =
            runAsync(f.client.list(QString::fromUtf8("a b/"), QString::fromUtf8("/"), std::nullopt, 1000));
        QStringList keys;
        for (const RemoteItem &item : page.items)
            keys << item.key;
        // What remains is the decoded common prefix and then the decoded object. In the object,
        // "c%01d%2B" becomes c, byte 1, d and '+'.
        QCOMPARE(
            keys,
            (QStringList{QString::fromUtf8("a b/\xc3\xa9t\xc3\xa9/"), QString::fromUtf8("a b/c\x01") + u'd' + u'+'}));
    }

    void probeListsWritesAndDeletes()
    {
        Fixture f;
        // A probe makes three requests: a listing, a put of a probe object, and a batch delete of
        // that object.
        f.server.script({Reply::xml(200, listingXml()), Reply(), Reply::xml(200, "<DeleteResult/>")});
        runAsync(f.client.probe());
        const QList<FaultServer::Request> sent = f.server.requests();
        QCOMPARE(sent.size(), 3);
        // The first step lists the root with a delimiter and max-keys=1, just enough to prove read
        // access.
        QCOMPARE(sent[0].target, QByteArray("/bkt?delimiter=%2F&encoding-type=url&list-type=2&max-keys=1"));
        // The probe object is a dot-prefixed name followed by a lowercase UUID, so each probe
        // writes a fresh key.
        const QRegularExpression probeKey(
            QString::fromUtf8("^/bkt/\\.brisquel-probe-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
        QVERIFY2(probeKey.match(QString::fromLatin1(sent[1].target)).hasMatch(), sent[1].target);
        QCOMPARE(sent[1].method, QByteArray("PUT"));
        QCOMPARE(sent[1].header("Content-Length"), QByteArray("0"));
        // The delete body names the key taken from the put's target after the five characters
        // "/bkt/", so the object written is the one removed.
        QCOMPARE(sent[2].body, S3XML::deleteObjects({QString::fromLatin1(sent[1].target.mid(5))}));
    }

    void probeFailures_data()
    {
        QTest::addColumn<QList<Reply>>("replies");
        QTest::addColumn<StorageError>("expected");
        QTest::addColumn<int>("requests");
        // The probe stops at the first failing step, and the request count shows how far it got.
        QTest::newRow("wrong secret") << QList<Reply>{Reply::error(403, "SignatureDoesNotMatch", "x")}
                                      << StorageError::invalidCredentials() << 1;
        QTest::newRow("missing bucket") << QList<Reply>{Reply::error(404, "NoSuchBucket", "x")}
                                        << StorageError::noSuchBucket() << 1;
        // Reads work but the write is refused, which is reported as a read-only token rather than
        // as a plain refusal.
        QTest::newRow("read-only key") << QList<Reply>{Reply::xml(200, listingXml()),
                                                       Reply::error(403, "AccessDenied", "x")}
                                       << StorageError::readOnlyToken() << 2;
        // Any other write failure keeps its vendor code, message and status.
        QTest::newRow("write fails otherwise")
            << QList<Reply>{Reply::xml(200, listingXml()), Reply::error(507, "Full", "x")}
            << StorageError::vendor("Full", "x", 507) << 2;
        // The list and the put both succeed, and only the cleanup delete is refused. That refusal
        // is reported with the "delete" word.
        QTest::newRow("delete refused") << QList<Reply>{Reply::xml(200, listingXml()), Reply(),
                                                        Reply::error(403, "AccessDenied", "x")}
                                        << StorageError::accessDenied("delete") << 3;
    }
    void probeFailures()
    {
        QFETCH(QList<Reply>, replies);
        QFETCH(StorageError, expected);
        QFETCH(int, requests);
        Fixture f;
        f.server.script(replies);
        QCOMPARE(storageErrorOf(f.client.probe()), expected);
        // The pause leaves time for any request beyond the expected count to arrive.
        QTest::qWait(50);
        QCOMPARE(f.server.requests().size(), requests);
    }

    void createMultipartWithoutUploadIdFails()
    {
        Fixture f;
        // A well-formed initiate result without an UploadId element must fail as BadXML instead of
        // returning an empty id.
        f.server.script({Reply::xml(200, "<InitiateMultipartUploadResult/>")});
        QCOMPARE(storageErrorOf(f.client.createMultipart(QString::fromUtf8("k"), std::nullopt)),
                 StorageError::vendor("BadXML", "No UploadId", 200));
    }

    void itemFromResponseHeaders_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<Fields>("headers");
        QTest::addColumn<RemoteItem>("expected");
        // Builds the expected item. A key ending in '/' counts as a folder, and optional fields
        // left as nullopt stand for headers that were missing or unreadable.
        const auto item = [](QString key, qint64 size, std::optional<QString> etag = std::nullopt,
                             std::optional<QDateTime> modified = std::nullopt,
                             std::optional<QString> type = std::nullopt) {
            RemoteItem i;
            i.key = key;
            i.isFolder = key.endsWith(QLatin1Char('/'));
            i.size = size;
            i.etag = etag;
            i.modified = modified;
            i.contentType = type;
            return i;
        };
        const QDateTime when(QDate(2024, 1, 31), QTime(23, 59, 59), Qt::UTC);
        QTest::newRow("all headers") << "a.txt"
                                     << Fields{{"Content-Length", "1234"},
                                               {"ETag", "\"abc\""},
                                               {"Last-Modified", "Wed, 31 Jan 2024 23:59:59 GMT"},
                                               {"Content-Type", "text/plain; charset=utf-8"}}
                                     << item("a.txt", 1234, "abc", when, "text/plain; charset=utf-8");
        // The total after the slash in Content-Range is the object's size, and it wins over the
        // 100-byte Content-Length of the range.
        QTest::newRow("range total wins")
            << "a" << Fields{{"Content-Range", "bytes 0-99/1234"}, {"Content-Length", "100"}} << item("a", 1234);
        // When the total is "*", the size falls back to Content-Length.
        QTest::newRow("unknown range total")
            << "a" << Fields{{"Content-Range", "bytes 0-99/*"}, {"Content-Length", "100"}} << item("a", 100);
        // With no length header at all, the size is -1, meaning unknown.
        QTest::newRow("no length") << "dir/" << Fields{} << item("dir/", -1);
        // A date the HTTP parser cannot read leaves modified unset instead of failing the item.
        QTest::newRow("unreadable date") << "a" << Fields{{"Content-Length", "0"}, {"Last-Modified", "2024-01-31"}}
                                         << item("a", 0);
        // Surrounding quotes are stripped from the ETag, including doubled ones, leaving x-1.
        QTest::newRow("weak quotes stripped")
            << "a" << Fields{{"Content-Length", "1"}, {"ETag", "\"\"x-1\"\""}} << item("a", 1, "x-1");
    }
    void itemFromResponseHeaders()
    {
        QFETCH(QString, key);
        QFETCH(Fields, headers);
        QFETCH(RemoteItem, expected);
        // remoteItem is a static parser, so a hand-built response is enough and no request is
        // made.
        S3Client::Response response;
        response.status = 200;
        response.headers = headers;
        QCOMPARE(S3Client::remoteItem(key, response), expected);
    }

    void propertiesFromResponseHeaders_data()
    {
        QTest::addColumn<Fields>("headers");
        QTest::addColumn<ObjectProperties>("expected");
        const QDateTime when(QDate(2024, 1, 31), QTime(23, 59, 59), Qt::UTC);
        // Metadata names are matched whatever their case, stored lower-cased without the
        // x-amz-meta- prefix, and their values are read as UTF-8. Unrelated headers such as the
        // request id are ignored.
        QTest::newRow("everything") << Fields{{"Content-Length", "1234"},
                                              {"ETag", "\"abc-2\""},
                                              {"Last-Modified", "Wed, 31 Jan 2024 23:59:59 GMT"},
                                              {"Content-Type", "image/jpeg"},
                                              {"x-amz-storage-class", "GLACIER"},
                                              {"X-Amz-Meta-Zeta", "last"},
                                              {"x-amz-meta-alpha", "caf\xc3\xa9"},
                                              {"x-amz-request-id", "r"}}
                                    << ObjectProperties{
                                           .key = QString::fromUtf8("k"),
                                           .size = 1234,
                                           .modified = when,
                                           .etag = QString::fromUtf8("abc-2"),
                                           .contentType = QString::fromUtf8("image/jpeg"),
                                           .storageClass = QString::fromUtf8("GLACIER"),
                                           .metadata = {{QString::fromUtf8("alpha"), QString::fromUtf8("café")},
                                                        {QString::fromUtf8("zeta"), QString::fromUtf8("last")}}};
        // When no storage class header is sent, STANDARD is assumed. A metadata header with an
        // empty name is dropped.
        QTest::newRow("standard class left out")
            << Fields{{"Content-Length", "0"}, {"x-amz-meta-", "nameless"}}
            << ObjectProperties{.key = QString::fromUtf8("k"), .storageClass = QString::fromUtf8("STANDARD")};
    }
    void propertiesFromResponseHeaders()
    {
        QFETCH(Fields, headers);
        QFETCH(ObjectProperties, expected);
        S3Client::Response response;
        response.status = 200;
        response.headers = headers;
        QCOMPARE(S3Client::objectProperties(QString::fromUtf8("k"), response), expected);
    }

    void httpDates_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("GMT") << QByteArray("Wed, 31 Jan 2024 23:59:59 GMT")
                             << QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59), Qt::UTC);
        QTest::newRow("single-digit day")
            << QByteArray("Fri, 01 Mar 2024 00:00:00 GMT") << QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC);
        // Only the HTTP date form is accepted. An ISO timestamp, empty text or impossible fields
        // give nullopt.
        QTest::newRow("ISO date") << QByteArray("2024-01-31T23:59:59Z") << QDateTime();
        QTest::newRow("empty") << QByteArray() << QDateTime();
        QTest::newRow("garbage") << QByteArray("Wed, 99 Foo 2024 99:99:99 GMT") << QDateTime();
    }
    void httpDates()
    {
        QFETCH(QByteArray, text);
        QFETCH(QDateTime, expected);
        // value_or maps nullopt to an invalid QDateTime, so rejected text compares equal to the
        // empty expected value.
        QCOMPARE(S3Client::httpDate(text).value_or(QDateTime()), expected);
    }

    void presignedLinkNamesTheObject()
    {
        HttpSession session;
        const S3Client client(configFor(QUrl(QString::fromUtf8("https://h.example:9000"))), credential(), &session);
        // Presigning is done locally, so no server is involved. The link lasts 3600 seconds.
        const QByteArray link = client.presignGet(QString::fromUtf8("a b.jpg"), 3600s).toEncoded();
        // The link keeps the endpoint's host and port and escapes the key's space, and its query
        // starts with the signing algorithm.
        QVERIFY2(link.startsWith("https://h.example:9000/bkt/a%20b.jpg?X-Amz-Algorithm=AWS4-HMAC-SHA256&"), link);
        QVERIFY(link.contains("&X-Amz-Expires=3600&"));
        // The link ends with a 64-character hex signature, which is a SHA-256 HMAC in hex.
        QVERIFY(QRegularExpression(QString::fromUtf8("&X-Amz-Signature=[0-9a-f]{64}$"))
                    .match(QString::fromLatin1(link))
                    .hasMatch());
    }
};

// QTEST_GUILESS_MAIN runs the tests under a core application without a GUI. The moc include is
// needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestS3Client)
#include "tst_s3client.moc"
