/*
 * Inserts actions into a toolbar, then copies each plain action's object name and icon text onto
 * the button the toolbar made for it.
 */
#include "app/widgets/ToolbarActions.h"

#include <QAction>
#include <QToolBar>
#include <QWidgetAction>

namespace brisquel {

void insertToolbarActions(QToolBar &toolbar, const QList<QAction *> &actions, QAction *before)
{
    toolbar.insertActions(before, actions);
    for (QAction *action : actions) {
        if (qobject_cast<QWidgetAction *>(action))
            continue; // its own widget, named by whoever made it
        // Skipped when the toolbar made no widget for the action.
        if (QWidget *button = toolbar.widgetForAction(action)) {
            button->setObjectName(action->objectName());
            // iconText() falls back to the action's text when no icon text is set, so the button
            // gets a readable name.
            button->setAccessibleName(action->iconText());
        }
    }
}

} // namespace brisquel
