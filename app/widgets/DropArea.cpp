/*
 * Draws a dashed, rounded frame with an upload icon and label centred in it, and turns drags that
 * carry local files into the filesDropped signal. dragEnterEvent takes a drag only when localFiles
 * finds at least one local file, and then sets the targeted flag. paintEvent reads that flag to
 * choose the highlight colour, and dragLeaveEvent and dropEvent clear it. The same filter runs
 * again on drop, so remote URLs never reach the signal.
 */
#include "app/widgets/DropArea.h"

#include "app/widgets/SystemIcon.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

namespace brisquel {

namespace {

constexpr int areaHeight = 72;
constexpr qreal radius = 10;
constexpr qreal lineWidth = 1.5;
constexpr qreal dashLength = 6;
constexpr int iconSize = 16;
const char *const label = "Drop files to upload";

// Keeps only URLs into the local file system. A null mime, one without URLs, or URLs that are all
// remote give an empty list, which both callers treat as nothing to take.
QList<QUrl> localFiles(const QMimeData *mime)
{
    QList<QUrl> files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            files.append(url);
    }
    return files;
}

} // namespace

DropArea::DropArea(QWidget *parent) : QWidget(parent)
{
    setAcceptDrops(true);
    setFixedHeight(areaHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QLatin1String(label));
}

QSize DropArea::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(QLatin1String(label)) + iconSize + 48, areaHeight};
}

void DropArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QColor secondary = palette().color(QPalette::PlaceholderText);
    const QColor stroke = m_targeted ? palette().color(QPalette::Highlight) : secondary;
    QPen pen(stroke, lineWidth);
    // Qt measures dash patterns in pen widths, so dividing by the width gives 6-pixel dashes and
    // gaps: 6 / 1.5 = 4 units each.
    pen.setDashPattern({dashLength / lineWidth, dashLength / lineWidth});
    painter.setPen(pen);
    // An inner border: the whole line lies inside the widget.
    const qreal inset = lineWidth / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius, radius);

    const QString text = QLatin1String(label);
    const int gap = 6;
    const int textWidth = fontMetrics().horizontalAdvance(text);
    const int total = iconSize + gap + textWidth;
    // Icon, gap and text are centred as one group: with a width of 300 and a text width of 130,
    // total is 16 + 6 + 130 = 152 and left is 74.
    const int left = (width() - total) / 2;
    const QRect iconRect(left, (areaHeight - iconSize) / 2, iconSize, iconSize);
    SystemIcon::icon(QStringLiteral("arrow.up.doc")).paint(&painter, iconRect, Qt::AlignCenter, QIcon::Disabled);
    painter.setPen(secondary);
    // QRect::right() is left + width - 1, so the +1 puts the text exactly gap pixels past the
    // icon.
    painter.drawText(QRect(iconRect.right() + 1 + gap, 0, textWidth + 1, areaHeight), Qt::AlignVCenter | Qt::AlignLeft,
                     text);
}

void DropArea::dragEnterEvent(QDragEnterEvent *event)
{
    // Left unaccepted, the drag is refused here and the area never turns to the highlight colour.
    if (localFiles(event->mimeData()).isEmpty())
        return;
    event->acceptProposedAction();
    setTargeted(true);
}

void DropArea::dragLeaveEvent(QDragLeaveEvent *event)
{
    QWidget::dragLeaveEvent(event);
    setTargeted(false);
}

void DropArea::dropEvent(QDropEvent *event)
{
    // Cleared first, because a drop ends the drag without a leave event.
    setTargeted(false);
    event->acceptProposedAction();
    const QList<QUrl> files = localFiles(event->mimeData());
    if (!files.isEmpty())
        Q_EMIT filesDropped(files);
}

void DropArea::setTargeted(bool targeted)
{
    // Repaints only on a real change.
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    update();
}

} // namespace brisquel
