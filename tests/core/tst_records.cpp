/*
 * Tests the stored records (connection settings, remote listings, upload records and credentials)
 * and the text and date helpers they build on. Shared fixtures fix one connection ID, its
 * upper-case text, and a creation time with a quarter second, so the conversion to seconds since
 * 2001-01-01 must keep fractions. makeConnection goes through the ConnectionConfig constructor,
 * which these tests expect to normalise text. fromJson, by contrast, is expected to keep stored
 * values unchanged. validationMessage turns validate's outcome into a string that is empty on
 * success. storedConnection is the JSON that toJson must produce exactly, and the reading tests
 * alter it one member at a time.
 */
#include "core/errors/StorageError.h"
#include "core/records/ConnectionConfig.h"
#include "core/records/Credential.h"
#include "core/records/JsonDate.h"
#include "core/records/RemoteItem.h"
#include "core/records/Text.h"
#include "core/records/UploadRecord.h"

#include <QJsonDocument>
#include <QSet>
#include <QTest>

using namespace brisquel;

namespace {

// Parsed from the braced lower-case form. connectionIdText is the same ID upper-cased without
// braces, which is the form toJson is expected to write.
const QUuid connectionId = QUuid::fromString(QStringLiteral("{6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b}"));
const QString connectionIdText = QStringLiteral("6F1D2A3B-4C5D-4E6F-8A9B-0C1D2E3F4A5B");
// 2024-01-01T00:00:00.250Z is 725760000.25 seconds after 2001-01-01T00:00:00Z.
const QDateTime created = QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0, 250), Qt::UTC);

// The fixed ID and creation time keep equality and JSON comparisons stable across rows.
// driveEnabled is always false, the preset defaults to awsS3, and the account ID defaults to
// absent.
ConnectionConfig makeConnection(const QString &name, const QString &endpoint, const QString &region,
                                const QString &bucket, ProviderPreset preset = ProviderPreset::awsS3,
                                const std::optional<QString> &accountId = std::nullopt)
{
    return ConnectionConfig(connectionId, name, preset, QUrl(endpoint), region, bucket, accountId, false, created);
}

// Returns an empty string when validate does not throw, so rows expecting "" assert a valid
// config. Because validate stops at its first failure, each row sees one message only.
QString validationMessage(const ConnectionConfig &config)
{
    try {
        config.validate();
    } catch (const StorageError &e) {
        // Same void-lambda wrapping as in the preset tests, so that a QCOMPARE failure can sit
        // inside a function that returns QString.
        [&] { QCOMPARE(e.kind(), StorageError::Kind::invalidConfig); }();
        return e.errorDescription();
    }
    return QString();
}

// Exactly the members toJson writes for the cloudflareR2 connection built in connectionJsonForm.
// createdAt is a JSON number of seconds since 2001-01-01, 725760000.25 for created, and
// driveEnabled is a JSON bool.
QJsonObject storedConnection()
{
    return QJsonObject{
        {"id", connectionIdText},    {"name", "Photos"},
        {"preset", "cloudflareR2"},  {"endpoint", "https://abc123.eu.r2.cloudflarestorage.com"},
        {"region", "auto"},          {"bucket", "photos"},
        {"accountId", "abc123"},     {"driveEnabled", true},
        {"createdAt", 725760000.25},
    };
}

} // namespace

class TestRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // trimmed strips Unicode white space at both ends, not just ASCII, and leaves inner runs
    // untouched. U+200B is not white space, so it survives at the front.
    void trimmedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ascii blanks and breaks") << " \t\n\v\f\rphotos\r\n "
                                                 << "photos";
        QTest::newRow("next line, line and paragraph separators")
            << QString::fromUtf8("\u0085\u2028photos\u2029") << "photos";
        QTest::newRow("no-break and ideographic spaces") << QString::fromUtf8("\u00A0\u3000photos\u2003") << "photos";
        QTest::newRow("inner blanks stay") << "  my  bucket "
                                           << "my  bucket";
        QTest::newRow("zero-width space is not white space")
            << QString::fromUtf8("\u200Bphotos") << QString::fromUtf8("\u200Bphotos");
        // A string made only of white space trims to empty.
        QTest::newRow("only blanks") << QString::fromUtf8(" \u2028\t") << "";
    }
    void trimmedText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(trimmed(text), expected);
    }

    void characterCounts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("expected");
        QTest::newRow("empty") << "" << qsizetype(0);
        QTest::newRow("ascii") << "abc" << qsizetype(3);
        QTest::newRow("combining accent") << QString::fromUtf8("e\u0301te\u0301") << qsizetype(3);
        QTest::newRow("astral emoji") << QString::fromUtf8("😀😀") << qsizetype(2);
        QTest::newRow("flag") << QString::fromUtf8("🇩🇪") << qsizetype(1);
        QTest::newRow("family joined by ZWJ") << QString::fromUtf8("👨‍👩‍👧") << qsizetype(1);
        // The three jamo combine into one syllable, so they count as one character.
        QTest::newRow("hangul syllable from jamo") << QString::fromUtf8("\u1100\u1161\u11A8") << qsizetype(1);
    }
    void characterCounts()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, expected);
        QCOMPARE(characterCount(text), expected);
    }

    // The reference instant is 2001-01-01 UTC, so the Unix epoch lies 978307200 seconds before it.
    // The 0.25 s in created must survive conversion in both directions.
    void referenceDate()
    {
        QCOMPARE(secondsSinceReferenceDate(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)), 0.0);
        QCOMPARE(secondsSinceReferenceDate(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)), -978307200.0);
        QCOMPARE(secondsSinceReferenceDate(created), 725760000.25);
        QCOMPARE(dateFromReferenceSeconds(725760000.25), created);
        // dateFromJson accepts only JSON numbers, not numeric strings, and gives no date for a
        // value as large as 1e300.
        QVERIFY(!dateFromJson(QJsonValue("725760000")).has_value());
        QVERIFY(!dateFromJson(QJsonValue(1e300)).has_value());
    }

    // The constructor trims name, region, bucket and a present account ID. A name that is blank
    // after trimming takes the trimmed bucket. A blank account ID stays present as an empty string
    // instead of becoming absent.
    void connectionNormalises_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("bucket");
        QTest::addColumn<std::optional<QString>>("accountId");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<QString>("expectedRegion");
        QTest::addColumn<QString>("expectedBucket");
        QTest::addColumn<std::optional<QString>>("expectedAccountId");
        QTest::newRow("blank name falls back to the trimmed bucket")
            << "   "
            << " us-east-1\n"
            << "  photos  " << std::optional<QString>() << "photos"
            << "us-east-1"
            << "photos" << std::optional<QString>();
        QTest::newRow("name trimmed") << QString::fromUtf8("\u2028 Holiday \u0085") << "auto"
                                      << "photos" << std::optional<QString>(" abc ") << "Holiday"
                                      << "auto"
                                      << "photos" << std::optional<QString>("abc");
        QTest::newRow("blank account ID stays present") << "n"
                                                        << "auto"
                                                        << "b" << std::optional<QString>("  ") << "n"
                                                        << "auto"
                                                        << "b" << std::optional<QString>("");
        // When the name and the bucket are both blank, the name stays empty; the validation rows
        // show this is reported by validate.
        QTest::newRow("name and bucket both blank") << " "
                                                    << ""
                                                    << "\t" << std::optional<QString>() << ""
                                                    << ""
                                                    << "" << std::optional<QString>();
    }
    void connectionNormalises()
    {
        QFETCH(QString, name);
        QFETCH(QString, region);
        QFETCH(QString, bucket);
        QFETCH(std::optional<QString>, accountId);
        // Only the text fields should change. The ID, creation time and endpoint are checked below
        // to be stored exactly as passed.
        const ConnectionConfig c =
            makeConnection(name, "https://s3.example.com", region, bucket, ProviderPreset::awsS3, accountId);
        QTEST(c.name, "expectedName");
        QTEST(c.region, "expectedRegion");
        QTEST(c.bucket, "expectedBucket");
        QTEST(c.accountId, "expectedAccountId");
        QCOMPARE(c.id, connectionId);
        QCOMPARE(c.createdAt, created);
        QCOMPARE(c.endpoint, QUrl("https://s3.example.com"));
    }

    void validation_data()
    {
        QTest::addColumn<ConnectionConfig>("config");
        QTest::addColumn<QString>("expected");
        const QString https = QStringLiteral("https://s3.example.com");
        // 65 is one past the 64-character name limit.
        const QString name65(65, QLatin1Char('n'));
        QString emoji64;
        // Each family emoji is several code points joined by ZWJ. Sixty-four of them span hundreds
        // of UTF-16 units but are 64 characters, which proves the name limit counts characters
        // through characterCount.
        for (int i = 0; i < 64; ++i)
            emoji64 += QString::fromUtf8("👨‍👩‍👧");

        QTest::newRow("valid") << makeConnection("Photos", https, "us-east-1", "photos") << "";
        QTest::newRow("name of 64 characters") << makeConnection(QString(64, 'n'), https, "r", "abc") << "";
        QTest::newRow("64 clusters of many code units") << makeConnection(emoji64, https, "r", "abc") << "";
        // This row also breaks the endpoint rule (http to a public host) and has an empty region,
        // yet only the name message is expected. So the name is checked before the endpoint and
        // the region.
        QTest::newRow("name of 65 characters before a bad endpoint")
            << makeConnection(name65, "http://example.com", "", "b") << "Name must be 1 to 64 characters";
        // The blank name falls back to the blank bucket, and both trim to empty. The name rule
        // then fails before the bucket rule is reached.
        QTest::newRow("name and bucket blank")
            << makeConnection(" ", https, "r", " ") << "Name must be 1 to 64 characters";
        // Plain http is refused for a public name but allowed for a private address, an IPv6
        // loopback, or the short form 127.1, which is read as 127.0.0.1.
        QTest::newRow("plain http to a public host") << makeConnection("n", "http://s3.example.com", "r", "abc")
                                                     << "Endpoint must use https unless it is on your local network";
        QTest::newRow("plain http to the local network")
            << makeConnection("n", "http://192.168.1.10:9000", "r", "abc") << "";
        QTest::newRow("plain http to IPv6 loopback") << makeConnection("n", "http://[::1]:9000", "r", "abc") << "";
        QTest::newRow("plain http to a short-form address")
            << makeConnection("n", "http://127.1:9000", "r", "abc") << "";
        // The host only begins with private numbers; as a whole it is a name under a public
        // domain, so http is refused.
        QTest::newRow("plain http to private numbers in a public name")
            << makeConnection("n", "http://10.0.0.1.attacker.example", "r", "abc")
            << "Endpoint must use https unless it is on your local network";
        // Any scheme other than https to a host that is not local gets the https message, ftp
        // included. A URL with no host gets the same message.
        QTest::newRow("other scheme to a public host") << makeConnection("n", "ftp://s3.example.com", "r", "abc")
                                                       << "Endpoint must use https unless it is on your local network";
        QTest::newRow("no host") << makeConnection("n", "http:///path", "r", "abc")
                                 << "Endpoint must use https unless it is on your local network";
        // A region of only white space trims to empty and fails as missing.
        QTest::newRow("empty region") << makeConnection("n", https, " ", "abc") << "Region is required";
        // Bucket length is bounded 3 to 63 inclusive: 2 and 64 fail, while 3 and 63 pass.
        QTest::newRow("bucket of 2") << makeConnection("n", https, "r", "ab")
                                     << "Bucket name must be 3 to 63 characters";
        QTest::newRow("bucket of 3") << makeConnection("n", https, "r", "abc") << "";
        QTest::newRow("bucket of 63") << makeConnection("n", https, "r", QString(63, 'b')) << "";
        QTest::newRow("bucket of 64") << makeConnection("n", https, "r", QString(64, 'b'))
                                      << "Bucket name must be 3 to 63 characters";
        // cloudflareR2 requires an account ID. Absent and blank both fail, while for wasabi a
        // blank account ID is not checked at all.
        QTest::newRow("R2 without account ID")
            << makeConnection("n", https, "auto", "abc", ProviderPreset::cloudflareR2) << "Account ID is required";
        QTest::newRow("R2 with blank account ID")
            << makeConnection("n", https, "auto", "abc", ProviderPreset::cloudflareR2, QString("  "))
            << "Account ID is required";
        QTest::newRow("R2 with account ID")
            << makeConnection("n", https, "auto", "abc", ProviderPreset::cloudflareR2, QString("abc123")) << "";
        QTest::newRow("blank account ID ignored elsewhere")
            << makeConnection("n", https, "r", "abc", ProviderPreset::wasabi, QString("  ")) << "";
    }
    void validation()
    {
        QFETCH(ConnectionConfig, config);
        QFETCH(QString, expected);
        QCOMPARE(validationMessage(config), expected);
    }

    // Plain http only where the request cannot leave this machine or its network: an address judged
    // by what it is, whatever form it is written in, and only the names that resolve locally.
    void localHosts_data()
    {
        // Names count as local when they are localhost, end in .localhost or .local, or are a
        // single label, compared without regard to case. Only the final label matters, so those
        // words appearing earlier in a longer name, or glued onto another word, do not count.
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("local");
        QTest::newRow("localhost") << "localhost" << true;
        QTest::newRow("localhost in capitals") << "LOCALHOST" << true;
        QTest::newRow("under localhost") << "s3.localhost" << true;
        QTest::newRow("mDNS name") << "nas.local" << true;
        QTest::newRow("mDNS name, mixed case") << "NAS.Local" << true;
        QTest::newRow("container name") << "minio" << true;
        QTest::newRow("container name, mixed case") << "MinIO" << true;
        QTest::newRow("container name with a dash") << "s3-proxy" << true;

        // Numbers at the front of a longer name do not make it an address, and .lan is not treated
        // as local.
        QTest::newRow("private numbers before a public name") << "10.0.0.1.attacker.example" << false;
        QTest::newRow("loopback numbers before a public name") << "127.0.0.1.nip.io" << false;
        QTest::newRow("192.168 before a public name") << "192.168.1.10.sslip.io" << false;
        QTest::newRow("localhost as a subdomain") << "localhost.attacker.example" << false;
        QTest::newRow(".local as a subdomain") << "nas.local.attacker.example" << false;
        QTest::newRow("public name") << "s3.example.com" << false;
        QTest::newRow(".lan") << "nas.lan" << false;
        QTest::newRow("localhost glued to a label") << "s3.evillocalhost" << false;
        QTest::newRow("local glued to a name") << "nas.evillocal" << false;

        QTest::newRow("10/8") << "10.0.0.5" << true;
        QTest::newRow("loopback") << "127.0.0.1" << true;
        QTest::newRow("loopback, far end") << "127.255.255.254" << true;
        QTest::newRow("172.16") << "172.16.0.1" << true;
        QTest::newRow("172.31") << "172.31.255.255" << true;
        QTest::newRow("172.15") << "172.15.0.1" << false;
        QTest::newRow("172.32") << "172.32.0.1" << false;
        QTest::newRow("192.168") << "192.168.1.10" << true;
        QTest::newRow("192.169") << "192.169.0.1" << false;
        QTest::newRow("link-local") << "169.254.10.20" << true;
        QTest::newRow("169.255") << "169.255.0.1" << false;
        QTest::newRow("shared address space is not private") << "100.64.0.1" << false;
        QTest::newRow("public address") << "8.8.8.8" << false;
        QTest::newRow("unspecified address") << "0.0.0.0" << false;

        // Numeric hosts are judged by the address they denote, whatever form they are written in.
        // That covers one to four parts, each decimal, 0x hex or leading-zero octal, as in 0177
        // for 127 and 0xa for 10. A part out of range, five parts, a letter, an empty part, a sign
        // or a bad octal digit such as 08 stops it being read as a local address.
        QTest::newRow("loopback as one number") << "2130706433" << true;
        QTest::newRow("public address as one number") << "134744072" << false;
        QTest::newRow("public address in hex") << "0x8080808" << false;
        QTest::newRow("10/8 with a hex label") << "0xa.0.0.1" << true;
        QTest::newRow("loopback in octal") << "0177.0.0.1" << true;
        QTest::newRow("short form of 10.0.0.1") << "10.0.1" << true;
        QTest::newRow("label beyond 255") << "10.999.1.1" << false;
        QTest::newRow("five numbers") << "10.0.0.0.1" << false;
        QTest::newRow("letters among numbers") << "10.a.0.0.1" << false;
        QTest::newRow("empty label") << "10..0.0.1" << false;
        QTest::newRow("signed labels") << "+10.-1.0.1" << false;
        QTest::newRow("bad octal") << "08.0.0.1" << false;

        QTest::newRow("IPv6 loopback") << "::1" << true;
        QTest::newRow("IPv6 loopback in brackets") << "[::1]" << true;
        QTest::newRow("IPv6 loopback written out") << "0:0:0:0:0:0:0:1" << true;
        QTest::newRow("ULA fc00::/7, low end") << "fc00::1" << true;
        QTest::newRow("ULA fd") << "fd12:3456:789a::1" << true;
        QTest::newRow("ULA in capitals") << "FD00::1" << true;
        QTest::newRow("IPv6 link-local") << "fe80::1" << true;
        QTest::newRow("IPv6 link-local with a zone") << "fe80::1%eth0" << true;
        QTest::newRow("IPv6 documentation range") << "2001:db8::1" << false;
        QTest::newRow("IPv6 public") << "[2606:4700:4700::1111]" << false;
        QTest::newRow("IPv6 unspecified") << "::" << false;
        QTest::newRow("IPv4-mapped private") << "::ffff:10.0.0.1" << true;
        QTest::newRow("IPv4-mapped loopback in hex") << "::ffff:7f00:1" << true;
        QTest::newRow("IPv4-mapped public") << "[::ffff:8.8.8.8]" << false;
        QTest::newRow("not an IPv6 address") << "::zz" << false;

        // One trailing root dot is accepted on names and addresses alike. Two dots, a lone dot and
        // the empty string are not local.
        QTest::newRow("localhost with the root's dot") << "localhost." << true;
        QTest::newRow("mDNS name with the root's dot") << "nas.local." << true;
        QTest::newRow("container name with the root's dot") << "minio." << true;
        QTest::newRow("private address with a trailing dot") << "192.168.1.10." << true;
        QTest::newRow("public address with a trailing dot") << "8.8.8.8." << false;
        QTest::newRow("public name with the root's dot") << "127.0.0.1.nip.io." << false;
        QTest::newRow("two trailing dots") << "localhost.." << false;
        QTest::newRow("only the root") << "." << false;
        QTest::newRow("empty") << "" << false;
    }
    void localHosts()
    {
        QFETCH(QString, host);
        QFETCH(bool, local);
        // isLocalHost is static and takes a bare host string, brackets allowed, not a URL.
        QCOMPARE(ConnectionConfig::isLocalHost(host), local);
    }

    // toJson must equal storedConnection member for member, and fromJson must give back an equal
    // config. An absent account ID is left out of the JSON rather than written as null, and it
    // still round-trips.
    void connectionJsonForm()
    {
        const ConnectionConfig config(connectionId, "Photos", ProviderPreset::cloudflareR2,
                                      QUrl("https://abc123.eu.r2.cloudflarestorage.com"), "auto", "photos",
                                      QString("abc123"), true, created);
        const QJsonObject json = config.toJson();
        QCOMPARE(json, storedConnection());
        QCOMPARE(ConnectionConfig::fromJson(json), config);

        ConnectionConfig withoutAccount = config;
        withoutAccount.accountId.reset();
        QVERIFY(!withoutAccount.toJson().contains("accountId"));
        QCOMPARE(ConnectionConfig::fromJson(withoutAccount.toJson()), withoutAccount);
    }

    void connectionEndpointKeepsPortAndPath()
    {
        // The port and a path containing a space must survive toJson and fromJson. path() returns
        // the decoded path, so the space shows literally.
        ConnectionConfig config = makeConnection("n", "http://192.168.1.10:9000/s3 api/", "r", "abc");
        const std::optional<ConnectionConfig> read = ConnectionConfig::fromJson(config.toJson());
        QVERIFY(read.has_value());
        QCOMPARE(read->endpoint, config.endpoint);
        QCOMPARE(read->endpoint.port(), 9000);
        QCOMPARE(read->endpoint.path(), "/s3 api/");
    }

    // Each row replaces or removes one member of storedConnection and states whether fromJson
    // still yields a config. The ID must be a UUID without braces, in either case. preset must be
    // a known raw string, endpoint a non-empty parseable URL, and name, region and bucket strings.
    // driveEnabled must be a bool and createdAt a number, whole seconds included. accountId may be
    // missing or null but not another type, and unknown members are ignored.
    void connectionReading_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value"); // undefined removes the member
        QTest::addColumn<bool>("reads");
        QTest::newRow("lower-case id") << "id" << QJsonValue(connectionIdText.toLower()) << true;
        QTest::newRow("id in braces") << "id" << QJsonValue("{" + connectionIdText + "}") << false;
        QTest::newRow("id not a UUID") << "id" << QJsonValue("connection-1") << false;
        QTest::newRow("id missing") << "id" << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("unknown preset") << "preset" << QJsonValue("CloudflareR2") << false;
        QTest::newRow("preset as number") << "preset" << QJsonValue(0) << false;
        QTest::newRow("endpoint empty") << "endpoint" << QJsonValue("") << false;
        QTest::newRow("endpoint not a URL") << "endpoint" << QJsonValue("https://a b.example.com") << false;
        QTest::newRow("name null") << "name" << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("region missing") << "region" << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("bucket as number") << "bucket" << QJsonValue(3) << false;
        QTest::newRow("accountId missing") << "accountId" << QJsonValue(QJsonValue::Undefined) << true;
        QTest::newRow("accountId null") << "accountId" << QJsonValue(QJsonValue::Null) << true;
        QTest::newRow("accountId as number") << "accountId" << QJsonValue(42) << false;
        QTest::newRow("driveEnabled missing") << "driveEnabled" << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("driveEnabled as string") << "driveEnabled" << QJsonValue("true") << false;
        QTest::newRow("createdAt missing") << "createdAt" << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("createdAt as text") << "createdAt" << QJsonValue("2024-01-01T00:00:00Z") << false;
        QTest::newRow("createdAt whole seconds") << "createdAt" << QJsonValue(0) << true;
        QTest::newRow("unknown member ignored") << "colour" << QJsonValue("blue") << true;
    }
    void connectionReading()
    {
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        QFETCH(bool, reads);
        QJsonObject json = storedConnection();
        // A row whose value is undefined removes the member; every other row inserts or replaces
        // it.
        if (value.isUndefined())
            json.remove(member);
        else
            json.insert(member, value);
        const std::optional<ConnectionConfig> config = ConnectionConfig::fromJson(json);
        QCOMPARE(config.has_value(), reads);
        // Missing and null account IDs must both read as absent, not as an empty string.
        if (member == "accountId" && reads)
            QVERIFY(!config->accountId.has_value());
    }

    // Unlike the constructor, fromJson keeps stored text as it is: a padded name stays padded and
    // an empty account ID stays present.
    void storedValuesAreNotNormalised()
    {
        QJsonObject json = storedConnection();
        json.insert("name", " Photos ");
        json.insert("accountId", "");
        const std::optional<ConnectionConfig> config = ConnectionConfig::fromJson(json);
        QVERIFY(config.has_value());
        QCOMPARE(config->name, " Photos ");
        QCOMPARE(config->accountId, QString(""));
    }

    // Equality and qHash must see driveEnabled and the difference between an absent and an empty
    // account ID. So the set keeps a, b and c, and drops the repeated a.
    void equalityAndHashCoverEveryField()
    {
        const ConnectionConfig a = makeConnection("n", "https://s3.example.com", "r", "abc");
        ConnectionConfig b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        b.driveEnabled = true;
        QVERIFY(a != b);
        ConnectionConfig c = a;
        c.accountId = QString();
        QVERIFY(a != c);
        QCOMPARE(QSet<ConnectionConfig>({a, b, c, a}).size(), 3);

        // Clearing only the etag makes a different item, so two items with one key are counted
        // twice in a set.
        const RemoteItem file{"a.txt", false, 1, std::nullopt, QString("e"), std::nullopt};
        RemoteItem sameKey = file;
        sameKey.etag.reset();
        QVERIFY(file != sameKey);
        QCOMPARE(QSet<RemoteItem>({file, sameKey, file}).size(), 2);

        const UploadRecord record{connectionId, "a.txt", 1, created};
        // Two upload records differing only in size are distinct, while the repeated record
        // collapses.
        QCOMPARE(QSet<UploadRecord>({record, record, UploadRecord{connectionId, "a.txt", 2, created}}).size(), 2);
        // Credential trims both parts when constructed, so " a " with "s\n" equals "a" with "s",
        // and the set keeps two entries.
        QCOMPARE(QSet<Credential>({Credential("a", "s"), Credential(" a ", "s\n"), Credential("a", "t")}).size(), 2);
    }

    // name drops one trailing slash whatever the folder flag, then takes the text after the last
    // slash. parentKey keeps everything up to and including the slash before the name, but skips a
    // trailing slash only for folders. So "a/b/" as a folder gives "a/", while "x/" as a file
    // gives "x/". "/" and "" give empty name and parent.
    void remoteItemNames_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::newRow("file in folders") << "a/b/c.txt" << false << "c.txt"
                                         << "a/b/";
        QTest::newRow("folder") << "a/b/" << true << "b"
                                << "a/";
        QTest::newRow("top-level file") << "c.txt" << false << "c.txt"
                                        << "";
        QTest::newRow("top-level folder") << "photos/" << true << "photos"
                                          << "";
        QTest::newRow("slash key that is no folder") << "x/" << false << "x"
                                                     << "x/";
        QTest::newRow("empty pieces") << "a//b" << false << "b"
                                      << "a//";
        QTest::newRow("root slash folder") << "/" << true << ""
                                           << "";
        QTest::newRow("empty key") << "" << false << ""
                                   << "";
        QTest::newRow("unicode") << QString::fromUtf8("Fotos/Ärger 😀.jpg") << false << QString::fromUtf8("Ärger 😀.jpg")
                                 << "Fotos/";
    }
    void remoteItemNames()
    {
        QFETCH(QString, key);
        QFETCH(bool, isFolder);
        const RemoteItem item{key, isFolder, 0, std::nullopt, std::nullopt, std::nullopt};
        QTEST(item.name(), "name");
        QTEST(item.parentKey(), "parent");
        // An item's id is its key unchanged.
        QCOMPARE(item.id(), key);
    }

    // Absent optional fields are omitted from the JSON, not written as null.
    void remoteItemJson()
    {
        const RemoteItem bare{"photos/", true, 0, std::nullopt, std::nullopt, std::nullopt};
        QCOMPARE(bare.toJson(), (QJsonObject{{"key", "photos/"}, {"isFolder", true}, {"size", 0}}));
        QCOMPARE(RemoteItem::fromJson(bare.toJson()), bare);

        // 5497558138880 is above 2^32, so the size must be stored as a 64-bit integer. modified is
        // written as reference seconds, like createdAt.
        const RemoteItem full{"a.jpg", false, 5497558138880LL, created, QString("abc-2"), QString("image/jpeg")};
        const QJsonObject json = full.toJson();
        QCOMPARE(json.value("modified").toDouble(), 725760000.25);
        QCOMPARE(json.value("size").toInteger(), 5497558138880LL);
        QCOMPARE(RemoteItem::fromJson(json), full);

        // fromJson must refuse an etag of the wrong type, a fractional size and a missing isFolder
        // flag.
        QJsonObject wrongType = json;
        wrongType.insert("etag", 7);
        QVERIFY(!RemoteItem::fromJson(wrongType));
        QJsonObject fractionalSize = json;
        fractionalSize.insert("size", 1.5);
        QVERIFY(!RemoteItem::fromJson(fractionalSize));
        QJsonObject noFolderFlag = json;
        noFolderFlag.remove("isFolder");
        QVERIFY(!RemoteItem::fromJson(noFolderFlag));
    }

    void uploadRecordJson()
    {
        // (1<<62)+1 is beyond 2^53, past which doubles lose whole numbers. The size surviving a
        // compact JSON text round trip shows it is kept as an exact integer. The record's key is
        // "connectionID", unlike "id" in the connection JSON.
        const UploadRecord record{connectionId, QString::fromUtf8("Fotos/Ärger.jpg"), (1LL << 62) + 1, created};
        const QJsonObject json = record.toJson();
        QCOMPARE(json,
                 (QJsonObject{{"connectionID", connectionIdText},
                              {"key", QString::fromUtf8("Fotos/Ärger.jpg")},
                              {"size", (1LL << 62) + 1},
                              {"finishedAt", 725760000.25}}));
        const QByteArray bytes = QJsonDocument(json).toJson(QJsonDocument::Compact);
        QCOMPARE(UploadRecord::fromJson(QJsonDocument::fromJson(bytes).object()), record);

        QJsonObject badId = json;
        badId.insert("connectionID", "nope");
        QVERIFY(!UploadRecord::fromJson(badId));
        QJsonObject noSize = json;
        noSize.remove("size");
        QVERIFY(!UploadRecord::fromJson(noSize));
        // A size of 1e30 cannot fit in a 64-bit integer and must make fromJson fail.
        QJsonObject hugeSize = json;
        hugeSize.insert("size", 1e30);
        QVERIFY(!UploadRecord::fromJson(hugeSize));
    }

    void credential()
    {
        // Both parts are trimmed of Unicode white space, U+2028 included, while inner characters
        // such as / and + are kept. fromJson requires both members as strings.
        const Credential c(QString::fromUtf8(" AKIA\u2028"), "\tsecret/key+1 \n");
        QCOMPARE(c.accessKeyId, "AKIA");
        QCOMPARE(c.secretAccessKey, "secret/key+1");
        QCOMPARE(c.toJson(), (QJsonObject{{"accessKeyId", "AKIA"}, {"secretAccessKey", "secret/key+1"}}));
        QCOMPARE(Credential::fromJson(c.toJson()), c);
        QVERIFY(!Credential::fromJson(QJsonObject{{"accessKeyId", "AKIA"}}));
        QVERIFY(!Credential::fromJson(QJsonObject{{"accessKeyId", "AKIA"}, {"secretAccessKey", 1}}));
    }
};

// Same GUI-less test main and moc include as in the preset tests.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
