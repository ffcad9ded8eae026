/*
 * Builds the label for failure messages: plain, wrapped, selectable callout text, recoloured
 * through its own palette.
 */
#include "app/widgets/ErrorLabel.h"

#include "app/widgets/TextStyle.h"
#include "app/widgets/TintedIcon.h"

#include <QLabel>

namespace brisquel {

QLabel *newErrorLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    TextStyle::apply(label, TextStyle::callout);
    QPalette palette = label->palette();
    // WindowText is the role a QLabel draws its text in, so only the text turns to the destructive
    // colour.
    palette.setColor(QPalette::WindowText, StatusColor::destructive);
    label->setPalette(palette);
    return label;
}

} // namespace brisquel
