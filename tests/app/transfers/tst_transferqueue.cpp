/*
 * Tests TransferQueue through AppModel without a working server. By default the selected
 * connection points at a loopback port where nothing listens, so a transfer fails at its first
 * request. Tests that need transfers to stay under way select a FaultServer connection that never
 * answers. Each test gets fresh TestModelParts and a new model, with the credential saved before
 * the model is built. transfers() lists entries newest first, so helpers reverse it to compare in
 * drop order. Cancel, remove-connection and relaunch steps are checked by tracing states entry by
 * entry.
 */
#include "app/model/AppModel.h"
#include "app/transfers/DownloadTransfer.h"
#include "app/transfers/SavedTransfers.h"
#include "app/transfers/TransferQueue.h"
#include "core/upload/MultipartUploader.h"
#include "tests/app/doubles/TestModelParts.h"
#include "tests/support/FaultServer.h"
#include "tests/support/RecordingHttpSession.h"
#include "tests/support/RunAsync.h"
#include "tests/support/TestSecrets.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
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
    // A new UUID on each call gives every test its own connection ID, under which init saves the
    // credential.
    return ConnectionConfig(QUuid::createUuid(), "Photos", ProviderPreset::custom, QUrl("http://127.0.0.1:9/"),
                            "us-east-1", "photos", std::nullopt, false, QDateTime::currentDateTimeUtc());
}

// Keys come back in queue order, newest first.
QStringList keys(const QList<Transfer *> &uploads)
{
    QStringList list;
    for (const Transfer *upload : uploads)
        list.append(upload->key());
    return list;
}

QList<Transfer::State> states(const QList<Transfer *> &uploads)
{
    QList<Transfer::State> list;
    for (const Transfer *upload : uploads)
        list.append(upload->state());
    return list;
}

// For example, a queue listed as g…a comes back as a…g, the order the files were dropped in.
QList<Transfer::State> statesOldestFirst(const QList<Transfer *> &uploads)
{
    QList<Transfer::State> list = states(uploads);
    std::reverse(list.begin(), list.end());
    return list;
}

int runningCount(const QList<Transfer *> &uploads)
{
    // Only the running kind counts; queued and resuming entries do not.
    return int(std::count_if(uploads.cbegin(), uploads.cend(), [](const Transfer *upload) {
        return upload->state().kind() == Transfer::State::running;
    }));
}

// Returns nullopt when the file cannot be opened or does not decode, so QTRY_VERIFY on it waits
// until a readable queue has been written.
std::optional<QList<SavedTransfer>> savedQueueIn(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? SavedTransfers::decode(file.readAll()) : std::nullopt;
}

} // namespace

namespace QTest {
template <> char *toString(const Transfer::State &state)
{
    // Same printer as the download tests; names must follow the numbering of the state kinds.
    static const char *const names[] = {"failed", "queued", "resuming", "running", "done", "cancelled"};
    const QByteArray text =
        QByteArray(names[state.kind()]) + (state.message().isEmpty() ? "" : "(" + state.message().toUtf8() + ")");
    return qstrdup(text.constData());
}
} // namespace QTest

class TestTransferQueue : public QObject {
    Q_OBJECT

    QTemporaryDir files;
    // Records every request the model sends; tests check how many went out and what the first one
    // was.
    RecordingHttpSession network;
    std::unique_ptr<TestModelParts> parts;
    std::unique_ptr<AppModel> model;
    // The unreachable connection set up in init, whose credential cleanup removes.
    ConnectionConfig connection;

    QUrl file(const QString &name, qint64 size = 5)
    {
        QFile f(files.filePath(name));
        // resize makes a file of size zero bytes, 5 by default. qFatal stops the whole run if the
        // file cannot be made.
        if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
            qFatal("cannot make %s", qPrintable(f.fileName()));
        return QUrl::fromLocalFile(f.fileName());
    }

