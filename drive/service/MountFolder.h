#pragma once

#include <QString>

namespace brisquel::MountFolder {

// Makes the folder, and first clears a mount left on it by a drive that was killed (the folder
// then answers ENOTCONN). False, with the reason logged, when it cannot be used.
bool prepare(const QString &path);

} // namespace brisquel::MountFolder
