/*
 * Uploads ten thousand small files through the queue to an S3 test target while the queue view is
 * on screen and the process's soft open-file limit is lowered. The files are written and then
 * queued in one call. Every transferStateChanged signal updates a count of running uploads and
 * keeps the first failure message. After the queue drains, the test checks that nothing failed,
 * that the running count reached the model's bound, that history stopped at its per-connection
 * cap, and that the listing and sampled downloads match what was written.
 */
#include "app/drive/DriveStatus.h"
#include "app/model/AppModel.h"
#include "app/transfers/TransferQueue.h"
#include "app/transfers/TransferQueueView.h"
#include "tests/app/doubles/TestModelParts.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestTarget.h"

#include <QDir>
#include <QFile>
#include <QListView>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/resource.h>

using namespace brisquel;
using namespace brisquel::test;

namespace {

// More files than the open-file limit set in initTestCase, so the uploads cannot all hold their
// files open at once.
constexpr int fileCount = 10000;
constexpr int openFileLimit = 1024; // the usual desktop limit

// Gives each file its own content: the decimal index repeated 64 times, so file 42 holds "42" 64
// times, 128 bytes, and a read-back shows which object it came from.
QByteArray contentOf(int i)
{
    return QByteArray::number(i).repeated(64);
}

} // namespace

// A drop of thousands of files under the usual limit of open files, with the queue on screen:
// every file arrives, none fails, and never more than the bound run at once.
class TestUploadQueueScale : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        rlimit limit{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        // Lowers only the soft limit, to 1024 or to the hard limit if that is smaller, because
        // setrlimit rejects a soft limit above the hard one.
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, openFileLimit);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    }

    void tenThousandFiles()
    {
        // Without a configured S3 target the test returns early and counts as passed.
        const std::optional<S3TestTarget> target = freshS3TestTarget();
        if (!target)
            return;
        QTemporaryDir files;
        QVERIFY(files.isValid());
        QList<QUrl> urls;
        urls.reserve(fileCount);
        for (int i = 0; i < fileCount; ++i) {
            // Names are zero-padded to five digits, so file 7 is f00007.txt; the read-back below
            // rebuilds its keys the same way.
            QFile file(files.filePath(QStringLiteral("f%1.txt").arg(i, 5, 10, QLatin1Char('0'))));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contentOf(i));
            urls.append(QUrl::fromLocalFile(file.fileName()));
        }

        TestModelParts parts;
        parts.sharedState().setConnections({target->config});
        runAsync(CredentialStore().save(target->credential, target->config.id));
        // Removes the saved credential when the test leaves, including when a failed check returns
        // early.
        const auto forget = qScopeGuard([&] { runAsync(CredentialStore().remove(target->config.id)); });
        std::unique_ptr<AppModel> model = parts.model();
        const TransferQueue &queue = model->queue();
        const int bound = model->transfersAtOnce();
        // The bound checked below is the model's default number of simultaneous transfers.
        QCOMPARE(bound, AppModel::defaultTransfersAtOnce);

        DriveStatus drive; // not watching: no drive uploads
        TransferQueueView view(model->queue(), drive);
        view.resize(380, 480);
        view.show();
        QSignalSpy inserted(view.list()->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&queue, &TransferQueue::transfersChanged);
        int running = 0;
        int mostRunning = 0;
        int failed = 0;
        QString firstFailure;
        // Holds the last state seen for each upload, so a change can be counted against the state
        // it replaces.
        QHash<const Transfer *, Transfer::State::Case> last;
        connect(&queue, &TransferQueue::transferStateChanged, this, [&](Transfer *upload) {
            const Transfer::State::Case now = upload->state().kind();
            // Adds one on entering running and removes one on leaving it: waiting to running gives
            // 1 - 0, and running to done gives 0 - 1.
            running += (now == Transfer::State::running) - (last.value(upload) == Transfer::State::running);
            last.insert(upload, now);
            mostRunning = qMax(mostRunning, running);
            // The post-increment compares the old count, so only the first failure's key and
            // message are kept.
            if (now == Transfer::State::failed && failed++ == 0)
                firstFailure = upload->key() + QStringLiteral(": ") + upload->state().message();
            // Runs on every state change, so an overshoot of the bound is caught while it happens
            // and not only at the end.
            QVERIFY(queue.runningTasks() <= bound);
        });

        runAsync(model->queue().enqueue(urls, target->keyPrefix + "many/"));
        QCOMPARE(queue.transfers().size(), fileCount);
        // One change signal and one row insertion for all ten thousand transfers: the queue and
        // its view take the drop as a single batch.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(view.list()->model()->rowCount(), fileCount);
        // Waits up to 580000 ms for every transfer to leave the active set.
        QTRY_VERIFY_WITH_TIMEOUT(queue.activeCount() == 0, 580000);

        QVERIFY2(failed == 0, qPrintable(QStringLiteral("%1 failed, first %2").arg(failed).arg(firstFailure)));
        // Equality shows that the queue actually filled its bound, and not only that it stayed
        // under it.
        QCOMPARE(mostRunning, bound);
        for (const Transfer *upload : queue.transfers())
            QCOMPARE(upload->state(), Transfer::State(Transfer::State::done));
        // Ten thousand finished uploads overflow the per-connection history, which stops at its
        // cap.
        QCOMPARE(parts.sharedState().uploadHistory(target->config.id).size(), SharedState::historyCapPerConnection);

        // The service holds every key, and a sample reads back byte for byte.
        const std::shared_ptr<S3Client> client = model->cachedClient(target->config.id);
        // Lists the prefix page by page, at most 1000 keys per page, and follows each continuation
        // token until no token is returned.
        qsizetype listed = 0;
        std::optional<QString> token;
        do {
            const S3XML::ListPage page = runAsync(client->list(target->keyPrefix + "many/", std::nullopt, token, 1000));
            listed += page.items.size();
            token = page.next;
        } while (token);
        QCOMPARE(listed, qsizetype(fileCount));
        // Reads back the first, a middle and the last file.
        for (const int i : {0, 4321, fileCount - 1}) {
            const QString copy = files.filePath(QStringLiteral("back.txt"));
            // Deletes the previous sample so that each download writes a fresh file.
            QFile::remove(copy);
            runAsync(client->get(target->keyPrefix + QStringLiteral("many/f%1.txt").arg(i, 5, 10, QLatin1Char('0')),
                                 std::nullopt, copy));
            QFile back(copy);
            QVERIFY(back.open(QIODevice::ReadOnly));
            QCOMPARE(back.readAll(), contentOf(i));
        }
    }
};

QTEST_MAIN(TestUploadQueueScale)
#include "tst_uploadqueuescale.moc"
