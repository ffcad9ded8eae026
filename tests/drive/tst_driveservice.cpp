/*
 * Runs the brisquel-drive binary as a child process under a private XDG data folder and runtime
 * folder, with its mount root set to a temporary folder, and checks how it follows the registry
 * file. QtTest runs the slots in declaration order, and they share the one drive process and
 * m_registered. initTestCase registers three connections and waits for three mounts. Later slots
 * query and unmount through the same binary run as a second command, send the D-Bus working-set
 * signal, and add and remove connections served by a FaultServer or a small disk. The last slot
 * ends the drive with SIGTERM. Each slot builds on the mounts the previous one left, so reordering
 * them changes what later checks see.
 */
#include "app/drive/DriveStatus.h"
#include "app/drive/DriveUploadsList.h"
#include "core/http/HttpSession.h"
#include "core/records/UuidText.h"
#include "core/s3/S3Client.h"
#include "core/stores/CredentialStore.h"
#include "core/stores/DomainRegistryFile.h"
#include "core/stores/SharedState.h"
#include "drive/service/DriveMount.h"
#include "drive/service/MountPoints.h"
#include "tests/drive/MountedDrive.h"
#include "tests/support/FaultServer.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestTarget.h"

#include <QAbstractButton>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <thread>
#include <unistd.h>

using namespace brisquel;
using namespace brisquel::test;
using namespace std::chrono_literals;

namespace {

// The drive mounts under root; other tests may have mounts of their own meanwhile.
QStringList brisquelMounts(const QString &root)
{
    // Actual mounts come from the kernel's table rather than the drive's own report.
    QStringList points;
    // Each line of /proc/self/mounts holds space-separated fields: source, mount point, file
    // system type, and so on.
    for (const QByteArray &line : readLocalFile(QStringLiteral("/proc/self/mounts")).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The kernel writes a space in a mount point as \040, so "Photos 2" appears as
        // "Photos\0402"; only that escape is undone here.
        const QString point = QFile::decodeName(fields.value(1)).replace(QLatin1String("\\040"), QLatin1String(" "));
        // The mount point is taken with value(1) before the size check, which gives an empty
        // string for short lines such as the trailing empty one. The root + '/' prefix keeps the
        // root itself and sibling folders like "mountsX" out.
        if (fields.size() > 2 && fields[2] == "fuse.brisquel" && point.startsWith(root + '/'))
            points.append(point);
    }
    return points;
}

} // namespace

// brisquel-drive as the desktop runs it: every registered connection mounted under one root,
// following the registry, answering status and unmount, ended by SIGTERM.
class TestDriveService : public QObject {
    Q_OBJECT

    std::optional<S3TestTarget> m_target;
    HttpSession m_session;
    std::unique_ptr<S3Client> m_client;
    QTemporaryDir m_dir;
    QProcess m_drive;
    QList<RegisteredDomain> m_registered;
    std::optional<DrivePreferences> m_preferences;

    // The drive is told to mount under this folder through the preferences set in initTestCase.
    QString root() const { return m_dir.path() + "/mounts"; }
    // The registry lives in the data folder that initTestCase points XDG_DATA_HOME at, so the
    // drive started by the test and the test itself use the same file.
    QString registry() const { return DomainRegistryFile::pathIn(m_dir.path() + "/data/Brisquel/FileProvider"); }

    // A saved connection on the target's bucket, or on another endpoint, with its keys in the keychain.
    RegisteredDomain saveConnection(const QString &name, const std::optional<QUrl> &endpoint = std::nullopt)
    {
        ConnectionConfig config = m_target->config;
        // A new id per call keeps the two connections both named "Photos" apart.
        config.id = QUuid::createUuid();
        config.name = name;
        if (endpoint)
            config.endpoint = *endpoint;
        // The shared connection list is read and appended to, so connections saved by earlier
        // calls stay in it.
        SharedState shared(QLatin1String(SharedState::appSuiteName));
        QList<ConnectionConfig> connections = shared.connections();
        connections.append(config);
        shared.setConnections(connections);
        // The credential is stored under the new id, and runAsync waits for the save to finish.
        runAsync(CredentialStore().save(m_target->credential, config.id));
        // The returned entry is not yet registered: callers add it to m_registered and then call
        // writeRegistry.
        return {uuidText(config.id), name};
    }

    // The whole m_registered list is written each time, and the QVERIFY expects a false result
    // from write.
    void writeRegistry() { QVERIFY(!DomainRegistryFile::write(registry(), m_registered)); }

