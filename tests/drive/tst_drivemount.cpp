/*
 * Checks the mounted drive against objects put straight into the bucket. initTestCase uploads
 * every object the tests use, and fills m_files, before it mounts m_drive, so all later slots
 * depend on it. The read and listing tests compare what the mount shows with m_files and with the
 * key list built here. The time-out tests each start a second drive that points at a local
 * FaultServer. The last test starts a third drive that goes to the real bucket and unmounts it
 * from outside.
 */
#include "core/http/HttpSession.h"
#include "core/s3/S3Client.h"
#include "core/stores/CredentialStore.h"
#include "core/stores/SharedState.h"
#include "drive/service/DriveMount.h"
#include "tests/drive/MountedDrive.h"
#include "tests/support/FaultServer.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestTarget.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace brisquel;
using namespace brisquel::test;
using namespace std::chrono_literals;

class TestDriveMount : public QObject {
    Q_OBJECT

    std::optional<S3TestTarget> m_target;
    HttpSession m_session;
    std::unique_ptr<S3Client> m_client;
    std::unique_ptr<MountedDrive> m_drive;
    // The paths are relative to both the key prefix and the mount root, so one entry names the
    // object and the file.
    QMap<QString, QByteArray> m_files; // relative path → content
    // With 1,000 keys a listing page, 2,000 keys need exactly two pages, which is the bound
    // checked when ls runs.
    static constexpr int manyKeys = 2000;

    QString key(const QString &relative) const { return m_target->keyPrefix + relative; }

private Q_SLOTS:
    void initTestCase()
    {
        BRISQUEL_FUSE_TEST_TARGET(m_target);
        m_client = std::make_unique<S3Client>(m_target->config, m_target->credential, &m_session);
        // The sizes cover zero bytes, one byte, and 3 MiB + 17 bytes so the last block is short.
        // "deeper" exists only as part of a key, with no marker object.
        m_files = {{"files/empty", {}},
                   {"files/one", "x"},
                   {"files/blocks", randomBytes(3 * 1024 * 1024 + 17)},
                   {"files/deeper/inside", "in a folder without a marker"}};
        QList<std::pair<QString, QByteArray>> objects;
        for (auto file = m_files.cbegin(); file != m_files.cend(); ++file)
            objects.append({key(file.key()), file.value()});
        // The numbers are padded to four digits so that names sort in number order. That makes
        // "file-1999" the last line of ls, and its content "1999" is 4 bytes long.
        for (int i = 0; i < manyKeys; ++i)
            objects.append({key(QStringLiteral("many/file-%1").arg(i, 4, 10, QChar('0'))), QByteArray::number(i)});
        // These keys hold dot segments, an empty segment, a control character and a leading "..".
        // Of them, only "ctl\x01name" and "fine" are expected to appear in the folder.
        for (const char *hostile : {"hostile/../escaped", "hostile/./here", "hostile//run", "hostile/ctl\x01name",
                                    "hostile/fine", "../outside"})
            objects.append({key(QString::fromUtf8(hostile)), "hostile"});
        // 256 characters is one more than the usual 255-byte name limit on Linux, so only the
        // 255-character key is expected to be listed.
        objects.append({key("hostile/" + QString(256, 'n')), "too long"});
        objects.append({key("hostile/" + QString(255, 'n')), "just fits"});
        QTemporaryDir scratch;
        runAsync(putAll(*m_client, objects, scratch.path()), 300s);
        // The marker has no keys under it, so the mount must show it as an empty folder.
        runAsync(m_client->createFolder(key("marker/")));

        // A listing outlives a slow run of ls, so what ls costs is counted whole.
        const DrivePreferences preferences({{DriveMount::Settings::listingKeepKey, 300}});
        // The preferences object is still in scope when the drive is built and mounted.
        m_drive = std::make_unique<MountedDrive>(*m_target);
        QVERIFY(m_drive->waitUntilMounted());
    }

    void cleanupTestCase()
    {
        if (m_drive)
            QVERIFY2(m_drive->stop(), m_drive->log().constData());
        m_drive.reset();
    }

