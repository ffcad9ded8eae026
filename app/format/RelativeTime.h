#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace brisquel::DisplayFormat {

// How long ago date was, seen from now, in its largest whole unit: "now", "1 second ago",
// "5 minutes ago", "3 hours ago", "2 days ago", "1 week ago", "4 months ago", "2 years ago".
// A date after now (a clock set back) reads "in 5 minutes".
QString relativeTime(const QDateTime &date, const QDateTime &now, const QLocale &locale = QLocale());

} // namespace brisquel::DisplayFormat
