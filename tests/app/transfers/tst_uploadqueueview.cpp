/*
 * Checks the upload queue view against the state of its uploads. One test shows the view with an
 * empty queue. The other queues four files that end in different states: one finishes on an S3
 * test target, one fails because its source file does not exist, and two stay running against a
 * server that never answers. It then uses a row's cancel button and the Cancel all and Clear
 * buttons. rowFor finds a row by its upload's key, and statusShown reads which state widget a row
 * has raised.
 */
#include "app/model/AppModel.h"
#include "app/transfers/UploadQueue.h"
#include "app/transfers/UploadQueueView.h"
#include "app/transfers/UploadRow.h"
#include "app/widgets/EmptyState.h"
#include "tests/app/doubles/ScreenFixture.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestTarget.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace brisquel;
using namespace brisquel::test;

namespace {

// Searches every UploadRow under the view for the one whose upload has this key; rows without an
// upload are skipped, and nullptr means no match.
UploadRow *rowFor(UploadQueueView &view, const QString &key)
{
    for (UploadRow *row : view.findChildren<UploadRow *>()) {
        if (row->upload() && row->upload()->key() == key)
            return row;
    }
    return nullptr;
}

// The name of the state widget a row shows beside its key.
QString statusShown(UploadRow *row)
{
    // Expects every row to hold a QStackedWidget with a current page.
    return row->findChild<QStackedWidget *>()->currentWidget()->objectName();
}

} // namespace

class TestUploadQueueView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyQueue();
    void rowsFollowTheUploads();
};

void TestUploadQueueView::emptyQueue()
{
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    UploadQueueView view(model.queue());
    view.resize(360, 240);
    view.show();
    auto *empty = view.findChild<EmptyState *>(QStringLiteral("noUploads"));
    // With nothing queued, the view shows its empty state, Cancel all is disabled and Clear stays
    // enabled.
    QVERIFY(empty->isVisible());
    QCOMPARE(empty->title(), QStringLiteral("No uploads"));
    QCOMPARE(empty->description(), QStringLiteral("Drop files on the browser to upload."));
    QVERIFY(!view.findChild<QPushButton *>(QStringLiteral("cancelAll"))->isEnabled());
    QVERIFY(view.findChild<QPushButton *>(QStringLiteral("clear"))->isEnabled());
}

void TestUploadQueueView::rowsFollowTheUploads()
{
    // Without an S3 target the test returns early.
    const std::optional<S3TestTarget> target = freshS3TestTarget();
    if (!target)
        return;
    FaultServer silent; // uploads to it stay running
    ScreenFixture::answerNothing(silent);
    QTemporaryDir files;
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    // Adds a second connection that points at the silent server; selecting it later sends the last
    // two uploads there.
    const ConnectionConfig slow = ScreenFixture::addConnection(model, QStringLiteral("Slow"), silent.endpoint());
    runAsync(model.addConnection(target->config, target->credential));

    UploadQueueView view(model.queue());
    view.resize(360, 400);
    view.show();

    const QString prefix = target->keyPrefix;
    // These two uploads are queued before the slow connection is selected, under the target's key
    // prefix.
    runAsync(model.queue().enqueue(
        {QUrl::fromLocalFile(ScreenFixture::writeFile(files, "done.txt", QByteArray(2048, 'q')))}, prefix));
    // unreadable.txt is never written, so this upload fails.
    runAsync(model.queue().enqueue({QUrl::fromLocalFile(files.filePath("unreadable.txt"))}, prefix));
    model.setSelectedID(slow.id);
    // Queued with an empty prefix, so their keys are the bare file names looked up below.
    runAsync(model.queue().enqueue(
        {QUrl::fromLocalFile(ScreenFixture::writeFile(files, "stopped.txt", QByteArray(4096, 'q')))}, QString()));
    runAsync(model.queue().enqueue(
        {QUrl::fromLocalFile(ScreenFixture::writeFile(files, "waiting.txt", QByteArray(4096, 'q')))}, QString()));
    // There is one row per queued upload, so the empty state must be hidden.
    QCOMPARE(view.findChildren<UploadRow *>().size(), 4);
    QVERIFY(!view.findChild<EmptyState *>()->isVisible());

    UploadRow *done = rowFor(view, prefix + "done.txt");
    UploadRow *failed = rowFor(view, prefix + "unreadable.txt");
    UploadRow *stopped = rowFor(view, "stopped.txt");
    UploadRow *waiting = rowFor(view, "waiting.txt");
    QVERIFY(done && failed && stopped && waiting);
    // Allows done.txt up to 30 s to reach the server.
    QTRY_COMPARE_WITH_TIMEOUT(statusShown(done), QStringLiteral("done"), 30000);
    QTRY_COMPARE(statusShown(failed), QStringLiteral("failed"));
    // stopped.txt is still in flight against the silent server, so its row shows the cancel
    // control.
    QCOMPARE(statusShown(stopped), QStringLiteral("cancel"));
    QVERIFY(view.findChild<QPushButton *>(QStringLiteral("cancelAll"))->isEnabled());

    // Done: a full bar. Failed: the reason instead of a bar.
    QCOMPARE(done->findChild<QProgressBar *>()->value(), done->findChild<QProgressBar *>()->maximum());
    QVERIFY(!failed->findChild<QProgressBar *>()->isVisible());
    auto *reason = failed->findChild<QLabel *>(QStringLiteral("message"));
    QVERIFY(reason->isVisible());
    QCOMPARE(reason->text(), failed->upload()->state().message());
    QVERIFY(!reason->text().isEmpty());

    // The row's own cancel button; the entry then reads "Cancelled" with its bar kept.
    QTest::mouseClick(stopped->findChild<QToolButton *>(QStringLiteral("cancel")), Qt::LeftButton);
    // Cancelling through the row changes the upload's state at once, with no wait.
    QCOMPARE(stopped->upload()->state(), Upload::State(Upload::State::cancelled));
    QCOMPARE(statusShown(stopped), QStringLiteral("cancelled"));
    QVERIFY(stopped->findChild<QProgressBar *>()->isVisible());

    QTest::mouseClick(view.findChild<QPushButton *>(QStringLiteral("cancelAll")), Qt::LeftButton);
    // Cancel all also reaches the waiting upload; with nothing left to cancel, the button is
    // disabled.
    QCOMPARE(statusShown(waiting), QStringLiteral("cancelled"));
    QVERIFY(!view.findChild<QPushButton *>(QStringLiteral("cancelAll"))->isEnabled());

    // Clear keeps only the failed entry.
    QTest::mouseClick(view.findChild<QPushButton *>(QStringLiteral("clear")), Qt::LeftButton);
    const QList<UploadRow *> left = view.findChildren<UploadRow *>();
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first()->upload()->key(), prefix + "unreadable.txt");
}

QTEST_MAIN(TestUploadQueueView)
#include "tst_uploadqueueview.moc"
