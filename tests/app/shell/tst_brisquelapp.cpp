/*
 * Drives a whole BrisquelApp through its widgets. Each test builds a ScreenFixture, constructs the
 * app from fixture.parts() and finds windows, menus, actions and buttons by object name, so those
 * names are part of what is tested. Network behaviour comes from a FaultServer: either it answers
 * nothing, which leaves requests pending, or smallBucket answers with a one-folder, one-file
 * listing. The cases cover the tray preference and panel, the About box, the dashboard's bucket
 * scan, the window title following the browser and the File menu borrowing the browser's actions.
 * An accessibility sweep by unnamedButtons runs over every open window.
 */
#include "app/browser/BrowserView.h"
#include "app/dashboard/DashboardView.h"
#include "app/settings/SettingsView.h"
#include "app/shell/BrisquelApp.h"
#include "app/shell/RootView.h"
#include "app/transfers/TransferQueue.h"
#include "app/tray/TrayIcon.h"
#include "app/tray/TrayPanel.h"
#include "app/widgets/BusySpinner.h"
#include "tests/app/doubles/ScreenFixture.h"
#include "tests/support/RunAsync.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace brisquel;
using namespace brisquel::test;

namespace {

// What a screen reader says for a button: its accessible name, else its text.
QString spokenName(const QAbstractButton *button)
{
    // The accessible name wins even when the button also has visible text, as it does for a screen
    // reader.
    if (!button->accessibleName().isEmpty())
        return button->accessibleName();
    // The text is copied before remove() so the button is not changed. Mnemonic ampersands are
    // stripped and spaces trimmed, so "&Open " is spoken as "Open". An icon-only button, or one
    // whose text is just "&", counts as unnamed.
    return QString(button->text()).remove(QLatin1Char('&')).trimmed();
}

// Every visible button of every open window that a screen reader would announce without a name.
QStringList unnamedButtons()
{
    QStringList unnamed;
    // Hidden top-level windows are skipped. Inside a visible window, isVisibleTo(window) also
    // skips buttons hidden within it, such as those on a closed page.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (const QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            // Each entry carries the class, the button's object name and the window's object name,
            // so a failing QCOMPARE against an empty list shows exactly which button has no name.
            if (button->isVisibleTo(window) && spokenName(button).isEmpty())
                unnamed << QStringLiteral("%1 %2 in %3")
                               .arg(QString::fromLatin1(button->metaObject()->className()), button->objectName(),
                                    window->objectName());
        }
    }
    return unnamed;
}

// A bucket holding one folder and one file; uploads are read and never answered.
FaultServer::Reply smallBucket(const FaultServer::Request &request)
{
    // Any ListObjectsV2 request (list-type=2) gets the same listing whatever its prefix or
    // delimiter: the 12-byte notes.txt and the Photos/ prefix, which the browser shows as two
    // rows.
    if (request.method == "GET" && request.target.contains("list-type=2"))
        return FaultServer::Reply::xml(
            200,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult "
            "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Name>b</Name><IsTruncated>false</IsTruncated>"
            "<Contents><Key>notes.txt</Key><Size>12</Size></Contents>"
            "<CommonPrefixes><Prefix>Photos/</Prefix></CommonPrefixes></ListBucketResult>");
    // Every other request, uploads included, is read and left unanswered, so transfers to this
    // server stay in flight.
    FaultServer::Reply reply;
    reply.mode = FaultServer::Reply::Mode::noAnswer;
    return reply;
}

} // namespace

// QtTest runs each private slot below as one test case. Each builds its own fixture and app, so no
// case depends on another's leftovers.
class TestBrisquelApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void trayFollowsThePreference();
    void trayPanelOpensTheMainWindow();
    void trayPanelClosesOnEscapeAndClickElsewhere();
    void helpMenuShowsAbout();
    void dashboardScansTheSelectedBucketWhileOpen();
    void mainWindowShowsTheBrowsersFolder();
    void everyButtonHasAName();
    void fileMenuOffersTheBrowsersCommands();
};

