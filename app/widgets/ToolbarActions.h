#pragma once

#include <QList>

class QAction;
class QToolBar;

namespace brisquel {

// Puts actions in a toolbar before `before` (at the end without one). The button the toolbar
// makes for a plain action takes the action's object name and its text as accessible name, so
// tests and screen readers find it as they would a button made by hand.
void insertToolbarActions(QToolBar &toolbar, const QList<QAction *> &actions, QAction *before = nullptr);

} // namespace brisquel
