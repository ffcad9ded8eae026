/*
 * Puts a TransferQueueView on screen over a real AppModel queue and checks what its rows show and
 * what its buttons do. One test checks the empty state. The other queues four uploads: one that
 * finishes on an S3 test target, one whose file does not exist, and two on a server that never
 * answers. It then checks the row text, the speed line, the tooltip, the per-row cancel and retry,
 * cancel-all and clear. Rows are found by their display text, which is the object key, and a row's
 * Transfer is read back through TransferListModel::transferAt.
 */
#include "app/drive/DriveStatus.h"
#include "app/model/AppModel.h"
#include "app/transfers/TransferDelegate.h"
#include "app/transfers/TransferListModel.h"
#include "app/transfers/TransferQueue.h"
#include "app/transfers/TransferQueueView.h"
#include "app/widgets/EmptyState.h"
#include "tests/app/doubles/ScreenFixture.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestTarget.h"

#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace brisquel;
using namespace brisquel::test;

namespace {

// Scans column 0 of the view's model for the row whose display text equals key. It returns an
// invalid index when no row matches, so callers check isValid before use.
QModelIndex rowFor(TransferQueueView &view, const QString &key)
{
    const QAbstractItemModel *rows = view.list()->model();
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QModelIndex index = rows->index(row, 0);
        if (index.data().toString() == key)
            return index;
    }
    return {};
}

Transfer *uploadOf(const QModelIndex &index)
{
    return TransferListModel::transferAt(index);
}

// Clicks where the row paints its button: cancel while active, retry when failed.
void clickButton(TransferQueueView &view, const QModelIndex &index)
{
    // Builds the style option the delegate paints with, so buttonRect gives the same rectangle the
    // button is drawn in.
    QStyleOptionViewItem option;
    option.initFrom(view.list()->viewport());
    // The row's rectangle in viewport coordinates; the click lands at the centre of the button
    // rectangle computed from it.
    option.rect = view.list()->visualRect(index);
    QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, TransferDelegate::buttonRect(option).center());
}

} // namespace

class TestTransferQueueView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyQueue();
    void rowsFollowTheUploads();
};

void TestTransferQueueView::emptyQueue()
{
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    DriveStatus drive; // not watching: no drive uploads
    TransferQueueView view(model.queue(), drive);
    view.resize(360, 240);
    view.show();
    // The empty state is looked up by object name; the name is the only tie between this test and
    // the widget.
    auto *empty = view.findChild<EmptyState *>(QStringLiteral("noTransfers"));
    QVERIFY(empty->isVisible());
    QCOMPARE(empty->title(), QStringLiteral("No transfers"));
    QCOMPARE(empty->description(), QStringLiteral("Drop files on the browser to upload."));
    // With nothing queued, cancel-all is disabled but clear stays enabled.
    QVERIFY(!view.findChild<QPushButton *>(QStringLiteral("cancelAll"))->isEnabled());
    QVERIFY(view.findChild<QPushButton *>(QStringLiteral("clear"))->isEnabled());
}