void TestBrisquelApp::trayFollowsThePreference()
{
    ScreenFixture fixture;
    {
        // The inner scope destroys the first app before `restarted` is built from the same fixture
        // parts. The preference can only survive if it was stored through those parts.
        BrisquelApp app(fixture.parts());
        QVERIFY(!app.trayIcon()); // off until switched on

        app.mainWindow()->findChild<QAction *>(QStringLiteral("settingsAction"))->trigger();
        QVERIFY(app.settingsWindow() && app.settingsWindow()->isVisible());
        auto *toggle = app.settingsWindow()->findChild<QCheckBox *>(QStringLiteral("menuBarEnabled"));
        // Clicking the settings checkbox creates the tray icon at once; no event-loop turn is
        // awaited before the check.
        toggle->click();
        QVERIFY(app.trayIcon());
        QSystemTrayIcon *icon = app.trayIcon()->systemTrayIcon();
        QVERIFY(icon->isVisible());
        QCOMPARE(icon->toolTip(), QStringLiteral("Brisquel"));
        QVERIFY(!icon->icon().isNull());

        // Turning the preference off removes the icon immediately. The third click leaves the
        // preference on when the first app is destroyed, which is what `restarted` then checks.
        toggle->click();
        QVERIFY(!app.trayIcon()); // gone at once
        toggle->click();
    }
    // The preference outlives the process.
    BrisquelApp restarted(fixture.parts());
    QVERIFY(restarted.trayIcon());
    // Switching through the model rather than the checkbox removes the icon too, so the app
    // follows the model and not the widget.
    restarted.model().setMenuBarEnabled(false);
    QVERIFY(!restarted.trayIcon());
}

void TestBrisquelApp::trayPanelOpensTheMainWindow()
{
    ScreenFixture fixture;
    BrisquelApp app(fixture.parts());
    app.model().setMenuBarEnabled(true);
    TrayIcon *tray = app.trayIcon();
    QVERIFY(!tray->panel()->isVisible());
    tray->togglePanel();
    QVERIFY(tray->panel()->isVisible());
    QVERIFY(tray->panel()->findChild<TrayPanel *>());

    QVERIFY(!app.mainWindow()->isVisible());
    // A real mouse click on the panel's button opens the main window, and the panel hides itself
    // in the same step.
    QTest::mouseClick(tray->panel()->findChild<QPushButton *>(QStringLiteral("openBrisquel")), Qt::LeftButton);
    QVERIFY(app.mainWindow()->isVisible());
    QVERIFY(!tray->panel()->isVisible());

    // Once the main window is open, togglePanel still alternates between shown and hidden.
    tray->togglePanel();
    QVERIFY(tray->panel()->isVisible());
    tray->togglePanel();
    QVERIFY(!tray->panel()->isVisible());
}

void TestBrisquelApp::trayPanelClosesOnEscapeAndClickElsewhere()
{
    ScreenFixture fixture;
    BrisquelApp app(fixture.parts());
    app.model().setMenuBarEnabled(true);
    TrayIcon *tray = app.trayIcon();
    QWidget *panel = tray->panel();
    // A panel only counts as open once it is also the active window. Showing the main window
    // afterwards can then take activation, and with it the panel, away.
    const auto openPanel = [&] {
        tray->togglePanel();
        return panel->isVisible() && QTest::qWaitForWindowActive(panel);
    };

    QVERIFY(openPanel());
    QTest::keyClick(panel, Qt::Key_Escape);
    QVERIFY(!panel->isVisible());

    // A click in another window takes the focus: the panel goes, as a popup would.
    QVERIFY(openPanel());
    app.showMainWindow();
    QTRY_VERIFY(!panel->isVisible());
    // That click may have been on the tray icon itself, whose toggle comes right after: it
    // must not bring the panel straight back.
    tray->togglePanel();
    QVERIFY(!panel->isVisible());
    // After the 400 ms pause the suppression of a toggle straight after focus loss has lapsed, and
    // togglePanel opens the panel again.
    QTest::qWait(400);
    QVERIFY(openPanel());
}

void TestBrisquelApp::helpMenuShowsAbout()
{
    ScreenFixture fixture;
    BrisquelApp app(fixture.parts());
    app.showMainWindow();
    QVERIFY(QTest::qWaitForWindowActive(app.mainWindow()));
    auto *help = app.mainWindow()->findChild<QMenu *>(QStringLiteral("helpMenu"));
    QVERIFY(help);
    QAction *about = help->findChild<QAction *>(QStringLiteral("aboutAction"));
    QVERIFY(about && help->actions().contains(about));
    // The version is set just before the box is built, and the label is expected to carry this
    // exact value.
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
    about->trigger();
    // A QPointer goes null when the box is deleted, so the final QTRY_VERIFY checks that Ctrl+W
    // destroys the box rather than only hiding it.
    QPointer<QDialog> box = app.mainWindow()->findChild<QDialog *>(QStringLiteral("aboutBox"));
    QVERIFY(box && box->isVisible());
    QVERIFY(box->findChild<QLabel *>(QStringLiteral("aboutVersion"))->text().contains(QStringLiteral("9.8.7")));
    QVERIFY(!box->findChild<QLabel *>(QStringLiteral("aboutLicense"))->text().isEmpty());
    const QString links = box->findChild<QLabel *>(QStringLiteral("aboutLinks"))->text();
    // The links label must contain SettingsView's support and privacy URLs in their fully encoded
    // form.
    QVERIFY(links.contains(SettingsView::supportURL.toString(QUrl::FullyEncoded)));
    QVERIFY(links.contains(SettingsView::privacyURL.toString(QUrl::FullyEncoded)));
    QCOMPARE(unnamedButtons(), QStringList());
    // The window manager would make it the active window; offscreen, the test does.
    QApplication::setActiveWindow(box);
    QTest::keyClick(box, Qt::Key_W, Qt::ControlModifier);
    QTRY_VERIFY(!box);
}

