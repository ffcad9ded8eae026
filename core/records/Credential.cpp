/*
 * Holds one access key pair and turns it to and from its stored JSON form. The constructor trims
 * typed values, while fromJson keeps stored values untouched, so a stored key with spaces reads
 * back exactly as it was.
 */
#include "core/records/Credential.h"

#include "core/records/JsonMember.h"
#include "core/records/Text.h"

#include <QHashFunctions>

namespace brisquel {

Credential::Credential(const QString &accessKeyId_, const QString &secretAccessKey_)
    : accessKeyId(trimmed(accessKeyId_)), secretAccessKey(trimmed(secretAccessKey_))
{
}

QJsonObject Credential::toJson() const
{
    return {{QLatin1String("accessKeyId"), accessKeyId}, {QLatin1String("secretAccessKey"), secretAccessKey}};
}

std::optional<Credential> Credential::fromJson(const QJsonObject &json)
{
    const auto accessKeyId = requiredString(json, QLatin1String("accessKeyId"));
    const auto secretAccessKey = requiredString(json, QLatin1String("secretAccessKey"));
    // Both members must be strings; either one missing or mistyped rejects the whole record.
    if (!accessKeyId || !secretAccessKey)
        return std::nullopt;
    // Stored values are taken as they are; only typed values are trimmed.
    Credential credential;
    credential.accessKeyId = *accessKeyId;
    credential.secretAccessKey = *secretAccessKey;
    return credential;
}

size_t qHash(const Credential &c, size_t seed)
{
    return qHashMulti(seed, c.accessKeyId, c.secretAccessKey);
}

} // namespace brisquel
