/*
 * Builds the uploads popover content: a header with a title and the "Cancel all" and "Clear"
 * buttons, then a stacked area that shows either an empty-state message or a scrolling column of
 * UploadRow widgets. Every uploadsChanged from the queue runs rebuildRows, which deletes all rows
 * and builds them again from uploads(). updateCancelAll keeps "Cancel all" enabled only while some
 * entry is active. It runs after each rebuild and again on every state change of a listed upload.
 */
#include "app/transfers/UploadQueueView.h"

#include "app/transfers/UploadQueue.h"
#include "app/transfers/UploadRow.h"
#include "app/widgets/EmptyState.h"
#include "app/widgets/TextStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace brisquel {

namespace {

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

UploadQueueView::UploadQueueView(UploadQueue &queue, QWidget *parent) : QWidget(parent), m_queue(queue)
{
    setObjectName(QStringLiteral("uploadQueueView"));

    auto *header = new QWidget(this);
    TextStyle::apply(header, TextStyle::callout);
    auto *title = new QLabel(QStringLiteral("Uploads"), header);
    title->setObjectName(QStringLiteral("title"));
    TextStyle::apply(title, TextStyle::headline);
    m_cancelAll = new QPushButton(QStringLiteral("Cancel all"), header);
    m_cancelAll->setObjectName(QStringLiteral("cancelAll"));
    auto *clear = new QPushButton(QStringLiteral("Clear"), header);
    clear->setObjectName(QStringLiteral("clear"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 12, 12, 12);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    headerRow->addWidget(m_cancelAll);
    headerRow->addWidget(clear);

    m_empty = new EmptyState(this);
    m_empty->setObjectName(QStringLiteral("noUploads"));
    m_empty->setContent(QStringLiteral("No uploads"), QStringLiteral("arrow.up.circle"),
                        QStringLiteral("Drop files on the browser to upload."));

    // Built without a parent: the scroll area reparents it and takes ownership in setWidget below.
    m_list = new QWidget;
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    // This stretch is always the last item of m_rows. It keeps the rows packed at the top, and
    // rebuildRows inserts every row in front of it.
    m_rows->addStretch(1);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("uploadList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(m_list);
    scroll->viewport()->setBackgroundRole(QPalette::Base);

    m_content = new QStackedWidget(this);
    m_content->addWidget(m_empty);
    m_content->addWidget(scroll);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(divider(this));
    layout->addWidget(m_content, 1);

    connect(m_cancelAll, &QPushButton::clicked, this, [this] { m_queue.cancelAll(); });
    connect(clear, &QPushButton::clicked, this, [this] { m_queue.clearFinished(); });
    connect(&m_queue, &UploadQueue::uploadsChanged, this, &UploadQueueView::rebuildRows);
    rebuildRows();
}

void UploadQueueView::rebuildRows()
{
    // Takes items from the front until only the trailing stretch is left, deleting each row or
    // divider widget along with its layout item.
    while (m_rows->count() > 1) {
        QLayoutItem *item = m_rows->takeAt(0);
        delete item->widget();
        delete item;
    }
    const QList<Upload *> &uploads = m_queue.uploads();
    int index = 0;
    for (Upload *upload : uploads) {
        // Dividers go only between rows, never above the first. With three uploads the layout
        // holds row, divider, row, divider, row at indices 0 to 4, and the stretch at 5.
        if (index > 0)
            m_rows->insertWidget(index++, divider(m_list));
        auto *row = new UploadRow(upload, m_queue, 4, m_list);
        row->layout()->setContentsMargins(12, 8, 12, 8);
        // Rows are rebuilt on every uploadsChanged for the same upload objects. UniqueConnection
        // keeps repeated rebuilds from stacking duplicate connections to updateCancelAll.
        connect(upload, &Upload::stateChanged, this, &UploadQueueView::updateCancelAll, Qt::UniqueConnection);
        m_rows->insertWidget(index++, row);
    }
    // Page 0 is the empty state and page 1 the scroll area, in the order they were added to
    // m_content.
    m_content->setCurrentIndex(uploads.isEmpty() ? 0 : 1);
    updateCancelAll();
}

void UploadQueueView::updateCancelAll()
{
    const QList<Upload *> &uploads = m_queue.uploads();
    // An empty list gives false, so the button is disabled when there are no uploads.
    m_cancelAll->setEnabled(
        std::any_of(uploads.cbegin(), uploads.cend(), [](const Upload *u) { return u->state().isActive(); }));
}

} // namespace brisquel
