/*
 * Sets up a flat tool button that draws only its icon and uses the label as text, tooltip and
 * accessible name. Tab focuses it; clicks do not.
 */
#include "app/widgets/IconButton.h"

namespace brisquel {

IconButton::IconButton(const QIcon &icon, const QString &label, QWidget *parent) : QToolButton(parent)
{
    setIcon(icon);
    setText(label);
    setToolTip(label);
    setAccessibleName(label);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
}

} // namespace brisquel
