/*
 * Tests writes through a mounted drive against a real S3 bucket. Each test changes files under the
 * mount with cp, Qt or POSIX calls, then checks what the mount shows and what the bucket holds,
 * read through a separate S3Client. initTestCase puts the objects that the edit and long-key tests
 * rely on before it constructs the shared MountedDrive. Tests that need a bucket of their own, or
 * a drive restart, make a fresh target and drive. Uploads land after the write returns, so checks
 * on the bucket poll against deadlines through waitForObject and waitForBytes.
 */
#include "core/http/HttpSession.h"
#include "core/s3/S3Client.h"
#include "core/upload/MultipartUploader.h"
#include "drive/service/DriveMount.h"
#include "tests/drive/MountedDrive.h"
#include "tests/support/FileDigest.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestTarget.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace brisquel;
using namespace brisquel::test;
using namespace std::chrono_literals;

namespace {

// A file of size bytes that is mostly a hole, with random bytes at its start, middle and end.
bool writeSparse(const QString &path, qint64 size)
{
    QFile file(path);
    // Resizing first makes the file size bytes long, with unwritten space between the chunks. A
    // failed open or resize returns false.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        return false;
    const qint64 chunk = 1024 * 1024 + 7;
    // Chunks go at 0, at the middle and at size - chunk, so the last one ends exactly at size. For
    // (1 << 30) + 3 these are 0, 536870913 and 1072693244. size must be at least one chunk, or the
    // last seek is negative.
    for (qint64 at : {qint64(0), size / 2, size - chunk}) {
        if (!file.seek(at) || file.write(randomBytes(chunk)) != chunk)
            return false;
    }
    return true;
}

// An object in the bucket, an edit through the mount, and what the object holds after it.
struct Edit {
    // The test row's data tag, and the last part of the object key edits/<tag>.
    const char *tag;
    QByteArray before;
    // Parsed by editsReachTheBucket: the first word picks truncate or the open flags, and the last
    // word, read as a number, is the offset or the length. A last word that is not a number gives
    // 0.
    QString edit;
    QByteArray after;
};

const QList<Edit> &edits()
{
    // Writing past the end leaves zeros: "ab" with "added\n" written at offset 4 becomes "ab", two
    // NULs, then "added\n", which is 10 bytes.
    static const QList<Edit> all = {
        {"append", "first line\n", "append", "first line\nadded\n"},
        {"overwrite with less", "a longer text", "overwrite", "added\n"},
        {"write inside", "0123456789", "write at 3", "012added\n9"},
        {"write past the end", "ab", "write at 4", QByteArray("ab\0\0added\n", 10)},
        {"truncate shorter", "0123456789", "truncate to 4", "0123"},
        {"truncate longer", "ab", "truncate to 4", QByteArray("ab\0\0", 4)},
        {"truncate to nothing", "ab", "truncate to 0", {}},
    };
    return all;
}

// Folders deep enough that a name within NAME_MAX inside them makes a key longer than 1,024 bytes.
QString deepFolder()
{
    // The result is 5 + 4 × 201 = 809 characters, all ASCII, so 809 bytes of key.
    QString deep = "deep/";
    for (char letter : {'a', 'b', 'c', 'd'})
        deep += QString(200, letter) + '/';
    return deep;
}

} // namespace

class TestDriveWrites : public QObject {
    Q_OBJECT

    std::optional<S3TestTarget> m_target;
    // Given by address to each S3Client. It is declared before m_client, so it outlives m_client.
    HttpSession m_session;
    std::unique_ptr<S3Client> m_client;
    // Shared by most tests, and created in initTestCase only after the objects are put.
    std::unique_ptr<MountedDrive> m_drive;
    QTemporaryDir m_scratch;

    // Needs m_target, so it is usable only after initTestCase has set it.
    QString key(const QString &relative) const { return m_target->keyPrefix + relative; }

