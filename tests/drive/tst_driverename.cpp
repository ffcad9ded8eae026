/*
 * Checks that renames through the mounted bucket move the objects on the service: a file to a new
 * name or over another, an editor-style save, a file renamed while still open, and a folder of
 * 2,500 keys. initTestCase puts every object the slots use and starts one drive with a long call
 * time-out. The slots then run in order on that shared state, so later ones see what earlier ones
 * left; for example, "target" ends up holding the source's bytes. Results are checked through the
 * mount and directly in the bucket, with HEAD for presence and a download for content.
 */
#include "core/http/HttpSession.h"
#include "core/s3/S3Client.h"
#include "drive/service/DriveMount.h"
#include "tests/drive/MountedDrive.h"
#include "tests/support/BucketKeys.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestTarget.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace brisquel;
using namespace brisquel::test;
using namespace std::chrono_literals;

namespace {

// HEADs the key: true when it answers, false when the service reports noSuchKey, and any other
// StorageError is thrown on to the caller. The key is taken by value, so the coroutine frame keeps
// its own copy across the co_await.
QCoro::Task<bool> isHeld(S3Client &client, QString key)
{
    try {
        co_await client.head(key);
        co_return true;
    } catch (const StorageError &error) {
        if (error.kind() != StorageError::Kind::noSuchKey)
            throw;
    }
    co_return false;
}

} // namespace

class TestDriveRename : public QObject {
    Q_OBJECT

    std::optional<S3TestTarget> m_target;
    HttpSession m_session;
    std::unique_ptr<S3Client> m_client;
    std::unique_ptr<MountedDrive> m_drive;
    QTemporaryDir m_scratch;
    // Spread over big/0 to big/4 by i % 5, so each subfolder holds 500 keys.
    static constexpr int folderSize = 2500;

    QString key(const QString &relative) const { return m_target->keyPrefix + relative; }

    bool isHeld(const QString &relative) { return runAsync(::isHeld(*m_client, key(relative))); }

    QByteArray inTheBucket(const QString &relative)
    {
        // Downloads to the same scratch file every time, overwriting the previous download, and
        // reads it back.
        return readLocalFile(download(*m_client, key(relative), m_scratch.filePath("downloaded"), defaultWatchdog));
    }

    QStringList keysIn(const QString &relative) { return runAsync(keysUnder(*m_client, key(relative)), 120s); }

    // Whether the bucket came to hold exactly these bytes under key, and nothing under gone.
    bool waitForBucket(const QString &relative, const QByteArray &bytes, const QString &gone)
    {
        // Polled every 200 ms for up to 30 s, because what the drive writes may reach the bucket
        // after close and rename have returned.
        QDeadlineTimer deadline(30s);
        do {
            if (!isHeld(gone) && isHeld(relative) && inTheBucket(relative) == bytes)
                return true;
            QTest::qWait(200);
        } while (!deadline.hasExpired());
        qWarning("the bucket does not hold %s as written: %s", qPrintable(relative),
                 m_drive->log().right(2000).constData());
        return false;
    }

    // 0, or the errno of the failed rename.
    static int rename(const QString &from, const QString &to)
    {
        // std::rename answers 0 on success, so errno is read only on failure.
        return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ? 0 : errno;
    }

private Q_SLOTS:
    void initTestCase()
    {
        BRISQUEL_FUSE_TEST_TARGET(m_target);
        m_client = std::make_unique<S3Client>(m_target->config, m_target->credential, &m_session);
        QList<std::pair<QString, QByteArray>> objects = {{key("file"), "the file"},
                                                         {key("source"), "the source"},
                                                         {key("target"), "the target"},
                                                         {key("document.txt"), "first draft"},
                                                         {key("into/here"), "a file in a folder"}};
        for (int i = 0; i < folderSize; ++i)
            objects.append({key(QStringLiteral("big/%1/object-%2").arg(i % 5).arg(i)), QByteArray::number(i)});
        runAsync(putAll(*m_client, objects, m_scratch.path()), 300s);

        // Moving a folder of thousands of keys takes longer than a lookup may.
        const DrivePreferences preferences({{DriveMount::Settings::callTimeoutKey, 240}});
        m_drive = std::make_unique<MountedDrive>(*m_target);
        QVERIFY(m_drive->waitUntilMounted());
    }

