/*
 * Exercises the tray panel: dropping files onto its drop area, its list of recent uploads with
 * their copy-link buttons, what it shows with no connection selected, and its connection switcher
 * menu. dropFiles sends a drag-enter event and then a drop event straight to the area. recentKeys
 * reads the keys of the recent rows in child order, and download fetches a URL with a local event
 * loop. Only the first test talks to a real S3 target; the others use connections to an
 * unreachable endpoint, with history records added directly to shared state.
 */
#include "app/drive/DriveStatus.h"
#include "app/model/AppModel.h"
#include "app/transfers/TransferQueue.h"
#include "app/transfers/TransferQueueView.h"
#include "app/transfers/TransferRow.h"
#include "app/tray/TrayPanel.h"
#include "app/widgets/DropArea.h"
#include "app/widgets/ElidedLabel.h"
#include "app/widgets/FlashLabel.h"
#include "tests/app/doubles/ScreenFixture.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestTarget.h"
#include "tests/support/TestSecrets.h"

#include <QClipboard>
#include <QDropEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace brisquel;
using namespace brisquel::test;

namespace {

// Drags the files over the area and drops them, as a file manager would.
void dropFiles(DropArea *area, const QList<QUrl> &files)
{
    // The mime data lives on the stack for both events, which sendEvent delivers synchronously.
    QMimeData mime;
    mime.setUrls(files);
    const QPoint middle = area->rect().center();
    QDragEnterEvent enter(middle, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &enter);
    // The area must accept the drag and show itself as targeted before the drop, and must clear
    // that look after it.
    QVERIFY(enter.isAccepted());
    QVERIFY(area->isTargeted());
    QDropEvent drop(QPointF(middle), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &drop);
    QVERIFY(drop.isAccepted());
    QVERIFY(!area->isTargeted());
}

QStringList recentKeys(TrayPanel &view)
{
    // Collects the text of each recentRow's key label in the order findChildren returns the rows,
    // which the tests treat as the order shown.
    QStringList keys;
    for (QWidget *row : view.findChildren<QWidget *>(QStringLiteral("recentRow")))
        keys << row->findChild<ElidedLabel *>(QStringLiteral("key"))->text();
    return keys;
}

QByteArray download(const QUrl &url)
{
    // Blocks in a local event loop until the reply finishes; any network error gives an empty
    // array, which cannot equal the non-empty content it is compared with.
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    return reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
}

} // namespace

class TestTrayPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void droppedFilesUploadToTheBucketRoot();
    void withoutSelection();
    void recentShowsFiveAndCopiesOnlyWithAClient();
    void switcherSelectsAConnection();
};

void TestTrayPanel::droppedFilesUploadToTheBucketRoot()
{
    // Without an S3 target the test returns early.
    const std::optional<S3TestTarget> target = freshS3TestTarget();
    if (!target)
        return;
    if (!target->keyPrefix.isEmpty())
        QSKIP("drops go to the bucket root, which a shared external bucket does not give this test");
    QTemporaryDir files;
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    runAsync(model.addConnection(target->config, target->credential));
    QVERIFY(runAsync(model.client(target->config.id))); // at hand, as once the bucket has been shown
    TrayPanel panel(model);
    DriveStatus drive; // not watching: no drive uploads
    TransferQueueView queue(model.queue(), drive);
    panel.show();
    queue.show();

    // 1900 bytes of text: 19 characters repeated 100 times.
    const QByteArray photo = QByteArray("not really a photo ").repeated(100);
    dropFiles(panel.dropArea(),
              {QUrl::fromLocalFile(ScreenFixture::writeFile(files, "photo.jpg", photo)),
               QUrl::fromLocalFile(ScreenFixture::writeFile(files, "notes.txt", "notes"))});
    QTRY_COMPARE(model.queue().transfers().size(), 2); // sized off the UI thread first
    // The file dropped second is listed first.
    QCOMPARE(model.queue().transfers().at(0)->key(), QStringLiteral("notes.txt"));
    QCOMPARE(model.queue().transfers().at(1)->key(), QStringLiteral("photo.jpg"));
    QCOMPARE(queue.list()->model()->rowCount(), 2);

    // Waits up to 30 s for both uploads to finish.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(model.queue().transfers().cbegin(), model.queue().transfers().cend(),
                                         [](const Transfer *u) { return u->state() == Transfer::State::done; }),
                             30000);
    // Finished uploads leave the panel's active list and show under "Recent" (in the order
    // they finished, which two uploads at once do not fix).
    QTRY_VERIFY(panel.findChildren<TransferRow *>().isEmpty());
    QTRY_COMPARE(recentKeys(panel).size(), 2);
    QStringList recent = recentKeys(panel);
    recent.sort();
    QCOMPARE(recent, (QStringList{"notes.txt", "photo.jpg"}));
    QTRY_VERIFY(panel.findChild<QLabel *>(QStringLiteral("recentCaption"))->isVisible());

    // "Copy link" puts a link on the clipboard that downloads the file.
    QGuiApplication::clipboard()->clear();
    // recentKeys and this lookup walk the same rows in the same order, so the key's index picks
    // the photo's row.
    QWidget *photoRow =
        panel.findChildren<QWidget *>(QStringLiteral("recentRow")).at(recentKeys(panel).indexOf("photo.jpg"));
    QTest::mouseClick(photoRow->findChild<QToolButton *>(QStringLiteral("copyLink")), Qt::LeftButton);
    const QUrl link(QGuiApplication::clipboard()->text());
    QVERIFY(link.isValid());
    // The link is presigned to expire after 3600 seconds.
    QVERIFY(link.query().contains(QStringLiteral("X-Amz-Expires=3600")));
    // Fetching the link with no credentials must return the photo's exact bytes.
    QCOMPARE(download(link), photo);
}