    // Whether the bucket came to hold size bytes under key within the time.
    bool waitForObject(const QString &relative, qint64 size, std::chrono::milliseconds within)
    {
        if (waitForObjectSize(*m_client, key(relative), size, within))
            return true;
        // On timeout, prints the last 2000 bytes of the drive's log.
        qWarning("the bucket holds no %lld bytes under %s: %s", size, qPrintable(relative),
                 m_drive->log().right(2000).constData());
        return false;
    }

    QString downloaded(const QString &relative)
    {
        // Each call overwrites the same scratch file and returns its path, so read the file before
        // the next call.
        return download(*m_client, key(relative), m_scratch.filePath("downloaded"), 300s);
    }

    // Whether the bucket came to hold exactly these bytes under key within the time.
    bool waitForBytes(const QString &relative, const QByteArray &bytes)
    {
        // A matching size is not enough. "write inside" keeps the old object's 10 bytes, so this
        // returns at once on the old object. Only comparing bytes, polled every 200 ms for up to
        // 30 s, sees the new one.
        if (!waitForObject(relative, bytes.size(), 30s))
            return false;
        QDeadlineTimer deadline(30s);
        QByteArray held;
        do {
            held = readLocalFile(downloaded(relative));
            if (held == bytes)
                return true;
            QTest::qWait(200);
        } while (!deadline.hasExpired());
        qWarning("the bucket holds %s under %s", held.left(80).constData(), qPrintable(relative));
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        BRISQUEL_FUSE_TEST_TARGET(m_target);
        m_client = std::make_unique<S3Client>(m_target->config, m_target->credential, &m_session);
        // What the tests change is there before the drive lists it.
        QList<std::pair<QString, QByteArray>> objects;
        // One object per row of edits(), keyed edits/<tag> and holding that row's before bytes.
        for (const Edit &edit : edits())
            objects.append({key(QStringLiteral("edits/") + edit.tag), edit.before});
        // An empty object under the 809-character folder, so the folder exists for the long-key
        // test.
        objects.append({key(deepFolder() + "here"), {}});
        runAsync(putAll(*m_client, objects, m_scratch.path()));
        // The folder that copiesInAndOutByteEqual copies into.
        runAsync(m_client->createFolder(key("copies/")));
        m_drive = std::make_unique<MountedDrive>(*m_target);
        QVERIFY(m_drive->waitUntilMounted());
    }

    void cleanupTestCase()
    {
        // If stop fails, the case fails with the drive's log.
        if (m_drive)
            QVERIFY2(m_drive->stop(), m_drive->log().constData());
        m_drive.reset();
    }

