#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QLatin1String>
#include <QString>
#include <QUuid>
#include <optional>

namespace brisquel {

// Readers for the members of a stored record. A required member that is missing, null or of
// another type reads as nullopt, which spoils the record. An optional member may be missing
// or null (absent), but another type still spoils the record: the reader then returns false.
std::optional<QString> requiredString(const QJsonObject &json, QLatin1String key);
std::optional<bool> requiredBool(const QJsonObject &json, QLatin1String key);
std::optional<qint64> requiredInteger(const QJsonObject &json, QLatin1String key);
std::optional<QUuid> requiredUuid(const QJsonObject &json, QLatin1String key);
std::optional<QDateTime> requiredDate(const QJsonObject &json, QLatin1String key);

bool readOptionalString(const QJsonObject &json, QLatin1String key, std::optional<QString> &out);
bool readOptionalDate(const QJsonObject &json, QLatin1String key, std::optional<QDateTime> &out);

// Writers for optional members: an absent value leaves the member out.
void writeOptionalString(QJsonObject &json, QLatin1String key, const std::optional<QString> &value);
void writeOptionalDate(QJsonObject &json, QLatin1String key, const std::optional<QDateTime> &value);

} // namespace brisquel
