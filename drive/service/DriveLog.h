#pragma once

#include <QLoggingCategory>

namespace brisquel {

// What the drive does and why a call failed; brisquel.drive.http lists every request it sends
// (off by default: QT_LOGGING_RULES="brisquel.drive.http.debug=true").
Q_DECLARE_LOGGING_CATEGORY(driveLog)
Q_DECLARE_LOGGING_CATEGORY(driveHttpLog)

} // namespace brisquel
