#include "app/format/DisplayFormat.h"

#include <QRegularExpression>
#include <array>
#include <cmath>

namespace brisquel::DisplayFormat {

QString byteCount(qint64 bytes, const QLocale &locale)
{
    if (bytes < 1000)
        return locale.toString(bytes) + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    static constexpr std::array<const char *, 6> units{"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    value /= 1000.0;
    // Round first so 999,950 bytes reads "1.0 MB", not "1,000.0 kB".
    while (unit + 1 < units.size() && std::round(value * 10.0) / 10.0 >= 1000.0) {
        value /= 1000.0;
        ++unit;
    }
    return locale.toString(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString byteRate(double bytesPerSecond, const QLocale &locale)
{
    return byteCount(qint64(bytesPerSecond), locale) + QStringLiteral("/s");
}

QString timeLeft(qint64 seconds, const QLocale &locale)
{
    if (seconds < 60)
        return QStringLiteral("%1 s left").arg(locale.toString(seconds));
    const qint64 minutes = (seconds + 59) / 60;
    if (minutes < 60)
        return QStringLiteral("%1 min left").arg(locale.toString(minutes));
    return QStringLiteral("%1 h %2 min left").arg(locale.toString(minutes / 60), locale.toString(minutes % 60));
}

QString shortDate(const QDateTime &date, const QLocale &locale)
{
    // The locale's long date names the weekday and the full month; dropping the weekday and
    // shortening the month keeps the locale's own order and separators.
    static const QRegularExpression weekday(QStringLiteral("[,،]?\\s*dddd[,،]?\\s*"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.replace(weekday, QStringLiteral(" "));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date.toLocalTime().date(), format.trimmed());
}

} // namespace brisquel::DisplayFormat
