/*
 * Creates the model and the main window, and wires the menus, a settings window made on first use,
 * and the tray icon to them. The tray icon comes and goes with the model's menu-bar preference
 * through followMenuBarPreference, which also decides whether closing the last window quits. The
 * File menu is refilled each time it opens, so it carries the commands of whichever browser is
 * showing.
 */
#include "app/shell/BrisquelApp.h"

#include "app/browser/BrowserView.h"
#include "app/dashboard/DashboardView.h"
#include "app/settings/SettingsView.h"
#include "app/shell/AboutBox.h"
#include "app/tray/TrayIcon.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace brisquel {

namespace {

const QSize initialMainWindowSize(960, 640);

} // namespace

// m_model is declared before the windows, so it is built first and destroyed last, after every
// view that holds a reference to it.
BrisquelApp::BrisquelApp(AppModel::Parts parts, QObject *parent)
    : QObject(parent), m_model(std::move(parts)), m_mainWindow(std::make_unique<QMainWindow>())
{
    m_mainWindow->setObjectName(QStringLiteral("mainWindow"));
    m_rootView = new RootView(m_model, m_mainWindow.get());
    m_mainWindow->setWindowTitle(m_rootView->windowTitle());
    // From here on the main window's title follows the root view's.
    connect(m_rootView, &QWidget::windowTitleChanged, m_mainWindow.get(), &QWidget::setWindowTitle);
    m_rootView->setDashboardFactory(
        [](const QUuid &connectionID, AppModel &model) { return new DashboardView(connectionID, model); });
    m_mainWindow->setCentralWidget(m_rootView);
    m_mainWindow->resize(initialMainWindowSize);

    QMenu *file = m_mainWindow->menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    // The browser shown then lends its commands; they go with it.
    QAction *browserCommandsEnd = file->addSeparator();
    // Each opening first strips the actions owned by any browser, then inserts the current
    // browser's actions before the separator. The separator hides when there are none, so no empty
    // section shows.
    connect(file, &QMenu::aboutToShow, this, [this, file, browserCommandsEnd] {
        for (QAction *action : file->actions()) {
            if (qobject_cast<BrowserView *>(action->parent()))
                file->removeAction(action);
        }
        const BrowserView *browser = m_rootView->browser();
        const QList<QAction *> commands = browser ? browser->fileMenuActions() : QList<QAction *>();
        file->insertActions(browserCommandsEnd, commands);
        browserCommandsEnd->setVisible(!commands.isEmpty());
    });
    QAction *settings = file->addAction(QStringLiteral("&Settings…"), this, &BrisquelApp::showSettings);
    settings->setObjectName(QStringLiteral("settingsAction"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    file->addSeparator();
    QAction *quit = file->addAction(QStringLiteral("&Quit"), this, &BrisquelApp::quit);
    quit->setObjectName(QStringLiteral("quitAction"));
    quit->setShortcut(QKeySequence::Quit);

    QMenu *help = m_mainWindow->menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    QAction *about =
        help->addAction(QStringLiteral("&About Brisquel"), this, [this] { showAbout(m_mainWindow.get()); });
    about->setObjectName(QStringLiteral("aboutAction"));

    connect(&m_model, &AppModel::menuBarEnabledChanged, this, &BrisquelApp::followMenuBarPreference);
    // Called once here, so the tray and the quit behaviour match the stored preference before it
    // ever changes.
    followMenuBarPreference();
}

// Defined here, where TrayIcon is a complete type, so the unique_ptr can destroy it.
BrisquelApp::~BrisquelApp() = default;

void BrisquelApp::showMainWindow()
{
    // A minimized window is restored first; raise and activate then bring it to the front and give
    // it focus.
    if (m_mainWindow->isMinimized())
        m_mainWindow->showNormal();
    else
        m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void BrisquelApp::showSettings()
{
    // Built on first use and kept, so later calls show the same window with the same SettingsView.
    if (!m_settingsWindow) {
        m_settingsWindow = std::make_unique<QWidget>();
        m_settingsWindow->setObjectName(QStringLiteral("settingsWindow"));
        m_settingsWindow->setWindowTitle(QStringLiteral("Brisquel Settings"));
        auto *layout = new QVBoxLayout(m_settingsWindow.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // SetFixedSize makes the window take the view's size hint and stops the user resizing it.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->addWidget(new SettingsView(m_model, m_settingsWindow.get()));
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

void BrisquelApp::followMenuBarPreference()
{
    const bool wanted = m_model.menuBarEnabled();
    // A tray icon is created only when absent and reset only when present, so a repeated signal
    // with the same value does nothing.
    if (wanted && !m_trayIcon) {
        m_trayIcon = std::make_unique<TrayIcon>(m_model);
        connect(m_trayIcon.get(), &TrayIcon::openMainWindowRequested, this, &BrisquelApp::showMainWindow);
        connect(m_trayIcon.get(), &TrayIcon::settingsRequested, this, &BrisquelApp::showSettings);
        connect(m_trayIcon.get(), &TrayIcon::quitRequested, this, &BrisquelApp::quit);
    } else if (!wanted && m_trayIcon) {
        m_trayIcon.reset();
    }
    // With the tray icon there, closing the last window leaves Brisquel running in the tray.
    QApplication::setQuitOnLastWindowClosed(!(wanted && QSystemTrayIcon::isSystemTrayAvailable()));
}

void BrisquelApp::quit()
{
    QApplication::quit();
}

} // namespace brisquel
