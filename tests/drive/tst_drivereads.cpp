/*
 * Exercises a mounted bucket through plain system calls and checks the answers against what the
 * drive sent to the service and wrote to its log. One shared drive is started over six one-block
 * objects and a few small folders, with its block cache capped at cacheBlocks. Tests read through
 * that drive and drain its request record with takeRequests before counting. Tests that need a
 * misbehaving service start their own drive against a FaultServer, and the 100,000-entry test
 * fills a fresh bucket directly in the local server. Slots run in declaration order and share the
 * main drive's state.
 */
#include "core/http/HttpSession.h"
#include "core/s3/S3Client.h"
#include "drive/service/DriveMount.h"
#include "tests/drive/MountedDrive.h"
#include "tests/support/FaultServer.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestSettings.h"
#include "tests/support/S3TestTarget.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

using namespace brisquel;
using namespace brisquel::test;
using namespace std::chrono_literals;

namespace {

// The errno of a call, 0 when it succeeds.
int errnoOf(int result)
{
    // Any result other than 0 counts as failure, so this suits calls that answer 0 on success.
    // errno is read as soon as the call has returned, before anything else can change it.
    return result == 0 ? 0 : errno;
}

// Sums the sizes of every file, hidden ones included, in folder and all its subfolders. Folders
// themselves add nothing, so an empty or missing folder gives 0.
qint64 bytesUnder(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        bytes += files.nextFileInfo().size();
    return bytes;
}

} // namespace

class TestDriveReads : public QObject {
    Q_OBJECT

    static constexpr qint64 block = 1024 * 1024;
    // Passed as the drive's cache limit. The eviction test expects at most cacheBlocks * block
    // bytes, 4 MiB, on disk.
    static constexpr int cacheBlocks = 4;

    std::optional<S3TestTarget> m_target;
    HttpSession m_session;
    std::unique_ptr<S3Client> m_client;
    std::unique_ptr<MountedDrive> m_drive;
    QTemporaryDir m_scratch;
    QMap<QString, QByteArray> m_blocks; // relative path → content, one cache block each

    QString key(const QString &relative) const { return m_target->keyPrefix + relative; }

    void put(const QString &relative, const QByteArray &bytes)
    {
        runAsync(putAll(*m_client, {{key(relative), bytes}}, m_scratch.path()), 60s);
    }

    // The GETs of an object's bytes the drive sent since the last call.
    int bytesRequests(const QString &relative)
    {
        // takeRequests drains the drive's record, so each call counts only what came since the
        // previous call. Requests for other objects made in between are discarded too. Only a GET
        // whose line ends with the object's encoded key is counted.
        int count = 0;
        for (const QByteArray &request : m_drive->takeRequests())
            count += request.startsWith("GET ") && request.endsWith(S3Client::encodePath(key(relative)));
        return count;
    }

    QString blocksFolder() const
    {
        // The main drive's blocks live under the standard cache directory for its config id.
        // Drives started with a fresh id use a different directory.
        return DriveMount::Settings::standardCacheDirectory(m_target->config.id) + "/blocks";
    }

private Q_SLOTS:
    void initTestCase()
    {
        BRISQUEL_FUSE_TEST_TARGET(m_target);
        m_client = std::make_unique<S3Client>(m_target->config, m_target->credential, &m_session);
        QList<std::pair<QString, QByteArray>> objects;
        // Six objects of exactly one block each, more than the cache holds, so each read of one
        // fills exactly one cache slot.
        for (int i = 0; i < 6; ++i)
            m_blocks.insert(QStringLiteral("blocks/b%1").arg(i), randomBytes(block));
        for (auto object = m_blocks.cbegin(); object != m_blocks.cend(); ++object)
            objects.append({key(object.key()), object.value()});
        // A key inside folders/full makes rmdir find it not empty. folders/files holds the files
        // used by the rmdir, unlink and refused-call tests.
        objects.append({key("folders/full/inside"), "x"});
        objects.append({key("folders/files/gone"), "x"});
        objects.append({key("folders/files/kept"), "x"});
        runAsync(putAll(*m_client, objects, m_scratch.path()), 120s);
        // Folder markers, so that both folders exist while folders/empty has no key inside it.
        runAsync(m_client->createFolder(key("folders/full/")));
        runAsync(m_client->createFolder(key("folders/empty/")));

        // A short listing keep, so that objects put after mounting show up within the tests' 5,000
        // ms waits.
        const DrivePreferences preferences(
            {{DriveMount::Settings::cacheLimitKey, cacheBlocks}, {DriveMount::Settings::listingKeepKey, 0.5}});
        m_drive = std::make_unique<MountedDrive>(*m_target);
        QVERIFY(m_drive->waitUntilMounted());
    }

