/*
 * Tests RootView on its own, built over an AppModel from ScreenFixture parts with no BrisquelApp
 * around it. Its window holds a connection list and a detail area, which shows the connect form, a
 * browser or a "Pick a connection" state. Most connections point at ScreenFixture::unreachable. A
 * silent FaultServer is used where uploads must stay in flight. The cases cover removal behind a
 * confirmation box, selection flowing both ways between the list and the model, domain syncing and
 * the signal timer on show, the Transfers badge and the dashboard sheet built by an injected
 * factory.
 */
#include "app/browser/BrowserView.h"
#include "app/connect/ConnectView.h"
#include "app/model/AppModel.h"
#include "app/shell/RootView.h"
#include "app/transfers/TransferQueue.h"
#include "app/transfers/TransferQueueView.h"
#include "app/transfers/TransfersButton.h"
#include "app/widgets/EmptyState.h"
#include "app/widgets/Popover.h"
#include "tests/app/doubles/ScreenFixture.h"
#include "tests/support/RunAsync.h"

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

using namespace brisquel;
using namespace brisquel::test;

namespace {

QListWidget *connectionRows(RootView &root)
{
    // Returns null if RootView has no list widget with this object name.
    return root.findChild<QListWidget *>(QStringLiteral("connections"));
}

} // namespace

class TestRootView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void removingTheLastConnectionReturnsToTheConnectForm();
    void selectionChoosesTheDetail();
    void showingSyncsDomainsAndStartsTheSignalTimer();
    void badgeCountsQueuedAndRunningUploads();
    void dashboardOpensInASheet();
};

void TestRootView::removingTheLastConnectionReturnsToTheConnectForm()
{
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    const ConnectionConfig only =
        ScreenFixture::addConnection(model, QStringLiteral("Photos"), ScreenFixture::unreachable);
    RootView root(model);
    root.resize(900, 600);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    // With a connection present, the split layout is shown instead of the connect form.
    QVERIFY(root.findChild<QSplitter *>("split")->isVisible());

    QListWidget *rows = connectionRows(root);
    QCOMPARE(rows->count(), 1);
    QCOMPARE(rows->item(0)->text(), QStringLiteral("Photos"));
    // The row's centre, in list viewport coordinates, is the position for the context-menu
    // request.
    const QPoint onRow = rows->visualItemRect(rows->item(0)).center();
    // Removal asks first: the keys leave the keychain for good. Cancel keeps everything.
    for (const char *answer : {"cancelRemove", "confirmRemove"}) {
        // The signal is emitted directly in place of a right-click. The menu it pops up is then
        // found as the active popup.
        Q_EMIT rows->customContextMenuRequested(onRow);
        QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QAction *remove = menu->findChild<QAction *>(QStringLiteral("remove"));
        QVERIFY(remove);
        QCOMPARE(remove->text(), QStringLiteral("Remove…"));
        remove->trigger();
        // QAction::trigger does not close the menu, so it is closed by hand before the next round
        // opens a new one.
        menu->close();
        // Still one connection: removal waits on the confirmation box.
        QCOMPARE(model.connections().size(), 1);
        auto *box = root.findChild<QMessageBox *>(QStringLiteral("removeConnectionConfirmation"));
        QVERIFY(box && box->isVisible());
        QVERIFY(box->text().contains(QStringLiteral("Photos")));
        QVERIFY(box->informativeText().contains(QStringLiteral("keychain for good")));
        QTest::mouseClick(box->findChild<QPushButton *>(QLatin1String(answer)), Qt::LeftButton);
        // Waits until no box with this name is left among the root's children.
        QTRY_VERIFY(!root.findChild<QMessageBox *>(QStringLiteral("removeConnectionConfirmation")));
        if (QByteArrayView(answer) == "cancelRemove") {
            QCOMPARE(model.connections().size(), 1);
            // After Cancel the keys can still be loaded from the credential store.
            QVERIFY(runAsync(model.credentials().load(only.id)).has_value());
        }
    }

    QVERIFY(model.connections().isEmpty());
    // The credential is removed asynchronously, after the connection has already gone from the
    // model.
    QTRY_VERIFY(ScreenFixture::credentialRemoved(model, only.id));
    auto *form = root.findChild<ConnectView *>();
    QTRY_VERIFY(form && form->isVisible());
    QVERIFY(!root.findChild<QSplitter *>("split")->isVisible());
    // The connect form comes back empty rather than prefilled from the removed connection.
    QCOMPARE(form->form().bucket, QString());
}

