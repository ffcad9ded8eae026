#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

namespace brisquel::SystemIcon {

// Draws a symbolic icon name ("folder.fill", "photo", "trash" …) with the desktop's icon theme,
// trying the freedesktop names listed for it in order, and falls back to an icon of the
// widget style when the theme has none of them (or for a name it does not know).
QIcon icon(const QString &symbolicName);

// The freedesktop icon names tried for a symbolic name, best first.
QStringList themeNames(const QString &symbolicName);

} // namespace brisquel::SystemIcon
