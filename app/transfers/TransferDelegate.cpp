/*
 * Paints each transfer row of a list view without per-row widgets, and turns clicks on a row's
 * status button into queue actions. paint reads the Transfer through TransferListModel::transferAt
 * and lays the row out in three bands: the name line, then the progress bar (or a failure's
 * warning and reason), then the caption-sized summary. sizeHint adds up the same bands. buttonRect
 * is shared by paint and editorEvent, so the clickable square is exactly where the icon is drawn.
 * Cancel and retry go to the TransferQueue given to the constructor, which must outlive the
 * delegate.
 */
#include "app/transfers/TransferDelegate.h"

#include "app/format/DisplayFormat.h"
#include "app/transfers/Transfer.h"
#include "app/transfers/TransferListModel.h"
#include "app/transfers/TransferQueue.h"
#include "app/widgets/SystemIcon.h"
#include "app/widgets/TextStyle.h"
#include "app/widgets/TintedIcon.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionProgressBar>

namespace brisquel {

namespace {

// Horizontal inset of a row; the top inset is margin - 4 (8 px) and the bottom one the full 12.
constexpr int margin = 12;
constexpr int gap = 4;
// Resolution of the progress bar: a fraction of 0.4567 becomes 457 of 1000.
constexpr int progressSteps = 1000;

QFont captionFont(const QFont &font)
{
    return TextStyle::scaled(font, 0.85);
}

QString stateText(const Transfer::State &state)
{
    switch (state.kind()) {
    case Transfer::State::queued:
        return QStringLiteral("Queued");
    case Transfer::State::resuming:
        return QStringLiteral("Resuming");
    case Transfer::State::running:
        return QStringLiteral("Running");
    case Transfer::State::done:
        return QStringLiteral("Done");
    case Transfer::State::cancelled:
        return QStringLiteral("Cancelled");
    case Transfer::State::failed:
        return QStringLiteral("Failed");
    }
    // Reached only for a value outside the listed cases, which yields an empty label.
    return {};
}

} // namespace

TransferDelegate::TransferDelegate(TransferQueue &queue, QObject *parent)
    : QStyledItemDelegate(parent), m_queue(queue), m_cancel(SystemIcon::icon(QStringLiteral("xmark.circle"))),
      m_retry(SystemIcon::icon(QStringLiteral("arrow.clockwise"))),
      m_done(tintedSymbol(QStringLiteral("checkmark.circle.fill"), StatusColor::success)),
      m_failed(tintedSymbol(QStringLiteral("exclamationmark.triangle.fill"), StatusColor::warning)),
      m_upload(SystemIcon::icon(QStringLiteral("arrow.up.doc"))),
      m_download(SystemIcon::icon(QStringLiteral("arrow.down.doc")))
{
}

QString TransferDelegate::summary(const Transfer &transfer)
{
    const qint64 total = transfer.totalBytes();
    const qint64 done = transfer.bytesDone();
    const QString bytes =
        QStringLiteral("%1 of %2").arg(DisplayFormat::byteCount(done), DisplayFormat::byteCount(total));
    const std::optional<double> speed = transfer.rate().bytesPerSecond();
    // Any state but running, or a running entry whose rate has no speed yet, ends with the state
    // word instead of speed and time left.
    if (transfer.state().kind() != Transfer::State::running || !speed)
        return bytes + QStringLiteral(" · ") + stateText(transfer.state());
    QString text = bytes + QStringLiteral(" · ") + DisplayFormat::byteRate(*speed);
    // Time left is appended only when the rate can estimate it for the remaining total - done
    // bytes.
    if (const std::optional<qint64> left = transfer.rate().secondsLeft(total - done))
        text += QStringLiteral(" · ") + DisplayFormat::timeLeft(*left);
    return text;
}

QSize TransferDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const int line = option.fontMetrics.height();
    const int caption = QFontMetrics(captionFont(option.font)).height();
    // Bands from top: 8 px inset, text line, gap, bar (half a line, at least 6), gap, caption
    // line, 12 px inset; with a 16 px line and a 14 px caption that is 8+16+4+8+4+14+12 = 66.
    return {option.rect.width(), margin + line + gap + qMax(6, line / 2) + gap + caption + margin - 4};
}

QRect TransferDelegate::buttonRect(const QStyleOptionViewItem &option)
{
    const int side = option.fontMetrics.height();
    // A square one text line high, with its top level with the name line; the + 1 puts its right
    // edge exactly at right() - margin.
    return {option.rect.right() - margin - side + 1, option.rect.top() + margin - 4, side, side};
}

void TransferDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Transfer *transfer = TransferListModel::transferAt(index);
    // An index without a Transfer draws nothing, not even the selection background.
    if (!transfer)
        return;
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, option.widget);

    // Saved because pen and font change below; the painter is restored at the end.
    painter->save();
    const Transfer::State &state = transfer->state();
    const QRect status = buttonRect(option);
    const int line = option.fontMetrics.height();
    const QRect content = option.rect.adjusted(margin, margin - 4, -margin, 0);

    // The state beside the key, as the row widgets of the tray show it.
    int statusWidth = status.width();
    switch (state.kind()) {
    case Transfer::State::queued:
    case Transfer::State::resuming:
    case Transfer::State::running:
        m_cancel.paint(painter, status);
        break;
    case Transfer::State::done:
        m_done.paint(painter, status);
        break;
    case Transfer::State::failed:
        m_retry.paint(painter, status);
        break;
    case Transfer::State::cancelled:
        // A cancelled entry has no button; its state word is drawn as text below.
        break;
    }
    const QColor secondary = option.palette.color(QPalette::PlaceholderText);
    if (state.kind() == Transfer::State::cancelled) {
        const QString text = stateText(state);
        statusWidth = option.fontMetrics.horizontalAdvance(text);
        painter->setPen(secondary);
        painter->drawText(QRect(content.right() - statusWidth + 1, content.top(), statusWidth, line),
                          Qt::AlignRight | Qt::AlignVCenter, text);
    }

    const QIcon &direction = transfer->direction() == Transfer::Direction::upload ? m_upload : m_download;
    direction.paint(painter, QRect(content.left(), content.top(), line, line));
    painter->setPen(option.palette.color(QPalette::Text));
    const int nameLeft = content.left() + line + gap;
    // The name runs from after the direction icon to two gaps short of the status, so a long name
    // cannot reach the icon or the word.
    const QRect keyRect(nameLeft, content.top(), content.right() - nameLeft + 1 - statusWidth - gap * 2, line);
    // Only the last non-empty segment is shown: key "a/b/" shows "b".
    const QString name = transfer->key().section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    painter->drawText(keyRect, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(name, Qt::ElideMiddle, keyRect.width()));

    // One gap below the name line and half a line high, never under 6 px, as sizeHint assumes.
    const QRect barRect(content.left(), keyRect.bottom() + 1 + gap, content.width(), qMax(6, line / 2));
    const QFont caption = captionFont(option.font);
    const QFontMetrics captionMetrics(caption);
    painter->setFont(caption);
    painter->setPen(secondary);
    if (state.kind() == Transfer::State::failed) {
        // The reason takes the bar's place; the whole of it is in the tooltip of the view.
        const int side = captionMetrics.height();
        m_failed.paint(painter, QRect(content.left(), barRect.top(), side, side));
        const QRect reason(content.left() + side + gap, barRect.top(), content.width() - side - gap, side);
        painter->drawText(reason, Qt::AlignLeft | Qt::AlignVCenter,
                          captionMetrics.elidedText(state.message(), Qt::ElideRight, reason.width()));
    } else {
        QStyleOptionProgressBar bar;
        bar.rect = barRect;
        bar.minimum = 0;
        bar.maximum = progressSteps;
        // A done entry shows a full bar whatever its fraction reports.
        bar.progress = state.kind() == Transfer::State::done ? progressSteps
                                                             : qRound(transfer->progress()->fraction() * progressSteps);
        bar.textVisible = false;
        // The item's own state flags go along, so the style can draw the bar to match the row.
        bar.state = option.state | QStyle::State_Horizontal;
        bar.palette = option.palette;
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
    }
    const QRect summaryRect(content.left(), barRect.bottom() + 1 + gap, content.width(), captionMetrics.height());
    painter->drawText(summaryRect, Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(summary(*transfer), Qt::ElideRight, summaryRect.width()));
    painter->restore();
}

bool TransferDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    // Only a left-button release inside buttonRect acts; other events and clicks elsewhere go to
    // the base class.
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        Transfer *transfer = TransferListModel::transferAt(index);
        if (transfer && mouse->button() == Qt::LeftButton && buttonRect(option).contains(mouse->position().toPoint())) {
            // Active entries are cancelled and failed ones retried; a click on a done entry's
            // check is not consumed.
            if (transfer->state().isActive()) {
                m_queue.cancel(transfer);
                return true;
            }
            if (transfer->state().kind() == Transfer::State::failed) {
                m_queue.retry(transfer);
                return true;
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace brisquel
