/*
 * Tests the SigV4 helpers: percent encoding, the canonical path, query and header forms, the Host
 * header, header signing of an HttpRequest and presigned URLs. Table-driven rows pin each helper
 * on its own. sign and presign are then checked end to end against example folders under
 * sigv4-vectors and against rows in sdk-signed.json. For these, checkCanonicalAndSignature
 * rebuilds the canonical request, string to sign and signature through the lower-level functions,
 * so a mismatch shows which stage differs. Unless a vector brings its own, signing uses one fixed
 * credential, region and UTC instant.
 */
#include "core/s3/SigV4.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTest>
#include <QTimeZone>

// Registers the types used as QTest data columns so QFETCH can carry them between the _data
// function and the test.
Q_DECLARE_METATYPE(QList<brisquel::SigV4::QueryItem>)
Q_DECLARE_METATYPE(std::optional<QByteArray>)
Q_DECLARE_METATYPE(std::chrono::milliseconds)
Q_DECLARE_METATYPE(brisquel::HttpRequest)

using namespace brisquel;
using namespace std::chrono_literals;

namespace {

Credential credential(const QString &accessKeyId, const QString &secret)
{
    // Only the key id and secret are set; every other Credential field keeps its default.
    Credential c;
    c.accessKeyId = accessKeyId;
    c.secretAccessKey = secret;
    return c;
}

const Credential testCredential = credential("AKIDTEST", "secret");
// The instant sits just before midnight, so shifting it to any other zone would change the day in
// the date stamp and the credential scope.
const QDateTime testDate = QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59), QTimeZone::utc());

QUrl encodedUrl(const QString &text)
{
    // StrictMode takes the text as already percent-encoded and marks bad escapes invalid instead
    // of repairing them, so each row's escapes reach SigV4 exactly as written.
    return QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
}

// Items as "name" (no value) or "name=value", to read and compare in one line.
QStringList describe(const QList<SigV4::QueryItem> &items)
{
    QStringList out;
    for (const auto &[name, value] : items)
        out.append(value ? name + u'=' + *value : name);
    return out;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

QByteArray queryOf(const QUrl &url)
{
    const QByteArray encoded = url.toEncoded();
    // Bytes after the first '?'; with no '?', indexOf gives -1 and mid(0) returns the whole
    // encoded URL.
    return encoded.mid(encoded.indexOf('?') + 1);
}

QByteArray authorizationOf(const HttpRequest &request)
{
    return request.header("Authorization");
}

HttpRequest signedRequest(HttpRequest request, const QDateTime &date = testDate)
{
    // Every caller signs with the empty-payload hash, region eu-west-1 and service s3, so only the
    // request and the date vary.
    SigV4::sign(request, SigV4::emptyPayloadHash(), testCredential, "eu-west-1", "s3", date);
    return request;
}

} // namespace

