#include "app/browser/ItemRow.h"

#include "app/browser/BrowserListing.h"
#include "app/browser/ItemPaint.h"
#include "app/widgets/SystemIcon.h"

#include <QPainter>

namespace brisquel {

void ItemRow::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    ItemPaint::drawBackground(painter, opt, index);

    const bool folder = index.data(BrowserListing::IsFolderRole).toBool();
    const QString sizeText = index.data(BrowserListing::SizeTextRole).toString();
    const QString dateText = index.data(BrowserListing::DateTextRole).toString();
    const QFontMetrics metrics(opt.font);
    const QRect area = opt.rect.adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    const bool rightToLeft = opt.direction == Qt::RightToLeft;
    // Lays out from the leading edge in left-to-right terms, then mirrors for right-to-left.
    const auto place = [&](int x, int width) {
        const QRect r(area.left() + x, area.top(), width, area.height());
        return QStyle::visualRect(opt.direction, area, r);
    };

    painter->save();
    painter->setFont(opt.font);

    int trailing = area.width();
    if (folder) {
        const int chevron = metrics.height() * 3 / 4;
        trailing -= chevron;
        const QRect box =
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(chevron, chevron), place(trailing, chevron));
        const QIcon icon =
            SystemIcon::icon(rightToLeft ? QStringLiteral("chevron.left") : QStringLiteral("chevron.right"));
        painter->setOpacity(0.45);
        icon.paint(painter, box, Qt::AlignCenter);
        painter->setOpacity(1.0);
    }
    painter->setPen(ItemPaint::secondary(opt));
    if (!dateText.isEmpty()) {
        trailing -= dateColumn;
        painter->drawText(place(trailing, dateColumn), Qt::AlignVCenter | Qt::AlignTrailing, dateText);
        trailing -= spacing;
    }
    if (!sizeText.isEmpty()) {
        const int width = metrics.horizontalAdvance(sizeText);
        trailing -= width;
        painter->drawText(place(trailing, width), Qt::AlignVCenter | Qt::AlignTrailing, sizeText);
        trailing -= spacing;
    }

    const int iconSize = qMin(iconColumn, area.height() - 4);
    const QRect iconBox =
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(iconSize, iconSize), place(0, iconColumn));
    opt.icon.paint(painter, iconBox, Qt::AlignCenter, QIcon::Normal);

    const int nameStart = iconColumn + spacing;
    const int nameWidth = qMax(0, trailing - nameStart);
    const QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    painter->setPen(
        opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const QString name = metrics.elidedText(opt.text, Qt::ElideMiddle, nameWidth);
    painter->drawText(place(nameStart, nameWidth), Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, name);
    painter->restore();
}

QSize ItemRow::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QFontMetrics metrics(opt.font);
    return QSize(iconColumn + spacing + metrics.horizontalAdvance(opt.text) + 2 * horizontalPadding,
                 qMax(metrics.height() + 12, iconColumn + 8));
}

} // namespace brisquel
