/*
 * Painting helpers shared by the list and grid delegates: the background drawn through the style,
 * a highlight tint over the drop-target folder, the focus frame, and a faded text colour for
 * secondary details.
 */
#include "app/browser/ItemPaint.h"

#include "app/browser/FolderDropTarget.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace brisquel::ItemPaint {

namespace {

QColor textColor(const QStyleOptionViewItem &option, qreal alpha)
{
    // Disabled items take the disabled colour group and selected ones the highlighted-text role,
    // so secondary text stays readable on the selection.
    const QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    QColor color =
        option.palette.color(group, option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text);
    color.setAlphaF(alpha);
    return color;
}

} // namespace

QColor secondary(const QStyleOptionViewItem &option)
{
    return textColor(option, 0.62);
}

void drawBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    QStyleOptionViewItem panel = option;
    panel.index = index;
    // The whole item shows the selection, in the grid too (an icon view would only mark its text).
    panel.showDecorationSelected = true;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);
    // The tint is drawn after the style's panel so it lies over hover or selection; of() returns
    // null for a view with no drop target, which skips it.
    if (const FolderDropTarget *target = FolderDropTarget::of(widget); target && target->isTarget(index)) {
        QColor fill = option.palette.color(QPalette::Highlight);
        fill.setAlphaF(0.28);
        painter->fillRect(option.rect, fill);
    }
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Assigns only the base QStyleOption part (rect, state, palette, direction) into the focus
        // option.
        focus.QStyleOption::operator=(option);
        focus.backgroundColor = option.palette.color(
            QPalette::Normal, option.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Base);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
}

} // namespace brisquel::ItemPaint
