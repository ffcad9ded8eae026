/*
 * Checks each provider preset's fixed metadata and how it turns account, region, namespace,
 * jurisdiction and custom-endpoint inputs into an endpoint URL. The helper resolve calls
 * resolveEndpoint and folds both outcomes into one string: the URL text on success, or the error's
 * description on failure. That lets a single expected column state success and failure alike.
 * cases walks one table row per preset, checking raw value, labels, input flags, docs link and
 * default endpoint. allCasesInPickerOrder checks listing order and raw-value parsing. resolution
 * feeds a second table of inputs through resolve and compares the string.
 */
#include "core/errors/StorageError.h"
#include "core/records/ProviderPreset.h"

#include <QTest>

using namespace brisquel;

namespace {

using OptionalText = std::optional<QString>;

// The URL text, or the user message of the failure.
QString resolve(ProviderPreset preset, const OptionalText &accountId, const OptionalText &region,
                const OptionalText &namespace_, const QString &jurisdiction, const OptionalText &custom)
{
    // Only StorageError is caught, so any other exception propagates out of the test slot instead
    // of being turned into a message.
    try {
        return preset.resolveEndpoint(accountId, region, namespace_, jurisdiction, custom).toString();
    } catch (const StorageError &e) {
        // QCOMPARE returns from the enclosing function when it fails, which cannot compile in a
        // function returning QString. Wrapping it in an immediately called void lambda keeps the
        // check. A wrong error kind is recorded as a failure, and the description is still
        // returned.
        [&] { QCOMPARE(e.kind(), StorageError::Kind::invalidConfig); }();
        return e.errorDescription();
    }
}

} // namespace

