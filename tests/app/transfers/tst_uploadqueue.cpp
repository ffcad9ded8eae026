/*
 * Tests UploadQueue through AppModel, checking the bookkeeping that happens before and around the
 * network. Each test gets fresh model parts, a connection to a port nothing serves and a stored
 * credential for it. The tests cover: drops that queue nothing, newest-first ordering, single PUT
 * versus multipart by size, failures for sources that are not regular files, the running-task
 * bound under transfersAtOnce with cancels and failures, and cancelAll and clearFinished. One test
 * adds a silent server, so started uploads stay running.
 */
#include "app/model/AppModel.h"
#include "app/transfers/UploadQueue.h"
#include "core/upload/MultipartUploader.h"
#include "tests/app/doubles/TestModelParts.h"
#include "tests/support/FaultServer.h"
#include "tests/support/RecordingHttpSession.h"
#include "tests/support/RunAsync.h"
#include "tests/support/TestSecrets.h"

#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace brisquel;
using namespace brisquel::test;

namespace {

// A connection nothing listens for: the tests here never get as far as the network.
ConnectionConfig unreachableConnection()
{
    return ConnectionConfig(QUuid::createUuid(), "Photos", ProviderPreset::custom, QUrl("http://127.0.0.1:9/"),
                            "us-east-1", "photos", std::nullopt, false, QDateTime::currentDateTimeUtc());
}

// Keys in the queue's order, newest first.
QStringList keys(const QList<Upload *> &uploads)
{
    QStringList list;
    for (const Upload *upload : uploads)
        list.append(upload->key());
    return list;
}

QList<Upload::State> states(const QList<Upload *> &uploads)
{
    QList<Upload::State> list;
    for (const Upload *upload : uploads)
        list.append(upload->state());
    return list;
}

QList<Upload::State> statesOldestFirst(const QList<Upload *> &uploads)
{
    // The queue holds uploads newest first; reversing gives drop order, oldest first, for the
    // state lists below.
    QList<Upload::State> list = states(uploads);
    std::reverse(list.begin(), list.end());
    return list;
}

// Counts uploads whose state kind is running.
int runningCount(const QList<Upload *> &uploads)
{
    return int(std::count_if(uploads.cbegin(), uploads.cend(),
                             [](const Upload *upload) { return upload->state().kind() == Upload::State::running; }));
}

} // namespace

namespace QTest {
// Lets QTest print a state in a failed comparison as its kind's name, plus the message in
// parentheses.
template <> char *toString(const Upload::State &state)
{
    // Indexed by kind(), so the order here must follow the kind values.
    static const char *const names[] = {"failed", "queued", "running", "done", "cancelled"};
    const QByteArray text =
        QByteArray(names[state.kind()]) + (state.message().isEmpty() ? "" : "(" + state.message().toUtf8() + ")");
    // QTest frees the returned text with delete[], which qstrdup's allocation matches.
    return qstrdup(text.constData());
}
} // namespace QTest

class TestUploadQueue : public QObject {
    Q_OBJECT

    QTemporaryDir files;
    RecordingHttpSession network;
    std::unique_ptr<TestModelParts> parts;
    std::unique_ptr<AppModel> model;
    ConnectionConfig connection;

    // Makes a file of size bytes, 5 by default, by resizing it, and aborts the run if that fails.
    QUrl file(const QString &name, qint64 size = 5)
    {
        QFile f(files.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
            qFatal("cannot make %s", qPrintable(f.fileName()));
        return QUrl::fromLocalFile(f.fileName());
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(files.isValid());
        network.clear();
        // Fresh parts and a cleared record for each test, so no test sees another's uploads or
        // requests.
        parts = std::make_unique<TestModelParts>(&network);
        connection = unreachableConnection();
        parts->sharedState().setConnections({connection});
        // Enqueue needs a stored credential for the selected connection.
        runAsync(CredentialStore().save(Credential("AKIAAPPMODEL", testSecret("app-model")), connection.id));
        model = parts->model();
    }

    void cleanup()
    {
        // The model is destroyed before its connection's credential is removed.
        model.reset();
        runAsync(CredentialStore().remove(connection.id));
    }

    void dropsThatQueueNothing_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("no files") << "no files";
        QTest::newRow("no connection selected") << "no selection";
        QTest::newRow("no stored credential") << "no credential";
    }
    // Each situation must leave the queue empty and emit no uploadsChanged.
    void dropsThatQueueNothing()
    {
        QFETCH(QString, situation);
        QList<QUrl> urls{file("a.txt")};
        // Checks an empty drop.
        if (situation == "no files")
            urls.clear();
        else if (situation == "no selection")
            model->setSelectedID(std::nullopt);
        else
            runAsync(CredentialStore().remove(connection.id));
        QSignalSpy changed(&model->queue(), &UploadQueue::uploadsChanged);

        runAsync(model->queue().enqueue(urls, ""));

        QVERIFY(model->queue().uploads().isEmpty());
        QCOMPARE(changed.count(), 0);
    }

