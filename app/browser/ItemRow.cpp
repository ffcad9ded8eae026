/*
 * Paints browser list rows cell by cell: paint() draws the shared background, then either the name
 * cell or a secondary text cell. paintName() works in left-to-right offsets from the leading edge
 * and mirrors them for right-to-left through place(). sizeHint() gives the text width plus padding
 * (and the icon in the name column), and a height fitting both a text line and the icon.
 */
#include "app/browser/ItemRow.h"

#include "app/browser/BrowserListing.h"
#include "app/browser/ItemPaint.h"
#include "app/widgets/SystemIcon.h"

#include <QPainter>

namespace brisquel {

void ItemRow::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    // initStyleOption fills text, icon, font and state from the model before anything reads opt.
    initStyleOption(&opt, index);
    ItemPaint::drawBackground(painter, opt, index);
    // save/restore keeps the font and pen set here from reaching later cells painted with the same
    // painter.
    painter->save();
    painter->setFont(opt.font);
    const QRect area = opt.rect.adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    if (index.column() == BrowserListing::NameColumn) {
        paintName(painter, opt, area, index);
    } else {
        // Size, date, kind and folder: secondary text, numbers at the trailing edge.
        painter->setPen(ItemPaint::secondary(opt));
        const auto alignment = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
        // Middle elision keeps both ends of a long value visible.
        const QString text = opt.fontMetrics.elidedText(opt.text, Qt::ElideMiddle, area.width());
        painter->drawText(area, QStyle::visualAlignment(opt.direction, alignment) | Qt::TextSingleLine, text);
    }
    painter->restore();
}

void ItemRow::paintName(QPainter *painter, const QStyleOptionViewItem &opt, const QRect &area,
                        const QModelIndex &index) const
{
    // Lays out from the leading edge in left-to-right terms, then mirrors for right-to-left.
    const auto place = [&](int x, int width) {
        const QRect r(area.left() + x, area.top(), width, area.height());
        return QStyle::visualRect(opt.direction, area, r);
    };
    // trailing is where the name must end; the chevron and its spacing are taken off it for
    // folders.
    int trailing = area.width();
    if (index.data(BrowserListing::IsFolderRole).toBool()) {
        // The chevron is three quarters of the line height: for a 16 px line it is 12 px, and
        // after the 10 px spacing the name ends 22 px before the area's trailing edge.
        const int chevron = opt.fontMetrics.height() * 3 / 4;
        trailing -= chevron;
        const QRect box =
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(chevron, chevron), place(trailing, chevron));
        const QIcon icon = SystemIcon::icon(opt.direction == Qt::RightToLeft ? QStringLiteral("chevron.left")
                                                                             : QStringLiteral("chevron.right"));
        painter->setOpacity(0.45);
        icon.paint(painter, box, Qt::AlignCenter);
        painter->setOpacity(1.0);
        trailing -= spacing;
    }

    // The icon shrinks in rows shorter than 26 px, keeping 2 px above and below; otherwise it is
    // 22 px.
    const int iconSize = qMin(iconColumn, area.height() - 4);
    const QRect iconBox =
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(iconSize, iconSize), place(0, iconColumn));
    opt.icon.paint(painter, iconBox, Qt::AlignCenter, QIcon::Normal);

    const int nameStart = iconColumn + spacing;
    // Clamped at zero so a narrow column elides the name instead of passing a negative width.
    const int nameWidth = qMax(0, trailing - nameStart);
    const QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    painter->setPen(
        opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const QString name = opt.fontMetrics.elidedText(opt.text, Qt::ElideMiddle, nameWidth);
    painter->drawText(place(nameStart, nameWidth), Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, name);
}

QSize ItemRow::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const int text = opt.fontMetrics.horizontalAdvance(opt.text) + 2 * horizontalPadding;
    const int width = index.column() == BrowserListing::NameColumn ? iconColumn + spacing + text : text;
    // The height is the larger of text line plus 12 and icon plus 8: with a 16 px line, the larger
    // of 28 and 30 gives 30.
    return QSize(width, qMax(opt.fontMetrics.height() + 12, iconColumn + 8));
}

} // namespace brisquel
