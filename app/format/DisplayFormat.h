#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace brisquel::DisplayFormat {

// A file size in decimal units as the desktop's file managers write it: "0 bytes", "1 byte",
// "999 bytes", "1.0 kB", "12.3 MB", with the locale's digits and separators.
QString byteCount(qint64 bytes, const QLocale &locale = QLocale());

// "2.3 MB/s", in the units of byteCount.
QString byteRate(double bytesPerSecond, const QLocale &locale = QLocale());

// What is left of a transfer, coarser as it grows: "8 s left", "3 min left", "2 h 5 min left".
QString timeLeft(qint64 seconds, const QLocale &locale = QLocale());

// Day, abbreviated month and year, in the locale's order and separators ("Mar 5, 2024",
// "5 Mar 2024", "5. März 2024"), in local time.
QString shortDate(const QDateTime &date, const QLocale &locale = QLocale());

} // namespace brisquel::DisplayFormat
