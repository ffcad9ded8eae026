/*
 * Defines the two drive logging categories; the HTTP one is enabled from info level upward, so its
 * debug lines are off unless a rule turns them on.
 */
#include "drive/service/DriveLog.h"

namespace brisquel {

Q_LOGGING_CATEGORY(driveLog, "brisquel.drive")
Q_LOGGING_CATEGORY(driveHttpLog, "brisquel.drive.http", QtInfoMsg)

} // namespace brisquel