    void cleanupTestCase()
    {
        if (m_drive)
            QVERIFY2(m_drive->stop(), m_drive->log().constData());
        m_drive.reset();
    }

    // Four blocks fit; the fifth pushes out the one read longest ago, not the one read last.
    void theCacheDropsTheLeastRecentlyUsedBlocks()
    {
        const auto readsBack = [&](int i) {
            const QString relative = QStringLiteral("blocks/b%1").arg(i);
            return readLocalFile(m_drive->path(relative)) == m_blocks.value(relative);
        };
        // Trace: b0 to b3 fill all four slots, and rereading b0 then makes b1 the least recently
        // used. Reading b4 therefore drops b1, so b0 still reads with no GET while b1 needs one
        // again. A cache that dropped blocks in the order they came would have dropped b0 instead.
        for (int i = 0; i < 4; ++i)
            QVERIFY(readsBack(i));
        // Discards the GETs of the first four reads, so the counts below start from here.
        m_drive->takeRequests();
        QVERIFY(readsBack(0));
        QCOMPARE(bytesRequests("blocks/b0"), 0);
        QVERIFY(readsBack(4));
        QCOMPARE(bytesRequests("blocks/b4"), 1);
        QVERIFY(readsBack(0));
        QCOMPARE(bytesRequests("blocks/b0"), 0);
        QVERIFY(readsBack(1));
        QCOMPARE(bytesRequests("blocks/b1"), 1);
        // Five different blocks have been read, yet at most four blocks' worth, 4,194,304 bytes,
        // may be on disk.
        const qint64 cached = bytesUnder(blocksFolder());
        QVERIFY2(cached > 0 && cached <= cacheBlocks * block, qPrintable(QString::number(cached)));
        // Blocks live on disk, not in memory.
        const qint64 peak = peakMemory(m_drive->processId());
        QVERIFY2(peak > 0 && peak < 128 * 1024 * 1024, qPrintable(QString::number(peak)));
    }

    // A new ETag in the listing: the next open reads the new bytes, never the cached ones.
    void aChangedObjectIsReadFresh()
    {
        put("versions/small", "first version");
        QTRY_COMPARE_WITH_TIMEOUT(readLocalFile(m_drive->path("versions/small")), QByteArray("first version"), 5000);
        put("versions/small", "later version");
        // Retried because the drive may still hold the listing with the old ETag for a while.
        QTRY_COMPARE_WITH_TIMEOUT(readLocalFile(m_drive->path("versions/small")), QByteArray("later version"), 5000);
    }

