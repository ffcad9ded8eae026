#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <optional>

namespace brisquel {

// Points in time are stored as seconds (with fraction) since 2001-01-01T00:00:00Z.
double secondsSinceReferenceDate(const QDateTime &when);
QDateTime dateFromReferenceSeconds(double seconds);
std::optional<QDateTime> dateFromJson(const QJsonValue &value);

} // namespace brisquel