    // A connection to a server that takes every request and never answers, selected.
    ConnectionConfig selectSilentConnection(FaultServer &silent)
    {
        // noAnswer leaves every request pending, so transfers stay running until they are
        // cancelled or their connection is removed.
        silent.setHandler([](const FaultServer::Request &) {
            FaultServer::Reply reply;
            reply.mode = FaultServer::Reply::Mode::noAnswer;
            return reply;
        });
        const ConnectionConfig config(QUuid::createUuid(), "Silent", ProviderPreset::custom, silent.endpoint(),
                                      "us-east-1", "silent", std::nullopt, false, QDateTime::currentDateTimeUtc());
        // Each test that calls this removes the credential again through a scope guard.
        runAsync(model->addConnection(config, Credential("AKIASILENT", testSecret("app-model"))));
        return config;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(files.isValid());
        network.clear();
        parts = std::make_unique<TestModelParts>(&network);
        connection = unreachableConnection();
        parts->sharedState().setConnections({connection});
        // Saved before the model is built, so the new model starts with a usable selected
        // connection.
        runAsync(CredentialStore().save(Credential("AKIAAPPMODEL", testSecret("app-model")), connection.id));
        model = parts->model();
    }

    void cleanup()
    {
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
    void dropsThatQueueNothing()
    {
        QFETCH(QString, situation);
        QList<QUrl> urls{file("a.txt")};
        if (situation == "no files")
            urls.clear();
        else if (situation == "no selection")
            model->setSelectedID(std::nullopt);
        else
            runAsync(CredentialStore().remove(connection.id));
        QSignalSpy changed(&model->queue(), &TransferQueue::transfersChanged);

        // With no files, no selection or no credential, the drop adds no entry and emits no
        // transfersChanged.
        runAsync(model->queue().enqueue(urls, ""));

        QVERIFY(model->queue().transfers().isEmpty());
        QCOMPARE(changed.count(), 0);
    }

    void dropOrderIsNewestFirst()
    {
        runAsync(model->queue().enqueue({file("a.txt"), file("b.txt")}, "in/"));
        runAsync(model->queue().enqueue({file("c.txt", 3)}, ""));

        // The second drop goes in front of the first, and within a batch the later file comes
        // first; "in/" is prefixed to each file name.
        QCOMPARE(keys(model->queue().transfers()), (QStringList{"c.txt", "in/b.txt", "in/a.txt"}));
        const Transfer *c = model->queue().transfers().first();
        QCOMPARE(c->connectionID(), connection.id);
        QCOMPARE(c->localURL(), QUrl::fromLocalFile(files.filePath("c.txt")));
        QCOMPARE(c->totalBytes(), 3);
        QCOMPARE(c->progress()->total(), 3);
        QCOMPARE(c->state(), Transfer::State::queued); // until the event loop turns
        QVERIFY(c->hasTask());
        // Cancels the entries so that their tasks end within this test.
        model->queue().cancelAll();
    }

    // Up to the threshold a file goes in one PUT, above it as a multipart upload. The first
    // request tells which; nothing listens, so it is also the last.
    void thresholdPicksTheTransfer_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QByteArray>("firstRequest");
        // A file of exactly the threshold goes as one PUT; one byte more starts a multipart
        // upload, whose first request is a POST with the uploads query.
        QTest::newRow("exactly 64 MiB") << MultipartUploader::threshold << QByteArray("PUT ");
        QTest::newRow("one byte more") << MultipartUploader::threshold + 1 << QByteArray("POST uploads=");
    }
    void thresholdPicksTheTransfer()
    {
        QFETCH(qint64, size);
        QFETCH(QByteArray, firstRequest);
        runAsync(model->queue().enqueue({file("large.bin", size)}, ""));
        // The transfer fails because nothing listens, and the single recorded request shows which
        // kind of upload was tried.
        QTRY_COMPARE(model->queue().transfers().first()->state().kind(), Transfer::State::failed);
        QCOMPARE(network.requests().size(), 1);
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
        QString path = files.filePath(kind);
        if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "device") {
            // The device row uses /dev/null, so its expected key is "drop/null".
            path = "/dev/null";
        } else if (kind == "dangling") {
            QVERIFY(QFile::link(files.filePath("nowhere"), path));
        } else {
            // The gone row makes a 7-byte file, which is removed after the enqueue but before its
            // task runs.
            file(kind, 7);
        }