    void cleanupTestCase()
    {
        if (m_drive)
            QVERIFY2(m_drive->stop(), m_drive->log().constData());
        m_drive.reset();
    }

    void renamesAFileOnTheService()
    {
        QCOMPARE(rename(m_drive->path("file"), m_drive->path("into/renamed")), 0);
        QVERIFY(!QFileInfo::exists(m_drive->path("file")));
        QCOMPARE(readLocalFile(m_drive->path("into/renamed")), QByteArray("the file"));
        QCOMPARE(inTheBucket("into/renamed"), QByteArray("the file"));
        QVERIFY(!isHeld("file"));
        // The renamed file joins "here" in the listing of into.
        QCOMPARE(QDir(m_drive->path("into")).entryList(QDir::Files), QStringList({"here", "renamed"}));
    }

    void aFileRenamedOverAnotherReplacesIt()
    {
        QCOMPARE(rename(m_drive->path("source"), m_drive->path("target")), 0);
        QCOMPARE(readLocalFile(m_drive->path("target")), QByteArray("the source"));
        QCOMPARE(inTheBucket("target"), QByteArray("the source"));
        QVERIFY(!isHeld("source"));
    }

    // Write a temporary file, close it, rename it over the original.
    void anEditorStyleSaveReplacesTheOriginal()
    {
        const QString temporary = m_drive->path(".document.txt.swp");
        {
            QFile file(temporary);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The QFile is closed at the end of this block, before the rename, as an editor would
            // do.
            QCOMPARE(file.write("second draft"), 12);
        }
        QCOMPARE(rename(temporary, m_drive->path("document.txt")), 0);
        QCOMPARE(readLocalFile(m_drive->path("document.txt")), QByteArray("second draft"));
        QVERIFY(!QFileInfo::exists(temporary));
        // The saved bytes may reach the bucket later, and the temporary key must not remain there.
        QVERIFY(waitForBucket("document.txt", "second draft", ".document.txt.swp"));
    }

    void aFileRenamedWhileOpenKeepsWhatIsWrittenAfter()
    {
        const int fd = ::open(QFile::encodeName(m_drive->path("open-file")).constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY2(fd >= 0, strerror(errno));
        QCOMPARE(::write(fd, "before ", 7), 7);
        QCOMPARE(rename(m_drive->path("open-file"), m_drive->path("renamed-open-file")), 0);
        // Written through the descriptor that was opened under the old name, after the rename.
        QCOMPARE(::write(fd, "and after", 9), 9);
        QCOMPARE(::close(fd), 0);
        QCOMPARE(readLocalFile(m_drive->path("renamed-open-file")), QByteArray("before and after"));
        QVERIFY(waitForBucket("renamed-open-file", "before and after", "open-file"));
    }

    void renamesAFolderWithAllItHolds()
    {
        QVERIFY(QFileInfo(m_drive->path("big/3")).isDir());
        QCOMPARE(rename(m_drive->path("big"), m_drive->path("into/big-moved")), 0);
        QVERIFY(!QFileInfo::exists(m_drive->path("big")));
        // 2,500 / 5 = 500 files moved along with big/3.
        QCOMPARE(QDir(m_drive->path("into/big-moved/3")).entryList(QDir::Files).size(), folderSize / 5);
        QCOMPARE(readLocalFile(m_drive->path("into/big-moved/3/object-8")), QByteArray("8"));
        QCOMPARE(keysIn("into/big-moved/").size(), folderSize);
        QVERIFY(keysIn("big/").isEmpty());
    }

    void aFolderIsNotRenamedOverAFile()
    {
        // "target" is a file since aFileRenamedOverAnotherReplacesIt, so moving a folder onto it
        // is ENOTDIR and the folder stays where it was.
        QCOMPARE(rename(m_drive->path("into"), m_drive->path("target")), ENOTDIR);
        QVERIFY(QFileInfo(m_drive->path("into")).isDir());
    }
};

QTEST_GUILESS_MAIN(TestDriveRename)
#include "tst_driverename.moc"