    void readsFilesBackByteEqual_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("0 bytes") << "files/empty";
        QTest::newRow("1 byte") << "files/one";
        QTest::newRow("several blocks, the last one short") << "files/blocks";
        QTest::newRow("below a common prefix") << "files/deeper/inside";
    }

    void readsFilesBackByteEqual()
    {
        QFETCH(QString, relative);
        const QFileInfo info(m_drive->path(relative));
        QVERIFY(info.isFile());
        QCOMPARE(info.size(), m_files.value(relative).size());
        QCOMPARE(readLocalFile(info.filePath()), m_files.value(relative));
    }

    void readsAtAnOffsetAcrossBlocks()
    {
        QFile file(m_drive->path("files/blocks"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The offset is 1,048,571, so the 10 bytes run to 1,048,580 and cross the 1 MiB mark.
        const qint64 offset = 1024 * 1024 - 5;
        QVERIFY(file.seek(offset));
        QCOMPARE(file.read(10), m_files.value("files/blocks").mid(offset, 10));
    }

    void listsFoldersAsTheBucketHoldsThem()
    {
        QDir top(m_drive->path());
        // entryList sorts by name. "deeper" shows up only because a key contains it.
        QCOMPARE(QDir(m_drive->path("files")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({"blocks", "deeper", "empty", "one"}));
        QVERIFY(QFileInfo(m_drive->path("files/deeper")).isDir());
        QVERIFY2(QFileInfo(m_drive->path("marker")).isDir(), "a folder marker is a folder");
        QVERIFY(QDir(m_drive->path("marker")).isEmpty());
        QVERIFY(!QFileInfo::exists(m_drive->path("files/missing")));
    }

    void lsOfAFolderAsksOnlyForItsListingPages()
    {
        // This drops the requests made so far, so the next take holds only what ls caused.
        m_drive->takeRequests();
        QProcess ls;
        ls.start("ls", {"-l", "--full-time", m_drive->path("many")});
        QVERIFY(ls.waitForFinished(60000));
        QCOMPARE(ls.exitCode(), 0);
        const QList<QByteArray> lines = ls.readAllStandardOutput().trimmed().split('\n');
        // The output is 2,001 lines: one per key plus the "total" line.
        QCOMPARE(lines.size(), manyKeys + 1); // and "total"
        QVERIFY2(lines.last().contains(" 4 ") && lines.last().endsWith("file-1999"), lines.last().constData());

        const QList<QByteArray> requests = m_drive->takeRequests();
        // (2000 + 999) / 1000 = 2, so ls may cost at most one request per page and no request per
        // file.
        const int pages = (manyKeys + 999) / 1000;
        QVERIFY2(!requests.isEmpty() && requests.size() <= pages, requests.join('\n').constData());
        // Each request has to be a ListObjectsV2 call with a delimiter, not a HEAD or GET of a
        // single object.
        for (const QByteArray &request : requests)
            QVERIFY2(request.startsWith("GET ") && request.contains("list-type=2") && request.contains("delimiter="),
                     request.constData());
    }

    void hostileKeysStayInsideTheMount()
    {
        const QStringList entries = QDir(m_drive->path("hostile")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QCOMPARE(entries, QStringList({QString::fromUtf8("ctl\x01name"), "fine", QString(255, 'n')}));
        QCOMPARE(readLocalFile(m_drive->path("hostile/fine")), QByteArray("hostile"));
        QCOMPARE(readLocalFile(m_drive->path(QString::fromUtf8("hostile/ctl\x01name"))), QByteArray("hostile"));
        // "escaped" is where "hostile/../escaped" would resolve if dot segments were followed.
        QVERIFY(!QFileInfo::exists(m_drive->path("escaped")));
        QVERIFY(!QDir(m_drive->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).contains("outside"));
        // The log writes the skipped key percent-encoded with its slashes kept, so the expected
        // text is encoded the same way.
        QVERIFY2(m_drive->log().contains("left out key " + QUrl::toPercentEncoding(key("hostile/../"), "/")),
                 m_drive->log().constData());
        QVERIFY2(m_drive->isRunning(), m_drive->log().constData());
    }

    void anUnansweringServiceGivesEIOAfterTheTimeOut()
    {
        FaultServer silent;
        silent.setHandler([](const FaultServer::Request &) {
            FaultServer::Reply reply;
            reply.mode = FaultServer::Reply::Mode::noAnswer;
            return reply;
        });
        // The time-out is 2 s, which the log reports as 2000 ms.
        const DrivePreferences preferences({{DriveMount::Settings::callTimeoutKey, 2}});
        S3TestTarget target = *m_target;
        // A new id gives the drive its own cache directory, because that directory is named after
        // config.id. The empty prefix makes the fault server's keys the root of the mount.
        target.config.id = QUuid::createUuid();
        target.config.endpoint = silent.endpoint();
        target.keyPrefix.clear();
        MountedDrive drive(target);
        QVERIFY(drive.waitUntilMounted());

        // The test's own event loop serves the fault server, so the call waits on a thread.
        QElapsedTimer waited;
        waited.start();
        // stat has to fail with EIO well under 10 s. That bound covers the 2 s time-out and
        // startup, so the call must not wait out the 30 s limit.
        const int error = statErrnoServing(drive.path("anything"), 30s);
        QVERIFY(error != -1);
        QCOMPARE(error, EIO);
        QVERIFY2(waited.elapsed() < 10000, qPrintable(QString::number(waited.elapsed())));
        QVERIFY(!silent.requests().isEmpty());
        QVERIFY2(drive.log().contains("gave no answer within 2000 ms"), drive.log().constData());
        QVERIFY2(drive.stop(), drive.log().constData());
    }

    // The time-out counts silence: a read whose block trickles in for more than twice the time-out,
    // a piece at a time, runs to its end.
    void aCallThatKeepsMovingOutlastsTheTimeOut()
    {
        const QByteArray content = randomBytes(ReadCache::blockSize);
        FaultServer slow;
        slow.setHandler([content](const FaultServer::Request &request) {
            // The listing reports one key, "slow", of 1,048,576 bytes, so that the open below
            // finds the file.
            if (request.target.contains("list-type=2"))
                return FaultServer::Reply::xml(200,
                                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult>"
                                               "<Name>b</Name><IsTruncated>false</IsTruncated><Contents>"
                                               "<Key>slow</Key><Size>1048576</Size><ETag>\"e\"</ETag>"
                                               "</Contents></ListBucketResult>");
            FaultServer::Reply reply;
            reply.status = 206;
            // The range reply carries the whole block in one 206 answer, and only its pacing is
            // slowed.
            reply.headers = {{"ETag", "\"e\""}, {"Content-Range", "bytes 0-1048575/1048576"}};
            reply.body = content;
            reply.mode = FaultServer::Reply::Mode::trickleBody;
            reply.piece = 64 * 1024;
            reply.interval = 150ms; // 16 pieces in 2.4 s
            return reply;
        });
        // A 1 s time-out against 16 pieces at 150 ms each (2.4 s in total) means the read only
        // survives if silence, not total time, is what counts.
        const DrivePreferences preferences({{DriveMount::Settings::callTimeoutKey, 1}});
        S3TestTarget target = *m_target;
        target.config.id = QUuid::createUuid();
        target.config.endpoint = slow.endpoint();
        target.keyPrefix.clear();
        MountedDrive drive(target);
        QVERIFY(drive.waitUntilMounted());

        auto read = std::make_shared<QByteArray>(); // the caller's own, should it be left behind
        const int error = errnoServing(
            [read, path = QFile::encodeName(drive.path("slow"))] {
                const int fd = ::open(path.constData(), O_RDONLY);
                if (fd < 0)
                    return errno;
                char buffer[65536];
                ssize_t got = 0;
                // The loop reads until read gives 0 at the end of the file or −1 on error.
                while ((got = ::read(fd, buffer, sizeof(buffer))) > 0)
                    read->append(buffer, got);
                // errno is saved before close, which could change it.
                const int readError = got < 0 ? errno : 0;
                ::close(fd);
                return readError;
            },
            30s);
        QCOMPARE(error, 0);
        QVERIFY(*read == content);
        QVERIFY2(!drive.log().contains("gave no answer"), drive.log().constData());
        QVERIFY2(drive.stop(), drive.log().constData());
    }

    void endsWhenUnmountedFromOutside()
    {
        S3TestTarget target = *m_target;
        target.config.id = QUuid::createUuid();
        MountedDrive drive(target);
        QVERIFY(drive.waitUntilMounted());
        // Unmounting through fusermount3 bypasses the drive itself. The drive must notice, end
        // within 10 s, and still stop cleanly.
        QCOMPARE(QProcess::execute("fusermount3", {"-u", drive.mountPoint()}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!drive.isRunning(), 10000);
        QVERIFY2(drive.stop(), drive.log().constData());
    }
};

QTEST_GUILESS_MAIN(TestDriveMount)
#include "tst_drivemount.moc"
