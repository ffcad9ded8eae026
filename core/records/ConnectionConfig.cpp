/*
 * Normalises, checks and stores one saved bucket connection. The constructor trims typed values,
 * and validate applies its rules in a fixed order and throws on the first one broken. The endpoint
 * rule leans on isLocalHost, which reads the host as an IP address when it looks like one and as a
 * name otherwise. fromJson keeps stored text as it is and gives nullopt for any missing or
 * mistyped member.
 */
#include "core/records/ConnectionConfig.h"

#include "core/errors/StorageError.h"
#include "core/records/JsonDate.h"
#include "core/records/JsonMember.h"
#include "core/records/Text.h"
#include "core/records/UuidText.h"

#include <QHashFunctions>
#include <QHostAddress>
#include <algorithm>

namespace brisquel {

namespace {

// A label that resolvers read as a number (decimal, octal or 0x hex). A host ending in one is an
// IPv4 address in one of the short forms ("127.1", "2130706433", "0x7f.1"), never a name.
bool isNumericLabel(QStringView label)
{
    const bool hex = label.startsWith(QLatin1String("0x"));
    const QStringView digits = hex ? label.sliced(2) : label;
    // An empty label is not numeric, but a bare "0x" is, since its empty digit run passes all_of.
    if (!hex && digits.isEmpty())
        return false;
    return std::all_of(digits.begin(), digits.end(), [hex](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || (hex && c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

bool isLocalAddress(QHostAddress address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    if (isIPv4)
        address = QHostAddress(ipv4); // an IPv4-mapped IPv6 address reaches its IPv4 address
    static const QList<QPair<QHostAddress, int>> privateNetworks{
        QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")),
    };
    // Loopback, link-local and unique local addresses count as local, as do the three private IPv4
    // ranges listed above.
    return address.isLoopback() || address.isLinkLocal() || address.isUniqueLocalUnicast()
        || std::any_of(privateNetworks.cbegin(), privateNetworks.cend(),
                       [&address](const QPair<QHostAddress, int> &network) { return address.isInSubnet(network); });
}

// Names that resolve on this machine or its network; any other name is public DNS's to answer.
bool isLocalName(const QString &name)
{
    // A name with no dot at all, such as a single-label container name, counts as local; the empty
    // name does not.
    return name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost"))
        || name.endsWith(QLatin1String(".local")) || (!name.isEmpty() && !name.contains(QLatin1Char('.')));
}

} // namespace

ConnectionConfig::ConnectionConfig(const QUuid &id_, const QString &name_, ProviderPreset preset_,
                                   const QUrl &endpoint_, const QString &region_, const QString &bucket_,
                                   const std::optional<QString> &accountId_, bool driveEnabled_,
                                   const QDateTime &createdAt_)
    : id(id_), name(trimmed(name_)), preset(preset_), endpoint(endpoint_), region(trimmed(region_)),
      bucket(trimmed(bucket_)), accountId(accountId_ ? std::optional<QString>(trimmed(*accountId_)) : std::nullopt),
      driveEnabled(driveEnabled_), createdAt(createdAt_)
{
    // Checked after trimming, so a name of only spaces also falls back to the bucket.
    if (name.isEmpty())
        name = bucket;
}

void ConnectionConfig::validate() const
{
    // The rules run as name, endpoint, region, bucket, account ID, and only the first broken one
    // is reported.
    const qsizetype nameLength = characterCount(name);
    if (nameLength < 1 || nameLength > 64)
        throw StorageError::invalidConfig(QStringLiteral("Name must be 1 to 64 characters"));
    validateEndpoint();
    if (region.isEmpty())
        throw StorageError::invalidConfig(QStringLiteral("Region is required"));
    const qsizetype bucketLength = characterCount(bucket);
    if (bucketLength < 3 || bucketLength > 63)
        throw StorageError::invalidConfig(QStringLiteral("Bucket name must be 3 to 63 characters"));
    // Only this preset requires the account ID; one that is present but empty counts as missing.
    if (preset == ProviderPreset::cloudflareR2 && (!accountId || accountId->isEmpty()))
        throw StorageError::invalidConfig(QStringLiteral("Account ID is required"));
}

void ConnectionConfig::validateEndpoint() const
{
    if (endpoint.scheme() != QLatin1String("https") && !isLocalHost(endpoint.host()))
        throw StorageError::invalidConfig(QStringLiteral("Endpoint must use https unless it is on your local network"));
}

bool ConnectionConfig::isLocalHost(const QString &host)
{
    QString name = host.toLower();
    // Brackets around an IPv6 literal are stripped so QHostAddress can parse it.
    if (name.size() >= 2 && name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.sliced(1, name.size() - 2);
    else if (name.endsWith(QLatin1Char('.')))
        name.chop(1); // the root's dot: "localhost." is localhost
    // The last label decides: "127.1" ends in "1" and is read as an address, while "host.1a" is
    // treated as a name.
    const QStringView lastLabel = QStringView(name).sliced(name.lastIndexOf(QLatin1Char('.')) + 1);
    // A host that looks like an address but does not parse as one is not local.
    if (name.contains(QLatin1Char(':')) || isNumericLabel(lastLabel)) {
        QHostAddress address;
        return address.setAddress(name) && isLocalAddress(address);
    }
    return isLocalName(name);
}

QJsonObject ConnectionConfig::toJson() const
{
    QJsonObject json{
        {QLatin1String("id"), uuidText(id)},
        {QLatin1String("name"), name},
        {QLatin1String("preset"), preset.rawValue()},
        {QLatin1String("endpoint"), endpoint.toString(QUrl::FullyEncoded)},
        {QLatin1String("region"), region},
        {QLatin1String("bucket"), bucket},
        {QLatin1String("driveEnabled"), driveEnabled},
        {QLatin1String("createdAt"), secondsSinceReferenceDate(createdAt)},
    };
    writeOptionalString(json, QLatin1String("accountId"), accountId);
    return json;
}

std::optional<ConnectionConfig> ConnectionConfig::fromJson(const QJsonObject &json)
{
    const auto id = requiredUuid(json, QLatin1String("id"));
    const auto name = requiredString(json, QLatin1String("name"));
    const auto presetText = requiredString(json, QLatin1String("preset"));
    const auto endpointText = requiredString(json, QLatin1String("endpoint"));
    const auto region = requiredString(json, QLatin1String("region"));
    const auto bucket = requiredString(json, QLatin1String("bucket"));
    const auto driveEnabled = requiredBool(json, QLatin1String("driveEnabled"));
    const auto createdAt = requiredDate(json, QLatin1String("createdAt"));
    // Any required member that is missing or of the wrong type rejects the whole record.
    if (!id || !name || !presetText || !endpointText || !region || !bucket || !driveEnabled || !createdAt)
        return std::nullopt;
    const std::optional<ProviderPreset> preset = ProviderPreset::fromRawValue(*presetText);
    const QUrl endpoint(*endpointText, QUrl::StrictMode);
    // An unknown preset raw value, an empty endpoint string or a URL that strict parsing rejects
    // also rejects the record.
    if (!preset || endpointText->isEmpty() || !endpoint.isValid())
        return std::nullopt;

    // Stored values are taken as they are, without the normalising constructor.
    ConnectionConfig config;
    config.id = *id;
    config.name = *name;
    config.preset = *preset;
    config.endpoint = endpoint;
    config.region = *region;
    config.bucket = *bucket;
    config.driveEnabled = *driveEnabled;
    config.createdAt = *createdAt;
    // An accountId that is present but neither a string nor null rejects the record.
    if (!readOptionalString(json, QLatin1String("accountId"), config.accountId))
        return std::nullopt;
    return config;
}

size_t qHash(const ConnectionConfig &c, size_t seed)
{
    // The presence flag goes in beside the value, since value_or alone gives the same input for an
    // absent and an empty account ID.
    return qHashMulti(seed, c.id, c.name, c.preset, c.endpoint, c.region, c.bucket, c.accountId.has_value(),
                      c.accountId.value_or(QString()), c.driveEnabled, c.createdAt);
}

} // namespace brisquel