class TestSigV4 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void encode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        // Only letters, digits and -._~ pass through; every other UTF-8 byte, slash and percent
        // included, becomes %XX with upper-case hex.
        QTest::newRow("empty") << "" << QByteArray("");
        QTest::newRow("space slash tilde") << "a b/c~" << QByteArray("a%20b%2Fc~");
        QTest::newRow("two-byte character") << "é" << QByteArray("%C3%A9");
        QTest::newRow("four-byte character") << "😀" << QByteArray("%F0%9F%98%80");
        QTest::newRow("percent taken literally") << "100%" << QByteArray("100%25");
        QTest::newRow("unreserved kept") << "AZaz09-._~" << QByteArray("AZaz09-._~");
        QTest::newRow("reserved and sub-delims")
            << "+=&?#!'()*:@,;$" << QByteArray("%2B%3D%26%3F%23%21%27%28%29%2A%3A%40%2C%3B%24");
        QTest::newRow("control byte") << QString(QChar(0x7F)) << QByteArray("%7F");
    }
    void encode()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(SigV4::encode(text), expected);
    }

    void canonicalURI_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("expected");
        // An empty path becomes "/", repeated and trailing slashes are kept as they are, existing
        // escapes are decoded and then encoded once with upper-case hex, and the query is not part
        // of the result.
        QTest::newRow("empty path") << "https://h" << QByteArray("/");
        QTest::newRow("root") << "https://h/" << QByteArray("/");
        QTest::newRow("doubled and trailing slashes") << "https://h/bkt/dir//x/" << QByteArray("/bkt/dir//x/");
        QTest::newRow("folder") << "https://h/photos/2024/" << QByteArray("/photos/2024/");
        QTest::newRow("escapes resolved then encoded once") << "https://h/b/a%20b%2Bc" << QByteArray("/b/a%20b%2Bc");
        QTest::newRow("lower-case escapes") << "https://h/b/%c3%a9" << QByteArray("/b/%C3%A9");
        QTest::newRow("percent") << "https://h/b/100%25" << QByteArray("/b/100%25");
        // Sub-delims written raw in the URL are still escaped in the canonical path.
        QTest::newRow("sub-delims sent raw") << "https://h/b/test$file!(1)" << QByteArray("/b/test%24file%21%281%29");
        QTest::newRow("query not part of it") << "https://h/b/k?x=1" << QByteArray("/b/k");
    }
    void canonicalURI()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, expected);
        QCOMPARE(SigV4::canonicalURI(encodedUrl(url)), expected);
    }

    void canonicalQuery_data()
    {
        QTest::addColumn<QList<SigV4::QueryItem>>("items");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("none") << QList<SigV4::QueryItem>{} << QByteArray("");
        // A missing value and an empty one both render as "a="; the two equal pairs keep their
        // place and come before a=1, and b sorts last.
        QTest::newRow("stable on equal pairs")
            << QList<SigV4::QueryItem>{{"b", "2"}, {"a", ""}, {"a", std::nullopt}, {"a", "1"}}
            << QByteArray("a=&a=&a=1&b=2");
        QTest::newRow("bare name") << QList<SigV4::QueryItem>{{"uploads", std::nullopt}} << QByteArray("uploads=");
        // Order follows the encoded bytes: '%' (0x25) comes before 'Z' (0x5A), which comes before
        // 'a' (0x61) and 'z', so the escaped é leads.
        QTest::newRow("sorted by encoded form")
            << QList<SigV4::QueryItem>{{"é", "1"}, {"z", "1"}, {"Z", "1"}, {"a b", "1"}}
            << QByteArray("%C3%A9=1&Z=1&a%20b=1&z=1");
        // Inside values '+', '/', '=' and '&' are escaped too, so no value can be mistaken for a
        // separator.
        QTest::newRow("values encoded strictly")
            << QList<SigV4::QueryItem>{{"prefix", "a b+c/d=e&f"}} << QByteArray("prefix=a%20b%2Bc%2Fd%3De%26f");
    }
    void canonicalQuery()
    {
        QFETCH(QList<SigV4::QueryItem>, items);
        QFETCH(QByteArray, expected);
        QCOMPARE(SigV4::canonicalQuery(items), expected);
    }

    void queryItems_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no query") << "https://h/b" << QStringList{};
        QTest::newRow("empty query") << "https://h/b?" << QStringList{};
        // A bare name has no value, unlike "a=", which has an empty one.
        QTest::newRow("bare name") << "https://h/b?uploads" << QStringList{"uploads"};
        QTest::newRow("empty value versus none") << "https://h/b?a=&b" << QStringList{"a=", "b"};
        // Escapes are decoded but '+' stays a plus rather than becoming a space, and only the
        // first '=' splits name from value.
        QTest::newRow("decoded, plus stays plus")
            << "https://h/b?prefix=a%20b+c%2F&x=1=2" << QStringList{"prefix=a b+c/", "x=1=2"};
        QTest::newRow("unicode") << "https://h/b?%C3%A9=%E2%9C%93" << QStringList{"é=✓"};
        // Empty pieces between '&' are dropped, and the remaining items keep URL order, not sorted
        // order.
        QTest::newRow("order kept, empty pieces dropped") << "https://h/b?z=1&&a=2&" << QStringList{"z=1", "a=2"};
    }
    void queryItems()
    {
        QFETCH(QString, url);
        QFETCH(QStringList, expected);
        QCOMPARE(describe(SigV4::queryItems(encodedUrl(url))), expected);
    }

    // The client writes canonicalQuery into its URLs; QUrl must send those bytes untouched.
    void canonicalQuerySurvivesQUrl_data()
    {
        QTest::addColumn<QList<SigV4::QueryItem>>("items");
        QTest::newRow("awkward values") << QList<SigV4::QueryItem>{
            {"prefix", "a b+c/d=e&f?g#h%i"}, {"continuation-token", "1/2+3=="}, {"delimiter", "/"}};
        QTest::newRow("unicode and sub-delims") << QList<SigV4::QueryItem>{{"é", "✓ 😀"}, {"k", "!'()*;:@,$[]"}};
        QTest::newRow("markers") << QList<SigV4::QueryItem>{{"uploads", std::nullopt}, {"delete", std::nullopt}};
    }
    void canonicalQuerySurvivesQUrl()
    {
        QFETCH(QList<SigV4::QueryItem>, items);
        const QByteArray query = SigV4::canonicalQuery(items);
        QUrl url("https://h/b/k");
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
        QVERIFY(url.isValid());
        QCOMPARE(queryOf(url), query);
        // Parsing the sent URL back into items and canonicalising again must give the same bytes,
        // so a URL built from canonicalQuery signs exactly what goes on the wire.
        QCOMPARE(SigV4::canonicalQuery(SigV4::queryItems(QUrl::fromEncoded(url.toEncoded()))), query);
    }

    void hostHeader_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<std::optional<QByteArray>>("expected");
        // The port appears only when written, even the scheme's default 443; IPv6 literals keep
        // their brackets, a non-ASCII host goes out in ACE form, and a URL without a host gives no
        // value.
        QTest::newRow("no port") << "https://h/x" << std::optional<QByteArray>("h");
        QTest::newRow("explicit port") << "https://h:9000/" << std::optional<QByteArray>("h:9000");
        QTest::newRow("explicit default port kept") << "https://h:443/" << std::optional<QByteArray>("h:443");
        QTest::newRow("IPv6 literal keeps brackets")
            << "http://[::1]:9000/b" << std::optional<QByteArray>("[::1]:9000");
        QTest::newRow("international name in ACE form")
            << "https://bücher.example/" << std::optional<QByteArray>("xn--bcher-kva.example");
        QTest::newRow("relative") << "/b/k" << std::optional<QByteArray>();
        QTest::newRow("empty") << "" << std::optional<QByteArray>();
    }
    void hostHeader()
    {
        QFETCH(QString, url);
        QFETCH(std::optional<QByteArray>, expected);
        QCOMPARE(SigV4::hostHeader(encodedUrl(url)), expected);
    }

    void canonicalHeaderValues_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("expected");
        // Whitespace at the ends is trimmed, tab, CR and LF included; runs of spaces and the line
        // break inside collapse to one space, while a tab inside is left alone.
        QTest::newRow("runs of spaces and line break") << QByteArray("  a   b \n") << QByteArray("a b");
        QTest::newRow("tab inside stays") << QByteArray("a\tb") << QByteArray("a\tb");
        QTest::newRow("tab and CR at the ends go") << QByteArray("\t\r a \r\n") << QByteArray("a");
        QTest::newRow("only spaces") << QByteArray("   ") << QByteArray("");
    }
    void canonicalHeaderValues()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, expected);
        // host is listed as signed but is missing from the map.
        const QByteArray canonical = SigV4::canonicalRequest("GET", QUrl("https://h/k"), {{"x-v", value}},
                                                             {"host", "x-v"}, SigV4::unsignedPayload);
        // An absent header still gets its line, with an empty value.
        QCOMPARE(canonical, "GET\n/k\n\nhost:\nx-v:" + expected + "\n\nhost;x-v\nUNSIGNED-PAYLOAD");
    }

    void emptyPayloadHash()
    {
        QCOMPARE(SigV4::emptyPayloadHash(),
                 QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
        // Both calls return the same address, so the hash is one shared object handed out by
        // reference, not rebuilt per call.
        QCOMPARE(&SigV4::emptyPayloadHash(), &SigV4::emptyPayloadHash());
    }

    void signAddsHostDateAndAuthorization()
    {
        // The stale Host header is replaced by the URL's host and port; exactly three headers
        // remain, so the old one isn't kept beside the new.
        HttpRequest request{"GET", QUrl("https://h:9000/b/k"), {{"Host", "stale"}}};
        request = signedRequest(request);
        QCOMPARE(request.header("host"), QByteArray("h:9000"));
        QCOMPARE(request.header("x-amz-date"), QByteArray("20240131T235959Z"));
        QCOMPARE(request.headers.size(), 3);
        const QByteArray authorization = authorizationOf(request);
        const QByteArray prefix = "AWS4-HMAC-SHA256 Credential=AKIDTEST/20240131/eu-west-1/s3/aws4_request, "
                                  "SignedHeaders=host;x-amz-date, Signature=";
        QVERIFY2(authorization.startsWith(prefix), authorization);
        // 64 characters: the hex form of the 32-byte HMAC-SHA256 signature.
        QCOMPARE(authorization.size(), prefix.size() + 64);
    }

    // Each pair must sign alike (or, where noted, differently): these pin what sign() reads.
    void signInputs_data()
    {
        QTest::addColumn<HttpRequest>("left");
        QTest::addColumn<HttpRequest>("right");
        QTest::addColumn<bool>("same");
        const QUrl url("https://h/b/k");
        // An empty method signs as GET.
        QTest::newRow("missing method is GET") << HttpRequest{"", url, {}} << HttpRequest{"GET", url, {}} << true;
        QTest::newRow("method is signed") << HttpRequest{"GET", url, {}} << HttpRequest{"PUT", url, {}} << false;
        // Names match regardless of case, and of duplicates only the later value is signed.
        QTest::newRow("later duplicate wins") << HttpRequest{"GET", url, {{"X-Meta", "one"}, {"x-meta", "two"}}}
                                              << HttpRequest{"GET", url, {{"x-meta", "two"}}} << true;
        QTest::newRow("every header is signed") << HttpRequest{"GET", url, {{"User-Agent", "a"}}}
                                                << HttpRequest{"GET", url, {{"User-Agent", "b"}}} << false;
        QTest::newRow("name case does not matter") << HttpRequest{"GET", url, {{"Content-Type", "text/plain"}}}
                                                   << HttpRequest{"GET", url, {{"content-type", "text/plain"}}} << true;
        QTest::newRow("query is signed") << HttpRequest{"GET", url, {}}
                                         << HttpRequest{"GET", QUrl("https://h/b/k?x"), {}} << false;
        // The Host, date and Authorization headers that sign() added don't feed into a second
        // signature, so signing twice matches signing once.
        QTest::newRow("signing again gives the same result")
            << signedRequest(HttpRequest{"GET", url, {}}) << HttpRequest{"GET", url, {}} << true;
    }
    void signInputs()
    {
        QFETCH(HttpRequest, left);
        QFETCH(HttpRequest, right);
        QFETCH(bool, same);
        QCOMPARE(authorizationOf(signedRequest(left)) == authorizationOf(signedRequest(right)), same);
    }

    void signWithoutHostChangesNothing_data()
    {
        QTest::addColumn<QUrl>("url");
        // With no host, sign leaves the headers exactly as given and adds no Authorization.
        QTest::newRow("no URL") << QUrl();
        QTest::newRow("relative URL") << QUrl("/b/k");
    }
    void signWithoutHostChangesNothing()
    {
        QFETCH(QUrl, url);
        const HttpRequest request{"PUT", url, {{"x-amz-content-sha256", "abc"}}};
        const HttpRequest after = signedRequest(request);
        QCOMPARE(after.headers, request.headers);
        QVERIFY(!after.hasHeader("Authorization"));
    }

    void stampsIgnoreZoneAndLocale()
    {
        const QLocale saved;
        // A different default locale and a +2 hour zone for the same instant must still give the
        // ASCII UTC stamp; the locale is restored before the checks so a failing QCOMPARE, which
        // returns early, doesn't leave it set.
        QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
        const QDateTime sameMoment = testDate.toTimeZone(QTimeZone(2 * 3600));
        const HttpRequest request = signedRequest(HttpRequest{"GET", QUrl("https://h/k"), {}}, sameMoment);
        QLocale::setDefault(saved);
        QCOMPARE(request.header("x-amz-date"), QByteArray("20240131T235959Z"));
        // The same instant in another zone gives an identical Authorization.
        QCOMPARE(authorizationOf(request), authorizationOf(signedRequest(HttpRequest{"GET", QUrl("https://h/k"), {}})));
    }

    void presignQuery_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<std::chrono::milliseconds>("expires");
        QTest::addColumn<QByteArray>("expectedBeforeSignature");
        // The parameters presign adds, in canonical order, up to but not including the signature.
        const QByteArray added = "X-Amz-Algorithm=AWS4-HMAC-SHA256"
                                 "&X-Amz-Credential=AKIDTEST%2F20240131%2Feu-west-1%2Fs3%2Faws4_request"
                                 "&X-Amz-Date=20240131T235959Z";
        // 3600900 ms is cut down to 3600 whole seconds; the 999 ms row below likewise becomes 0.
        QTest::newRow("fresh, whole seconds only") << "https://h/b/k" << std::chrono::milliseconds(3600900ms)
                                                   << added + "&X-Amz-Expires=3600&X-Amz-SignedHeaders=host";
        // Existing items merge and sort with the added ones by encoded bytes: "A" before "X-Amz-",
        // lower-case names after, and the bare "uploads" gains '='.
        QTest::newRow("existing items sorted among the added")
            << "https://h/b/k?z=1&response-content-type=text%2Fplain&A=2&uploads" << std::chrono::milliseconds(604800s)
            << "A=2&" + added
                + "&X-Amz-Expires=604800&X-Amz-SignedHeaders=host"
                  "&response-content-type=text%2Fplain&uploads=&z=1";
        // The existing value is decoded and strictly encoded again: '/' and '+' become escapes and
        // the lower-case %c3%a9 comes out upper-case.
        QTest::newRow("awkward existing value re-encoded strictly")
            << "https://h/b/k?versionId=v/1+2%20%c3%a9" << std::chrono::milliseconds(999ms)
            << added + "&X-Amz-Expires=0&X-Amz-SignedHeaders=host&versionId=v%2F1%2B2%20%C3%A9";
    }
    void presignQuery()
    {
        QFETCH(QString, url);
        QFETCH(std::chrono::milliseconds, expires);
        QFETCH(QByteArray, expectedBeforeSignature);
        const QUrl presigned =
            SigV4::presign(encodedUrl(url), "GET", testCredential, "eu-west-1", "s3", expires, testDate);
        const QByteArray query = queryOf(presigned);
        // The signature parameter is last, so everything before its marker must equal the expected
        // query.
        const qsizetype cut = query.lastIndexOf("&X-Amz-Signature=");
        QCOMPARE(query.left(cut), expectedBeforeSignature);
        QCOMPARE(query.size() - cut, qsizetype(strlen("&X-Amz-Signature=")) + 64);
        // Scheme, host and path pass through unchanged.
        QCOMPARE(presigned.toEncoded().left(presigned.toEncoded().indexOf('?')), QByteArray("https://h/b/k"));
    }

    void presignWithoutHostGivesEmptyUrl()
    {
        // With no host, presign returns an empty URL rather than one left unsigned.
        QVERIFY(SigV4::presign(QUrl("/b/k"), "GET", testCredential, "r", "s3", 60s, testDate).isEmpty());
    }

    // Published examples of the scheme and rows signed by the AWS SDK (sigv4-vectors/).
    void headerSigning_data() { addVectors(false); }
    // Builds the request from the vector's method, URL and ordered header pairs, signs it, and
    // compares the whole Authorization value; then it rebuilds the canonical request from the
    // headers sign() produced to check each stage.
    void headerSigning()
    {
        QFETCH(QJsonObject, context);
        QFETCH(QJsonObject, vector);
        const Credential cred = credentialOf(context);
        const QDateTime date = dateOf(context);
        const QString region = context["region"].toString();
        const QString service = context["service"].toString();

        HttpRequest request{vector["method"].toString().toUtf8(), urlOf(vector), {}};
        for (const QJsonValue &header : vector["headers"].toArray())
            request.headers.append({header[0].toString().toUtf8(), header[1].toString().toUtf8()});
        const QByteArray payloadHash = vector["payloadHash"].toString().toUtf8();
        SigV4::sign(request, payloadHash, cred, region, service, date);
        QCOMPARE(authorizationOf(request), vector["authorization"].toString().toUtf8());

        // Names are lower-cased and Authorization is left out; QMap keeps the keys sorted, and a
        // later insert under the same name overwrites the earlier one.
        QMap<QByteArray, QByteArray> headers;
        for (const auto &[name, value] : request.headers)
            if (name.toLower() != "authorization")
                headers.insert(name.toLower(), value);
        const QByteArray canonical =
            SigV4::canonicalRequest(request.method, request.url, headers, headers.keys(), payloadHash);
        checkCanonicalAndSignature(canonical, vector, cred, date, region, service);
    }

    void presigning_data() { addVectors(true); }
    void presigning()
    {
        QFETCH(QJsonObject, context);
        QFETCH(QJsonObject, vector);
        const Credential cred = credentialOf(context);
        const QDateTime date = dateOf(context);
        const QString region = context["region"].toString();
        const QString service = context["service"].toString();
        const QUrl url = urlOf(vector);
        const QByteArray method = vector["method"].toString().toUtf8();

        // The vector gives whole seconds, which widen to milliseconds without loss.
        const QUrl presigned = SigV4::presign(url, method, cred, region, service,
                                              std::chrono::seconds(vector["expires"].toInteger()), date);
        QCOMPARE(presigned.toEncoded(), vector["presignedUrl"].toString().toUtf8());

        // What is sent before the signature is exactly what was signed.
        const QByteArray sent = presigned.toEncoded();
        // Cutting off the trailing signature parameter leaves the URL whose query should be the
        // canonical query that was signed; host is the only signed header and the payload is
        // UNSIGNED-PAYLOAD.
        const QUrl unsignedUrl = QUrl::fromEncoded(sent.left(sent.lastIndexOf("&X-Amz-Signature=")), QUrl::StrictMode);
        const QByteArray canonical = SigV4::canonicalRequest(method, unsignedUrl, {{"host", *SigV4::hostHeader(url)}},
                                                             {"host"}, SigV4::unsignedPayload);
        checkCanonicalAndSignature(canonical, vector, cred, date, region, service);
    }