    std::pair<int, QByteArray> runCommand(const QStringList &arguments)
    {
        QProcess command;
        command.setProcessChannelMode(QProcess::MergedChannels);
        // The same binary as the running drive, started as a one-shot command such as status,
        // unmount or retry.
        command.start(BRISQUEL_DRIVE, arguments);
        // The test's own loop keeps serving meanwhile: the drive may be waiting for its fault server.
        for (int waited = 0; command.state() != QProcess::NotRunning && waited < 30000; waited += 20)
            QTest::qWait(20);
        // Output holds stdout and stderr merged, since the channel mode is MergedChannels.
        return {command.exitCode(), command.readAll()};
    }

    QByteArray driveLog() { return m_drive.readAll(); }

    // The file of that key as the app lists it.
    static std::optional<DriveStatus::PendingUpload> pendingOf(const DriveStatus &app, const QString &key)
    {
        // Returns the first listed upload whose key matches; keys are relative to the drive, for
        // example "note.txt" for the Refusing mount.
        for (const DriveStatus::PendingUpload &upload : app.pendingUploads()) {
            if (upload.key == key)
                return upload;
        }
        return std::nullopt;
    }

    static bool waitsForUser(const DriveStatus &app, const QString &key)
    {
        const std::optional<DriveStatus::PendingUpload> pending = pendingOf(app, key);
        // A file that is not listed at all counts as not waiting.
        return pending && pending->waitsForUser;
    }

