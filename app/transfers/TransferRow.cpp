/*
 * Shows one transfer as a widget row: its key with a status stack beside it, and below them either
 * a progress bar or, for a failed transfer, the failure message. showState runs once at
 * construction and then on each stateChanged signal. It chooses the status page, swaps the bar and
 * the message, and runs a 100 ms timer while the state is active. Each tick calls showProgress,
 * which maps the progress fraction onto 1000 bar steps. The transfer is held by a QPointer, so
 * each handler checks that it still exists before using it.
 */
#include "app/transfers/TransferRow.h"

#include "app/transfers/Transfer.h"
#include "app/transfers/TransferQueue.h"
#include "app/widgets/ElidedLabel.h"
#include "app/widgets/IconButton.h"
#include "app/widgets/SystemIcon.h"
#include "app/widgets/TextStyle.h"
#include "app/widgets/TintedIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace brisquel {

namespace {

// The bar's resolution: a fraction of 0.4567 becomes round(456.7) = 457 of 1000 steps.
constexpr int progressSteps = 1000;
constexpr int progressInterval = 100; // ms between redraws of a moving bar

// An icon-only label; the name becomes both its accessible name and its tool tip, since the label
// shows no text.
QLabel *iconLabel(const QIcon &icon, const QString &name, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(icon.pixmap(size, size));
    label->setAccessibleName(name);
    label->setToolTip(name);
    return label;
}

} // namespace

TransferRow::TransferRow(Transfer *transfer, TransferQueue &queue, int spacing, QWidget *parent)
    : QWidget(parent), m_transfer(transfer)
{
    setObjectName(QStringLiteral("uploadRow"));
    TextStyle::apply(this, TextStyle::callout);
    // Measured after the callout style is applied, so the status icons match that font's line
    // height.
    const int iconSize = fontMetrics().height();

    m_key = new ElidedLabel(transfer->key(), this);
    m_key->setObjectName(QStringLiteral("key"));

    m_status = new QStackedWidget(this);
    // A fixed size policy leaves all spare width to the key label, which has stretch 1.
    m_status->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_cancel = new IconButton(SystemIcon::icon(QStringLiteral("xmark.circle")), QStringLiteral("Cancel"), m_status);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_done = iconLabel(tintedSymbol(QStringLiteral("checkmark.circle.fill"), StatusColor::success),
                       QStringLiteral("Done"), iconSize, m_status);
    m_done->setObjectName(QStringLiteral("done"));
    m_cancelled = new QLabel(QStringLiteral("Cancelled"), m_status);
    m_cancelled->setObjectName(QStringLiteral("cancelled"));
    TextStyle::setSecondary(m_cancelled);
    m_failedIcon = iconLabel(tintedSymbol(QStringLiteral("exclamationmark.triangle.fill"), StatusColor::warning),
                             QStringLiteral("Failed"), iconSize, m_status);
    m_failedIcon->setObjectName(QStringLiteral("failed"));
    // Each page is added to the stack; showState selects pages by widget, not by index.
    for (QWidget *status : {static_cast<QWidget *>(m_cancel), static_cast<QWidget *>(m_done),
                            static_cast<QWidget *>(m_cancelled), static_cast<QWidget *>(m_failedIcon)})
        m_status->addWidget(status);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setRange(0, progressSteps);
    m_progress->setTextVisible(false);
    // Half a line high but never under 6 pixels; a 14-pixel line gives 7.
    m_progress->setMaximumHeight(qMax(6, fontMetrics().height() / 2));
    m_progress->setAccessibleName(QStringLiteral("Progress of %1").arg(transfer->key()));

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setTextFormat(Qt::PlainText); // messages quote what servers say
    m_message->setWordWrap(true);
    // Lets the user select and copy a failure reason with the mouse.
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    TextStyle::apply(m_message, TextStyle::caption);
    TextStyle::setSecondary(m_message);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(m_key, 1);
    top->addWidget(m_status);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(spacing);
    layout->addLayout(top);
    layout->addWidget(m_progress);
    layout->addWidget(m_message);

    // queue is captured by reference, so it must outlive this row. A cancel press after the
    // transfer has been deleted does nothing.
    connect(m_cancel, &QToolButton::clicked, this, [this, &queue] {
        if (m_transfer)
            queue.cancel(m_transfer);
    });
    // The transfer is the sender, so Qt drops this connection when the transfer is destroyed.
    connect(transfer, &Transfer::stateChanged, this, &TransferRow::showState);
    m_progressTimer.setInterval(progressInterval);
    connect(&m_progressTimer, &QTimer::timeout, this, &TransferRow::showProgress);
    showState();
}

void TransferRow::showState()
{
    // Once the transfer is deleted, the row keeps its last appearance.
    if (!m_transfer)
        return;
    const Transfer::State &state = m_transfer->state();
    switch (state.kind()) {
    case Transfer::State::queued:
    // Resuming is grouped with queued and running: in all three the row offers a cancel button.
    case Transfer::State::resuming:
    case Transfer::State::running:
        m_status->setCurrentWidget(m_cancel);
        break;
    case Transfer::State::done:
        m_status->setCurrentWidget(m_done);
        break;
    case Transfer::State::cancelled:
        m_status->setCurrentWidget(m_cancelled);
        break;
    case Transfer::State::failed:
        m_status->setCurrentWidget(m_failedIcon);
        break;
    }
    // The stack is as large as its largest page; fit it to the one shown.
    m_status->setFixedSize(m_status->currentWidget()->sizeHint());

    const bool failed = state.kind() == Transfer::State::failed;
    // The message is cleared in every other state, so an earlier failure's reason does not remain
    // once the state moves on.
    m_message->setText(failed ? state.message() : QString());
    m_message->setVisible(failed);
    m_progress->setVisible(!failed);
    // Sets the bar now, so a row that has just finished shows its final fraction even though the
    // timer stops.
    showProgress();
    if (state.isActive())
        m_progressTimer.start();
    else
        m_progressTimer.stop();
}

void TransferRow::showProgress()
{
    // Nothing stops the timer when the transfer is deleted, so each tick checks for it first.
    if (m_transfer)
        m_progress->setValue(qRound(m_transfer->progress()->fraction() * progressSteps));
}

} // namespace brisquel
