/*
 * Sets up a frameless Qt::Popup around one content widget and places it under an anchor on screen.
 * It reports every show and hide through visibilityChanged.
 */
#include "app/widgets/Popover.h"

#include <QScreen>
#include <QVBoxLayout>

namespace brisquel {

Popover::Popover(QWidget *content, QSize minimumSize, QWidget *parent) : QFrame(parent, Qt::Popup)
{
    setFrameShape(QFrame::StyledPanel);
    setMinimumSize(minimumSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(content);
}

void Popover::showBelow(QWidget *anchor)
{
    // Sizes to the content first, so the placement below uses the real size.
    adjustSize();
    const QSize size = this->size().expandedTo(minimumSize());
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    // Right edges aligned, 2 px below: for an anchor from x 100 with width 40 (right 139) and a
    // popover width of 200, x is 139 - 200 + 1 = -60, which the clamp below then corrects.
    QPoint topLeft(anchorRect.right() - size.width() + 1, anchorRect.bottom() + 2);
    if (const QScreen *screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // When the popover would overflow the bottom of the screen, it flips above the anchor with
        // the same 2 px gap.
        if (topLeft.y() + size.height() > area.bottom())
            topLeft.setY(anchorRect.top() - size.height() - 2);
        // The qMax keeps the upper bound from falling below the lower one when the popover is
        // wider than the screen; it then starts at the screen's left edge.
        topLeft.setX(qBound(area.left(), topLeft.x(), qMax(area.left(), area.right() - size.width() + 1)));
        topLeft.setY(qMax(area.top(), topLeft.y()));
    }
    move(topLeft);
    show();
}

void Popover::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    Q_EMIT visibilityChanged(true);
}

void Popover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    Q_EMIT visibilityChanged(false);
}

} // namespace brisquel
