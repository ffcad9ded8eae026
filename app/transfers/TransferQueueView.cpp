/*
 * Builds the contents of the transfers popover: a header with "Cancel all" and "Clear finished", a
 * stack showing either an empty state or the transfer list, and the drive uploads list below. The
 * list gets its rows from a TransferListModel over the queue and paints them with a
 * TransferDelegate. The queue's transfersChanged signal switches the stack page. Its
 * transferStateChanged signal enables "Cancel all" and starts or stops a 100 ms timer. On each
 * tick the timer samples the speed of running transfers against one shared clock and repaints the
 * list.
 */
#include "app/transfers/TransferQueueView.h"

#include "app/drive/DriveUploadsList.h"
#include "app/transfers/Transfer.h"
#include "app/transfers/TransferDelegate.h"
#include "app/transfers/TransferListModel.h"
#include "app/transfers/TransferQueue.h"
#include "app/widgets/EmptyState.h"
#include "app/widgets/TextStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace brisquel {

namespace {

constexpr int progressInterval = 100; // ms between redraws of moving bars

// Returns a sunken horizontal line whose parent deletes it along with the view.
QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

TransferQueueView::TransferQueueView(TransferQueue &queue, DriveStatus &drive, QWidget *parent)
    : QWidget(parent), m_queue(queue), m_model(new TransferListModel(queue, this))
{
    setObjectName(QStringLiteral("transferQueueView"));

    auto *header = new QWidget(this);
    TextStyle::apply(header, TextStyle::callout);
    auto *title = new QLabel(QStringLiteral("Transfers"), header);
    title->setObjectName(QStringLiteral("title"));
    TextStyle::apply(title, TextStyle::headline);
    m_cancelAll = new QPushButton(QStringLiteral("Cancel all"), header);
    m_cancelAll->setObjectName(QStringLiteral("cancelAll"));
    auto *clear = new QPushButton(QStringLiteral("Clear finished"), header);
    clear->setObjectName(QStringLiteral("clear"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 12, 12, 12);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    headerRow->addWidget(m_cancelAll);
    headerRow->addWidget(clear);

    m_empty = new EmptyState(this);
    m_empty->setObjectName(QStringLiteral("noTransfers"));
    m_empty->setContent(QStringLiteral("No transfers"), QStringLiteral("arrow.up.circle"),
                        QStringLiteral("Drop files on the browser to upload."));

    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("transferList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setUniformItemSizes(true); // thousands of rows are laid out without asking each
    // Rows cannot be selected, and mouse tracking makes the view receive mouse moves even when no
    // button is held.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setMouseTracking(true);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new TransferDelegate(queue, m_list));
    m_list->viewport()->setBackgroundRole(QPalette::Base);

    // Page 0 is the empty state and page 1 is the list. showCount picks the page by index, so the
    // pages must be added in this order.
    m_content = new QStackedWidget(this);
    m_content->addWidget(m_empty);
    m_content->addWidget(m_list);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(divider(this));
    layout->addWidget(m_content, 1);
    // Stays under the stack whichever page the stack shows.
    layout->addWidget(new DriveUploadsList(drive, this));

    connect(m_cancelAll, &QPushButton::clicked, this, [this] { m_queue.cancelAll(); });
    connect(clear, &QPushButton::clicked, this, [this] { m_queue.clearFinished(); });
    connect(&m_queue, &TransferQueue::transfersChanged, this, &TransferQueueView::showCount);
    connect(&m_queue, &TransferQueue::transferStateChanged, this, &TransferQueueView::updateCancelAll);
    // The timer is only configured here; updateCancelAll starts it while any transfer is active.
    m_progressTimer.setInterval(progressInterval);
    connect(&m_progressTimer, &QTimer::timeout, this, &TransferQueueView::sampleAndRedraw);
    // Started once, so every rate sample for the life of the view is measured from the same
    // origin.
    m_clock.start();
    // Sets the page, the button and the timer to match any transfers already queued when the view
    // is made.
    showCount();
}

void TransferQueueView::showCount()
{
    // An empty transfer list shows page 0 and one or more transfers show page 1. Adding or
    // clearing transfers can change the active count, so "Cancel all" is refreshed too.
    m_content->setCurrentIndex(m_queue.transfers().isEmpty() ? 0 : 1);
    updateCancelAll();
}

void TransferQueueView::sampleAndRedraw()
{
    // Only the running ones: at most the bound, however long the list is.
    const qint64 now = m_clock.elapsed();
    for (Transfer *transfer : m_queue.activeTransfers()) {
        // Only running transfers are sampled; queued or resuming ones keep whatever sample they
        // last had.
        if (transfer->state().kind() == Transfer::State::running)
            transfer->rate().sample(now, transfer->bytesDone());
    }
    // One repaint of the whole viewport per tick instead of one update per row.
    m_list->viewport()->update();
}

void TransferQueueView::updateCancelAll()
{
    // Runs on every state change, so the timer ticks only while the queue reports an active
    // transfer.
    const bool active = m_queue.activeCount() > 0;
    m_cancelAll->setEnabled(active);
    if (active)
        m_progressTimer.start();
    else
        m_progressTimer.stop();
}

} // namespace brisquel
