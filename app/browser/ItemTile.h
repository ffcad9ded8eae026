#pragma once

#include <QStyledItemDelegate>

namespace brisquel {

// Paints one grid tile of a browser entry: a large icon, the name on at most two lines and,
// for files, the size. Reads the roles of BrowserListing; takes no part in clicks.
class ItemTile : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int width = 110;
    static constexpr int margin = 8;
    static constexpr int iconBox = 52;
    static constexpr int iconSize = 48;
    static constexpr int spacing = 6;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The tile's size for a view font; every tile has it.
    static QSize tileSize(const QFont &font);
};

} // namespace brisquel
