/*
 * Draws a busy indicator: a faint full circle as the track and a 100-degree arc in the highlight
 * colour on top. While the widget is shown, a timer fires every 50 ms and turns the arc by 30
 * degrees. One full turn therefore takes 12 ticks, or 600 ms. The timer starts on show and stops
 * on hide, so a hidden spinner does no work.
 */
#include "app/widgets/BusySpinner.h"

#include <QPainter>
#include <QPen>

namespace brisquel {

BusySpinner::BusySpinner(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

QSize BusySpinner::sizeHint() const
{
    // A square as tall as a line of the current font.
    const int side = fontMetrics().height();
    return {side, side};
}

void BusySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is an eighth of the width but at least 1.5, for example 2 for a 16-pixel spinner.
    // The box is inset by that much so the stroke stays inside the widget.
    const qreal pen = qMax(1.5, width() / 8.0);
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor track = palette().color(foregroundRole());
    track.setAlphaF(0.2);
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(box);
    painter.setPen(QPen(palette().color(QPalette::Highlight), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in sixteenths of a degree. The negated start moves the arc clockwise as
    // m_angle grows.
    painter.drawArc(box, -m_angle * 16, 100 * 16);
}

void BusySpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void BusySpinner::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

} // namespace brisquel
