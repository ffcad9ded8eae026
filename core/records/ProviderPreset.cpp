/*
 * Keeps the per-provider data in one table indexed by the enum and answers each question about a
 * preset from it: stored raw value, display name, endpoint template, default region and help link.
 * resolveEndpoint fills a template's placeholders from the form's values, or for the custom preset
 * takes the typed URL as it is. It throws invalidConfig, naming what the provider needs, when the
 * result is not a usable URL.
 */
#include "core/records/ProviderPreset.h"

#include "core/errors/StorageError.h"
#include "core/records/Text.h"

namespace brisquel {

namespace {

// One table row per preset; the strings are Latin-1 literals, turned into QString or QUrl on each
// call.
struct PresetInfo {
    const char *rawValue;
    const char *displayName;
    const char *endpointTemplate;
    const char *defaultRegion;
    const char *docsURL;
    const char *needs; // completes "<displayName> needs ..."
};

// Indexed by ProviderPreset::Value; the order is the order of allCases and of the picker.
constexpr PresetInfo presets[] = {
    {"cloudflareR2", "Cloudflare R2", "https://<accountId>.<jurisdiction>r2.cloudflarestorage.com", "auto",
     "https://developers.cloudflare.com/r2/api/s3/tokens/", "an account ID"},
    {"awsS3", "Amazon S3", "https://s3.<region>.amazonaws.com", "us-east-1",
     "https://docs.aws.amazon.com/IAM/latest/UserGuide/id_credentials_access-keys.html", "a region"},
    {"backblazeB2", "Backblaze B2", "https://s3.<region>.backblazeb2.com", "us-west-004",
     "https://www.backblaze.com/docs/cloud-storage-create-and-manage-app-keys", "a region"},
    {"wasabi", "Wasabi", "https://s3.<region>.wasabisys.com", "us-east-1",
     "https://docs.wasabi.com/docs/creating-a-user-account-and-access-key", "a region"},
    {"digitalOcean", "DigitalOcean Spaces", "https://<region>.digitaloceanspaces.com", "nyc3",
     "https://docs.digitalocean.com/products/spaces/how-to/manage-access/", "a region"},
    {"hetzner", "Hetzner Object Storage", "https://<region>.your-objectstorage.com", "fsn1",
     "https://docs.hetzner.com/storage/object-storage/getting-started/generating-s3-keys/", "a region"},
    {"scaleway", "Scaleway", "https://s3.<region>.scw.cloud", "fr-par",
     "https://www.scaleway.com/en/docs/iam/how-to/create-api-keys/", "a region"},
    {"gcsInterop", "Google Cloud Storage", "https://storage.googleapis.com", "auto",
     "https://cloud.google.com/storage/docs/authentication/managing-hmackeys", "a region"},
    {"oracle", "Oracle Object Storage", "https://<namespace>.compat.objectstorage.<region>.oraclecloud.com",
     "us-ashburn-1", "https://docs.oracle.com/en-us/iaas/Content/Identity/access/managing-user-credentials.htm",
     "a namespace"},
    {"custom", "MinIO or custom S3", "", "us-east-1",
     "https://min.io/docs/minio/linux/administration/identity-access-management.html", "a region"},
};
// A table with more or fewer rows than the enum's values up to custom fails to compile.
static_assert(std::size(presets) == ProviderPreset::custom + 1);

// Each placeholder is spelled exactly as it appears in the templates, since resolveEndpoint
// replaces plain text.
const QString accountIdPlaceholder = QStringLiteral("<accountId>");
const QString regionPlaceholder = QStringLiteral("<region>");
const QString namespacePlaceholder = QStringLiteral("<namespace>");
const QString jurisdictionPlaceholder = QStringLiteral("<jurisdiction>");

const PresetInfo &info(ProviderPreset p)
{
    // Relies on the enum values running from 0 through custom with no gaps, in the same order as
    // the rows.
    return presets[p.value()];
}

} // namespace

QList<ProviderPreset> ProviderPreset::allCases()
{
    QList<ProviderPreset> cases;
    // Walks the enum's integer range, so the list follows the table order.
    for (int v = cloudflareR2; v <= custom; ++v)
        cases.append(ProviderPreset(Value(v)));
    return cases;
}

std::optional<ProviderPreset> ProviderPreset::fromRawValue(const QString &raw)
{
    // A linear scan over every preset; an unknown raw value, including one that differs only in
    // case, gives nullopt.
    for (const ProviderPreset p : allCases()) {
        if (p.rawValue() == raw)
            return p;
    }
    return std::nullopt;
}

QString ProviderPreset::rawValue() const
{
    return QLatin1String(info(*this).rawValue);
}
QString ProviderPreset::displayName() const
{
    return QLatin1String(info(*this).displayName);
}
QString ProviderPreset::endpointTemplate() const
{
    return QLatin1String(info(*this).endpointTemplate);
}
bool ProviderPreset::needsAccountId() const
{
    return m_value == cloudflareR2;
}
bool ProviderPreset::needsNamespace() const
{
    return m_value == oracle;
}
bool ProviderPreset::needsEndpoint() const
{
    return m_value == custom;
}
bool ProviderPreset::needsRegion() const
{
    // True only when the template holds the region placeholder, so the custom preset's empty
    // template gives false.
    return endpointTemplate().contains(regionPlaceholder);
}
QString ProviderPreset::defaultRegion() const
{
    return QLatin1String(info(*this).defaultRegion);
}
QUrl ProviderPreset::docsURL() const
{
    return QUrl(QLatin1String(info(*this).docsURL));
}

QStringList ProviderPreset::jurisdictions() const
{
    // Only one preset has jurisdictions; the first is the empty string, which puts no prefix into
    // the host.
    if (m_value == cloudflareR2)
        return {QString(), QStringLiteral("eu."), QStringLiteral("fedramp.")};
    return {};
}

QString ProviderPreset::exampleEndpoint()
{
    return QStringLiteral("https://minio.example.com:9000");
}

QUrl ProviderPreset::resolveEndpoint(const std::optional<QString> &accountId, const std::optional<QString> &region,
                                     const std::optional<QString> &namespace_, const QString &jurisdiction,
                                     const std::optional<QString> &customEndpoint) const
{
    if (m_value == ProviderPreset::custom) {
        const StorageError notAURL =
            StorageError::invalidConfig(QStringLiteral("Endpoint must be a full URL like ") + exampleEndpoint());
        // An absent custom endpoint fails with the same message as a malformed one.
        if (!customEndpoint)
            throw notAURL;
        const QString text = trimmed(*customEndpoint);
        const QUrl url(text, QUrl::StrictMode);
        // QUrl lower-cases the scheme it parsed; the scheme as typed must already be exact.
        const bool exactScheme = text.startsWith(QLatin1String("https:")) || text.startsWith(QLatin1String("http:"));
        if (!url.isValid() || !exactScheme || url.host().isEmpty())
            throw notAURL;
        return url;
    }

    QString endpoint = endpointTemplate();
    // An absent account ID or namespace leaves its placeholder empty, and the host checks below
    // then catch it; only an absent region falls back to the default.
    endpoint.replace(accountIdPlaceholder, accountId ? trimmed(*accountId) : QString());
    endpoint.replace(regionPlaceholder, region ? trimmed(*region) : defaultRegion());
    endpoint.replace(namespacePlaceholder, namespace_ ? trimmed(*namespace_) : QString());
    // The jurisdiction goes in as given, without trimming.
    endpoint.replace(jurisdictionPlaceholder, jurisdiction);

    // QUrl also refuses a host with an empty label anywhere, so a given but blank region fails
    // here for every template, not only where it would begin the host.
    const QUrl url(endpoint, QUrl::StrictMode);
    if (endpoint.contains(QLatin1Char('<')) || endpoint.contains(QLatin1String("//.")) || !url.isValid())
        throw StorageError::invalidConfig(displayName() + QStringLiteral(" needs ") + QLatin1String(info(*this).needs));
    return url;
}

} // namespace brisquel