void TestTrayPanel::withoutSelection()
{
    QTemporaryDir files;
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    const ConnectionConfig connection =
        ScreenFixture::addConnection(model, QStringLiteral("Archive"), ScreenFixture::unreachable);
    // Adds a history record directly, so the recent list has content without any upload.
    model.shared().appendUploadHistory({connection.id, QStringLiteral("old.txt"), 3, QDateTime::currentDateTimeUtc()});
    TrayPanel panel(model);
    panel.show();
    auto *title = panel.findChild<ElidedLabel *>(QStringLiteral("title"));
    QCOMPARE(title->text(), QStringLiteral("Archive"));
    QCOMPARE(recentKeys(panel), QStringList{"old.txt"});

    model.setSelectedID(std::nullopt);
    // With no selection, the title falls back to the application name and the recent list is
    // hidden.
    QCOMPARE(title->text(), QStringLiteral("Brisquel"));
    QVERIFY(!panel.findChild<QWidget *>(QStringLiteral("recent"))->isVisible());
    // A drop with no selected connection queues nothing.
    dropFiles(panel.dropArea(), {QUrl::fromLocalFile(ScreenFixture::writeFile(files, "a.txt", "a"))});
    QVERIFY(model.queue().transfers().isEmpty());
}

void TestTrayPanel::recentShowsFiveAndCopiesOnlyWithAClient()
{
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    const ConnectionConfig connection =
        ScreenFixture::addConnection(model, QStringLiteral("Archive"), ScreenFixture::unreachable);
    const QDateTime start = QDateTime::currentDateTimeUtc();
    // Six records finishing one second apart, with file6 the newest.
    for (int i = 1; i <= 6; ++i)
        model.shared().appendUploadHistory({connection.id, QStringLiteral("file%1.txt").arg(i), i, start.addSecs(i)});
    TrayPanel panel(model);
    panel.show();
    // Only the five newest records are shown, newest first, so file1 is left out.
    QCOMPARE(recentKeys(panel), (QStringList{"file6.txt", "file5.txt", "file4.txt", "file3.txt", "file2.txt"}));
    const QList<QToolButton *> copyButtons = panel.findChildren<QToolButton *>(QStringLiteral("copyLink"));
    QCOMPARE(copyButtons.first()->accessibleName(), QStringLiteral("Copy link"));

    // Without its keys the connection has no client, so nothing is copied.
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    runAsync(model.credentials().remove(connection.id));
    QTest::mouseClick(copyButtons.first(), Qt::LeftButton);
    // The click's lookup went to the keychain first, so it has ended once this one has.
    QVERIFY(!runAsync(model.client(connection.id)));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
    auto *copied = panel.findChild<QLabel *>(QStringLiteral("linkCopied"));
    // The confirmation label stays hidden as well.
    QVERIFY(!copied->isVisible());

    // With its keys back, the newest upload's link is copied, and the panel says so for a moment.
    runAsync(model.credentials().save(Credential(QStringLiteral("screen-access-key"), testSecret("screen-credential")),
                                      connection.id));
    QTest::mouseClick(copyButtons.first(), Qt::LeftButton);
    // The link is copied asynchronously, hence the wait; its path ends in the newest key.
    QTRY_VERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("/file6.txt?")));
    QVERIFY(copied->isVisible());
    QCOMPARE(copied->text(), QStringLiteral("Link copied"));
    // The confirmation hides after FlashLabel::shownMs, with 2000 ms of slack allowed.
    QTRY_VERIFY_WITH_TIMEOUT(!copied->isVisible(), FlashLabel::shownMs + 2000);
}

void TestTrayPanel::switcherSelectsAConnection()
{
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    const ConnectionConfig one = ScreenFixture::addConnection(model, QStringLiteral("One"), ScreenFixture::unreachable);
    // The name contains an ampersand, which a menu would otherwise take as a shortcut marker.
    const ConnectionConfig two = ScreenFixture::addConnection(model, QStringLiteral("R&D"), ScreenFixture::unreachable);
    model.setSelectedID(one.id);
    TrayPanel panel(model);
    panel.show();

    auto *switcher = panel.findChild<QToolButton *>(QStringLiteral("connectionSwitcher"));
    QVERIFY(!switcher->accessibleName().isEmpty());
    const QList<QAction *> items = switcher->menu()->actions();
    QCOMPARE(items.size(), 2);
    // The text a menu shows, without keyboard-shortcut markers: names are shown as they are.
    QCOMPARE(items.at(0)->iconText(), QStringLiteral("One"));
    QCOMPARE(items.at(1)->iconText(), QStringLiteral("R&D"));
    // Triggering the second item selects that connection and changes the panel's title.
    items.at(1)->trigger();
    QCOMPARE(model.selectedID(), std::optional<QUuid>(two.id));
    QCOMPARE(panel.findChild<ElidedLabel *>(QStringLiteral("title"))->text(), QStringLiteral("R&D"));

    // Another connection going away leaves the selected one marked in the menu.
    runAsync(model.removeConnection(one.id));
    const QList<QAction *> left = switcher->menu()->actions();
    QCOMPARE(left.size(), 1);
    // The one remaining action is the selected connection, and it must stay checked.
    QVERIFY(left.first()->isChecked());
}

QTEST_MAIN(TestTrayPanel)
#include "tst_traypanel.moc"
