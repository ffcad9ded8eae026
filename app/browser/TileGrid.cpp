/*
 * Sets up a wrapping icon-mode list of static, uniformly sized tiles laid out in batches of 500,
 * and keeps its grid size in step with the viewport width and font; fitColumns() runs at
 * construction, on every resize and on font changes.
 */
#include "app/browser/TileGrid.h"

#include "app/browser/ItemTile.h"

#include <QResizeEvent>

namespace brisquel {

TileGrid::TileGrid(QWidget *parent) : QListView(parent)
{
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setUniformItemSizes(true);
    setLayoutMode(QListView::Batched);
    setBatchSize(500);
    setSelectionRectVisible(true); // a rubber band selects the tiles it touches
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(inset, inset, inset, inset);
    // The inset belongs to the grid's surface, not to the window around it.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    fitColumns();
}

void TileGrid::resizeEvent(QResizeEvent *event)
{
    fitColumns();
    QListView::resizeEvent(event);
}

void TileGrid::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        fitColumns();
    QListView::changeEvent(event);
}

void TileGrid::fitColumns()
{
    const QSize tile = ItemTile::tileSize(font());
    // Never less than one tile's width, so a viewport narrower than a tile still gets one column.
    const int room = qMax(tile.width(), viewport()->width());
    const int columns = qMax(1, room / tile.width());
    // The columns share the spare width: a 400 px viewport with 126 px tiles gives 3 columns of
    // 133 px.
    const QSize grid(room / columns, tile.height() + rowSpacing);
    if (grid != gridSize())
        setGridSize(grid);
}

} // namespace brisquel
