/*
 * Writes one upload history entry as a JSON object and reads it back. The identifier goes through
 * uuidText, and the finish time is stored as seconds since the reference date. fromJson reads each
 * member with its own required reader and builds a record only when all four succeed.
 */
#include "core/records/UploadRecord.h"

#include "core/records/JsonDate.h"
#include "core/records/JsonMember.h"
#include "core/records/UuidText.h"

#include <QHashFunctions>

namespace brisquel {

QJsonObject UploadRecord::toJson() const
{
    return {
        {QLatin1String("connectionID"), uuidText(connectionID)},
        {QLatin1String("key"), key},
        {QLatin1String("size"), size},
        {QLatin1String("finishedAt"), secondsSinceReferenceDate(finishedAt)},
    };
}

std::optional<UploadRecord> UploadRecord::fromJson(const QJsonObject &json)
{
    const auto connectionID = requiredUuid(json, QLatin1String("connectionID"));
    const auto key = requiredString(json, QLatin1String("key"));
    const auto size = requiredInteger(json, QLatin1String("size"));
    const auto finishedAt = requiredDate(json, QLatin1String("finishedAt"));
    // If any member is missing or malformed, the whole record is refused; no partly filled record
    // is returned.
    if (!connectionID || !key || !size || !finishedAt)
        return std::nullopt;
    return UploadRecord{*connectionID, *key, *size, *finishedAt};
}

size_t qHash(const UploadRecord &r, size_t seed)
{
    return qHashMulti(seed, r.connectionID, r.key, r.size, r.finishedAt);
}

} // namespace brisquel