private:
    static Credential credentialOf(const QJsonObject &context)
    {
        return credential(context["accessKeyId"].toString(), context["secretAccessKey"].toString());
    }
    static QDateTime dateOf(const QJsonObject &context)
    {
        return QDateTime::fromString(context["date"].toString(), Qt::ISODate);
    }
    static QUrl urlOf(const QJsonObject &vector)
    {
        const QUrl url = encodedUrl(vector["url"].toString());
        // A vector URL that won't parse strictly aborts the run rather than being signed in some
        // altered form.
        if (!url.isValid())
            qFatal("invalid vector URL %s", qPrintable(vector["url"].toString()));
        return url;
    }

    static void checkCanonicalAndSignature(const QByteArray &canonical, const QJsonObject &vector,
                                           const Credential &cred, const QDateTime &date, const QString &region,
                                           const QString &service)
    {
        QCOMPARE(canonical, vector["canonicalRequest"].toString().toUtf8());
        // Rebuilds the date stamp and the credential scope, day/region/service/aws4_request, in
        // the same form the Authorization header shows; the first eight characters are the
        // yyyyMMdd day.
        const QByteArray amzDate = date.toUTC().toString("yyyyMMdd'T'HHmmss'Z'").toLatin1();
        const QByteArray scope = amzDate.left(8) + '/' + region.toUtf8() + '/' + service.toUtf8() + "/aws4_request";
        const QByteArray toSign = SigV4::stringToSign(amzDate, scope, canonical);
        // Stages are compared only for vectors that carry their expected value.
        if (vector.contains("stringToSign"))
            QCOMPARE(toSign, vector["stringToSign"].toString().toUtf8());
        if (vector.contains("signature"))
            QCOMPARE(SigV4::signature(toSign, cred.secretAccessKey, amzDate.left(8), region, service),
                     vector["signature"].toString().toUtf8());
    }

    // Rows from the published-example folders and from the SDK's output, in one shape.
    static void addVectors(bool presigned)
    {
        QTest::addColumn<QJsonObject>("context");
        QTest::addColumn<QJsonObject>("vector");
        // QFINDTESTDATA gives an empty string when the folder can't be found, and the check then
        // fails the data function.
        const QString root = QFINDTESTDATA("sigv4-vectors");
        QVERIFY(!root.isEmpty());

        const QDir dir(root);
        for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QDir folder(dir.filePath(name));
            // A folder holds a header-signing example when it has request.json but no
            // presigned-url.txt, and a presigning example when it has both; folders without
            // request.json are skipped.
            if (!folder.exists("request.json") || folder.exists("presigned-url.txt") != presigned)
                continue;
            QJsonObject vector = QJsonDocument::fromJson(readFile(folder.filePath("request.json"))).object();
            // The expected outputs are read into the request object, so folder rows take the same
            // shape as SDK rows; readFile aborts the run if one of them is missing.
            vector["canonicalRequest"] = QString::fromUtf8(readFile(folder.filePath("canonical-request.txt")));
            vector["stringToSign"] = QString::fromUtf8(readFile(folder.filePath("string-to-sign.txt")));
            vector["signature"] = QString::fromUtf8(readFile(folder.filePath("signature.txt")));
            if (presigned) {
                vector["presignedUrl"] = QString::fromUtf8(readFile(folder.filePath("presigned-url.txt")));
            } else {
                // The signed-headers line is second to last in the canonical request, just before
                // the payload hash; the expected Authorization is built from it, the scope parts
                // and the expected signature.
                const QStringList lines = vector["canonicalRequest"].toString().split(u'\n');
                const QString signedHeaders = lines.at(lines.size() - 2);
                const QString date = QDateTime::fromString(vector["date"].toString(), Qt::ISODate).toString("yyyyMMdd");
                vector["authorization"] = "AWS4-HMAC-SHA256 Credential=" + vector["accessKeyId"].toString() + '/' + date
                    + '/' + vector["region"].toString() + '/' + vector["service"].toString()
                    + "/aws4_request, SignedHeaders=" + signedHeaders + ", Signature=" + vector["signature"].toString();
            }
            // request.json holds credentials, date, region and service together with the request,
            // so one object serves as both context and vector.
            QTest::newRow(qPrintable(name)) << vector << vector;
        }

        // sdk-signed.json holds one context shared by all its rows, with separate "signed" and
        // "presigned" arrays; row names get a "sdk: " prefix to tell them apart from folder rows.
        const QJsonObject sdk = QJsonDocument::fromJson(readFile(dir.filePath("sdk-signed.json"))).object();
        const QJsonObject context = sdk["context"].toObject();
        for (const QJsonValue &row : sdk[presigned ? "presigned" : "signed"].toArray())
            QTest::newRow(qPrintable("sdk: " + row["name"].toString())) << context << row.toObject();
    }
};

QTEST_GUILESS_MAIN(TestSigV4)
#include "tst_sigv4.moc"
