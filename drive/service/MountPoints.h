#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

namespace brisquel::MountPoints {

constexpr const char *rootKey = "drive/mountRoot";

// The folder under which connections are mounted: ~/Brisquel unless the preference names another.
QString root(const QSettings &preferences);

// A folder name for a connection name: no "/" or NUL, no control characters, not hidden, not
// "." or "..", at most 255 bytes; "Bucket" when nothing is left.
QString folderName(const QString &connectionName);

// root/<folderName>, with " 2", " 3", … while another mount already took that path.
QString choose(const QString &root, const QString &connectionName, const QStringList &taken);

} // namespace brisquel::MountPoints
