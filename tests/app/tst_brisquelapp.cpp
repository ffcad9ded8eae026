/*
 * Drives the whole app through its windows, with a ScreenFixture supplying the parts. The first
 * test shows the tray extra appearing and going away as the menu-bar preference changes, and a
 * second app built from the same fixture starts with the preference already on. The second shows
 * the tray panel's button bringing up the main window and hiding the panel. The third shows the
 * dashboard sheet starting a flat bucket listing on a fake server and ending it when the sheet
 * closes.
 */
#include "BrisquelApp.h"
#include "DashboardView.h"
#include "MenuBarExtra.h"
#include "MenuBarView.h"
#include "ScreenFixture.h"
#include "SettingsView.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QMainWindow>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QTest>

using namespace brisquel;
using namespace brisquel::test;

class TestBrisquelApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void trayFollowsThePreference();
    void trayPanelOpensTheMainWindow();
    void dashboardScansTheSelectedBucketWhileOpen();
};

void TestBrisquelApp::trayFollowsThePreference()
{
    // The fixture outlives the inner scope, so the second app built below reads the preference the
    // first one stored.
    ScreenFixture fixture;
    {
        BrisquelApp app(fixture.parts());
        QVERIFY(!app.menuBarExtra()); // off until switched on

        // The settings window is opened through the main window's action, so the action's wiring
        // is covered too.
        app.mainWindow()->findChild<QAction *>(QStringLiteral("settingsAction"))->trigger();
        QVERIFY(app.settingsWindow() && app.settingsWindow()->isVisible());
        auto *toggle = app.settingsWindow()->findChild<QCheckBox *>(QStringLiteral("menuBarEnabled"));
        // click() emits clicked as well as toggled, as a user's click would, so either signal the
        // settings view listens to is exercised.
        toggle->click();
        QVERIFY(app.menuBarExtra());
        QSystemTrayIcon *icon = app.menuBarExtra()->trayIcon();
        QVERIFY(icon->isVisible());
        QCOMPARE(icon->toolTip(), QStringLiteral("Brisquel"));
        QVERIFY(!icon->icon().isNull());

        toggle->click();
        QVERIFY(!app.menuBarExtra()); // gone at once
        // The preference is switched back on before the app goes away, so the restarted app below
        // must come up with the extra.
        toggle->click();
    }
    // The preference outlives the process.
    BrisquelApp restarted(fixture.parts());
    QVERIFY(restarted.menuBarExtra());
    // Changing the model directly, with no settings window open, must also remove the extra.
    restarted.model().setMenuBarEnabled(false);
    QVERIFY(!restarted.menuBarExtra());
}

void TestBrisquelApp::trayPanelOpensTheMainWindow()
{
    ScreenFixture fixture;
    BrisquelApp app(fixture.parts());
    // Turning the preference on through the model creates the extra, with its panel still hidden.
    app.model().setMenuBarEnabled(true);
    MenuBarExtra *extra = app.menuBarExtra();
    QVERIFY(!extra->panel()->isVisible());
    extra->togglePanel();
    QVERIFY(extra->panel()->isVisible());
    QVERIFY(extra->panel()->findChild<MenuBarView *>());

    QVERIFY(!app.mainWindow()->isVisible());
    QTest::mouseClick(extra->panel()->findChild<QPushButton *>(QStringLiteral("openBrisquel")), Qt::LeftButton);
    QVERIFY(app.mainWindow()->isVisible());
    // Opening the main window from the panel also hides the panel.
    QVERIFY(!extra->panel()->isVisible());

    // Each togglePanel call flips the panel's visibility: shown, then hidden.
    extra->togglePanel();
    QVERIFY(extra->panel()->isVisible());
    extra->togglePanel();
    QVERIFY(!extra->panel()->isVisible());
}

void TestBrisquelApp::dashboardScansTheSelectedBucketWhileOpen()
{
    ScreenFixture fixture;
    FaultServer server;
    ScreenFixture::answerNothing(server);
    BrisquelApp app(fixture.parts());
    const ConnectionConfig connection = ScreenFixture::addConnection(app.model(), QStringLiteral("Stats"), server.endpoint());
    app.showMainWindow();
    // The browser lists one folder level; the dashboard lists the whole bucket flat.
    auto scan = [&]() -> std::optional<FaultServer::Request> {
        // Returns the first request whose target has no delimiter= parameter, so the browser's
        // per-folder listings are skipped and only the dashboard's flat listing is picked.
        for (const FaultServer::Request &request : server.requests()) {
            if (!request.target.contains("delimiter="))
                return request;
        }
        return std::nullopt;
    };

    QTest::mouseClick(app.mainWindow()->findChild<QToolButton *>(QStringLiteral("dashboardButton")), Qt::LeftButton);
    auto *sheet = app.mainWindow()->findChild<QDialog *>(QStringLiteral("dashboardSheet"));
    QVERIFY(sheet && sheet->isVisible());
    QVERIFY(sheet->findChild<DashboardView *>());
    // QTRY_VERIFY keeps the event loop turning while it polls, because the scan starts
    // asynchronously after the sheet opens.
    QTRY_VERIFY(scan());
    // The listing targets the connection's bucket at the root: for a bucket b, the target begins
    // with /b?.
    QVERIFY(scan()->target.startsWith("/" + connection.bucket.toUtf8() + "?"));

    sheet->close();
    // Closing the sheet must end the scan, and the server records that the client dropped the
    // connection before the reply was over.
    QTRY_VERIFY(scan()->clientClosedEarly);
}

QTEST_MAIN(TestBrisquelApp)
#include "tst_brisquelapp.moc"
