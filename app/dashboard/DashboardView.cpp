/*
 * Shows a connection's bucket statistics: the object count, total size and a bar per kind, plus
 * recent uploads from this device and the unfinished uploads section. Each non-spontaneous show
 * starts a scan tied to the view, and each hide stops it. m_showings counts both, so a scan whose
 * client arrives after its showing ended is dropped. Rescan starts an untied scan that reports to
 * the view while the view lives. A one-second timer refreshes relative times through showTimes,
 * which reads a clock that setClock can replace.
 */
#include "app/dashboard/DashboardView.h"

#include "app/dashboard/BucketScan.h"
#include "app/dashboard/KindBar.h"
#include "app/dashboard/RecentUploadRow.h"
#include "app/dashboard/StatTile.h"
#include "app/dashboard/UnfinishedUploadsSection.h"
#include "app/format/DisplayFormat.h"
#include "app/model/AppModel.h"
#include "app/widgets/BusySpinner.h"
#include "app/widgets/ErrorLabel.h"
#include "app/widgets/SystemIcon.h"
#include "app/widgets/TextStyle.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolBar>
#include <QVBoxLayout>
#include <chrono>

namespace brisquel {

namespace {
constexpr int margin = 20;
// Only the first eight kinds get a bar; the Types tile still counts all of them.
constexpr int maxBars = 8;
// Relative times name seconds while an upload is fresh, so they are rewritten every second.
constexpr std::chrono::seconds recentTick{1};

void clearLayout(QVBoxLayout *layout)
{
    // Deletes each item's widget and the layout item itself. An item without a widget, such as a
    // spacer, has only the item deleted.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}
} // namespace

DashboardView::DashboardView(const QUuid &connectionID, AppModel &model, QWidget *parent)
    : QWidget(parent), m_connectionID(connectionID), m_model(model),
      m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    setObjectName(QStringLiteral("dashboard"));

    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("dashboardToolbar"));
    toolbar->setMovable(false);
    toolbar->setIconSize(QSize(16, 16)); // as in the main window's toolbars
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto *spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    m_rescan = toolbar->addAction(SystemIcon::icon(QStringLiteral("arrow.clockwise")), QStringLiteral("Rescan"));
    m_rescan->setObjectName(QStringLiteral("rescan"));
    // The untied scan runs alongside any tied scan still in progress, and both report to the view.
    connect(m_rescan, &QAction::triggered, this, [this] {
        scan(false);
        m_unfinished->load();
    });

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setBackgroundRole(QPalette::Window);
    scroll->setWidget(buildContent());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    layout->addWidget(scroll, 1);

    m_recentTicker.setInterval(recentTick);
    connect(&m_recentTicker, &QTimer::timeout, this, &DashboardView::showTimes);

    // Fills the tiles, bars and status from the zero state before any scan has reported.
    showFigures();
    showBars();
    showStatus();
    showRecentUploads();
}

DashboardView::~DashboardView()
{
    stopScan();
}

QWidget *DashboardView::buildContent()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("dashboardContent"));

    m_objects = new StatTile(QStringLiteral("Objects"), {}, content);
    m_objects->setObjectName(QStringLiteral("objectsTile"));
    m_totalSize = new StatTile(QStringLiteral("Total size"), {}, content);
    m_totalSize->setObjectName(QStringLiteral("totalSizeTile"));
    m_types = new StatTile(QStringLiteral("Types"), {}, content);
    m_types->setObjectName(QStringLiteral("typesTile"));
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    tiles->addWidget(m_objects);
    tiles->addWidget(m_totalSize);
    tiles->addWidget(m_types);

    m_scanningRow = new QWidget(content);
    m_scanningRow->setObjectName(QStringLiteral("scanning"));
    TextStyle::apply(m_scanningRow, TextStyle::callout);
    auto *scanningLayout = new QHBoxLayout(m_scanningRow);
    scanningLayout->setContentsMargins(0, 0, 0, 0);
    scanningLayout->addWidget(new BusySpinner(m_scanningRow));
    scanningLayout->addWidget(new QLabel(QStringLiteral("Scanning bucket"), m_scanningRow), 1);

    m_errorLabel = newErrorLabel(content);
    m_errorLabel->setObjectName(QStringLiteral("scanError"));

    auto *bars = new QWidget(content);
    bars->setObjectName(QStringLiteral("kindBars"));
    m_bars = new QVBoxLayout(bars);
    m_bars->setContentsMargins(0, 0, 0, 0);
    m_bars->setSpacing(6);

    auto *recent = new QWidget(content);
    recent->setObjectName(QStringLiteral("recentUploads"));
    m_recent = new QVBoxLayout(recent);
    m_recent->setContentsMargins(0, 0, 0, 0);
    m_recent->setSpacing(6);
    m_noUploads = new QLabel(QStringLiteral("Nothing uploaded from this device yet."), content);
    m_noUploads->setObjectName(QStringLiteral("noRecentUploads"));
    TextStyle::apply(m_noUploads, TextStyle::callout);
    TextStyle::setSecondary(m_noUploads);

    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(margin);
    layout->addLayout(tiles);
    layout->addWidget(m_scanningRow);
    layout->addWidget(m_errorLabel);
    layout->addWidget(heading(QStringLiteral("By type"), content));
    layout->addWidget(bars);
    layout->addWidget(heading(QStringLiteral("Recent uploads"), content));
    layout->addWidget(recent);
    layout->addWidget(m_noUploads);
    layout->addWidget(heading(QStringLiteral("Unfinished uploads"), content));
    m_unfinished = new UnfinishedUploadsSection(m_connectionID, m_model, content);
    m_unfinished->setObjectName(QStringLiteral("unfinishedUploads"));
    layout->addWidget(m_unfinished);
    layout->addStretch(1);
    return content;
}

