/*
 * A toolbar button that opens the transfer queue in a popover and draws a red count of active
 * transfers over its icon. countActive reacts to the queue's list and state signals and repaints
 * only when the count changes. The popover and its TransferQueueView are made on the first press
 * and kept afterwards. A flag set when the popover closes under the mouse stops that same click
 * from reopening it.
 */
#include "app/transfers/TransfersButton.h"

#include "app/transfers/TransferQueue.h"
#include "app/transfers/TransferQueueView.h"
#include "app/widgets/Popover.h"
#include "app/widgets/SystemIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionToolButton>
#include <QTimer>

namespace brisquel {

TransfersButton::TransfersButton(TransferQueue &queue, DriveStatus &drive, QWidget *parent)
    : QToolButton(parent), m_queue(queue), m_drive(drive)
{
    setObjectName(QStringLiteral("transfersButton"));
    setText(QStringLiteral("Transfers"));
    setIcon(SystemIcon::icon(QStringLiteral("arrow.up.circle")));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    // Checkable so the button looks pressed while the popover is open; the visibilityChanged
    // handler keeps the two in step.
    setCheckable(true);

    connect(this, &QToolButton::clicked, this, &TransfersButton::togglePopover);
    connect(&m_queue, &TransferQueue::transfersChanged, this, &TransfersButton::countActive);
    connect(&m_queue, &TransferQueue::transferStateChanged, this, &TransfersButton::countActive);
    countActive();
}

void TransfersButton::countActive()
{
    const int count = int(m_queue.activeCount());
    // When the count is unchanged, the description, tool tip and repaint are all skipped.
    if (count == m_badgeCount)
        return;
    m_badgeCount = count;
    setAccessibleDescription(count > 0 ? QStringLiteral("%1 in progress").arg(count) : QString());
    setToolTip(count > 0 ? QStringLiteral("Transfers: %1 in progress").arg(count) : QStringLiteral("Transfers"));
    update();
}

void TransfersButton::togglePopover()
{
    if (!m_popover) {
        // The view is made without a parent and handed to the Popover, whose parent is this
        // button.
        m_popover = new Popover(new TransferQueueView(m_queue, m_drive), QSize(360, 240), this);
        m_popover->setObjectName(QStringLiteral("transferQueuePopover"));
        connect(m_popover, &Popover::visibilityChanged, this, [this](bool visible) {
            setChecked(visible);
            if (!visible) {
                // A click on this button that closed the popover must not open it again.
                m_justClosed = underMouse();
                // Reset on the next turn of the event loop if togglePopover has not used it by
                // then.
                QTimer::singleShot(0, this, [this] { m_justClosed = false; });
            }
        });
    }
    // A close that has just happened under the mouse is handled like an open popover: hide,
    // uncheck and clear the flag, so the click does not reopen it.
    if (m_popover->isVisible() || m_justClosed) {
        m_popover->hide();
        setChecked(false);
        m_justClosed = false;
        return;
    }
    m_popover->showBelow(this);
}

void TransfersButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    if (m_badgeCount == 0)
        return;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = this->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 0.75);
    painter.setFont(font);
    const QString text = QString::number(m_badgeCount);
    const QFontMetrics metrics(font);
    const int height = metrics.height();
    // The pill is at least as wide as it is tall, so a single digit makes a circle. With height 12
    // and a 7-pixel digit, max(12, 7 + 6) = 13.
    const int width = qMax(height, metrics.horizontalAdvance(text) + height / 2);

    // On the icon's top trailing corner, as docks and panels badge their icons.
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const QRect content = style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButton, this);
    // Estimates the icon's left edge by assuming the icon and text are centred together in the
    // content rectangle.
    const int iconLeft =
        content.left() + (content.width() - option.iconSize.width() - metrics.horizontalAdvance(option.text)) / 2;
    // Centred on the icon's right edge but clamped to end one pixel inside the button's right
    // side; the top sits at y = 1.
    const QRectF badge(qMin(iconLeft + option.iconSize.width() - width / 2, this->width() - width - 1), 1, width,
                       height);
    QPainterPath pill;
    // A corner radius of half the height rounds both ends completely.
    pill.addRoundedRect(badge, height / 2.0, height / 2.0);
    painter.fillPath(pill, QColor(0xe0, 0x1b, 0x24));
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, text);
}

} // namespace brisquel
