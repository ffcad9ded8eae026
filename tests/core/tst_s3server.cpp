/*
 * Runs live requests against an S3 target that freshS3TestTarget supplies once per run.
 * initTestCase stores the target, url builds a path-style address from the target's endpoint,
 * bucket and key prefix, and send signs each request with SigV4 before sendAndWait blocks for the
 * reply. The slots check four things: a fresh prefix lists nothing, an object can be written,
 * read, listed and deleted, a forged secret is refused with 403, and a second target differs in
 * bucket or prefix.
 */
#include "core/http/HttpRequest.h"
#include "core/s3/SigV4.h"
#include "tests/support/BlockingHttp.h"
#include "tests/support/S3TestTarget.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTest>

using namespace brisquel;
using namespace brisquel::test;

// The s3 fixture itself: the server it starts (or the external service) answers requests signed
// with our signer, refuses a wrong signature, and each test gets a place of its own.
class TestS3Server : public QObject {
    Q_OBJECT

    QNetworkAccessManager network;
    // Set by initTestCase, which Qt runs before every other slot; url and send dereference it
    // without a check.
    std::optional<S3TestTarget> target;

    // Builds endpoint/bucket/prefix+key. Each slash-separated segment is encoded on its own so the
    // slashes stay literal: key "folder/ä b+c.txt" under prefix "p/" becomes three encoded
    // segments, p, folder and the file name.
    QUrl url(const QString &key, const QByteArray &encodedQuery = {}) const
    {
        QByteArray text = target->config.endpoint.toEncoded() + '/' + SigV4::encode(target->config.bucket);
        if (!key.isEmpty()) {
            text += '/';
            for (const QString &segment : (target->keyPrefix + key).split('/'))
                text += SigV4::encode(segment) + '/';
            // Drops the slash appended after the last segment.
            text.chop(1);
        }
        if (!encodedQuery.isEmpty())
            text += '?' + encodedQuery;
        // StrictMode keeps the already-encoded bytes as written and yields an invalid QUrl for
        // malformed text instead of correcting it.
        return QUrl::fromEncoded(text, QUrl::StrictMode);
    }

    BlockingReply send(const QByteArray &method, const QUrl &url, const QByteArray &body = {},
                       const std::optional<Credential> &credential = std::nullopt)
    {
        HttpRequest request;
        request.method = method;
        request.url = url;
        // The body's hash goes into x-amz-content-sha256 before signing, so the signer finds it
        // among the request headers.
        const QByteArray payloadHash = SigV4::sha256Hex(body);
        request.setHeader("x-amz-content-sha256", payloadHash);
        // The credential parameter only overrides the target's own credential;
        // wrongSecretIsRefused uses it to sign with a forged secret.
        SigV4::sign(request, payloadHash, credential.value_or(target->credential), target->config.region, "s3",
                    QDateTime::currentDateTimeUtc());
        QNetworkRequest wire(request.url);
        for (const auto &[name, value] : request.headers) {
            if (name.toLower() != "host") // the network layer writes the same Host itself
                wire.setRawHeader(name, value);
        }
        return sendAndWait(network, method, wire, body);
    }

private Q_SLOTS:
    void initTestCase() { target = freshS3TestTarget(); }

    void freshPlaceIsEmpty()
    {
        // A list-type=2 listing restricted to this target's prefix must report zero keys, so no
        // earlier run has left objects there.
        const QByteArray query = "list-type=2&prefix=" + SigV4::encode(target->keyPrefix);
        const BlockingReply reply = send("GET", url({}, query));
        const QByteArray body = reply->readAll();
        QVERIFY2(httpStatus(*reply) == 200, qPrintable(describeReply(*reply) + ' ' + body));
        QVERIFY2(body.contains("<KeyCount>0</KeyCount>"), body.constData());
    }

    void objectRoundTrip()
    {
        // The key mixes a non-ASCII letter, a space and a plus, so path encoding and signing both
        // have to agree with the server.
        const QString key = QStringLiteral("folder/ä b+c.txt");
        const QByteArray content = "hello from the fixture test\n";

        BlockingReply reply = send("PUT", url(key), content);
        QVERIFY2(httpStatus(*reply) == 200, qPrintable(describeReply(*reply) + ' ' + reply->readAll()));

        reply = send("GET", url(key));
        QCOMPARE(httpStatus(*reply), 200);
        QCOMPARE(reply->readAll(), content);

        // Listing the folder/ prefix must count exactly the one object just written.
        reply = send("GET", url({}, "list-type=2&prefix=" + SigV4::encode(target->keyPrefix + "folder/")));
        QVERIFY(reply->readAll().contains("<KeyCount>1</KeyCount>"));

        // The delete must answer 204, and the GET that follows it must return 404 with the
        // NoSuchKey error code.
        reply = send("DELETE", url(key));
        QCOMPARE(httpStatus(*reply), 204);
        reply = send("GET", url(key));
        QCOMPARE(httpStatus(*reply), 404);
        QVERIFY(reply->readAll().contains("<Code>NoSuchKey</Code>"));
    }

    void wrongSecretIsRefused()
    {
        Credential forged = target->credential;
        // One extra character changes the signature, so the server must answer 403
        // SignatureDoesNotMatch and not some other refusal.
        forged.secretAccessKey += QLatin1Char('x');
        const BlockingReply reply = send("GET", url({}, "list-type=2"), {}, forged);
        QCOMPARE(httpStatus(*reply), 403);
        QVERIFY(reply->readAll().contains("<Code>SignatureDoesNotMatch</Code>"));
    }

    void eachTargetIsItsOwnPlace()
    {
        const std::optional<S3TestTarget> other = freshS3TestTarget();
        QVERIFY(other);
        // Two targets may share a bucket as long as their prefixes differ.
        QVERIFY(other->config.bucket != target->config.bucket || other->keyPrefix != target->keyPrefix);
        // Allows 3 to 63 characters (1 + 1..61 + 1): lower-case letters, digits, dots and hyphens,
        // beginning and ending with a letter or digit.
        static const QRegularExpression bucketRule(QStringLiteral("^[a-z0-9][a-z0-9.-]{1,61}[a-z0-9]$"));
        QVERIFY2(bucketRule.match(other->config.bucket).hasMatch(), qPrintable(other->config.bucket));
    }
};

QTEST_GUILESS_MAIN(TestS3Server)
#include "tst_s3server.moc"
