#pragma once

#include <QColor>
#include <QStyleOptionViewItem>

namespace brisquel::ItemPaint {

// The text colour of secondary details (sizes, dates), fitted to a selected or plain item.
QColor secondary(const QStyleOptionViewItem &option);

// Draws the item's background (hover, selection, focus) as the style does for a plain item,
// tinted while a drag would drop into it.
void drawBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index);

} // namespace brisquel::ItemPaint