        runAsync(model->queue().enqueue({QUrl::fromLocalFile(path)}, "drop/"));
        // Removing the file here works because an enqueued entry stays queued until the event loop
        // turns.
        if (kind == "gone")
            QVERIFY(QFile::remove(path));

        Transfer *upload = model->queue().transfers().first();
        QTRY_COMPARE(upload->state(), Transfer::State::failedWith(path + ": " + reason));
        QCOMPARE(upload->key(), "drop/" + QFileInfo(path).fileName());
        // Only the gone row had a file whose size could be read at enqueue time, so only it
        // reports 7 bytes; the others report 0.
        QCOMPARE(upload->totalBytes(), kind == "gone" ? 7 : 0);
    }

    // The bound holds while entries wait and follows the setting; a slot freed by a cancel or a
    // failure goes to the oldest waiting entry, whose file is looked at only then; removing the
    // connection fails what is still under way or waiting.
    void transfersAtOnceBoundTheRunningTasks()
    {
        FaultServer silent;
        const ConnectionConfig config = selectSilentConnection(silent);
        const auto forget = qScopeGuard([&] { runAsync(CredentialStore().remove(config.id)); });
        model->setTransfersAtOnce(2);
        const TransferQueue &queue = model->queue();
        int mostRunning = 0;
        // Updated on every state change, so it records the highest number of entries running at
        // once during the test.
        connect(&queue, &TransferQueue::transferStateChanged, this,
                [&] { mostRunning = qMax(mostRunning, runningCount(queue.transfers())); });
        QList<QUrl> urls;
        for (const char *name : {"a", "b", "c", "d", "e", "f", "g"})
            urls.append(file(name));

        runAsync(model->queue().enqueue(urls, ""));
        using S = Transfer::State;
        QTRY_COMPARE(statesOldestFirst(queue.transfers()),
                     (QList<S>{S::running, S::running, S::queued, S::queued, S::queued, S::queued, S::queued}));
        // Waiting entries have no task yet; only running ones do.
        for (const Transfer *upload : queue.transfers())
            QCOMPARE(upload->hasTask(), upload->state().kind() == S::running);

        const QString vanished = files.filePath("e");
        QVERIFY(QFile::remove(vanished));
        // Raising the bound to 3 gives c the new slot.
        model->setTransfersAtOnce(3);
        QTRY_COMPARE(statesOldestFirst(queue.transfers()),
                     (QList<S>{S::running, S::running, S::running, S::queued, S::queued, S::queued, S::queued}));
        // last() is a, the oldest entry; its slot goes to d.
        model->queue().cancel(queue.transfers().last());
        QTRY_COMPARE(statesOldestFirst(queue.transfers()),
                     (QList<S>{S::cancelled, S::running, S::running, S::running, S::queued, S::queued, S::queued}));
        // Newest first, index 5 is b. Its slot goes to e, whose file is gone, so e fails at once
        // and the slot passes on to f, leaving g queued.
        model->queue().cancel(queue.transfers().at(5));
        const S gone = S::failedWith(vanished + ": No such file or directory");
        QTRY_COMPARE(statesOldestFirst(queue.transfers()),
                     (QList<S>{S::cancelled, S::cancelled, S::running, S::running, gone, S::running, S::queued}));
        QCOMPARE(mostRunning, 3);
        QCOMPARE(queue.runningTasks(), 3);

        // The running entries c, d and f and the queued g fail with the removal message; cancelled
        // entries and e keep their states.
        runAsync(model->removeConnection(config.id));
        const S removed = S::failedWith("The connection of this upload was removed");
        QCOMPARE(statesOldestFirst(queue.transfers()),
                 (QList<S>{S::cancelled, S::cancelled, removed, removed, gone, removed, removed}));
        // States change as soon as removeConnection returns, but the tasks wind down later, so
        // runningTasks is polled.
        QTRY_COMPARE(queue.runningTasks(), 0);
        QCOMPARE(queue.activeCount(), 0);
        QCOMPARE(mostRunning, 3);
    }

    // Downloads wait in the same queue under the same bound, a batch as one insertion; a
    // cancelled download that had begun leaves no partial file, and one whose connection goes
    // fails with its reason.
    void downloadsShareTheQueue()
    {
        FaultServer silent;
        const ConnectionConfig config = selectSilentConnection(silent);
        const auto forget = qScopeGuard([&] { runAsync(CredentialStore().remove(config.id)); });
        // With a bound of 1, up.txt takes the only slot and both downloads wait behind it.
        model->setTransfersAtOnce(1);
        TransferQueue &queue = model->queue();
        runAsync(queue.enqueue({file("up.txt")}, ""));
        QSignalSpy added(&queue, &TransferQueue::transfersAdded);
        const QString first = files.filePath("down/one.bin");
        const QString second = files.filePath("down/two.bin");

        runAsync(queue.enqueueDownloads({{"one.bin", 10, "e1", first}, {"two.bin", 20, "e2", second}}));
        QCOMPARE(added.count(), 1);
        // The batch of two downloads is announced by one transfersAdded signal carrying 2.
        QCOMPARE(added.first().first().toInt(), 2);
        QCOMPARE(keys(queue.transfers()), (QStringList{"two.bin", "one.bin", "up.txt"}));
        Transfer *two = queue.transfers()[0];
        Transfer *one = queue.transfers()[1];
        Transfer *up = queue.transfers()[2];
        QCOMPARE(one->direction(), Transfer::Direction::download);
        QCOMPARE(up->direction(), Transfer::Direction::upload);
        QCOMPARE(one->localURL(), QUrl::fromLocalFile(first));
        QCOMPARE(one->etag(), "e1");
        QCOMPARE(one->totalBytes(), 10);
        using S = Transfer::State;
        QTRY_COMPARE(statesOldestFirst(queue.transfers()), (QList<S>{S::running, S::queued, S::queued}));

        // Cancelling the upload hands its slot to the older download, one.bin, so two.bin keeps
        // waiting.
        queue.cancel(up);
        QTRY_COMPARE(one->state(), S::running);
        const QString partial = DownloadTransfer::partialPath(first);
        QTRY_VERIFY(QFileInfo::exists(partial)); // its folder made, its request under way
        QCOMPARE(two->state(), S::queued);
        queue.cancel(one);
        // The cancel removes the partial file before it returns, so no polling is needed.
        QVERIFY(!QFileInfo::exists(partial));
        QTRY_COMPARE(two->state(), S::running);

        runAsync(model->removeConnection(config.id));
        // The download's message names a download, where removing the connection of an upload
        // names an upload.
        QCOMPARE(two->state(), S::failedWith("The connection of this download was removed"));
        QCOMPARE(queue.activeCount(), 0);
    }

    // A saved queue that does not read as one is set aside with a warning, never taken over
    // in part, and the queue goes on saving afresh.
    void corruptSavedQueueIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("saved");
        // A well-formed download entry; each row below breaks it in one way: no key, a non-file
        // local URL or a negative size.
        const QByteArray entry = R"({"id":"6F2E1F0A-3A8B-4C55-9D7E-0B1C2D3E4F50","direction":"download",)"
                                 R"("connectionID":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","local":"file:///tmp/x",)"
                                 R"("key":"x","size":3)";
        QTest::newRow("not JSON") << QByteArray("{\"version\":1,\"transfers\":[");
        QTest::newRow("another version") << QByteArray(R"({"version":2,"transfers":[]})");
        QTest::newRow("entry without its key")
            << QByteArray(R"({"version":1,"transfers":[)" + QByteArray(entry).replace(R"("key":"x",)", "") + "}]}");
        QTest::newRow("download into a web address") << QByteArray(
            R"({"version":1,"transfers":[)" + QByteArray(entry).replace("file:///tmp/x", "https://a/x") + "}]}");
        QTest::newRow("negative size") << QByteArray(R"({"version":1,"transfers":[)"
                                                     + QByteArray(entry).replace(":3", ":-3") + "}]}");
    }
    void corruptSavedQueueIsSetAside()
    {
        QFETCH(QByteArray, saved);
        model.reset();
        // New parts give a container with no queue left by an earlier model.
        parts = std::make_unique<TestModelParts>(&network); // no earlier run that might still read its queue
        parts->sharedState().setConnections({connection});
        const QString path = QDir(parts->containerDir()).filePath("transfers.json");
        QFile stored(path);
        QVERIFY(QDir().mkpath(parts->containerDir()));
        QVERIFY(stored.open(QIODevice::WriteOnly) && stored.write(saved) == saved.size());
        stored.close();
        // The warning must appear, and ignoreMessage keeps it from failing the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("saved transfer queue could not be read"));

        model = parts->model();
        QCOMPARE(model->queue().savedFile(), path);
        QTRY_VERIFY(QFileInfo::exists(path + ".corrupt"));
        QFile aside(path + ".corrupt");
        QVERIFY(aside.open(QIODevice::ReadOnly));
        // The unreadable file is kept byte for byte as transfers.json.corrupt.
        QCOMPARE(aside.readAll(), saved);
        QVERIFY(model->queue().transfers().isEmpty());

        runAsync(model->queue().enqueue({file("after.txt")}, ""));
        // After a new drop the queue writes transfers.json again, and it decodes.
        QTRY_VERIFY(savedQueueIn(path)); // nothing listens, so it soon fails and is not kept
    }

    // An entry taken over from the saved queue shows Resuming until its task runs; cancelled,
    // it leaves no partial file and drops out of the saved queue.
    void takenOverEntryResumesAndCancels()
    {
        FaultServer silent;
        const ConnectionConfig config = selectSilentConnection(silent);
        const auto forget = qScopeGuard([&] { runAsync(CredentialStore().remove(config.id)); });
        const QString target = files.filePath("resumed/one.bin");
        const QString partial = DownloadTransfer::partialPath(target);
        QVERIFY(QDir().mkpath(files.filePath("resumed")));
        QFile part(partial);
        QVERIFY(part.open(QIODevice::WriteOnly) && part.write("abc") == 3);
        part.close();
        const SavedTransfer saved{QUuid::createUuid(),
                                  Transfer::Direction::download,
                                  config.id,
                                  QUrl::fromLocalFile(target),
                                  "one.bin",
                                  10,
                                  "e1"};
        // The path is read before the model is destroyed; the saved file is then written with no
        // model running.
        const QString path = model->queue().savedFile();
        model.reset();
        QFile stored(path);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(stored.open(QIODevice::WriteOnly) && stored.write(SavedTransfers::encode({saved})) > 0);
        stored.close();

        model = parts->model();
        QList<Transfer::State> atLaunch;
        connect(&model->queue(), &TransferQueue::transfersAdded, this,
                [&] { atLaunch.append(model->queue().transfers().first()->state()); });
        QTRY_COMPARE(model->queue().transfers().size(), 1);
        Transfer *resumed = model->queue().transfers().first();
        QCOMPARE(atLaunch, QList<Transfer::State>{Transfer::State::resuming});
        QCOMPARE(SavedTransfer::of(*resumed), saved);
        QTRY_COMPARE(resumed->state(), Transfer::State::running);
        QTRY_COMPARE(silent.requests().size(), 1);
        // The Range starts at byte 3 because the partial file already holds 3 of the 10 bytes;
        // If-Match carries the saved etag in quotes.
        QCOMPARE(silent.requests().first().header("Range"), QByteArray("bytes=3-"));
        QCOMPARE(silent.requests().first().header("If-Match"), QByteArray("\"e1\""));

        model->queue().cancel(resumed);
        QVERIFY(!QFileInfo::exists(partial));
        // After the cancel the saved queue is rewritten with no entries.
        QTRY_VERIFY(savedQueueIn(path) == QList<SavedTransfer>());
    }

    // Retry starts a failed entry again in its place, as a new task that looks at the file anew.
    void retryStartsAFailedEntryAgain()
    {
        const QString path = files.filePath("late.txt");
        runAsync(model->queue().enqueue({QUrl::fromLocalFile(path)}, ""));
        Transfer *entry = model->queue().transfers().first();
        const Transfer::State missing = Transfer::State::failedWith(path + ": No such file or directory");
        QTRY_COMPARE(entry->state(), missing);
        // The first attempt fails on the missing file before sending anything.
        QVERIFY(network.requests().isEmpty());
        file("late.txt", 9);

        model->queue().retry(entry);
        QCOMPARE(entry->state(), Transfer::State::queued);
        // Retry reads the file again, which now has 9 bytes, and keeps the entry in its place in
        // the queue.
        QCOMPARE(entry->totalBytes(), 9);
        QCOMPARE(model->queue().transfers(), QList<Transfer *>{entry});
        QCOMPARE(model->queue().activeCount(), 1);
        QTRY_COMPARE(entry->state().kind(), Transfer::State::failed); // nothing listens for it
        // This time the failure comes from the network, so the message differs from the
        // missing-file one.
        QVERIFY(entry->state() != missing);
        QCOMPARE(network.requests().size(), 1); // it went as far as the network this time
    }

    void cancelAllAndClearFinishedKeepFailures()
    {
        // Enqueuing the test folder itself gives an entry that fails without a task reaching the
        // network.
        runAsync(model->queue().enqueue({QUrl::fromLocalFile(files.path())}, ""));
        Transfer *failed = model->queue().transfers().first();
        QTRY_COMPARE(failed->state().kind(), Transfer::State::failed);
        runAsync(model->queue().enqueue({file("a.txt"), file("b.txt")}, ""));
        QPointer<Transfer> b = model->queue().transfers()[0], a = model->queue().transfers()[1];

        model->queue().cancelAll();
        // cancelAll marks the two waiting uploads cancelled and leaves the failed entry's state as
        // it was.
        QCOMPARE(states(model->queue().transfers()),
                 (QList<Transfer::State>{Transfer::State::cancelled, Transfer::State::cancelled, failed->state()}));
        QTest::qWait(50); // their tasks start, see the cancellation and change nothing
        QCOMPARE(states(model->queue().transfers()),
                 (QList<Transfer::State>{Transfer::State::cancelled, Transfer::State::cancelled, failed->state()}));

        QSignalSpy changed(&model->queue(), &TransferQueue::transfersChanged);
        model->queue().clearFinished();
        // clearFinished drops the cancelled entries, keeps the failure and emits transfersChanged
        // once.
        QCOMPARE(model->queue().transfers(), QList<Transfer *>{failed});
        QCOMPARE(changed.count(), 1);
        // The removed transfers are deleted later, so the QPointers are polled until they are
        // null.
        QTRY_VERIFY(!a && !b);

        model->queue().clearFinished();
        // A second clearFinished finds nothing to drop and emits nothing.
        QCOMPARE(changed.count(), 1);
        model->queue().cancel(failed); // whatever it was, cancelling marks it cancelled
        QCOMPARE(failed->state(), Transfer::State::cancelled);
    }
};

// Runs with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestTransferQueue)
#include "tst_transferqueue.moc"