void TestTransferQueueView::rowsFollowTheUploads()
{
    // With no fresh S3 target, the test returns early and passes without checking anything.
    const std::optional<S3TestTarget> target = freshS3TestTarget();
    if (!target)
        return;
    FaultServer silent; // uploads to it stay running
    ScreenFixture::answerNothing(silent);
    QTemporaryDir files;
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    // Uploads queued while the Slow connection is selected never finish, which keeps one running
    // long enough to click its cancel button.
    const ConnectionConfig slow = ScreenFixture::addConnection(model, QStringLiteral("Slow"), silent.endpoint());
    runAsync(model.addConnection(target->config, target->credential));

    DriveStatus drive; // not watching: no drive uploads
    TransferQueueView view(model.queue(), drive);
    view.resize(360, 400);
    view.show();

    const QString prefix = target->keyPrefix;
    // The first two enqueues use the target's key prefix; done.txt holds 2048 bytes, and
    // unreadable.txt is never written, so that upload fails.
    runAsync(model.queue().enqueue(
        {QUrl::fromLocalFile(ScreenFixture::writeFile(files, "done.txt", QByteArray(2048, 'q')))}, prefix));
    runAsync(model.queue().enqueue({QUrl::fromLocalFile(files.filePath("unreadable.txt"))}, prefix));
    // The uploads queued from here on go to the silent server with an empty prefix, so their keys
    // are bare file names.
    model.setSelectedID(slow.id);
    runAsync(model.queue().enqueue(
        {QUrl::fromLocalFile(ScreenFixture::writeFile(files, "stopped.txt", QByteArray(4096, 'q')))}, QString()));
    runAsync(model.queue().enqueue(
        {QUrl::fromLocalFile(ScreenFixture::writeFile(files, "waiting.txt", QByteArray(4096, 'q')))}, QString()));
    // One row per enqueue, whatever state each has reached.
    QCOMPARE(view.list()->model()->rowCount(), 4);
    QVERIFY(!view.findChild<EmptyState *>()->isVisible());

    const QModelIndex done = rowFor(view, prefix + "done.txt");
    const QModelIndex failed = rowFor(view, prefix + "unreadable.txt");
    const QModelIndex stopped = rowFor(view, "stopped.txt");
    const QModelIndex waiting = rowFor(view, "waiting.txt");
    QVERIFY(done.isValid() && failed.isValid() && stopped.isValid() && waiting.isValid());
    // The Transfer pointer is kept because the index in failed goes stale once clear removes rows.
    Transfer *const unreadable = uploadOf(failed);
    // The real upload gets up to 30 s to finish.
    QTRY_COMPARE_WITH_TIMEOUT(uploadOf(done)->state(), Transfer::State(Transfer::State::done), 30000);
    QTRY_COMPARE(uploadOf(failed)->state().kind(), Transfer::State::failed);
    // 2048 bytes is written as 2.0 kB, so sizes are counted in units of 1000: 2048 / 1000 = 2.048.
    QCOMPARE(TransferDelegate::summary(*uploadOf(done)), QStringLiteral("2.0 kB of 2.0 kB · Done"));
    QTRY_COMPARE(uploadOf(stopped)->state().kind(), Transfer::State::running);
    // While it runs, the view samples its speed and the line gives it in place of the state.
    QTRY_VERIFY(TransferDelegate::summary(*uploadOf(stopped)).contains(QStringLiteral(" of 4.1 kB · ")));
    QTRY_VERIFY(TransferDelegate::summary(*uploadOf(stopped)).endsWith(QStringLiteral("/s")));
    // Cancel-all turns enabled once something is active.
    QVERIFY(view.findChild<QPushButton *>(QStringLiteral("cancelAll"))->isEnabled());

    // A failure's whole reason is at hand over its row.
    const QString reason = uploadOf(failed)->state().message();
    QVERIFY(!reason.isEmpty());
    // The tooltip is the key, a newline, then the failure message.
    QCOMPARE(failed.data(Qt::ToolTipRole).toString(), prefix + "unreadable.txt\n" + reason);

    // The row's own cancel button; the entry then reads "Cancelled" and its row is repainted.
    QSignalSpy repainted(view.list()->model(), &QAbstractItemModel::dataChanged);
    clickButton(view, stopped);
    QCOMPARE(uploadOf(stopped)->state(), Transfer::State(Transfer::State::cancelled));
    // Exactly one dataChanged, and it names the cancelled row, so only that row is repainted.
    QCOMPARE(repainted.count(), 1);
    QCOMPARE(repainted.first().at(0).value<QModelIndex>(), stopped);
    clickButton(view, done); // no button on a finished row
    QCOMPARE(uploadOf(done)->state(), Transfer::State(Transfer::State::done));

    // Cancel-all also cancels the upload still waiting, and then disables itself because nothing
    // is active any more.
    QTest::mouseClick(view.findChild<QPushButton *>(QStringLiteral("cancelAll")), Qt::LeftButton);
    QCOMPARE(uploadOf(waiting)->state(), Transfer::State(Transfer::State::cancelled));
    QVERIFY(!view.findChild<QPushButton *>(QStringLiteral("cancelAll"))->isEnabled());

    // Clear keeps only the failed entry.
    QTest::mouseClick(view.findChild<QPushButton *>(QStringLiteral("clear")), Qt::LeftButton);
    // Clear removes the done row and both cancelled rows, leaving the failed row at index 0.
    QCOMPARE(view.list()->model()->rowCount(), 1);
    QCOMPARE(view.list()->model()->index(0, 0).data().toString(), prefix + "unreadable.txt");

    // Retry on the failed row, once its file is there, sends it.
    ScreenFixture::writeFile(files, "unreadable.txt", QByteArray(1024, 'r'));
    // Row 0 is the failed entry, whose button is retry.
    clickButton(view, view.list()->model()->index(0, 0));
    QTRY_COMPARE_WITH_TIMEOUT(unreadable->state(), Transfer::State(Transfer::State::done), 30000);
    // 1024 bytes gives 1.0 kB, on the same 1000-byte unit as above.
    QCOMPARE(TransferDelegate::summary(*unreadable), QStringLiteral("1.0 kB of 1.0 kB · Done"));
}

QTEST_MAIN(TestTransferQueueView)
#include "tst_transferqueueview.moc"
