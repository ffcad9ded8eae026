/*
 * Turns a plain left click on the entry that alone is selected and current into a delayed call of
 * editName. A press records that entry and where it happened. The release starts a single-shot
 * timer of the double-click interval only if the pointer stayed within the drag distance and on
 * the same entry. The timer's timeout calls editName, while double clicks, keys and loss of focus
 * stop it.
 */
#include "app/moves/ClickToRename.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QMouseEvent>

namespace brisquel {

ClickToRename::ClickToRename(QAbstractItemView *view, std::function<void()> editName)
    : QObject(view), m_view(view), m_editName(std::move(editName))
{
    m_wait.setSingleShot(true);
    m_wait.setInterval(QApplication::doubleClickInterval());
    connect(&m_wait, &QTimer::timeout, this, [this] { m_editName(); });
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
}

bool ClickToRename::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // Any new press cancels a pending rename, so the second click of a double click, or a
        // click elsewhere, never opens the name.
        m_wait.stop();
        const auto *press = static_cast<QMouseEvent *>(event);
        const QModelIndex index = m_view->indexAt(press->position().toPoint());
        const QItemSelectionModel *selection = m_view->selectionModel();
        const bool soleSelected = index.isValid() && selection->isRowSelected(index.row())
            && selection->selectedRows().size() == 1 && selection->currentIndex().row() == index.row();
        m_pressed = press->button() == Qt::LeftButton && press->modifiers() == Qt::NoModifier && soleSelected
            ? QPersistentModelIndex(index)
            : QPersistentModelIndex();
        m_pressPosition = press->position().toPoint();
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto *release = static_cast<QMouseEvent *>(event);
        // A release at least startDragDistance away, measured as Manhattan length, counts as a
        // drag, not a click.
        const bool click =
            (release->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance();
        if (m_pressed.isValid() && click && m_view->indexAt(release->position().toPoint()) == m_pressed)
            m_wait.start();
        m_pressed = QPersistentModelIndex();
        break;
    }
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::FocusOut:
        m_wait.stop();
        m_pressed = QPersistentModelIndex();
        break;
    default:
        break;
    }
    // Returning false lets the view handle every event as usual.
    return false;
}

} // namespace brisquel
