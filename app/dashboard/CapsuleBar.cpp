/*
 * Paints a fixed-height capsule in the highlight colour, its width a share of the widget's width
 * clamped between a minimum and the full width.
 */
#include "app/dashboard/CapsuleBar.h"

#include <QPainter>
#include <QPainterPath>

namespace brisquel {

CapsuleBar::CapsuleBar(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(barHeight);
}

void CapsuleBar::setShare(double share)
{
    // An unchanged share skips the repaint.
    if (share == m_share)
        return;
    m_share = share;
    update();
}

qreal CapsuleBar::capsuleWidth() const
{
    // A share above 1 happens while a rescan's total is still growing past old kind totals.
    return qMin<qreal>(width(), qMax<qreal>(minimumCapsule, m_share * width()));
}

QSize CapsuleBar::sizeHint() const
{
    return {100, barHeight};
}

void CapsuleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, capsuleWidth(), barHeight);
    // Half the shorter side as the radius keeps the ends fully round, even when the capsule is
    // narrower than it is tall.
    const qreal radius = qMin(box.width(), box.height()) / 2.0;
    QPainterPath capsule;
    capsule.addRoundedRect(box, radius, radius);
    painter.fillPath(capsule, palette().color(QPalette::Highlight));
}

} // namespace brisquel