    // The file stays on the version it was opened on: a block of a newer version is refused, and
    // the next open reads the newer version whole.
    void anOpenFileNeverMixesTwoVersions()
    {
        // Six blocks, so offset 5 * block lies in the last block, which the one-byte read at
        // offset 0 does not need.
        const QByteArray first = randomBytes(6 * block);
        const QByteArray later = randomBytes(6 * block);
        put("versions/big", first);
        const QByteArray path = QFile::encodeName(m_drive->path("versions/big"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path), 5000);
        const int fd = ::open(path.constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        // Closes the descriptor if a check below fails and returns early. It is dismissed before
        // the explicit close, so the descriptor is not closed twice.
        auto closing = qScopeGuard([fd] { ::close(fd); });
        char byte = 0;
        QCOMPARE(::pread(fd, &byte, 1, 0), 1);
        QCOMPARE(byte, first.at(0));
        put("versions/big", later);
        QByteArray tail(16, '\0');
        // This read of the last block comes after the new version was put. It must fail rather
        // than join the later version's bytes to block 0 of the first.
        QCOMPARE(::pread(fd, tail.data(), tail.size(), 5 * block), -1);
        QCOMPARE(errno, ESTALE);
        QVERIFY2(m_drive->log().contains("changed since it was opened"), m_drive->log().constData());
        closing.dismiss();
        ::close(fd);
        // Once the file is closed, a new open must read all six blocks of the later version. The
        // read is retried until the listing shows the new ETag.
        QTRY_COMPARE_WITH_TIMEOUT(readLocalFile(m_drive->path("versions/big")) == later, true, 5000);
    }

    void statfsShowsRoomAndTheLongestName()
    {
        struct statvfs st = {};
        QCOMPARE(::statvfs(QFile::encodeName(m_drive->mountPoint()).constData(), &st), 0);
        // 255 bytes is the longest name the drive reports; the 256-byte mkdir below is
        // ENAMETOOLONG.
        QCOMPARE(st.f_namemax, 255UL);
        // The product is taken in double so the two large unsigned counts cannot wrap. It must
        // show more than 1e12 bytes of room.
        QVERIFY(double(st.f_bavail) * st.f_frsize > 1e12);
    }

    void mkdirMakesAFolderMarker()
    {
        const QByteArray made = QFile::encodeName(m_drive->path("folders/made"));
        QCOMPARE(errnoOf(::mkdir(made.constData(), 0755)), 0);
        QVERIFY(QFileInfo(made).isDir());
        QVERIFY(QDir(m_drive->path("folders")).entryList().contains("made"));
        // The folder is kept as a zero-byte object whose key ends in "/".
        QCOMPARE(runAsync(m_client->head(key("folders/made/"))).size, 0);
        // A second mkdir of the same name is refused instead of writing another marker.
        QCOMPARE(errnoOf(::mkdir(made.constData(), 0755)), EEXIST);
        QCOMPARE(errnoOf(::mkdir(QFile::encodeName(m_drive->path("folders/" + QString(256, 'n'))).constData(), 0755)),
                 ENAMETOOLONG);
    }

    void rmdir_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<int>("error");
        // Rows run in this order against the shared drive, and folders/empty is gone after the
        // first one.
        QTest::newRow("empty folder") << "folders/empty" << 0;
        QTest::newRow("folder with a key") << "folders/full" << ENOTEMPTY;
        QTest::newRow("file") << "folders/files/kept" << ENOTDIR;
        QTest::newRow("missing") << "folders/missing" << ENOENT;
    }

    void rmdir()
    {
        QFETCH(QString, relative);
        QFETCH(int, error);
        // Taken before the rmdir: a missing path never exists, and a removed one must be gone
        // afterwards.
        const bool existed = QFileInfo::exists(m_drive->path(relative));
        QCOMPARE(errnoOf(::rmdir(QFile::encodeName(m_drive->path(relative)).constData())), error);
        // Trace: for "empty folder", existed is true and error is 0, so it must be gone. For
        // "file", error is ENOTDIR, so it must still exist.
        QCOMPARE(QFileInfo::exists(m_drive->path(relative)), existed && error != 0);
        const S3XML::ListPage left = runAsync(m_client->list(key(relative + '/'), std::nullopt, std::nullopt, 10));
        // Only ENOTEMPTY leaves keys under the prefix. The removed marker, the missing folder and
        // the file "kept", which has no keys under "kept/", all list nothing. Ten items are enough
        // to tell empty from not.
        QCOMPARE(left.items.isEmpty(), error == 0 || error == ENOENT || error == ENOTDIR);
    }

    void unlinkRemovesTheObject()
    {
        const QByteArray gone = QFile::encodeName(m_drive->path("folders/files/gone"));
        QVERIFY(QFileInfo::exists(gone));
        QCOMPARE(errnoOf(::unlink(gone.constData())), 0);
        QVERIFY(!QFileInfo::exists(gone));
        // Only "kept" is left, both in what the drive lists and, below, in the bucket's keys under
        // folders/files/.
        QCOMPARE(QDir(m_drive->path("folders/files")).entryList(QDir::Files), QStringList{"kept"});
        const S3XML::ListPage left = runAsync(m_client->list(key("folders/files/"), std::nullopt, std::nullopt, 10));
        QCOMPARE(left.items.size(), 1);
        // A second unlink of the removed name finds nothing.
        QCOMPARE(errnoOf(::unlink(gone.constData())), ENOENT);
    }

    // A bucket keeps neither links nor owners nor modes; only the permission bits may be asked
    // for, and they stay as shown.
    void callsABucketCannotKeepAreRefused_data()
    {
        QTest::addColumn<std::function<int(const QByteArray &)>>("call");
        // The lambda captures this and reaches m_drive only when the row runs, after initTestCase
        // has mounted it.
        QTest::newRow("link") << std::function([&](const QByteArray &path) {
            return ::link(path.constData(), QFile::encodeName(m_drive->path("folders/linked")).constData());
        });
        QTest::newRow("symlink") << std::function([&](const QByteArray &path) {
            return ::symlink(path.constData(), QFile::encodeName(m_drive->path("folders/symlinked")).constData());
        });
        QTest::newRow("chmod setuid") << std::function(
            [](const QByteArray &path) { return ::chmod(path.constData(), S_ISUID | 0644); });
        // Another user id than the caller's, so the call would change the file's owner.
        QTest::newRow("chown") << std::function(
            [](const QByteArray &path) { return ::chown(path.constData(), getuid() + 1, getgid()); });
    }

