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
    return 1.0;
}

} // namespace

void apply(QWidget *widget, Style style)
{
    QFont font = widget->font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * scale(style));
    else
        font.setPixelSize(qRound(font.pixelSize() * scale(style)));
    font.setBold(style == headline || style == title2);
    widget->setFont(font);
}

void setSecondary(QWidget *widget)
{
    widget->setForegroundRole(QPalette::PlaceholderText);
}

} // namespace brisquel::TextStyle
