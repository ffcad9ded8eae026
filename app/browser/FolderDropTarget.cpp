/*
 * Tracks the folder row a drag hovers over in one view: hover() keeps the index at a viewport
 * point as the target only when the model marks it a folder, and returns its key; anything else
 * clears it. Delegates reach this object through of(), as the view's direct child.
 */
#include "app/browser/FolderDropTarget.h"

#include "app/browser/BrowserListing.h"

#include <QAbstractItemView>

namespace brisquel {

FolderDropTarget::FolderDropTarget(QAbstractItemView *view) : QObject(view), m_view(view)
{
    setObjectName(QStringLiteral("folderDropTarget"));
}

std::optional<QString> FolderDropTarget::hover(const QPoint &pos)
{
    const QModelIndex index = m_view->indexAt(pos);
    if (!index.isValid() || !index.data(BrowserListing::IsFolderRole).toBool()) {
        clear();
        return std::nullopt;
    }
    setTarget(index);
    return index.data(BrowserListing::KeyRole).toString();
}

void FolderDropTarget::clear()
{
    setTarget({});
}

const FolderDropTarget *FolderDropTarget::of(const QWidget *view)
{
    return view ? view->findChild<FolderDropTarget *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void FolderDropTarget::setTarget(const QModelIndex &index)
{
    // Only the row and validity are compared, so moving across cells of one row causes no repaint.
    if (index.row() == m_target.row() && index.isValid() == m_target.isValid())
        return;
    // The whole row: a list row is painted cell by cell.
    m_view->viewport()->update();
    m_target = index;
}

} // namespace brisquel