    // Selects the row of key, as a click would.
    static bool select(DriveUploadsList &shown, const QString &key)
    {
        for (int row = 0; row < shown.list()->count(); ++row) {
            // Rows are matched on keyRole data, not on their text, which also carries the drive
            // name and a status.
            if (shown.list()->item(row)->data(DriveUploadsList::keyRole).toString() == key) {
                shown.list()->setCurrentRow(row);
                return true;
            }
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        BRISQUEL_FUSE_TEST_TARGET(m_target);
        m_client = std::make_unique<S3Client>(m_target->config, m_target->credential, &m_session);
        QTemporaryDir scratch;
        // hello.txt is uploaded before the drive starts, so the first listing of each mount
        // already holds it.
        runAsync(putAll(*m_client, {{m_target->keyPrefix + "hello.txt", "hello"}}, scratch.path()));

        // A registry and a control socket of this test's own, for the drive it starts and for itself.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + "/data"));
        // A private runtime folder keeps this drive's control socket apart from any other drive
        // running for the same user.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path() + "/runtime"));
        QDir().mkpath(m_dir.path() + "/runtime");
        // The runtime folder is made owner-only (0700), as the XDG runtime folder rules ask.
        QFile::setPermissions(m_dir.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Listings outlive the test, so only the working-set signal can show a new object.
        m_preferences.emplace(
            QMap<const char *, QVariant>{{MountPoints::rootKey, root()}, {DriveMount::Settings::listingKeepKey, 300}});

        // Two connections named "Photos" and one named "../up/and .away" check naming: they are
        // expected as "Photos", "Photos 2" and "_up_and .away".
        m_registered = {saveConnection("Photos"), saveConnection("Photos"), saveConnection("../up/and .away")};
        writeRegistry();
        m_drive.setProcessChannelMode(QProcess::MergedChannels);
        // Started with --foreground, as a child whose merged output driveLog later reads.
        m_drive.start(BRISQUEL_DRIVE, {"--foreground"});
        // Waits up to 20 s for all three connections to be mounted.
        QTRY_COMPARE_WITH_TIMEOUT(brisquelMounts(root()).size(), 3, 20000);
    }

    void cleanupTestCase()
    {
        if (m_drive.state() != QProcess::NotRunning) {
            // The drive is still running only if endsOnSigtermWithNothingMounted did not run or
            // stop it.
            m_drive.kill();
            m_drive.waitForFinished();
        }
        for (const QString &point : brisquelMounts(root()))
            QProcess::execute("fusermount3", {"-u", "-z", point});
        m_preferences.reset();
    }

    void mountsEachRegisteredConnectionUnderAUniqueSafeName()
    {
        QCOMPARE(brisquelMounts(root()),
                 (QStringList{root() + "/Photos", root() + "/Photos 2", root() + "/_up_and .away"}));
        // Reads, through "Photos 2", the object uploaded in initTestCase, so the second mount of
        // the same bucket serves its content.
        QCOMPARE(readLocalFile(root() + "/Photos 2/" + m_target->keyPrefix + "hello.txt"), QByteArray("hello"));
        // Listing the root as well as the mounts shows that no stray folder was left next to the
        // mount points.
        QStringList folders = QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        folders.sort();
        QCOMPARE(folders, (QStringList{"Photos", "Photos 2", "_up_and .away"}));
    }

    void aSecondDriveLeavesTheFirstAlone()
    {
        // A second --foreground instance must exit non-zero, saying the first "already answers",
        // and leave the three mounts as they were.
        const auto [exitCode, output] = runCommand({"--foreground"});
        QVERIFY2(exitCode != 0, output.constData());
        QVERIFY2(output.contains("already answers"), output.constData());
        QCOMPARE(brisquelMounts(root()).size(), 3);
    }

    void statusListsTheMounts()
    {
        const auto [exitCode, output] = runCommand({"status"});
        QVERIFY2(exitCode == 0, output.constData());
        for (const QString &point : brisquelMounts(root()))
            QVERIFY2(output.contains(("on " + point + "\n").toUtf8()), output.constData());
        QVERIFY2(output.contains("pending uploads: 0"), output.constData());

        DriveStatus app;
        // DriveStatus is the app's view of the drive, fed by the drive once watching is on.
        app.setWatching(true);
        QTRY_VERIFY(app.running());
        QCOMPARE(app.summary(), QString("Drive: 3 mounted"));
        // m_registered[1] is the second "Photos" connection, which was mounted as "Photos 2".
        const std::optional<DriveStatus::Mount> photos = app.mountOf(*uuidFromText(m_registered[1].identifier));
        QVERIFY(photos);
        QCOMPARE(photos->mountPoint, root() + "/Photos 2");
        QCOMPARE(photos->pendingUploads, 0);
    }

    void theWorkingSetSignalShowsNewObjectsAtOnce()
    {
        const QString folder = root() + "/Photos/" + m_target->keyPrefix;
        // The new object is not listed yet, and listings are kept for 300 s, so only the signal
        // can make it appear within the 3 s below.
        QVERIFY(!QDir(folder).entryList(QDir::Files).contains("later.txt"));
        QTemporaryDir scratch;
        runAsync(putAll(*m_client, {{m_target->keyPrefix + "later.txt", "later"}}, scratch.path()));
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(WorkingSetSignal::path),
                                                         QLatin1String(WorkingSetSignal::interface),
                                                         QLatin1String(WorkingSetSignal::name));
        // The signal names the first connection, the one mounted at "Photos".
        signal << m_registered[0].identifier;
        QVERIFY(QDBusConnection::sessionBus().send(signal));
        QTRY_VERIFY_WITH_TIMEOUT(QDir(folder).entryList(QDir::Files).contains("later.txt"), 3000);
    }

    void unmountByNameFromTheTerminal()
    {
        // Unmount takes the folder name, here "Photos 2", not the connection's identifier.
        const auto [exitCode, output] = runCommand({"unmount", "Photos 2"});
        QVERIFY2(exitCode == 0, output.constData());
        QCOMPARE(brisquelMounts(root()), (QStringList{root() + "/Photos", root() + "/_up_and .away"}));

        const auto [failedCode, failure] = runCommand({"unmount", "Nothing"});
        QCOMPARE(failedCode, 1);
        QVERIFY2(failure.contains("No drive named \"Nothing\" is mounted."), failure.constData());
    }

    void aFileTheBucketRefusesStaysPendingAndKeepsItsDriveMounted()
    {
        FaultServer refusing;
        refusing.setHandler([](const FaultServer::Request &request) {
            // Listings answer empty so the mount can come up, while every other request, the
            // upload included, gets 403 AccessDenied.
            if (request.method == "GET")
                return FaultServer::Reply::xml(200,
                                               "<ListBucketResult><IsTruncated>false</IsTruncated></ListBucketResult>");
            return FaultServer::Reply::error(403, "AccessDenied", "Access Denied");
        });
        m_registered.append(saveConnection("Refusing", refusing.endpoint()));
        writeRegistry();
        const QString folder = root() + "/Refusing";
        // Up to 10 s for the drive to see the rewritten registry and mount the new connection.
        QTRY_VERIFY_WITH_TIMEOUT(brisquelMounts(root()).contains(folder), 10000);

        // Written on a thread: the drive's calls wait for the fault server, which this loop serves.
        std::atomic<bool> written = false;
        std::thread writer([&] {
            QFile file(folder + "/note.txt");
            // written becomes true only if the open succeeds and all 4 bytes are written.
            written = file.open(QIODevice::WriteOnly) && file.write("kept") == 4;
        });
        // QTRY keeps this thread's event loop running, which the FaultServer needs in order to
        // answer the drive while the writer thread waits.
        QTRY_VERIFY_WITH_TIMEOUT(written, 20000);
        writer.join();

        DriveStatus app;
        app.setWatching(true);
        // Waits until the upload is listed with an error text set, that is, after an upload
        // attempt has failed.
        QTRY_VERIFY_WITH_TIMEOUT(!app.pendingUploads().isEmpty() && !app.pendingUploads().first().error.isEmpty(),
                                 20000);
        const DriveStatus::PendingUpload pending = app.pendingUploads().first();
        QCOMPARE(pending.drive, QString("Refusing"));
        QCOMPARE(pending.key, QString("note.txt"));
        // The last registered entry is the Refusing connection added above.
        QCOMPARE(app.mountOf(*uuidFromText(m_registered.last().identifier))->pendingUploads, 1);
        QVERIFY2(app.summary().endsWith(" · 1 upload pending"), qPrintable(app.summary()));
        DriveUploadsList shown(app);
        QVERIFY(!shown.isHidden());
        QCOMPARE(shown.list()->count(), 1);
        QVERIFY2(shown.list()->item(0)->text().startsWith("Refusing/note.txt · Not uploaded yet: "),
                 qPrintable(shown.list()->item(0)->text()));

        // Unmount is refused with exit code 1 while a file of that drive is not in the bucket, and
        // the mount stays.
        const auto [exitCode, output] = runCommand({"unmount", "Refusing"});
        QCOMPARE(exitCode, 1);
        QVERIFY2(output.contains("Not unmounted: 1 file(s) are not in the bucket yet:\n  note.txt ("),
                 output.constData());
        QVERIFY(brisquelMounts(root()).contains(folder));

        // Taken off the registry, it goes, and the file stays staged for its next mount.
        const RegisteredDomain removed = m_registered.takeLast();
        writeRegistry();
        // Removing the connection from the registry unmounts it even though its file is still
        // pending.
        QTRY_VERIFY_WITH_TIMEOUT(!brisquelMounts(root()).contains(folder), 10000);
        QStringList staged;
        // The staging folder is the standard cache folder of the removed connection's id; every
        // file under it is read to find the content "kept".
        const QString staging = DriveMount::Settings::standardCacheDirectory(*uuidFromText(removed.identifier));
        for (QDirIterator it(staging, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            staged.append(QString::fromUtf8(readLocalFile(it.next())));
        QVERIFY2(staged.contains("kept"), qPrintable(staged.join(", ")));
    }

    // The cache on a full disk: the writer hears ENOSPC at once, the bucket keeps what it had,
    // status and the app show the file, which waits until the user discards it or sends it.
    void aFileWhoseWritingFailedWaitsForTheUser()
    {
        // Mounting the small disk needs root, so without it the slot is skipped.
        if (geteuid() != 0)
            QSKIP("a cache disk of its own needs root to mount it");
        QTemporaryDir scratch;
        const QString kept = m_target->keyPrefix + "full/kept.bin";
        const QString cut = m_target->keyPrefix + "full/cut.bin";
        const QByteArray original = randomBytes(1024 * 1024);
        // A 1 MiB object is uploaded first, so the failed overwrite below can be checked against
        // what the bucket already held.
        runAsync(putAll(*m_client, {{kept, original}}, scratch.path()));
        const RegisteredDomain full = saveConnection("Full");
        const QString cache = DriveMount::Settings::standardCacheDirectory(*uuidFromText(full.identifier));
        // A 16 MB disk is mounted on the connection's cache folder before the drive mounts the
        // connection.
        const SmallDisk disk(cache, "16m");
        QVERIFY(disk.mounted());
        // Taken up until the user makes room.
        const QString room = writeLocalFile(cache + "/room", randomBytes(4 * 1024 * 1024));
        m_registered.append(full);
        writeRegistry();
        const QString folder = root() + "/Full/";
        QTRY_VERIFY_WITH_TIMEOUT(brisquelMounts(root()).contains(root() + "/Full"), 10000);

        // Writes up to 100 MiB over the existing object, which cannot fit on the cache disk, so
        // the writer must get ENOSPC.
        QCOMPARE(writeUntilFull(folder + kept, 100 * 1024 * 1024), ENOSPC);
        DriveStatus app;
        app.setWatching(true);
        QTRY_VERIFY_WITH_TIMEOUT(waitsForUser(app, kept), 10000);
        const auto [exitCode, output] = runCommand({"status"});
        QVERIFY2(exitCode == 0, output.constData());
        // Status reports the key with the reason "Writing it failed: No space left on device".
        QVERIFY2(output.contains((kept + ": not uploaded: Writing it failed: No space left on device").toUtf8()),
                 output.constData());
        // Status also prints the command that retries the Full drive.
        QVERIFY2(output.contains("brisquel-drive retry Full"), output.constData());
        // Time enough for an upload that should not happen.
        QTest::qWait(3000);
        // After the wait, the bucket still holds the original 1 MiB, so the cut-short write was
        // not uploaded.
        QCOMPARE(readLocalFile(download(*m_client, kept, scratch.filePath("kept"), 60s)), original);

        // Discarded from the app, the name stands for the bucket's object again.
        DriveUploadsList shown(app);
        QVERIFY(select(shown, kept));
        // The discard button is found by its object name and must be enabled once a row is
        // selected.
        auto *discard = shown.findChild<QAbstractButton *>("discardUpload");
        QVERIFY(discard && discard->isEnabled());
        discard->click();
        QTRY_VERIFY_WITH_TIMEOUT(!pendingOf(app, kept), 10000);
        // After discard, reading through the mount gives the bucket's original bytes again, and
        // the bucket itself is unchanged.
        QCOMPARE(readLocalFile(folder + kept), original);
        QCOMPARE(readLocalFile(download(*m_client, kept, scratch.filePath("kept"), 60s)), original);

        // Retried from the terminal once there is room, a file cut short goes up as the mount shows it.
        QCOMPARE(writeUntilFull(folder + cut, 100 * 1024 * 1024), ENOSPC);
        QTRY_VERIFY_WITH_TIMEOUT(waitsForUser(app, cut), 10000);
        QVERIFY(QFile::remove(room));
        // The mount shows more than 1 MiB of the cut file, whatever part of it reached the cache
        // before the disk filled.
        const QByteArray shownBytes = readLocalFile(folder + cut);
        QVERIFY(shownBytes.size() > 1024 * 1024);
        // Retry takes the drive name and the full key, prefix included.
        const auto [retryCode, retried] = runCommand({"retry", "Full", cut});
        QVERIFY2(retryCode == 0, retried.constData());
        // The uploaded object must match, in size and bytes, what the mount showed before the
        // retry.
        QVERIFY(waitForObjectSize(*m_client, cut, shownBytes.size(), 60s));
        QCOMPARE(readLocalFile(download(*m_client, cut, scratch.filePath("cut"), 60s)), shownBytes);
        QTRY_VERIFY_WITH_TIMEOUT(!pendingOf(app, cut), 10000);

        // Discarding a key that is not pending exits with 1 and names the key.
        const auto [wrongCode, wrong] = runCommand({"discard", "Full", "nothing/here"});
        QCOMPARE(wrongCode, 1);
        QVERIFY2(wrong.contains("\"nothing/here\" is not waiting for an upload."), wrong.constData());

        // Full was the last one appended, so removing it returns the registry to the three
        // original connections.
        m_registered.removeLast();
        writeRegistry();
        QTRY_VERIFY_WITH_TIMEOUT(!brisquelMounts(root()).contains(root() + "/Full"), 10000);
    }

    void followsTheRegistry()
    {
        // takeFirst removes the connection mounted at "Photos", leaving the connection of "Photos
        // 2", which was unmounted by hand earlier, and the one at "_up_and .away".
        const RegisteredDomain removed = m_registered.takeFirst();
        writeRegistry();
        QTRY_COMPARE_WITH_TIMEOUT(brisquelMounts(root()), (QStringList{root() + "/_up_and .away"}), 10000);

        // The removed connection is appended again, so the list now ends with it, and it mounts as
        // "Photos" because that name is free.
        m_registered.append(removed);
        writeRegistry();
        QTRY_VERIFY_WITH_TIMEOUT(brisquelMounts(root()).contains(root() + "/Photos"), 10000);
        QVERIFY2(!brisquelMounts(root()).contains(root() + "/Photos 2"), "unmounted by hand, it stays so");
    }

    void endsOnSigtermWithNothingMounted()
    {
        // terminate sends SIGTERM, and the drive must exit normally with code 0 and no brisquel
        // mount left.
        m_drive.terminate();
        QVERIFY(m_drive.waitForFinished(20000));
        QVERIFY2(m_drive.exitStatus() == QProcess::NormalExit && m_drive.exitCode() == 0, driveLog().constData());
        QCOMPARE(brisquelMounts(root()), QStringList());

        DriveStatus app;
        app.setWatching(true);
        // A short wait lets the app's watcher notice that the drive is gone before it is checked.
        QTest::qWait(200);
        QVERIFY(!app.running());
        QCOMPARE(app.summary(), QString("Drive not running"));
    }
};

QTEST_MAIN(TestDriveService)
#include "tst_driveservice.moc"
