#pragma once

#include <QStyledItemDelegate>

namespace brisquel {

// Paints one cell of a browser entry's list row: in the name column the icon, the name and, for
// folders, a chevron at the trailing edge; in the others their text in the secondary colour.
// Reads the roles of BrowserListing; takes no part in clicks.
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

private:
    void paintName(QPainter *painter, const QStyleOptionViewItem &opt, const QRect &area,
                   const QModelIndex &index) const;
};

} // namespace brisquel
