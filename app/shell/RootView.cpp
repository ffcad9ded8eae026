/*
 * Builds the main window's content as a two-page stack. Page 0 is a scrollable first-run page
 * holding a connect form; page 1 is a splitter with the connection list beside a detail column
 * made of a toolbar row over a detail stack. showContent picks the page by whether any connections
 * exist, and recreates the form whenever it returns to page 0. showDetail keeps at most one
 * BrowserView, for the selected connection, replacing it when the selection changes and moving its
 * actions in and out of the shared browser toolbar. The DriveStatus made here is shared by the
 * sidebar and the transfers button, and showEvent and showContent together decide when the
 * domains' signal timer starts.
 */
#include "app/shell/RootView.h"

#include "app/browser/BrowserView.h"
#include "app/connect/ConnectView.h"
#include "app/drive/DriveStatus.h"
#include "app/model/AppModel.h"
#include "app/shell/ConnectionList.h"
#include "app/transfers/TransfersButton.h"
#include "app/widgets/EmptyState.h"
#include "app/widgets/Sheet.h"
#include "app/widgets/SystemIcon.h"
#include "app/widgets/ToolbarActions.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace brisquel {

namespace {

// Window title whenever no browser supplies one.
const QString appTitle = QStringLiteral("Brisquel");
// Widest the first-run form grows. It is also the form's minimum unless that exceeds 460, so the
// minimum comes out as 460.
constexpr int firstRunFormWidth = 560;
// Smallest size of the dashboard sheet.
const QSize dashboardMinimumSize(560, 480);

} // namespace