void TestRootView::selectionChoosesTheDetail()
{
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    const ConnectionConfig first =
        ScreenFixture::addConnection(model, QStringLiteral("First"), ScreenFixture::unreachable);
    const ConnectionConfig second =
        ScreenFixture::addConnection(model, QStringLiteral("Second"), ScreenFixture::unreachable);
    model.setSelectedID(first.id);
    RootView root(model);
    root.resize(900, 600);
    root.show();
    auto *pick = root.findChild<EmptyState *>(QStringLiteral("pickConnection"));

    QPointer<BrowserView> firstBrowser = root.browser();
    QVERIFY(firstBrowser && firstBrowser->isVisible());
    QVERIFY(!pick->isVisible());
    // The browser's tools share one toolbar row with Dashboard and Uploads: its group, then
    // its search field.
    QWidget *toolbarRow = root.findChild<QToolBar *>(QStringLiteral("detailToolbar"))->parentWidget();
    auto *browserToolbar = root.findChild<QToolBar *>(QStringLiteral("browserToolbar"));
    QCOMPARE(browserToolbar->parentWidget(), toolbarRow);
    const QList<QAction *> placed = browserToolbar->actions();
    // The browser toolbar starts with the browser's group actions in order and ends with its
    // search action.
    QCOMPARE(placed.mid(0, firstBrowser->tools().group().size()), firstBrowser->tools().group());
    QCOMPARE(placed.last(), firstBrowser->tools().search);
    // A QPointer on the search widget shows whether it is destroyed together with its browser.
    QPointer<QWidget> firstTools = firstBrowser->tools().search->defaultWidget();
    QCOMPARE(firstTools->parentWidget(), browserToolbar);
    QVERIFY(firstTools->isVisible());

    // Choosing a row selects its connection and brings a browser of its own.
    QListWidget *rows = connectionRows(root);
    // The click lands on the second row's centre in viewport coordinates.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(rows->item(1)).center());
    QCOMPARE(model.selectedID(), std::optional<QUuid>(second.id));
    QVERIFY(root.browser() && root.browser() != firstBrowser);
    // The old search field is hidden at once, even though its browser is deleted only later.
    QVERIFY(!firstTools->isVisible());
    QTRY_VERIFY(!firstBrowser);
    QVERIFY(!firstTools); // its tools went with it
    QVERIFY(root.browser()->tools().search->defaultWidget()->isVisible());
    // Exactly one refresh button exists, and it drives the new browser's refresh action, so the
    // old button did not linger.
    const QList<QToolButton *> refresh = root.findChildren<QToolButton *>(QStringLiteral("refresh"));
    QCOMPARE(refresh.size(), 1);
    QCOMPARE(refresh.first()->defaultAction(), root.browser()->tools().refresh);

    // No selection: "Pick a connection".
    rows->clearSelection();
    QCOMPARE(model.selectedID(), std::nullopt);
    QVERIFY(pick->isVisible());
    QCOMPARE(pick->title(), QStringLiteral("Pick a connection"));
    QVERIFY(!root.browser());

    // The model's selection shows in the list too.
    model.setSelectedID(first.id);
    QCOMPARE(rows->selectedItems().size(), 1);
    QCOMPARE(rows->selectedItems().first()->text(), QStringLiteral("First"));
    QVERIFY(root.browser());
}

void TestRootView::showingSyncsDomainsAndStartsTheSignalTimer()
{
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    RootView root(model);
    root.show();
    // The timer stays off while the connect form is showing.
    QVERIFY(!model.domains().timerRunning()); // the connect form shows; no split layout yet

    ConnectionConfig drive = ScreenFixture::addConnection(model, QStringLiteral("Drive"), ScreenFixture::unreachable);
    QVERIFY(model.domains().timerRunning()); // the split layout appeared
    drive.driveEnabled = true;
    // Replacing the connection list with the same connection, now drive-enabled, is the change the
    // next show must sync.
    model.setConnections({drive});

    // Hiding does not register anything. Showing again registers the drive connection under its ID
    // in uppercase, without braces.
    root.hide();
    QVERIFY(fixture.service->registered.isEmpty());
    root.show(); // opened anew
    QTRY_COMPARE(fixture.service->registeredIdentifiers(),
                 QStringList{drive.id.toString(QUuid::WithoutBraces).toUpper()});
    QVERIFY(model.domains().timerRunning());
}