void TestBrisquelApp::dashboardScansTheSelectedBucketWhileOpen()
{
    ScreenFixture fixture;
    FaultServer server;
    ScreenFixture::answerNothing(server);
    BrisquelApp app(fixture.parts());
    const ConnectionConfig connection =
        ScreenFixture::addConnection(app.model(), QStringLiteral("Stats"), server.endpoint());
    app.showMainWindow();
    // The browser lists one folder level; the dashboard lists the whole bucket flat.
    auto scan = [&]() -> std::optional<FaultServer::Request> {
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
    QTRY_VERIFY(scan());
    // The request is path-style: for a bucket named stats the target would begin "/stats?".
    QVERIFY(scan()->target.startsWith("/" + connection.bucket.toUtf8() + "?"));

    sheet->close();
    // The server never answers, so the scan is still open when the sheet closes. Closing must make
    // the client drop the connection early.
    QTRY_VERIFY(scan()->clientClosedEarly);
}

void TestBrisquelApp::mainWindowShowsTheBrowsersFolder()
{
    ScreenFixture fixture;
    FaultServer server;
    ScreenFixture::answerNothing(server);
    BrisquelApp app(fixture.parts());
    // With no connection the title is the application name.
    QCOMPARE(app.mainWindow()->windowTitle(), QStringLiteral("Brisquel"));
    const ConnectionConfig connection =
        ScreenFixture::addConnection(app.model(), QStringLiteral("Holiday"), server.endpoint());
    app.showMainWindow();
    QCOMPARE(app.mainWindow()->windowTitle(), QStringLiteral("Holiday"));

    // Nothing listed yet: a spinner stands in for the entries.
    QTRY_COMPARE(server.requests().size(), 1);
    auto *spinner = app.mainWindow()->findChild<BusySpinner *>(QStringLiteral("loadingIndicator"));
    QVERIFY(spinner && spinner->isVisible());

    // The new handler only affects later requests. Refresh sends a fresh listing, which
    // smallBucket answers with two rows.
    server.setHandler(smallBucket);
    QTest::mouseClick(app.mainWindow()->findChild<QToolButton *>(QStringLiteral("refresh")), Qt::LeftButton);
    auto *list = app.mainWindow()->findChild<QAbstractItemView *>(QStringLiteral("listView"));
    QTRY_COMPARE(list->model()->rowCount(), 2);
    QVERIFY(!spinner->isVisible());

    // The folder is row 0 even though the XML lists notes.txt first, so the browser puts folders
    // ahead of files.
    const QModelIndex photos = list->model()->index(0, 0);
    QCOMPARE(photos.data().toString(), QStringLiteral("Photos"));
    // Emitting activated stands in for a double-click or Enter. Opening the folder puts its name,
    // without the trailing slash, in the title.
    Q_EMIT list->activated(photos);
    QCOMPARE(app.mainWindow()->windowTitle(), QStringLiteral("Photos"));

    // Another connection starts at its own root; with none selected the window is the app's.
    const ConnectionConfig other = ScreenFixture::addConnection(app.model(), QStringLiteral("Work"), server.endpoint());
    app.model().setSelectedID(other.id);
    QCOMPARE(app.mainWindow()->windowTitle(), QStringLiteral("Work"));
    app.model().setSelectedID(connection.id);
    QCOMPARE(app.mainWindow()->windowTitle(), QStringLiteral("Holiday"));
    app.model().setSelectedID(std::nullopt);
    QCOMPARE(app.mainWindow()->windowTitle(), QStringLiteral("Brisquel"));
}

void TestBrisquelApp::fileMenuOffersTheBrowsersCommands()
{
    ScreenFixture fixture;
    FaultServer server;
    ScreenFixture::answerNothing(server);
    BrisquelApp app(fixture.parts());
    auto *file = app.mainWindow()->findChild<QMenu *>(QStringLiteral("fileMenu"));
    QVERIFY(file);
    // aboutToShow is emitted first because the menu's content is assembled when it opens. Only
    // visible actions that are not separators are listed, by object name.
    const auto shown = [file] {
        Q_EMIT file->aboutToShow();
        QStringList names;
        for (const QAction *action : file->actions()) {
            if (action->isVisible() && !action->isSeparator())
                names.append(action->objectName());
        }
        return names;
    };
    // Without a connection there is no browser, so only Settings and Quit remain.
    QCOMPARE(shown(), (QStringList{"settingsAction", "quitAction"}));

    ScreenFixture::addConnection(app.model(), QStringLiteral("First"), server.endpoint());
    app.showMainWindow();
    const QStringList withBrowser{"uploadFiles", "uploadFolder", "download", "settingsAction", "quitAction"};
    QCOMPARE(shown(), withBrowser);
    // The QPointer shows when the first browser is deleted.
    const QPointer<BrowserView> firstBrowser = app.rootView()->browser();
    QVERIFY(file->actions().contains(firstBrowser->fileMenuActions().first()));

    // Another connection's browser lends its own, once each.
    ScreenFixture::addConnection(app.model(), QStringLiteral("Second"), server.endpoint());
    // Adding a connection selects it and replaces the browser. The old one is gone only after the
    // event loop runs, hence QTRY.
    QTRY_VERIFY(!firstBrowser);
    // The list is unchanged: the old browser's actions are gone and the new one's are in, each
    // once, with no duplicates.
    QCOMPARE(shown(), withBrowser);
    QVERIFY(file->actions().contains(app.rootView()->browser()->fileMenuActions().first()));
}

void TestBrisquelApp::everyButtonHasAName()
{
    ScreenFixture fixture;
    FaultServer server;
    // smallBucket answers from the start, so the listing fills with its two rows.
    server.setHandler(smallBucket);
    QTemporaryDir files;
    BrisquelApp app(fixture.parts());
    const ConnectionConfig connection =
        ScreenFixture::addConnection(app.model(), QStringLiteral("Named"), server.endpoint());
    // A history entry and a pending upload give the queue and tray panel rows to draw, so their
    // row buttons are swept too. The upload stays in flight because smallBucket never answers it.
    app.model().shared().appendUploadHistory(
        {connection.id, QStringLiteral("report.pdf"), 1200, QDateTime::currentDateTimeUtc()});
    runAsync(app.model().queue().enqueue(
        {QUrl::fromLocalFile(ScreenFixture::writeFile(files, QStringLiteral("a.txt"), "pending"))}, QString()));
    app.model().setMenuBarEnabled(true);
    app.showMainWindow();
    auto *list = app.mainWindow()->findChild<QAbstractItemView *>(QStringLiteral("listView"));
    // The sweep waits for the listing so the browser shows rows rather than the loading state.
    QTRY_COMPARE(list->model()->rowCount(), 2);
    // Each sweep covers every visible window, so windows still open from earlier steps are checked
    // again.
    QCOMPARE(unnamedButtons(), QStringList());

    QTest::mouseClick(app.mainWindow()->findChild<QToolButton *>(QStringLiteral("transfersButton")), Qt::LeftButton);
    // The popover is not required to appear synchronously, hence QTRY.
    QTRY_VERIFY(app.mainWindow()->findChild<QWidget *>(QStringLiteral("transferQueuePopover"))->isVisible());
    QCOMPARE(unnamedButtons(), QStringList());

    app.trayIcon()->togglePanel();
    QVERIFY(app.trayIcon()->panel()->isVisible());
    QCOMPARE(unnamedButtons(), QStringList());
    app.trayIcon()->togglePanel();

    QTest::mouseClick(app.mainWindow()->findChild<QToolButton *>(QStringLiteral("dashboardButton")), Qt::LeftButton);
    QVERIFY(app.mainWindow()->findChild<QDialog *>(QStringLiteral("dashboardSheet"))->isVisible());
    QCOMPARE(unnamedButtons(), QStringList());

    app.showSettings();
    QCOMPARE(unnamedButtons(), QStringList());
    // The settings window's edit button opens the sheet for the connection shown there.
    QTest::mouseClick(app.settingsWindow()->findChild<QToolButton *>(QStringLiteral("edit")), Qt::LeftButton);
    QVERIFY(app.settingsWindow()->findChild<QDialog *>(QStringLiteral("editConnectionSheet"))->isVisible());
    QCOMPARE(unnamedButtons(), QStringList());
}

QTEST_MAIN(TestBrisquelApp)
#include "tst_brisquelapp.moc"