    void callsABucketCannotKeepAreRefused()
    {
        QFETCH(std::function<int(const QByteArray &)>, call);
        const QByteArray path = QFile::encodeName(m_drive->path("folders/files/kept"));
        QCOMPARE(errnoOf(call(path)), EPERM);
        // The refused call leaves the file and its one-byte content as they were.
        QCOMPARE(readLocalFile(path), QByteArray("x"));
    }

    void permissionBitsAreAcceptedAndNotKept()
    {
        const QByteArray path = QFile::encodeName(m_drive->path("folders/files/kept"));
        QCOMPARE(errnoOf(::chmod(path.constData(), 0600)), 0);
        struct stat shown { };
        QCOMPARE(errnoOf(::stat(path.constData(), &shown)), 0);
        // Asked for 0600 and still shown as 0644: the chmod succeeds but changes nothing.
        QCOMPARE(shown.st_mode & 07777, mode_t(0644));
        QCOMPARE(readLocalFile(path), QByteArray("x"));
    }

    // The answer of a service that refuses, or never finishes, reaches the caller within the time-out.
    void aFailingServiceGivesItsErrno_data()
    {
        QTest::addColumn<FaultServer::Reply>("reply");
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("logged");
        // A 200 answer whose body is in stallBody mode, so this call can only end through the
        // time-out.
        FaultServer::Reply stalled = FaultServer::Reply::xml(200, QByteArray(4096, ' '));
        stalled.mode = FaultServer::Reply::Mode::stallBody;
        stalled.sent = 100;
        QTest::newRow("403") << FaultServer::Reply::error(403, "AccessDenied", "Access Denied") << EACCES
                             << QByteArray("failed:");
        QTest::newRow("stalled answer") << stalled << EIO << QByteArray("gave no answer within 2000 ms");
    }

    void aFailingServiceGivesItsErrno()
    {
        QFETCH(FaultServer::Reply, reply);
        QFETCH(int, error);
        QFETCH(QByteArray, logged);
        FaultServer server;
        server.setHandler([reply](const FaultServer::Request &) { return reply; });
        // A call time-out of 2, which the stalled row expects to find in the log as 2000 ms.
        const DrivePreferences preferences({{DriveMount::Settings::callTimeoutKey, 2}});
        S3TestTarget target = *m_target;
        // A fresh id keeps this drive's cache apart from the shared drive's. No key prefix is
        // needed, since every request gets the same reply.
        target.config.id = QUuid::createUuid();
        target.config.endpoint = server.endpoint();
        target.keyPrefix.clear();
        MountedDrive drive(target);
        QVERIFY(drive.waitUntilMounted());

        // The test's own event loop serves the fault server, so the call waits on a thread.
        QElapsedTimer waited;
        waited.start();
        const int got = statErrnoServing(drive.path("anything"), 30s);
        QVERIFY(got != -1);
        QCOMPARE(got, error);
        // With a 2 s time-out the answer must come well inside 10 s, and long before the 30 s the
        // helper allows.
        QVERIFY2(waited.elapsed() < 10000, qPrintable(QString::number(waited.elapsed())));
        QVERIFY2(drive.log().contains(logged), drive.log().constData());
        QVERIFY2(drive.stop(), drive.log().constData());
    }

