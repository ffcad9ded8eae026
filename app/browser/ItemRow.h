#pragma once

#include <QStyledItemDelegate>

namespace brisquel {

// Paints one list row of a browser entry: icon, name, then at the trailing edge the size,
// the modification date in a fixed column and, for folders, a chevron. Reads the roles of
// BrowserListing; takes no part in clicks.
class ItemRow : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int iconColumn = 22;
    static constexpr int spacing = 10;
    static constexpr int dateColumn = 110;
    static constexpr int horizontalPadding = 8;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace brisquel
