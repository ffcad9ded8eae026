/*
 * Maps each text style to a size factor and a weight, and applies them to a widget's font. scaled
 * scales point-sized and pixel-sized fonts alike.
 */
#include "app/widgets/TextStyle.h"

#include <QWidget>

namespace brisquel::TextStyle {

namespace {

qreal scale(Style style)
{
    switch (style) {
    case title2:
        return 1.3;
    case headline:
        return 1.0;
    case callout:
        return 0.93;
    case caption:
        return 0.85;
    }
    // Reached only for a value outside the enum; such a value keeps the body size.
    return 1.0;
}

} // namespace

void apply(QWidget *widget, Style style)
{
    QFont font = scaled(widget->font(), scale(style));
    // Bold is set explicitly, so a bold widget font becomes regular for callout and caption.
    font.setBold(style == headline || style == title2);
    widget->setFont(font);
}

QFont scaled(const QFont &font, qreal factor)
{
    QFont result = font;
    // pointSizeF() is -1 for a font sized in pixels. Such a font is scaled in pixels instead: 13
    // px × 0.85 = 11.05 gives 11, and 1 px × 0.85 rounds to 1.
    if (font.pointSizeF() > 0)
        result.setPointSizeF(font.pointSizeF() * factor);
    else
        result.setPixelSize(qMax(1, qRound(font.pixelSize() * factor)));
    return result;
}

void setSecondary(QWidget *widget)
{
    widget->setForegroundRole(QPalette::PlaceholderText);
}

} // namespace brisquel::TextStyle