    // Two callers of a folder that is being listed share its listing.
    void aFolderListedTwiceAtOnceIsListedOnce()
    {
        FaultServer server;
        server.setHandler([](const FaultServer::Request &request) {
            // A request without prefix= is the root listing, answered with the single folder
            // slow/. Any other request is slow/'s own listing, which holds the single key
            // slow/one.
            const bool top = !request.line.contains("prefix=");
            FaultServer::Reply reply = FaultServer::Reply::xml(
                200,
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult><Name>b</Name><IsTruncated>false"
                "</IsTruncated>"
                    + QByteArray(top ? "<CommonPrefixes><Prefix>slow/</Prefix></CommonPrefixes>"
                                     : "<Contents><Key>slow/one</Key><Size>1</Size><ETag>\"e\"</ETag></Contents>")
                    + "</ListBucketResult>");
            // Only the folder's own listing is slow, so both callers reach it while it is under way.
            if (!top) {
                reply.mode = FaultServer::Reply::Mode::trickleBody;
                // Sends 16 bytes every 50 ms, so the listing lasts long enough for the second
                // caller to arrive while it is under way.
                reply.piece = 16;
                reply.interval = 50ms;
            }
            return reply;
        });
        // Kept long, so that only callers that come while it is under way could list it twice.
        const DrivePreferences preferences({{DriveMount::Settings::listingKeepKey, 300}});
        S3TestTarget target = *m_target;
        target.config.id = QUuid::createUuid();
        target.config.endpoint = server.endpoint();
        target.keyPrefix.clear();
        MountedDrive drive(target);
        QVERIFY(drive.waitUntilMounted());

        // Both counters are written by the two caller threads, hence atomic.
        std::atomic<int> done = 0;
        std::atomic<int> entries = 0;
        const QByteArray path = QFile::encodeName(drive.path("slow"));
        std::vector<std::thread> callers;
        for (int i = 0; i < 2; ++i) {
            // Each thread lists slow/ through the mount, and its one file adds 1 to entries.
            callers.emplace_back([&] {
                entries += QDir(QFile::decodeName(path)).entryList(QDir::Files).size();
                ++done;
            });
        }
        // Polled instead of joined at once: QTRY runs the event loop that the fault server needs
        // in order to answer, while join would block it.
        QTRY_VERIFY_WITH_TIMEOUT(done == 2, 60000);
        for (std::thread &caller : callers)
            caller.join();
        QCOMPARE(entries.load(), 2);
        qsizetype listings = 0;
        for (const FaultServer::Request &request : server.requests())
            listings += request.line.contains("prefix=slow%2F");
        QCOMPARE(listings, 1);
        QVERIFY2(drive.stop(), drive.log().constData());
    }

    // ls -l of a folder of 100,000 keys asks for its listing pages and nothing per entry, and the
    // drive stays small with all of them known.
    void lsOfAHundredThousandEntriesAsksOnlyForItsPages()
    {
        constexpr int entries = 100000;
        QString error;
        const std::optional<S3TestSettings> settings = S3TestSettings::load(&error);
        // The test only runs against the local test server, and only when its directory is known.
        if (!settings || settings->isExternal() || settings->serverDirectory.isEmpty())
            QSKIP("100,000 keys are put straight into the local test server's database; an external service "
                  "would take half an hour of PUTs");
        const std::optional<S3TestTarget> target = freshS3TestTarget();
        // A fresh bucket with no key prefix, so all 100,000 keys are entries of the mount root.
        QVERIFY(target && target->keyPrefix.isEmpty());
        QProcess fill;
        fill.setProcessChannelMode(QProcess::MergedChannels);
        // The script writes the keys directly into the server's store under the bucket's name.
        fill.start("/usr/bin/python3",
                   {BRISQUEL_FILL_LISTING, settings->serverDirectory, target->config.bucket, QString::number(entries)});
        QVERIFY(fill.waitForFinished(300000));
        QVERIFY2(fill.exitCode() == 0, fill.readAll().constData());

        const DrivePreferences preferences({{DriveMount::Settings::listingKeepKey, 300}});
        MountedDrive drive(*target);
        QVERIFY(drive.waitUntilMounted());
        // Discards the requests made while mounting, so only those caused by ls remain.
        drive.takeRequests();
        QProcess ls;
        ls.start("ls", {"-l", drive.mountPoint()});
        QVERIFY(ls.waitForFinished(300000));
        QCOMPARE(ls.exitCode(), 0);
        // One line per entry plus ls's "total" line, 100,001 in all.
        QCOMPARE(ls.readAllStandardOutput().count('\n'), entries + 1); // and "total"

        const QList<QByteArray> requests = drive.takeRequests();
        // 100,000 / 1,000 = 100 requests, so listing pages of 1,000 keys and no request per entry.
        QVERIFY2(requests.size() == entries / 1000, qPrintable(QString::number(requests.size())));
        for (const QByteArray &request : requests)
            QVERIFY2(request.startsWith("GET ") && request.contains("list-type=2"), request.constData());
        const qint64 peak = peakMemory(drive.processId());
        QVERIFY2(peak > 0 && peak < 128 * 1024 * 1024, qPrintable(QString::number(peak)));
        QVERIFY2(drive.stop(), drive.log().right(2000).constData());
    }
};

QTEST_GUILESS_MAIN(TestDriveReads)
#include "tst_drivereads.moc"
