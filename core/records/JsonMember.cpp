/*
 * Reads and writes the members of stored JSON records, turning each into a typed optional so a
 * caller can reject a whole record when any required member fails. Dates go through the
 * reference-second form and UUIDs through their text form.
 */
#include "core/records/JsonMember.h"

#include "core/records/JsonDate.h"
#include "core/records/UuidText.h"

namespace brisquel {

std::optional<QString> requiredString(const QJsonObject &json, QLatin1String key)
{
    const QJsonValue value = json.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> requiredBool(const QJsonObject &json, QLatin1String key)
{
    const QJsonValue value = json.value(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<qint64> requiredInteger(const QJsonObject &json, QLatin1String key)
{
    const QJsonValue value = json.value(key);
    // toInteger falls back to its argument for a fraction or a value out of range, so two
    // different fallbacks agree only on a whole number.
    if (!value.isDouble() || value.toInteger(0) != value.toInteger(1))
        return std::nullopt;
    // The check above proves the value is a whole number in range, so the default fallback never
    // applies here.
    return value.toInteger();
}

std::optional<QUuid> requiredUuid(const QJsonObject &json, QLatin1String key)
{
    const std::optional<QString> text = requiredString(json, key);
    if (!text)
        return std::nullopt;
    return uuidFromText(*text);
}

std::optional<QDateTime> requiredDate(const QJsonObject &json, QLatin1String key)
{
    return dateFromJson(json.value(key));
}

bool readOptionalString(const QJsonObject &json, QLatin1String key, std::optional<QString> &out)
{
    const QJsonValue value = json.value(key);
    // out is cleared first, so it is empty after a false return and after an absent member.
    out.reset();
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool readOptionalDate(const QJsonObject &json, QLatin1String key, std::optional<QDateTime> &out)
{
    const QJsonValue value = json.value(key);
    out.reset();
    if (value.isUndefined() || value.isNull())
        return true;
    out = dateFromJson(value);
    // A present value that is not a valid date number gives false and leaves out empty.
    return out.has_value();
}

void writeOptionalString(QJsonObject &json, QLatin1String key, const std::optional<QString> &value)
{
    if (value)
        json.insert(key, *value);
}

void writeOptionalDate(QJsonObject &json, QLatin1String key, const std::optional<QDateTime> &value)
{
    if (value)
        json.insert(key, secondsSinceReferenceDate(*value));
}

} // namespace brisquel
