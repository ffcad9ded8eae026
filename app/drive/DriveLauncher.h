#pragma once

#include "core/stores/DomainRegistryFile.h"

#include <QList>
#include <QString>

namespace brisquel {

// Starts brisquel-drive, which serves the registered domains, and has it start again at login.
namespace DriveLauncher {

// brisquel-drive beside this program, else the one on the PATH.
QString executable();
// The XDG autostart entry that brings the mounts back at login.
QString autostartFile();
QString desktopEntry(const QString &executable);

// With domains registered the drive is started (a second one leaves at once) and the autostart
// entry written; without, the entry goes. Safe on any thread.
void follow(const QList<RegisteredDomain> &registered, const QString &executable);

} // namespace DriveLauncher
} // namespace brisquel
