#pragma once

#include <QFont>

class QWidget;

namespace brisquel::TextStyle {

// The few text styles the small screens use, derived from the desktop's own font so they
// follow the user's font settings: a large bold figure, a bold headline at body size, a slightly
// smaller callout, a small caption.
enum Style { title2, headline, callout, caption };

void apply(QWidget *widget, Style style);

// The font scaled for small print (captions, tile sizes, a link); a font sized in pixels stays
// at least one pixel high.
QFont scaled(const QFont &font, qreal factor);

// Dimmed text for secondary information, in the palette's placeholder colour.
void setSecondary(QWidget *widget);

} // namespace brisquel::TextStyle