    void dropOrderIsNewestFirst()
    {
        runAsync(model->queue().enqueue({file("a.txt"), file("b.txt")}, "in/"));
        runAsync(model->queue().enqueue({file("c.txt", 3)}, ""));

        // Within a drop, later files also come first: b before a. Keys are the prefix plus the
        // file name.
        QCOMPARE(keys(model->queue().uploads()), (QStringList{"c.txt", "in/b.txt", "in/a.txt"}));
        const Upload *c = model->queue().uploads().first();
        QCOMPARE(c->connectionID(), connection.id);
        QCOMPARE(c->sourceURL(), QUrl::fromLocalFile(files.filePath("c.txt")));
        QCOMPARE(c->totalBytes(), 3);
        QCOMPARE(c->progress()->total(), 3);
        QCOMPARE(c->state(), Upload::State::queued); // until the event loop turns
        // The task exists as soon as the upload is queued.
        QVERIFY(c->hasTask());
        // Cancels so no task outlives the test.
        model->queue().cancelAll();
    }

    // Up to the threshold a file goes in one PUT, above it as a multipart upload. The first
    // request tells which; nothing listens, so it is also the last.
    void thresholdPicksTheTransfer_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QByteArray>("firstRequest");
        // Exactly the threshold still goes as one PUT.
        QTest::newRow("exactly 64 MiB") << MultipartUploader::threshold << QByteArray("PUT ");
        // One byte more begins a multipart upload, a POST with the uploads query.
        QTest::newRow("one byte more") << MultipartUploader::threshold + 1 << QByteArray("POST uploads=");
    }
    void thresholdPicksTheTransfer()
    {
        QFETCH(qint64, size);
        QFETCH(QByteArray, firstRequest);
        runAsync(model->queue().enqueue({file("large.bin", size)}, ""));
        // The upload fails because nothing answers, so only the first request is ever made.
        QTRY_COMPARE(model->queue().uploads().first()->state().kind(), Upload::State::failed);
        QCOMPARE(network.requests().size(), 1);
        // Compares the method and query of that one request, e.g. PUT followed by an empty query.
        QCOMPARE(network.requests()[0].method + ' ' + network.requests()[0].url.query().toUtf8(), firstRequest);
    }

    // What cannot be sent as an object ends failed with the path and the reason, never running.
    void unsendableSources_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder") << "folder"
                                << "Is a folder; only files can be uploaded";
        QTest::newRow("FIFO") << "fifo"
                              << "Not a regular file";
        QTest::newRow("device") << "device"
                                << "Not a regular file";
        QTest::newRow("gone before its task starts") << "gone"
                                                     << "No such file or directory";
        QTest::newRow("link to nothing") << "dangling"
                                         << "No such file or directory";
    }
    void unsendableSources()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // Each kind is made at this path, except device, which uses /dev/null.
        QString path = files.filePath(kind);
        if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "device") {
            path = "/dev/null";
        } else if (kind == "dangling") {
            // A symbolic link to a path that does not exist.
            QVERIFY(QFile::link(files.filePath("nowhere"), path));
        } else {
            // The gone case makes a real 7-byte file, removed after enqueue but before the task
            // starts.
            file(kind, 7);
        }

        runAsync(model->queue().enqueue({QUrl::fromLocalFile(path)}, "drop/"));
        if (kind == "gone")
            QVERIFY(QFile::remove(path));

        Upload *upload = model->queue().uploads().first();
        QTRY_COMPARE(upload->state(), Upload::State::failedWith(path + ": " + reason));
        QCOMPARE(upload->key(), "drop/" + QFileInfo(path).fileName());
        // Only the gone file had a size when it was queued, so it alone records 7 bytes.
        QCOMPARE(upload->totalBytes(), kind == "gone" ? 7 : 0);
    }

    // The bound holds while entries wait and follows the setting; a slot freed by a cancel or a
    // failure goes to the oldest waiting entry, whose file is looked at only then; removing the
    // connection fails what is still under way or waiting.
    void transfersAtOnceBoundTheRunningTasks()
    {
        // The server never replies, so an upload that starts stays running.
        FaultServer silent;
        silent.setHandler([](const FaultServer::Request &) {
            FaultServer::Reply reply;
            reply.mode = FaultServer::Reply::Mode::noAnswer;
            return reply;
        });
        const ConnectionConfig config(QUuid::createUuid(), "Silent", ProviderPreset::custom, silent.endpoint(),
                                      "us-east-1", "silent", std::nullopt, false, QDateTime::currentDateTimeUtc());
        runAsync(model->addConnection(config, Credential("AKIASILENT", testSecret("app-model"))));
        const auto forget = qScopeGuard([&] { runAsync(CredentialStore().remove(config.id)); });
        // At most two tasks may run at once.
        model->setTransfersAtOnce(2);
        const UploadQueue &queue = model->queue();
        int mostRunning = 0;
        connect(&queue, &UploadQueue::uploadStateChanged, this,
                [&] { mostRunning = qMax(mostRunning, runningCount(queue.uploads())); });
        QList<QUrl> urls;
        for (const char *name : {"a", "b", "c", "d", "e", "f", "g"})
            urls.append(file(name));

        runAsync(model->queue().enqueue(urls, ""));
        using S = Upload::State;
        // The two oldest run and the rest wait.
        QTRY_COMPARE(statesOldestFirst(queue.uploads()),
                     (QList<S>{S::running, S::running, S::queued, S::queued, S::queued, S::queued, S::queued}));
        for (const Upload *upload : queue.uploads())
            QCOMPARE(upload->hasTask(), upload->state().kind() == S::running);

        const QString vanished = files.filePath("e");
        // e's file disappears while e waits; its failure shows only when e is handed a slot.
        QVERIFY(QFile::remove(vanished));
        // Raising the bound to 3 starts c.
        model->setTransfersAtOnce(3);
        QTRY_COMPARE(statesOldestFirst(queue.uploads()),
                     (QList<S>{S::running, S::running, S::running, S::queued, S::queued, S::queued, S::queued}));
        // uploads().last() is the oldest, a; cancelling it frees a slot for d.
        model->queue().cancel(queue.uploads().last());
        QTRY_COMPARE(statesOldestFirst(queue.uploads()),
                     (QList<S>{S::cancelled, S::running, S::running, S::running, S::queued, S::queued, S::queued}));
        // Index 5, newest first, is b. Its slot goes to e, which fails at once since its file is
        // gone, so f gets the slot next and g keeps waiting.
        model->queue().cancel(queue.uploads().at(5));
        const S gone = S::failedWith(vanished + ": No such file or directory");
        QTRY_COMPARE(statesOldestFirst(queue.uploads()),
                     (QList<S>{S::cancelled, S::cancelled, S::running, S::running, gone, S::running, S::queued}));
        // The count never went past 3.
        QCOMPARE(mostRunning, 3);
        QCOMPARE(queue.runningTasks(), 3);

        // Removing the connection fails the running and waiting uploads, while cancelled and
        // already failed ones keep their states.
        runAsync(model->removeConnection(config.id));
        const S removed = S::failedWith("The connection of this upload was removed");
        QCOMPARE(statesOldestFirst(queue.uploads()),
                 (QList<S>{S::cancelled, S::cancelled, removed, removed, gone, removed, removed}));
        // The tasks wind down afterwards, so the count is awaited rather than read at once.
        QTRY_COMPARE(queue.runningTasks(), 0);
        QCOMPARE(queue.activeCount(), 0);
        QCOMPARE(mostRunning, 3);
    }

    void cancelAllAndClearFinishedKeepFailures()
    {
        // Enqueuing the temporary directory itself fails as a folder.
        runAsync(model->queue().enqueue({QUrl::fromLocalFile(files.path())}, ""));
        Upload *failed = model->queue().uploads().first();
        QTRY_COMPARE(failed->state().kind(), Upload::State::failed);
        runAsync(model->queue().enqueue({file("a.txt"), file("b.txt")}, ""));
        // QPointer shows when b and a are deleted; newest first puts b at index 0.
        QPointer<Upload> b = model->queue().uploads()[0], a = model->queue().uploads()[1];

        // Cancel-all cancels both new uploads and leaves the failure as it is.
        model->queue().cancelAll();
        QCOMPARE(states(model->queue().uploads()),
                 (QList<Upload::State>{Upload::State::cancelled, Upload::State::cancelled, failed->state()}));
        QTest::qWait(50); // their tasks start, see the cancellation and change nothing
        QCOMPARE(states(model->queue().uploads()),
                 (QList<Upload::State>{Upload::State::cancelled, Upload::State::cancelled, failed->state()}));

        QSignalSpy changed(&model->queue(), &UploadQueue::uploadsChanged);
        // One clearFinished removes both cancelled entries, keeps the failed one, and emits one
        // uploadsChanged.
        model->queue().clearFinished();
        QCOMPARE(model->queue().uploads(), QList<Upload *>{failed});
        QCOMPARE(changed.count(), 1);
        // The removed uploads are deleted later, not within clearFinished.
        QTRY_VERIFY(!a && !b);

        // With nothing left to clear, a second call emits nothing.
        model->queue().clearFinished();
        QCOMPARE(changed.count(), 1);
        model->queue().cancel(failed); // whatever it was, cancelling marks it cancelled
        QCOMPARE(failed->state(), Upload::State::cancelled);
    }
};

QTEST_GUILESS_MAIN(TestUploadQueue)
#include "tst_uploadqueue.moc"