RootView::RootView(AppModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_driveStatus(new DriveStatus(this))
{
    setObjectName(QStringLiteral("rootView"));

    // First run: the connect form in the middle of the window.
    auto *firstRunScroll = new QScrollArea(this);
    firstRunScroll->setObjectName(QStringLiteral("firstRun"));
    firstRunScroll->setFrameShape(QFrame::NoFrame);
    firstRunScroll->setWidgetResizable(true);
    // Page inside the scroll area. Its row gets two equal stretches here, and showContent inserts
    // the form between them at index 1 with stretch 4, so the form sits centred and takes up to
    // four sixths of the spare width until its 560 cap.
    m_firstRunPage = new QWidget;
    auto *firstRunLayout = new QHBoxLayout(m_firstRunPage);
    firstRunLayout->addStretch(1);
    firstRunLayout->addStretch(1);
    firstRunScroll->setWidget(m_firstRunPage);

    // Connections beside the detail.
    auto *detailColumn = new QWidget(this);
    auto *toolbarRow = new QWidget(detailColumn);
    auto *toolbarRowLayout = new QHBoxLayout(toolbarRow);
    toolbarRowLayout->setContentsMargins(0, 0, 0, 0);
    toolbarRowLayout->setSpacing(0);
    m_browserTools = new QToolBar(toolbarRow);
    m_browserTools->setObjectName(QStringLiteral("browserToolbar"));
    m_browserTools->setMovable(false);
    m_browserTools->setFloatable(false);
    m_browserTools->setIconSize(QSize(16, 16));
    m_browserTools->setToolButtonStyle(Qt::ToolButtonIconOnly);
    auto *searchSpacer = new QWidget(m_browserTools);
    searchSpacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Kept so placeBrowserTools can insert the browser's group before this expanding spacer and
    // append the search field after it, which pushes the search field to the right edge.
    m_searchSpacer = m_browserTools->addWidget(searchSpacer);
    // Hidden until a browser places its tools. The row layout gives it stretch 1, so it takes
    // whatever width the right-hand toolbar leaves.
    m_browserTools->hide();
    toolbarRowLayout->addWidget(m_browserTools, 1);
    auto *toolbar = new QToolBar(toolbarRow);
    toolbar->setObjectName(QStringLiteral("detailToolbar"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->setMovable(false);
    auto *spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Pushes Dashboard and Transfers to the right while no browser shows; placeBrowserTools hides
    // it.
    m_toolbarSpacer = toolbar->addWidget(spacer);
    m_dashboard = new QToolButton(toolbar);
    m_dashboard->setObjectName(QStringLiteral("dashboardButton"));
    m_dashboard->setText(QStringLiteral("Dashboard"));
    m_dashboard->setIcon(SystemIcon::icon(QStringLiteral("chart.bar")));
    m_dashboard->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_dashboard->setAutoRaise(true);
    toolbar->addWidget(m_dashboard);
    // Shares the queue and the same DriveStatus that is handed to the sidebar.
    m_transfers = new TransfersButton(m_model.queue(), *m_driveStatus, toolbar);
    toolbar->addWidget(m_transfers);
    toolbarRowLayout->addWidget(toolbar);

    m_detail = new QStackedWidget(detailColumn);
    // Stays in the detail stack for good as the page shown with no selection; browsers are added
    // and removed beside it.
    m_pickConnection = new EmptyState(m_detail);
    m_pickConnection->setObjectName(QStringLiteral("pickConnection"));
    m_pickConnection->setContent(QStringLiteral("Pick a connection"), QStringLiteral("externaldrive"), QString());
    m_detail->addWidget(m_pickConnection);

    auto *detailLayout = new QVBoxLayout(detailColumn);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    detailLayout->addWidget(toolbarRow);
    detailLayout->addWidget(m_detail, 1);

    auto *sidebar = new ConnectionList(m_model, *m_driveStatus, this);
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setObjectName(QStringLiteral("split"));
    // Neither pane can be dragged down to zero width.
    m_split->setChildrenCollapsible(false);
    m_split->addWidget(sidebar);
    m_split->addWidget(detailColumn);
    // On resize only the detail column grows or shrinks, and the sidebar keeps its width.
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    // These sizes act as a starting ratio: 220 against 2200 gives the sidebar about one eleventh
    // of the width, which the splitter scales to the real width.
    m_split->setSizes({ConnectionList::idealWidth, 10 * ConnectionList::idealWidth});

    m_pages = new QStackedWidget(this);
    m_pages->addWidget(firstRunScroll);
    m_pages->addWidget(m_split);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);

    connect(m_dashboard, &QToolButton::clicked, this, &RootView::openDashboard);
    // Adding the first connection or removing the last one switches pages.
    connect(&m_model, &AppModel::connectionsChanged, this, &RootView::showContent);
    connect(&m_model, &AppModel::selectedIDChanged, this, &RootView::showDetail);
    // Chooses the first page from the connections already loaded.
    showContent();
}

void RootView::setDashboardFactory(DashboardFactory factory)
{
    // Replacing the factory refreshes the Dashboard button's enabled state through showDetail.
    m_dashboardFactory = std::move(factory);
    showDetail();
}

BrowserView *RootView::browser() const
{
    return m_browser;
}

void RootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return; // a window coming back from the taskbar, not opened anew
    // On each non-spontaneous show, the file-provider domains are synced with the saved
    // connections. The signal timer starts here only on the split page; otherwise showContent
    // starts it later, when it switches to the split.
    m_model.domains().sync(m_model.connections());
    if (m_pages->currentWidget() == m_split)
        m_model.domains().startSignalTimer();
}

void RootView::showContent()
{
    if (m_model.connections().isEmpty()) {
        // Rebuilds the form when arriving at page 0 from the split (the last connection removed),
        // or when no form exists. QPointer reads null once a form has been deleted. Staying on
        // page 0 keeps the form and whatever was typed into it.
        if (m_pages->currentWidget() != m_pages->widget(0) || !m_firstRunForm) {
            // A first-run form always starts empty.
            if (m_firstRunForm)
                m_firstRunForm->deleteLater();
            m_firstRunForm = new ConnectView(m_model, {}, m_firstRunPage);
            m_firstRunForm->setMaximumWidth(firstRunFormWidth);
            m_firstRunForm->setMinimumWidth(qMin(firstRunFormWidth, 460));
            // Index 1 sits between the two stretches added in the constructor.
            static_cast<QHBoxLayout *>(m_firstRunPage->layout())->insertWidget(1, m_firstRunForm, 4);
            m_pages->setCurrentIndex(0);
        }
    } else if (m_pages->currentWidget() != m_split) {
        m_pages->setCurrentWidget(m_split);
        if (m_firstRunForm)
            m_firstRunForm->deleteLater(); // it may still be finishing its connect
        // A hidden view leaves the timer to showEvent, which starts it once the window shows.
        if (isVisible())
            m_model.domains().startSignalTimer();
    }
    // Runs on both pages, so the browser and the Dashboard button follow the selection either way.
    showDetail();
}

void RootView::showDetail()
{
    // An ID counts as selected only while model.selected() also yields something, so a stale ID
    // shows "Pick a connection".
    const std::optional<QUuid> selected = m_model.selected() ? m_model.selectedID() : std::nullopt;
    // Needs both a selection and a factory, the same condition openDashboard checks.
    m_dashboard->setEnabled(selected && m_dashboardFactory);
    // A browser belongs to one connection, so clearing or changing the selection tears it down.
    if (m_browser && (!selected || *selected != m_browserConnection)) {
        disconnect(m_browser, nullptr, this, nullptr); // its last title is no longer the window's
        // The browser's actions sit in the shared toolbar, so they are taken out before the
        // browser goes.
        for (QAction *tool : m_browser->tools().all())
            m_browserTools->removeAction(tool);
        // Removed from the stack at once, so it cannot stay current while deleteLater waits for
        // the event loop.
        m_detail->removeWidget(m_browser);
        m_browser->deleteLater();
        m_browser = nullptr;
    }
    if (!selected) {
        m_detail->setCurrentWidget(m_pickConnection);
        m_browserTools->hide();
        m_toolbarSpacer->setVisible(true);
        setWindowTitle(appTitle);
        return;
    }
    // If the same connection is still selected, the existing browser is kept and only brought to
    // the front.
    if (!m_browser) {
        // A new browser for each connection: nothing of another connection's view carries over.
        m_browser = new BrowserView(*selected, m_model, m_detail);
        m_browserConnection = *selected;
        m_detail->addWidget(m_browser);
        // From now on the window title follows this browser; the disconnect above ends that when
        // the browser is replaced.
        connect(m_browser, &QWidget::windowTitleChanged, this, &QWidget::setWindowTitle);
        placeBrowserTools();
    }
    m_detail->setCurrentWidget(m_browser);
    // Copies the title now, because windowTitleChanged only reports later changes.
    setWindowTitle(m_browser->windowTitle());
}

void RootView::placeBrowserTools()
{
    const BrowserTools &tools = m_browser->tools();
    insertToolbarActions(*m_browserTools, tools.group(), m_searchSpacer);
    insertToolbarActions(*m_browserTools, {tools.search});
    m_browserTools->show();
    // The browser toolbar now stretches to fill the row, so the right-hand spacer is hidden.
    m_toolbarSpacer->setVisible(false);
}

void RootView::openDashboard()
{
    const std::optional<QUuid> selected = m_model.selectedID();
    // Repeats the condition that enables the button.
    if (!selected || !m_dashboardFactory)
        return;
    // The factory's widget goes into a Sheet parented to this view.
    auto *sheet =
        new Sheet(m_dashboardFactory(*selected, m_model), QStringLiteral("Dashboard"), dashboardMinimumSize, this);
    sheet->setObjectName(QStringLiteral("dashboardSheet"));
    sheet->open();
}

} // namespace brisquel
