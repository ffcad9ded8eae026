#include "core/records/ConnectionConfig.h"

#include "core/records/JsonDate.h"
#include "core/records/JsonMember.h"
#include "core/errors/StorageError.h"
#include "core/records/Text.h"
#include "core/records/UuidText.h"

#include <QHashFunctions>

namespace brisquel {

namespace {

// A base-10 integer: an optional sign and ASCII digits, within 64 bits.
std::optional<qint64> decimalInteger(const QString &piece)
{
    const qsizetype digitsFrom = (piece.startsWith(QLatin1Char('+')) || piece.startsWith(QLatin1Char('-'))) ? 1 : 0;
    if (piece.size() == digitsFrom)
        return std::nullopt;
    for (qsizetype i = digitsFrom; i < piece.size(); ++i) {
        if (piece.at(i) < QLatin1Char('0') || piece.at(i) > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = piece.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

ConnectionConfig::ConnectionConfig(const QUuid &id, const QString &name, ProviderPreset preset, const QUrl &endpoint,
                                   const QString &region, const QString &bucket,
                                   const std::optional<QString> &accountId, bool driveEnabled,
                                   const QDateTime &createdAt)
    : id(id), name(trimmed(name)), preset(preset), endpoint(endpoint), region(trimmed(region)),
      bucket(trimmed(bucket)), accountId(accountId ? std::optional<QString>(trimmed(*accountId)) : std::nullopt),
      driveEnabled(driveEnabled), createdAt(createdAt)
{
    if (this->name.isEmpty())
        this->name = this->bucket;
}

void ConnectionConfig::validate() const
{
    const qsizetype nameLength = characterCount(name);
    if (nameLength < 1 || nameLength > 64)
        throw StorageError::invalidConfig(QStringLiteral("Name must be 1 to 64 characters"));
    if (endpoint.scheme() != QLatin1String("https") && !isLocalHost(endpoint.host()))
        throw StorageError::invalidConfig(QStringLiteral("Endpoint must use https unless it is on your local network"));
    if (region.isEmpty())
        throw StorageError::invalidConfig(QStringLiteral("Region is required"));
    const qsizetype bucketLength = characterCount(bucket);
    if (bucketLength < 3 || bucketLength > 63)
        throw StorageError::invalidConfig(QStringLiteral("Bucket name must be 3 to 63 characters"));
    if (preset == ProviderPreset::cloudflareR2 && (!accountId || accountId->isEmpty()))
        throw StorageError::invalidConfig(QStringLiteral("Account ID is required"));
}

bool ConnectionConfig::isLocalHost(const QString &host)
{
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".local")))
        return true;
    // Pieces that are not numbers are skipped rather than rejected, so "10.a.0.0.1" counts
    // as 10.0.0.1; this only decides whether plain http is allowed for a host the user typed.
    QList<qint64> numbers;
    for (const QString &piece : host.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        if (const std::optional<qint64> number = decimalInteger(piece))
            numbers.append(*number);
    }
    if (numbers.size() != 4)
        return false;
    const qint64 a = numbers.at(0);
    const qint64 b = numbers.at(1);
    return a == 10 || a == 127 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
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
    if (!id || !name || !presetText || !endpointText || !region || !bucket || !driveEnabled || !createdAt)
        return std::nullopt;
    const std::optional<ProviderPreset> preset = ProviderPreset::fromRawValue(*presetText);
    const QUrl endpoint(*endpointText, QUrl::StrictMode);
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
    if (!readOptionalString(json, QLatin1String("accountId"), config.accountId))
        return std::nullopt;
    return config;
}

size_t qHash(const ConnectionConfig &c, size_t seed)
{
    return qHashMulti(seed, c.id, c.name, c.preset, c.endpoint, c.region, c.bucket, c.accountId.has_value(),
                      c.accountId.value_or(QString()), c.driveEnabled, c.createdAt);
}

} // namespace brisquel