QWidget *DashboardView::heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    TextStyle::apply(label, TextStyle::headline);
    return label;
}

void DashboardView::setClock(Clock clock)
{
    m_clock = std::move(clock);
    showTimes();
}

void DashboardView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, for example un-minimising. They keep the
    // running scan and timer.
    if (event->spontaneous())
        return;
    // Bumping the counter discards a scan requested in an earlier showing when its client arrives.
    ++m_showings;
    stopScan();
    scan(true);
    m_unfinished->load();
    showTimes();
    m_recentTicker.start();
}

void DashboardView::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous()) {
        // A hide bumps the counter too, so a scan still waiting for its client from this showing
        // is dropped.
        ++m_showings;
        stopScan();
        m_unfinished->stop();
        m_recentTicker.stop();
    }
    QWidget::hideEvent(event);
}

QCoro::Task<void> DashboardView::scan(bool tiedToView)
{
    const QPointer<DashboardView> self(this);
    const int showing = m_showings;
    // self and showing are taken before this await because the view may be destroyed while the
    // client is fetched. A null client ends the scan quietly.
    const std::shared_ptr<S3Client> client = co_await m_model.client(m_connectionID);
    // The showing that asked may have ended while the keychain answered.
    if (!self || !client || (tiedToView && m_showings != showing))
        co_return;
    // Clears the previous error and shows the scanning row before the new scan starts.
    m_scanning = true;
    m_error.reset();
    showStatus();
    // A rescan has no parent: closing the view does not stop it, and what it reports after
    // the view is gone reaches nobody.
    auto *scan = new BucketScan(client, tiedToView ? this : nullptr);
    connect(scan, &BucketScan::pageCounted, this, &DashboardView::onPageCounted);
    connect(scan, &BucketScan::finished, this, &DashboardView::onScanFinished);
    connect(scan, &BucketScan::failed, this, &DashboardView::onScanFailed);
    // Both are emitted from inside the scan's coroutine, which no longer needs the scan after.
    connect(scan, &BucketScan::finished, scan, &QObject::deleteLater);
    connect(scan, &BucketScan::failed, scan, &QObject::deleteLater);
    // Only a tied scan is tracked, so stopScan on hide or destruction never stops a rescan.
    if (tiedToView)
        m_scan = scan;
    scan->start();
}

void DashboardView::stopScan()
{
    if (!m_scan)
        return;
    delete m_scan.data(); // aborts its request in flight; a stopped scan reports nothing more
    m_scanning = false;
    showStatus();
}

void DashboardView::onPageCounted(qint64 count, qint64 bytes)
{
    // The scan reports running totals, so each page replaces the figures rather than adding to
    // them.
    m_count = count;
    m_bytes = bytes;
    showFigures();
}

// The kind breakdown arrives only at the end, so the bars are rebuilt here alone. The tiles
// refresh as well, for the Types count.
void DashboardView::onScanFinished(const QList<KindTotal> &byKind)
{
    m_scanning = false;
    m_byKind = byKind;
    showFigures();
    showBars();
    showStatus();
}

void DashboardView::onScanFailed(const QString &message)
{
    // Figures counted before the failure stay shown beside the error.
    m_scanning = false;
    m_error = message;
    showStatus();
}

void DashboardView::showFigures()
{
    const QLocale locale;
    m_objects->setValue(locale.toString(m_count));
    m_totalSize->setValue(DisplayFormat::byteCount(m_bytes, locale));
    m_types->setValue(locale.toString(m_byKind.size()));
    // Existing bars get the new bucket total, so their share follows a rescan's growing total
    // until the new breakdown arrives.
    for (KindBar *bar : m_bars->parentWidget()->findChildren<KindBar *>(Qt::FindDirectChildrenOnly))
        bar->setBucketBytes(m_bytes);
}

void DashboardView::showBars()
{
    // Rebuilt from scratch, because the set of kinds can change between scans.
    clearLayout(m_bars);
    for (const KindTotal &total : m_byKind.mid(0, maxBars)) {
        auto *bar = new KindBar(total);
        bar->setObjectName(QStringLiteral("kindBar"));
        bar->setBucketBytes(m_bytes);
        m_bars->addWidget(bar);
    }
    // The whole bars section hides when no kinds are known, for example before the first scan
    // finishes.
    m_bars->parentWidget()->setVisible(!m_byKind.isEmpty());
}

void DashboardView::showStatus()
{
    m_scanningRow->setVisible(m_scanning);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
}

void DashboardView::showTimes()
{
    showRecentUploads();
    // Unfinished uploads get the same clock reading, so both sections show times from one instant.
    m_unfinished->setNow(m_clock());
}

void DashboardView::showRecentUploads()
{
    const QList<UploadRecord> records = m_model.shared().uploadHistory(m_connectionID);
    // Rows are rebuilt only when the history changed. Each per-second tick then updates times on
    // the existing rows instead of recreating them.
    if (records != m_shownRecords) {
        m_shownRecords = records;
        clearLayout(m_recent);
        for (const UploadRecord &record : records) {
            auto *row = new RecentUploadRow(record);
            row->setObjectName(QStringLiteral("recentUpload"));
            m_recent->addWidget(row);
        }
    }
    m_recent->parentWidget()->setVisible(!records.isEmpty());
    m_noUploads->setVisible(records.isEmpty());
    const QDateTime now = m_clock();
    // Every row, old or new, gets the same instant, so their relative times agree with each other.
    for (RecentUploadRow *row : m_recent->parentWidget()->findChildren<RecentUploadRow *>(Qt::FindDirectChildrenOnly))
        row->setNow(now);
}

} // namespace brisquel
