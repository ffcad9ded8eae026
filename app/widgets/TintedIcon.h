#pragma once

#include <QColor>
#include <QIcon>

namespace brisquel {

// The icon's shape filled with one colour, at every size the icon is asked for, for the few
// symbols that carry a meaning in colour (done in green, failed in orange, remove in red).
QIcon tintedIcon(const QIcon &icon, const QColor &color);

// The symbol (a SystemIcon name) in one colour, drawn from the theme's monochrome
// ("-symbolic") variant when it has one, so the colour keeps the symbol's shape.
QIcon tintedSymbol(const QString &symbolicName, const QColor &color);

namespace StatusColor {
// Saturated enough for a symbol on light and on dark backgrounds.
inline const QColor success{0x26, 0xa2, 0x69};
inline const QColor warning{0xe6, 0x61, 0x00};
inline const QColor destructive{0xc0, 0x1c, 0x28};
} // namespace StatusColor

} // namespace brisquel