// Each *_data slot builds a table, and the slot of the same name without the suffix runs once per
// row with that row's values.
class TestProviderPreset : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cases_data()
    {
        // The order of these columns fixes the order of the << values in every newRow below.
        QTest::addColumn<ProviderPreset>("preset");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("defaultRegion");
        QTest::addColumn<QString>("needs"); // a = account ID, r = region, n = namespace, e = endpoint
        // An empty defaultEndpoint marks the custom preset, which has no template; cases returns
        // before resolving it.
        QTest::addColumn<QString>("defaultEndpoint");
        // Each defaultEndpoint is what resolve yields with account "acct", namespace "ns", no
        // region and no jurisdiction. For example, cloudflareR2 puts "acct" in front of its host,
        // and its default region "auto" does not appear in the URL.
        QTest::newRow("R2") << ProviderPreset(ProviderPreset::cloudflareR2) << "cloudflareR2"
                            << "Cloudflare R2"
                            << "auto"
                            << "a"
                            << "https://acct.r2.cloudflarestorage.com";
        QTest::newRow("S3") << ProviderPreset(ProviderPreset::awsS3) << "awsS3"
                            << "Amazon S3"
                            << "us-east-1"
                            << "r"
                            << "https://s3.us-east-1.amazonaws.com";
        QTest::newRow("B2") << ProviderPreset(ProviderPreset::backblazeB2) << "backblazeB2"
                            << "Backblaze B2"
                            << "us-west-004"
                            << "r"
                            << "https://s3.us-west-004.backblazeb2.com";
        QTest::newRow("Wasabi") << ProviderPreset(ProviderPreset::wasabi) << "wasabi"
                                << "Wasabi"
                                << "us-east-1"
                                << "r"
                                << "https://s3.us-east-1.wasabisys.com";
        QTest::newRow("Spaces") << ProviderPreset(ProviderPreset::digitalOcean) << "digitalOcean"
                                << "DigitalOcean Spaces"
                                << "nyc3"
                                << "r"
                                << "https://nyc3.digitaloceanspaces.com";
        QTest::newRow("Hetzner") << ProviderPreset(ProviderPreset::hetzner) << "hetzner"
                                 << "Hetzner Object Storage"
                                 << "fsn1"
                                 << "r"
                                 << "https://fsn1.your-objectstorage.com";
        QTest::newRow("Scaleway") << ProviderPreset(ProviderPreset::scaleway) << "scaleway"
                                  << "Scaleway"
                                  << "fr-par"
                                  << "r"
                                  << "https://s3.fr-par.scw.cloud";
        // The empty needs string means gcsInterop asks for no input at all, so its default
        // endpoint is a fixed host.
        QTest::newRow("GCS") << ProviderPreset(ProviderPreset::gcsInterop) << "gcsInterop"
                             << "Google Cloud Storage"
                             << "auto"
                             << ""
                             << "https://storage.googleapis.com";
        // "nr" means namespace and region: the namespace "ns" passed in cases and the default
        // region us-ashburn-1 both end up in the host.
        QTest::newRow("Oracle") << ProviderPreset(ProviderPreset::oracle) << "oracle"
                                << "Oracle Object Storage"
                                << "us-ashburn-1"
                                << "nr"
                                << "https://ns.compat.objectstorage.us-ashburn-1.oraclecloud.com";
        // custom needs only an endpoint, yet it still reports a default region.
        QTest::newRow("custom") << ProviderPreset(ProviderPreset::custom) << "custom"
                                << "MinIO or custom S3"
                                << "us-east-1"
                                << "e"
                                << "";
    }
    void cases()
    {
        QFETCH(ProviderPreset, preset);
        QFETCH(QString, raw);
        QFETCH(QString, needs);
        QFETCH(QString, defaultEndpoint);
        // rawValue and fromRawValue must round-trip: the raw text maps back to the very preset it
        // came from.
        QCOMPARE(preset.rawValue(), raw);
        QCOMPARE(ProviderPreset::fromRawValue(raw), preset);
        // QTEST reads the expected value straight from the named column, so displayName and
        // defaultRegion need no QFETCH.
        QTEST(preset.displayName(), "displayName");
        QTEST(preset.defaultRegion(), "defaultRegion");
        // Each needs flag is compared with the presence of its letter. A missing letter therefore
        // asserts the flag is false; for example, "nr" asserts that oracle needs neither an
        // account ID nor an endpoint.
        QCOMPARE(preset.needsAccountId(), needs.contains('a'));
        QCOMPARE(preset.needsRegion(), needs.contains('r'));
        QCOMPARE(preset.needsNamespace(), needs.contains('n'));
        QCOMPARE(preset.needsEndpoint(), needs.contains('e'));
        // Only cloudflareR2 has jurisdictions; every other preset must return an empty list.
        QCOMPARE(preset.jurisdictions().isEmpty(), preset != ProviderPreset::cloudflareR2);

        // Every preset, custom included, must link to an https page with a non-empty host.
        const QUrl docs = preset.docsURL();
        QVERIFY(docs.isValid());
        QCOMPARE(docs.scheme(), "https");
        QVERIFY(!docs.host().isEmpty());

        // custom has no template to resolve, so the row ends here and skips the URL-shape checks.
        if (preset == ProviderPreset::custom) {
            QVERIFY(preset.endpointTemplate().isEmpty());
            return;
        }
        // Every template is a scheme and a host, nothing more.
        const QString endpoint = resolve(preset, QString("acct"), std::nullopt, QString("ns"), "", std::nullopt);
        // Region is passed as nullopt, so presets that need a region must fall back to their
        // defaultRegion. The empty jurisdiction selects the base host.
        QCOMPARE(endpoint, defaultEndpoint);
        const QUrl url(endpoint);
        // port() is -1 when the URL carries no explicit port, so this asserts that no template
        // adds one.
        QCOMPARE(url.port(), -1);
        QVERIFY(url.path().isEmpty());
        QVERIFY(!url.hasQuery());
    }

    // The expected list is the order presets are offered in. The fromRawValue checks show that
    // parsing is exact: a capital letter, an inner space or the empty string yields no preset.
    void allCasesInPickerOrder()
    {
        QStringList raws;
        for (const ProviderPreset p : ProviderPreset::allCases())
            raws << p.rawValue();
        QCOMPARE(raws,
                 QStringList({"cloudflareR2", "awsS3", "backblazeB2", "wasabi", "digitalOcean", "hetzner", "scaleway",
                              "gcsInterop", "oracle", "custom"}));
        QVERIFY(!ProviderPreset::fromRawValue("CloudflareR2"));
        QVERIFY(!ProviderPreset::fromRawValue("Cloudflare R2"));
        QVERIFY(!ProviderPreset::fromRawValue(""));
        // The first jurisdiction is the empty default. The others are dotted prefixes placed
        // between the account ID and the host, as the eu. and fedramp. rows of resolution show.
        QCOMPARE(ProviderPreset(ProviderPreset::cloudflareR2).jurisdictions(), QStringList({"", "eu.", "fedramp."}));
        // exampleEndpoint is shown inside the custom-endpoint error message, so it must itself
        // look like a full https URL.
        QVERIFY(ProviderPreset::exampleEndpoint().startsWith("https://"));
    }

    void resolution_data()
    {
        QTest::addColumn<ProviderPreset>("preset");
        QTest::addColumn<OptionalText>("accountId");
        QTest::addColumn<OptionalText>("region");
        QTest::addColumn<OptionalText>("namespace_");
        QTest::addColumn<QString>("jurisdiction");
        QTest::addColumn<OptionalText>("custom");
        QTest::addColumn<QString>("expected");
        // none is an empty optional, meaning the input was not given. This differs from a present
        // but blank string, which some presets reject.
        const OptionalText none;
        const ProviderPreset r2 = ProviderPreset::cloudflareR2;
        const ProviderPreset custom = ProviderPreset::custom;
        // The custom-endpoint failure message embeds exampleEndpoint, so it is built from it
        // rather than written out.
        const QString notAURL = "Endpoint must be a full URL like " + ProviderPreset::exampleEndpoint();

        QTest::newRow("R2 padded account in the EU")
            << r2 << OptionalText(QString::fromUtf8(" abc123\u2028")) << none << none << "eu." << none
            << "https://abc123.eu.r2.cloudflarestorage.com";
        QTest::newRow("R2 FedRAMP") << r2 << OptionalText("abc123") << none << none << "fedramp." << none
                                    << "https://abc123.fedramp.r2.cloudflarestorage.com";
        // Unlike the account ID, the jurisdiction is matched as given: " eu." with its leading
        // space is refused, and the failure is reported with the account-ID message.
        QTest::newRow("R2 jurisdiction is not trimmed")
            << r2 << OptionalText("abc123") << none << none << " eu." << none << "Cloudflare R2 needs an account ID";
        QTest::newRow("R2 account absent")
            << r2 << none << none << none << "" << none << "Cloudflare R2 needs an account ID";
        QTest::newRow("R2 account blank")
            << r2 << OptionalText("  ") << none << none << "eu." << none << "Cloudflare R2 needs an account ID";
        // An account ID with a character that cannot sit in a host name, such as < or an inner
        // space, gets the same account-ID message instead of being inserted into the URL.
        QTest::newRow("account with a placeholder sign")
            << r2 << OptionalText("a<b") << none << none << "" << none << "Cloudflare R2 needs an account ID";
        QTest::newRow("account with a blank inside")
            << r2 << OptionalText("a b") << none << none << "" << none << "Cloudflare R2 needs an account ID";
        // The region is trimmed before it is placed in the host.
        QTest::newRow("S3 region padded")
            << ProviderPreset(ProviderPreset::awsS3) << none << OptionalText(" eu-central-1 ") << none << "" << none
            << "https://s3.eu-central-1.amazonaws.com";
        // A region that is present but blank is an error. It does not fall back to defaultRegion,
        // unlike the nullopt region used in cases.
        QTest::newRow("S3 region given but blank") << ProviderPreset(ProviderPreset::awsS3) << none << OptionalText(" ")
                                                   << none << "" << none << "Amazon S3 needs a region";
        QTest::newRow("Spaces region given but blank")
            << ProviderPreset(ProviderPreset::digitalOcean) << none << OptionalText("") << none << "" << none
            << "DigitalOcean Spaces needs a region";
        QTest::newRow("Hetzner region") << ProviderPreset(ProviderPreset::hetzner) << none << OptionalText("nbg1")
                                        << none << "" << none << "https://nbg1.your-objectstorage.com";
        // gcsInterop has a fixed endpoint, so a bad account ID, blank region and namespace, a
        // jurisdiction and an ftp custom URL are all ignored.
        QTest::newRow("GCS ignores every argument")
            << ProviderPreset(ProviderPreset::gcsInterop) << OptionalText("<x>") << OptionalText("") << OptionalText("")
            << "eu." << OptionalText("ftp://x") << "https://storage.googleapis.com";
        // The namespace is trimmed and goes before the region: " axaxnpcrorw5 " with
        // eu-frankfurt-1 yields axaxnpcrorw5.compat.objectstorage.eu-frankfurt-1.
        QTest::newRow("Oracle") << ProviderPreset(ProviderPreset::oracle) << none << OptionalText("eu-frankfurt-1")
                                << OptionalText(" axaxnpcrorw5 ") << "" << none
                                << "https://axaxnpcrorw5.compat.objectstorage.eu-frankfurt-1.oraclecloud.com";
        // A namespace holding only a tab counts as blank and fails the same way as an absent one.
        QTest::newRow("Oracle namespace blank")
            << ProviderPreset(ProviderPreset::oracle) << none << none << OptionalText("\t") << "" << none
            << "Oracle Object Storage needs a namespace";
        QTest::newRow("Oracle namespace absent") << ProviderPreset(ProviderPreset::oracle) << none << none << none << ""
                                                 << none << "Oracle Object Storage needs a namespace";
        // For custom, only the surrounding white space is removed. Port, path and the trailing
        // slash are kept, and the trailing newline is dropped.
        QTest::newRow("custom https with port and path")
            << custom << none << none << none << "" << OptionalText("  https://minio.lan:9000/s3/\n")
            << "https://minio.lan:9000/s3/";
        // Plain http, an IPv4 literal and a bracketed IPv6 literal with a port are all accepted as
        // given.
        QTest::newRow("custom plain http")
            << custom << none << none << none << "" << OptionalText("http://10.0.0.5:9000") << "http://10.0.0.5:9000";
        QTest::newRow("custom IPv6") << custom << none << none << none << "" << OptionalText("http://[::1]:9000")
                                     << "http://[::1]:9000";
        // An absent custom endpoint and a blank one give the same full-URL message.
        QTest::newRow("custom absent") << custom << none << none << none << "" << none << notAURL;
        QTest::newRow("custom blank") << custom << none << none << none << "" << OptionalText("  ") << notAURL;
        // Only http and https are accepted, and the scheme check is case-sensitive, as the
        // capitals row shows.
        QTest::newRow("custom ftp") << custom << none << none << none << "" << OptionalText("ftp://files.example.com")
                                    << notAURL;
        QTest::newRow("custom without scheme")
            << custom << none << none << none << "" << OptionalText("minio.example.com:9000") << notAURL;
        QTest::newRow("custom scheme in capitals")
            << custom << none << none << none << "" << OptionalText("HTTPS://minio.example.com") << notAURL;
        // A URL with a scheme but an empty host is refused, as is one whose host contains a space
        // and so does not parse.
        QTest::newRow("custom without host")
            << custom << none << none << none << "" << OptionalText("https:///bucket") << notAURL;
        QTest::newRow("custom unparseable")
            << custom << none << none << none << "" << OptionalText("https://min io.example.com") << notAURL;
    }
    void resolution()
    {
        QFETCH(ProviderPreset, preset);
        QFETCH(OptionalText, accountId);
        QFETCH(OptionalText, region);
        QFETCH(OptionalText, namespace_);
        QFETCH(QString, jurisdiction);
        QFETCH(OptionalText, custom);
        // resolve reduces success and failure to one string, so one comparison covers both kinds
        // of row.
        QTEST(resolve(preset, accountId, region, namespace_, jurisdiction, custom), "expected");
    }
};

// QTEST_GUILESS_MAIN runs the tests without a GUI application. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestProviderPreset)
#include "tst_providerpreset.moc"