void TestRootView::badgeCountsQueuedAndRunningUploads()
{
    // Uploads to a server that never answers stay running until cancelled.
    FaultServer silent;
    ScreenFixture::answerNothing(silent);
    QTemporaryDir files;
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    ScreenFixture::addConnection(model, QStringLiteral("Slow"), silent.endpoint());
    RootView root(model);
    root.resize(900, 600);
    root.show();
    auto *button = root.findChild<TransfersButton *>();
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Transfers"));
    QCOMPARE(button->badgeCount(), 0);

    // Two 1 KiB files are queued together. Both count as soon as they are queued, before they
    // start running.
    const QByteArray content(1024, 'x');
    runAsync(model.queue().enqueue({QUrl::fromLocalFile(ScreenFixture::writeFile(files, "a.txt", content)),
                                    QUrl::fromLocalFile(ScreenFixture::writeFile(files, "b.txt", content))},
                                   QString()));
    QCOMPARE(button->badgeCount(), 2);
    QTRY_VERIFY(std::all_of(model.queue().transfers().cbegin(), model.queue().transfers().cend(),
                            [](const Transfer *u) { return u->state() == Transfer::State::running; }));
    QCOMPARE(button->badgeCount(), 2);

    // A file that cannot be read fails; failed uploads are not counted.
    model.queue().enqueue({QUrl::fromLocalFile(files.filePath("missing.txt"))}, QString());
    QTRY_COMPARE(model.queue().transfers().first()->state().kind(), Transfer::State::failed);
    QCOMPARE(button->badgeCount(), 2);

    // last() is the oldest transfer, a.txt, still running; cancelling it leaves b.txt as the only
    // one counted.
    model.queue().cancel(model.queue().transfers().last());
    QCOMPARE(button->badgeCount(), 1);
    model.queue().cancelAll();
    QCOMPARE(button->badgeCount(), 0);
    // a.txt and b.txt cancelled plus the failed file make three entries, none of them counted.
    QCOMPARE(model.queue().transfers().size(), 3); // finished entries stay, without a badge

    // The button opens the queue in a popover.
    QTest::mouseClick(button, Qt::LeftButton);
    Popover *popover = button->popover();
    QVERIFY(popover && popover->isVisible());
    QVERIFY(popover->findChild<TransferQueueView *>());
    // The popover holds the queue view and is at least 360 by 240.
    QVERIFY(popover->width() >= 360 && popover->height() >= 240);
}

void TestRootView::dashboardOpensInASheet()
{
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    const ConnectionConfig connection =
        ScreenFixture::addConnection(model, QStringLiteral("Stats"), ScreenFixture::unreachable);
    RootView root(model);
    root.show();
    auto *dashboard = root.findChild<QToolButton *>(QStringLiteral("dashboardButton"));
    QCOMPARE(dashboard->text(), QStringLiteral("Dashboard"));
    // The button stays disabled until a dashboard factory is set, even with a connection selected.
    QVERIFY(!dashboard->isEnabled()); // nothing to show it with yet

    QUuid shownFor;
    // The factory receives the selected connection's ID and the model, and returns the widget the
    // sheet shows. The test records the ID to compare after the click.
    root.setDashboardFactory([&](const QUuid &id, AppModel &) {
        shownFor = id;
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("dashboardContent"));
        return content;
    });
    QVERIFY(dashboard->isEnabled());
    QTest::mouseClick(dashboard, Qt::LeftButton);
    QCOMPARE(shownFor, connection.id);
    auto *sheet = root.findChild<QDialog *>(QStringLiteral("dashboardSheet"));
    QVERIFY(sheet && sheet->isVisible());
    QVERIFY(sheet->findChild<QWidget *>(QStringLiteral("dashboardContent")));
    // The sheet is given a minimum size of at least 560 by 480, whatever the factory's widget asks
    // for.
    QVERIFY(sheet->minimumWidth() >= 560 && sheet->minimumHeight() >= 480);
}

QTEST_MAIN(TestRootView)
#include "tst_rootview.moc"
