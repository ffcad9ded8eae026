#include "app/format/RelativeTime.h"

#include <array>
#include <cstdlib>

namespace brisquel::DisplayFormat {

namespace {

struct Unit {
    const char *singular;
    const char *plural;
    qint64 seconds;
};

// Months and years at fixed lengths: the label is a rough whole count, not a calendar sum.
constexpr std::array<Unit, 7> units{{
    {"year", "years", 365 * 86400},
    {"month", "months", 30 * 86400},
    {"week", "weeks", 7 * 86400},
    {"day", "days", 86400},
    {"hour", "hours", 3600},
    {"minute", "minutes", 60},
    {"second", "seconds", 1},
}};

} // namespace

QString relativeTime(const QDateTime &date, const QDateTime &now, const QLocale &locale)
{
    const qint64 elapsed = date.secsTo(now);
    const qint64 magnitude = std::llabs(elapsed);
    if (magnitude == 0)
        return QStringLiteral("now");
    const Unit *unit = units.begin();
    while (magnitude < unit->seconds) // ends at "second", since magnitude is at least 1
        ++unit;
    const qint64 count = magnitude / unit->seconds;
    const QString amount =
        locale.toString(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? unit->singular : unit->plural);
    return elapsed > 0 ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
}

} // namespace brisquel::DisplayFormat