    void copiesInAndOutByteEqual_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("sparse");
        QTest::newRow("0 bytes") << qint64(0) << false;
        QTest::newRow("1 byte") << qint64(1) << false;
        // These two rows sit one byte below and one byte above MultipartUploader::threshold.
        QTest::newRow("just below the multipart threshold") << MultipartUploader::threshold - 1 << false;
        QTest::newRow("just above the multipart threshold") << MultipartUploader::threshold + 1 << false;
        // Written by writeSparse, so most of the source is a hole.
        QTest::newRow("above 1 GiB, sparse") << (qint64(1) << 30) + 3 << true;
    }

    void copiesInAndOutByteEqual()
    {
        QFETCH(qint64, size);
        QFETCH(bool, sparse);
        // Keyed by size, so each row has its own object.
        const QString name = QStringLiteral("copies/%1").arg(size);
        const QString source = m_scratch.filePath("source");
        if (sparse) {
            QVERIFY(writeSparse(source, size));
        } else {
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(randomBytes(size)), size);
        }
        const QByteArray expected = sha256OfFile(source);

        // cp runs as its own process and writes through the mount like any other program.
        QCOMPARE(QProcess::execute("cp", {source, m_drive->path(name)}), 0);
        // The mount reports the full size as soon as cp returns, before any upload is confirmed.
        QCOMPARE(QFileInfo(m_drive->path(name)).size(), size);
        QVERIFY(waitForObject(name, size, 240s));
        // Both the bucket's copy and a read back through the mount must match the source's
        // SHA-256.
        QCOMPARE(sha256OfFile(downloaded(name)), expected);
        QCOMPARE(sha256OfFile(m_drive->path(name)), expected);
        QFile::remove(source);
    }

    void editsReachTheBucket_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QByteArray>("after");
        for (const Edit &edit : edits())
            QTest::newRow(edit.tag) << edit.before << edit.edit << edit.after;
    }

    // Each on an object already in the bucket, so the drive first fetches what it changes.
    void editsReachTheBucket()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, edit);
        QFETCH(QByteArray, after);
        // The data tag is the Edit tag, so this is the object that initTestCase put.
        const QString name = QStringLiteral("edits/") + QTest::currentDataTag();
        // Reading first shows that the drive sees the bucket's before bytes.
        QCOMPARE(readLocalFile(m_drive->path(name)), before);
        const QByteArray path = QFile::encodeName(m_drive->path(name));
        const QByteArray added = "added\n";
        // "write at 3" gives 3 and "truncate to 0" gives 0. For append and overwrite the number is
        // unused.
        const qint64 at = edit.section(' ', -1).toLongLong();
        if (edit.startsWith("truncate")) {
            QCOMPARE(::truncate(path.constData(), at), 0);
        } else {
            // append adds after the end, overwrite empties the file first, and "write at" keeps
            // the existing bytes.
            const int flags = edit == "append" ? O_WRONLY | O_APPEND
                : edit == "overwrite"          ? O_WRONLY | O_TRUNC
                                               : O_RDWR;
            const int fd = ::open(path.constData(), flags);
            QVERIFY2(fd >= 0, strerror(errno));
            // pwrite writes at the parsed offset. write goes to the current position, which is the
            // end under O_APPEND and 0 after O_TRUNC.
            const ssize_t written = edit.startsWith("write at") ? ::pwrite(fd, added.constData(), added.size(), at)
                                                                : ::write(fd, added.constData(), added.size());
            QCOMPARE(written, added.size());
            QCOMPARE(::close(fd), 0);
        }
        // The mount must show the result at once, and the bucket within waitForBytes's deadlines.
        QCOMPARE(readLocalFile(m_drive->path(name)), after);
        QVERIFY(waitForBytes(name, after));
    }

    void fsyncReturnsOnceTheBucketHoldsTheBytes()
    {
        const QByteArray path = QFile::encodeName(m_drive->path("synced"));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY2(fd >= 0, strerror(errno));
        QCOMPARE(::write(fd, "kept", 4), 4);
        // The next line downloads with no wait, so fsync must not return before the upload.
        QCOMPARE(::fsync(fd), 0);
        // Still open, and already there.
        QCOMPARE(readLocalFile(downloaded("synced")), QByteArray("kept"));
        // Written after the sync, so the bucket must later hold the longer text.
        QCOMPARE(::write(fd, " and more", 9), 9);
        QCOMPARE(::close(fd), 0);
        QVERIFY(waitForBytes("synced", "kept and more"));
    }

    void aNewFileShowsInItsFolderBeforeItIsUploaded()
    {
        QFile file(m_drive->path("new-file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("abc"), 3);
        // Flushed but not closed: the name and its 3 bytes must already show in the folder.
        QVERIFY(file.flush());
        QVERIFY(QDir(m_drive->path()).entryList(QDir::Files).contains("new-file"));
        QCOMPARE(QFileInfo(file.fileName()).size(), 3);
        file.close();
        QVERIFY(waitForBytes("new-file", "abc"));
        QVERIFY(QDir(m_drive->path()).entryList(QDir::Files).contains("new-file"));
    }

    // Each file that reaches the bucket goes into its folder's listing, so a folder being filled
    // is not listed again after every file; ls still shows each file's size.
    void aFolderBeingFilledIsNotListedAgain()
    {
        // A target and drive of its own, so files and requests from other tests do not mix in.
        const std::optional<S3TestTarget> target = freshS3TestTarget();
        QVERIFY(target);
        const DrivePreferences preferences({{DriveMount::Settings::listingKeepKey, 300}});
        MountedDrive drive(*target);
        QVERIFY(drive.waitUntilMounted());
        const QString folder = drive.path("filled");
        QVERIFY(QDir().mkdir(folder));
        // Lists the empty folder once, then takeRequests drops the requests recorded so far.
        QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
        drive.takeRequests();

        constexpr int files = 20;
        for (int i = 0; i < files; ++i)
            writeLocalFile(folder + QStringLiteral("/file-%1").arg(i, 2, 10, QLatin1Char('0')), QByteArray(i, 'x'));
        // Logged once the bucket confirmed it and its staged copy went.
        const QByteArray uploaded = "uploaded " + (target->keyPrefix + "filled/file-").toUtf8();
        // Counts the upload lines in the log, waiting up to 30 s.
        QTRY_COMPARE_WITH_TIMEOUT(drive.log().count(uploaded), files, 30000);
        const QFileInfoList listed = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
        QCOMPARE(listed.size(), files);
        // Sorted by name, entry i must show size i.
        for (int i = 0; i < files; ++i)
            QCOMPARE(listed.at(i).size(), i);
        // list-type=2 marks a ListObjectsV2 request, and none may have been sent since the folder
        // was first listed.
        for (const QByteArray &request : drive.takeRequests())
            QVERIFY2(!request.contains("list-type=2"), request.constData());
        QVERIFY(drive.stop());
    }

    void aFileDeletedBeforeItsUploadStaysDeleted()
    {
        const QString path = m_drive->path("deleted-at-once");
        // Five rounds of create then delete. The inner scope closes the file before it is removed.
        for (int i = 0; i < 5; ++i) {
            {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                QCOMPARE(file.write("short-lived"), 11);
            }
            QVERIFY2(QFile::remove(path), qPrintable(QString::number(i)));
            QVERIFY(!QFileInfo::exists(path));
        }
        QTest::qWait(2000); // for an upload that raced the delete
        // Even after the wait, no object may exist under the key.
        QVERIFY(!runAsync(headOrNothing(*m_client, key("deleted-at-once"))));
        QVERIFY(!QFileInfo::exists(path));
    }

    void anUnlinkedOpenFileStaysUsableUntilItsLastClose_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::newRow("new file") << QByteArray();
        QTest::newRow("file in the bucket") << QByteArray("in the bucket before");
    }

    // As on a local disk: its descriptor reads and writes it, its name is free for a new file,
    // and once closed it is gone without an upload.
    void anUnlinkedOpenFileStaysUsableUntilItsLastClose()
    {
        QFETCH(QByteArray, before);
        // The names are "unlinked new file" and "unlinked file in the bucket".
        const QString name = QStringLiteral("unlinked ") + QTest::currentDataTag();
        if (!before.isEmpty())
            runAsync(putAll(*m_client, {{key(name), before}}, m_scratch.path()));
        const QByteArray path = QFile::encodeName(m_drive->path(name));
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0644);
        QVERIFY2(fd >= 0, strerror(errno));
        const QByteArray hello = "Hello, World!";
        QCOMPARE(::pwrite(fd, hello.constData(), hello.size(), 0), hello.size());
        // After unlink the name gives ENOENT, while the descriptor still stats with no links left.
        QCOMPARE(::unlink(path.constData()), 0);
        struct stat st = {};
        QCOMPARE(::stat(path.constData(), &st), -1);
        QCOMPARE(errno, ENOENT);
        QCOMPARE(::fstat(fd, &st), 0);
        QCOMPARE(st.st_nlink, nlink_t(0));

        // The freed name takes a new, separate file.
        QFile taken(m_drive->path(name));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        QCOMPARE(taken.write("a new file by that name"), 23);
        taken.close();

        const QByteArray more = " Still here.";
        QCOMPARE(::pwrite(fd, more.constData(), more.size(), hello.size()), more.size());
        // hello is 13 bytes and more is 12, so only bytes past 25 would come from before. "in the
        // bucket before" has 20 bytes, so expected is the same 25 bytes in both rows.
        const QByteArray expected = hello + more + before.mid(hello.size() + more.size());
        // Ten spare bytes show that pread returns no more than expected.
        QByteArray read(expected.size() + 10, '\0');
        QCOMPARE(::pread(fd, read.data(), read.size(), 0), expected.size());
        QCOMPARE(read.left(expected.size()), expected);
        QCOMPARE(::fstat(fd, &st), 0);
        QCOMPARE(st.st_size, expected.size());
        QCOMPARE(readLocalFile(m_drive->path(name)), QByteArray("a new file by that name"));
        QCOMPARE(::close(fd), 0);

        // The new file goes up; the unlinked one never does, before or after it.
        QVERIFY(waitForBytes(name, "a new file by that name"));
        // Leaves time for an upload of the unlinked file, which must not replace the new one.
        QTest::qWait(2000);
        QCOMPARE(readLocalFile(downloaded(name)), QByteArray("a new file by that name"));
        QCOMPARE(readLocalFile(m_drive->path(name)), QByteArray("a new file by that name"));
    }

    // The cache on a full disk: the writer hears ENOSPC at once, and the bucket keeps what it had,
    // then and after a restart.
    void aFileWhoseWritingFailedNeverReachesTheBucket()
    {
        if (geteuid() != 0)
            QSKIP("a cache disk of its own needs root to mount it");
        const std::optional<S3TestTarget> target = freshS3TestTarget();
        QVERIFY(target);
        S3Client client(target->config, target->credential, &m_session);
        const QString kept = target->keyPrefix + "kept.bin";
        // One MiB that the bucket must still hold at the end.
        const QByteArray original = randomBytes(1024 * 1024);
        runAsync(putAll(client, {{kept, original}}, m_scratch.path()));
        // A 16m disk mounted over this target's cache directory before the drive starts, so the
        // cache fills long before 100 MiB.
        const SmallDisk disk(DriveMount::Settings::standardCacheDirectory(target->config.id), "16m");
        QVERIFY(disk.mounted());
        MountedDrive drive(*target);
        QVERIFY(drive.waitUntilMounted());

        QCOMPARE(writeUntilFull(drive.path("kept.bin"), 100 * 1024 * 1024), ENOSPC);
        QTest::qWait(3000); // time enough for an upload that must not happen
        QCOMPARE(readLocalFile(download(client, kept, m_scratch.filePath("kept"), 60s)), original);
        QVERIFY(drive.stop());
        // The object must also stay unchanged across a restart.
        drive.start();
        QVERIFY(drive.waitUntilMounted());
        QTest::qWait(3000);
        QCOMPARE(readLocalFile(download(client, kept, m_scratch.filePath("kept"), 60s)), original);
        QVERIFY(drive.stop());
    }

    void aKeyLongerThanTheBucketTakesIsRefused()
    {
        const QString deep = deepFolder();
        // key(fits) is exactly 1024 ASCII characters, so 1024 bytes. Its last name is 215 minus
        // the key prefix's length, which is within NAME_MAX.
        const QString fits = deep + QString(1024 - key(deep).size(), 'f');
        const QString tooLong = fits + 'g';
        const int fd = ::open(QFile::encodeName(m_drive->path(tooLong)).constData(), O_WRONLY | O_CREAT, 0644);
        // errno is saved before QCOMPARE, which may change it.
        const int error = errno;
        QCOMPARE(fd, -1);
        QCOMPARE(error, ENAMETOOLONG);
        QFile file(m_drive->path(fits));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        // The refusal must not have stopped the drive.
        QVERIFY2(m_drive->isRunning(), m_drive->log().constData());
    }
};

QTEST_GUILESS_MAIN(TestDriveWrites)
#include "tst_drivewrites.moc"
