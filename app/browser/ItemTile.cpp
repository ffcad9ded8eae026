/*
 * Paints fixed-size grid tiles: tileSize() adds up margins, the icon box, two caption lines and
 * one small line from the view font, and both sizeHint() and paint() use it, so every tile matches
 * the grid. paint() centres the tile in its cell, draws the shared background, then the icon, the
 * name wrapped by twoLines(), and the size text when the model gives one.
 */
#include "app/browser/ItemTile.h"

#include "app/browser/BrowserListing.h"
#include "app/browser/ItemPaint.h"
#include "app/widgets/TextStyle.h"

#include <QPainter>
#include <QTextLayout>

namespace brisquel {

namespace {

QFont captionFont(const QFont &font)
{
    return TextStyle::scaled(font, 0.9);
}

QFont smallFont(const QFont &font)
{
    return TextStyle::scaled(font, 0.82);
}

// The name wrapped into at most two lines of the given width; the second line is elided.
QStringList twoLines(const QString &text, const QFont &font, int width)
{
    // Only the first line is laid out; whatever text remains becomes the second line, elided in
    // the middle to the same width.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    QTextLine first = layout.createLine();
    // With no line to lay out there is nothing to draw, so an empty list is returned after closing
    // the layout.
    if (!first.isValid()) {
        layout.endLayout();
        return lines;
    }
    first.setLineWidth(width);
    // Trimmed so the space the line broke at is not drawn, which would shift the centred text.
    lines.append(text.mid(first.textStart(), first.textLength()).trimmed());
    const int rest = first.textStart() + first.textLength();
    layout.endLayout();
    if (rest < text.size())
        lines.append(QFontMetrics(font).elidedText(text.mid(rest), Qt::ElideMiddle, width));
    return lines;
}

} // namespace

QSize ItemTile::tileSize(const QFont &font)
{
    const int caption = QFontMetrics(captionFont(font)).lineSpacing();
    const int small = QFontMetrics(smallFont(font)).lineSpacing();
    // With 15 px caption lines and 13 px small lines: 110 + 16 = 126 wide and 8 + 52 + 6 + 30 + 6
    // + 13 + 8 = 123 tall.
    return QSize(width + 2 * margin, margin + iconBox + spacing + 2 * caption + spacing + small + margin);
}

void ItemTile::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // A grid cell may be wider than a tile: the tile sits centred at its top.
    opt.rect = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignHCenter | Qt::AlignTop, tileSize(opt.font), opt.rect);
    ItemPaint::drawBackground(painter, opt, index);

    const QRect content = opt.rect.adjusted(margin, margin, -margin, -margin);
    painter->save();

    const QRect box(content.left(), content.top(), content.width(), iconBox);
    opt.icon.paint(painter, QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(iconSize, iconSize), box),
                   Qt::AlignCenter);

    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    const QFont caption = captionFont(opt.font);
    const int captionLine = QFontMetrics(caption).lineSpacing();
    painter->setFont(caption);
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    // bottom() is inclusive, so adding 1 starts just below the icon box.
    int y = box.bottom() + 1 + spacing;
    const QStringList lines = twoLines(opt.text, caption, content.width());
    for (const QString &line : lines) {
        painter->drawText(QRect(content.left(), y, content.width(), captionLine), Qt::AlignHCenter | Qt::AlignVCenter,
                          line);
        y += captionLine;
    }
    // y is reset to a fixed place two caption lines down, so a one-line name leaves the size text
    // level with other tiles.
    y = box.bottom() + 1 + spacing + 2 * captionLine + spacing;

    const QString sizeText = index.data(BrowserListing::SizeTextRole).toString();
    // Entries without size text leave the bottom line blank; the tile keeps its full height.
    if (!sizeText.isEmpty()) {
        const QFont small = smallFont(opt.font);
        painter->setFont(small);
        painter->setPen(ItemPaint::secondary(opt));
        painter->drawText(QRect(content.left(), y, content.width(), QFontMetrics(small).lineSpacing()),
                          Qt::AlignHCenter | Qt::AlignVCenter, sizeText);
    }
    painter->restore();
}

QSize ItemTile::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return tileSize(option.font);
}

} // namespace brisquel
