#include "core/records/JsonDate.h"

#include <cmath>
#include <limits>

namespace brisquel {

namespace {
constexpr qint64 referenceDateMSecs = 978307200000LL; // 2001-01-01T00:00:00Z
// Far beyond any real date, and small enough that the millisecond count fits in 64 bits.
constexpr double largestSeconds = 1e15;
} // namespace

double secondsSinceReferenceDate(const QDateTime &when)
{
    // An invalid date is no point in time; NaN has no JSON form, so such a record cannot be stored.
    if (!when.isValid())
        return std::numeric_limits<double>::quiet_NaN();
    return double(when.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > largestSeconds)
        return {};
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + referenceDateMSecs, Qt::UTC);
}

std::optional<QDateTime> dateFromJson(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    QDateTime date = dateFromReferenceSeconds(value.toDouble());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace brisquel
