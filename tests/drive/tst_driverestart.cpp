/*
 * Checks that a drive process killed with SIGKILL after a file written to it was closed, either
 * right after close() or once a part of its multipart upload was seen, sends the whole file when
 * it starts again. One MountedDrive and one S3Client serve every run. Each run writes 100 MiB of
 * random bytes through POSIX calls and drops the requests recorded before close(). It may wait for
 * a part PUT, kills the drive and starts it again. It then waits for the object in the bucket and
 * compares its SHA-256 with the digest of the written bytes.
 */
#include "core/http/HttpSession.h"
#include "core/s3/S3Client.h"
#include "tests/drive/MountedDrive.h"
#include "tests/support/FileDigest.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestTarget.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace brisquel;
using namespace brisquel::test;
using namespace std::chrono_literals;

namespace {

// Every written file is 100 × 1024 × 1024 = 104,857,600 bytes, and waitForObject hands this same
// size to waitForObjectSize.
constexpr qint64 fileSize = 100 * 1024 * 1024;
// Each data row repeats the kill and restart ten times, with fresh random bytes and a new file
// name in every run.
constexpr int runs = 10;

} // namespace

// The drive killed with SIGKILL after a file was closed, before or while it went to the bucket:
// the next start sends it, byte for byte.
class TestDriveRestart : public QObject {
    Q_OBJECT

    std::optional<S3TestTarget> m_target;
    HttpSession m_session;
    std::unique_ptr<S3Client> m_client;
    std::unique_ptr<MountedDrive> m_drive;
    QTemporaryDir m_scratch;

    QString key(const QString &relative) const { return m_target->keyPrefix + relative; }

    bool waitForObject(const QString &relative, std::chrono::milliseconds within)
    {
        if (waitForObjectSize(*m_client, key(relative), fileSize, within))
            return true;
        // Only the last 3000 bytes of the drive's log go into the warning.
        qWarning("the bucket holds no %s: %s", qPrintable(relative), m_drive->log().right(3000).constData());
        return false;
    }

    QByteArray sha256InTheBucket(const QString &relative)
    {
        // Every run downloads to the one scratch path "downloaded", and the digest is hex-encoded
        // to match the form of the expected digest computed from the written bytes.
        return sha256OfFile(download(*m_client, key(relative), m_scratch.filePath("downloaded"), 120s)).toHex();
    }

    // Whether the drive began sending a part of key within the time.
    bool waitForPartUpload(const QString &relative)
    {
        // The key is encoded the way S3Client encodes request paths, so a plain substring test can
        // find it in a recorded request line.
        const QByteArray path = S3Client::encodePath(key(relative));
        QDeadlineTimer deadline(60s);
        // Polls with no pause until 60 s have passed, and the body runs at least once even if the
        // deadline is already near.
        do {
            for (const QByteArray &request : m_drive->takeRequests()) {
                // Only a PUT carrying partNumber=, a part of a multipart upload, counts; a listing
                // or any other request for the same key does not end the wait.
                if (request.startsWith("PUT ") && request.contains(path) && request.contains("partNumber="))
                    return true;
            }
        } while (!deadline.hasExpired());
        qWarning("no part of %s was sent: %s", qPrintable(relative), m_drive->log().right(3000).constData());
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        BRISQUEL_FUSE_TEST_TARGET(m_target);
        m_client = std::make_unique<S3Client>(m_target->config, m_target->credential, &m_session);
        m_drive = std::make_unique<MountedDrive>(*m_target);
        QVERIFY(m_drive->waitUntilMounted());
    }

    void cleanupTestCase()
    {
        if (m_drive)
            QVERIFY2(m_drive->stop(), m_drive->log().constData());
        m_drive.reset();
    }

    void aKilledDriveUploadsTheFileAtItsNextStart_data()
    {
        QTest::addColumn<bool>("duringUpload");
        QTest::newRow("right after close()") << false;
        QTest::newRow("in the middle of its upload") << true;
    }

    void aKilledDriveUploadsTheFileAtItsNextStart()
    {
        QFETCH(bool, duringUpload);
        for (int run = 1; run <= runs; ++run) {
            // Each run gets its own name, such as killed-uploading-3, so an object left by an
            // earlier run or the other row cannot satisfy the wait.
            const QString name = QStringLiteral("killed-%1-%2").arg(duringUpload ? "uploading" : "closed").arg(run);
            const QByteArray bytes = randomBytes(fileSize);
            const QByteArray expected = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
            const int fd =
                ::open(QFile::encodeName(m_drive->path(name)).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            QVERIFY2(fd >= 0, strerror(errno));
            QCOMPARE(::write(fd, bytes.constData(), bytes.size()), fileSize);
            // Requests recorded while the file was being written are taken and dropped here, so
            // waitForPartUpload only sees what came after this point.
            m_drive->takeRequests();
            QCOMPARE(::close(fd), 0);
            // With duringUpload false the kill follows close() at once, so the drive may not have
            // begun sending; with true it waits until a part PUT of this key was seen.
            if (duringUpload)
                QVERIFY(waitForPartUpload(name));
            m_drive->killHard();

            // The same MountedDrive is started again with no new write, so only what the killed
            // process left behind can bring the file to the bucket.
            m_drive->start();
            QVERIFY(m_drive->waitUntilMounted());
            // The restarted drive gets 120 s to get the object into the bucket, and the failure
            // message names the run.
            QVERIFY2(waitForObject(name, 120s), qPrintable(QStringLiteral("run %1 of %2").arg(run).arg(runs)));
            QCOMPARE(sha256InTheBucket(name), expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestDriveRestart)
#include "tst_driverestart.moc"
