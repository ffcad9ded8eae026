#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>

class QAction;
class QSplitter;
class QStackedWidget;
class QToolBar;
class QToolButton;

namespace brisquel {

class AppModel;
class BrowserView;
class ConnectView;
class EmptyState;
class DriveStatus;
class TransfersButton;

// The main window's content. Without connections it is the connect form; otherwise the
// connection list beside the selected connection's browser (or "Pick a connection"), with
// the browser's tools placed in one toolbar row with "Dashboard" and "Transfers". Each time it is
// shown it brings the file-provider domains in line with the connections, and each time the split layout shows
// it (re)starts the domains' signal timer. Its window title is the browser's (the folder
// shown), else "Brisquel"; the main window takes it over.
class RootView : public QWidget {
    Q_OBJECT
public:
    // Builds the dashboard of a connection; the Dashboard button stays disabled without one.
    using DashboardFactory = std::function<QWidget *(const QUuid &connectionID, AppModel &model)>;

    explicit RootView(AppModel &model, QWidget *parent = nullptr);

    void setDashboardFactory(DashboardFactory factory);

    // The browser now shown, or none.
    BrowserView *browser() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showContent();
    void showDetail();
    void placeBrowserTools();
    void openDashboard();

    AppModel &m_model;
    DriveStatus *m_driveStatus; // what the drive reports, for the sidebar and the transfers
    DashboardFactory m_dashboardFactory;

    QStackedWidget *m_pages;
    QWidget *m_firstRunPage;
    QPointer<ConnectView> m_firstRunForm;
    QSplitter *m_split;
    QStackedWidget *m_detail;
    EmptyState *m_pickConnection;
    QPointer<BrowserView> m_browser;
    QUuid m_browserConnection;
    QToolBar *m_browserTools; // the browser's group, then its search field at the right
    QAction *m_searchSpacer;
    QAction *m_toolbarSpacer; // keeps the buttons at the right edge while no browser shows
    QToolButton *m_dashboard;
    TransfersButton *m_transfers;
};

} // namespace brisquel
