#include "core/http/HttpSession.h"
#include "core/s3/S3Client.h"
#include "tests/drive/MountedDrive.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestTarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace brisquel;
using namespace brisquel::test;
using namespace std::chrono_literals;

namespace {

// Folders deep enough that the key of a name inside them can be made exactly as long as wanted.
const QString deepFolder =
    "deep/" + QString(200, 'a') + '/' + QString(200, 'b') + '/' + QString(200, 'c') + '/' + QString(200, 'd') + '/';

// The errno of a call that answers -1 on failure; 0 when it succeeded.
int errnoOf(int result)
{
    return result < 0 ? errno : 0;
}

QString errnoName(int error)
{
    return error == 0 ? QStringLiteral("success") : QString::fromLocal8Bit(strerrorname_np(error));
}

} // namespace

// Names up to NAME_MAX bytes and keys up to the 1,024 bytes a bucket takes work in every call;
// one byte more is ENAMETOOLONG in every call, never a file that vanishes from its listing.
class TestDriveNames : public QObject {
    Q_OBJECT

    std::optional<S3TestTarget> m_target;
    HttpSession m_session;
    std::unique_ptr<S3Client> m_client;
    std::unique_ptr<MountedDrive> m_drive;

    QString key(const QString &relative) const { return m_target->keyPrefix + relative; }

    // A name in deepFolder whose key, with a folder's "/" when it is one, has that many bytes.
    QString deepName(qsizetype keyBytes, bool isFolder) const
    {
        return deepFolder + QString(keyBytes - key(deepFolder).toUtf8().size() - (isFolder ? 1 : 0), 'k');
    }

    // Makes an item of that kind at path, as setting up a call; true when it is there.
    static bool make(const QByteArray &path, bool isFolder)
    {
        if (isFolder)
            return ::mkdir(path.constData(), 0755) == 0;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        return fd >= 0 && ::write(fd, "x", 1) == 1 && ::close(fd) == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        BRISQUEL_FUSE_TEST_TARGET(m_target);
        m_client = std::make_unique<S3Client>(m_target->config, m_target->credential, &m_session);
        runAsync(m_client->createFolder(key(deepFolder)));
        runAsync(m_client->createFolder(key("names/")));
        m_drive = std::make_unique<MountedDrive>(*m_target);
        QVERIFY(m_drive->waitUntilMounted());
        QVERIFY(QFileInfo(m_drive->path(deepFolder)).isDir());
    }

    void cleanupTestCase()
    {
        if (m_drive)
            QVERIFY2(m_drive->stop(), m_drive->log().constData());
        m_drive.reset();
    }

    void eachCallAnswersTheSameAtTheLimits_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("isFolder");
        // What the calls that make the name answer, and those that look it up.
        QTest::addColumn<int>("made");
        QTest::addColumn<int>("found");
        const QString twoByteLetters = QString(127, QChar(0xe9)) + 'x'; // 255 bytes in UTF-8
        for (const bool isFolder : {false, true}) {
            const QByteArray kind = isFolder ? "folder " : "file ";
            QTest::newRow(kind + "name of 255 bytes") << "names/" + QString(255, 'n') << isFolder << 0 << 0;
            QTest::newRow(kind + "name of 256 bytes")
                << "names/" + QString(256, 'n') << isFolder << ENAMETOOLONG << ENAMETOOLONG;
            QTest::newRow(kind + "name of 255 bytes in two-byte letters")
                << "names/" + twoByteLetters << isFolder << 0 << 0;
            QTest::newRow(kind + "name of 256 bytes in two-byte letters")
                << "names/" + twoByteLetters.chopped(1) + QChar(0xe9) << isFolder << ENAMETOOLONG << ENAMETOOLONG;
            QTest::newRow(kind + "key of 1,024 bytes") << deepName(1024, isFolder) << isFolder << 0 << 0;
            // A folder's key has its "/" too: without it, the name is still one a file might have.
            QTest::newRow(kind + "key of 1,025 bytes")
                << deepName(1025, isFolder) << isFolder << ENAMETOOLONG << (isFolder ? ENOENT : ENAMETOOLONG);
        }
    }

    // Every call on the name, as a table of what each answered; a call that works leaves what the
    // next one needs.
    void eachCallAnswersTheSameAtTheLimits()
    {
        QFETCH(QString, relative);
        QFETCH(bool, isFolder);
        QFETCH(int, made);
        QFETCH(int, found);
        const QByteArray path = QFile::encodeName(m_drive->path(relative));
        const QByteArray moved = QFile::encodeName(m_drive->path("names/moved"));
        QStringList wrong;
        const auto check = [&](const char *call, int error, int wanted) {
            if (error != wanted)
                wrong.append(
                    QStringLiteral("%1 gave %2, not %3").arg(QLatin1String(call), errnoName(error), errnoName(wanted)));
        };
        struct stat st = {};
        if (isFolder) {
            check("mkdir", errnoOf(::mkdir(path.constData(), 0755)), made);
        } else {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            check("open(O_CREAT)", errnoOf(fd), made);
            if (fd >= 0) {
                check("write", ::write(fd, "named", 5) == 5 ? 0 : EIO, 0);
                check("close", errnoOf(::close(fd)), 0);
            }
        }
        check("stat", errnoOf(::stat(path.constData(), &st)), found);
        const int opened = ::open(path.constData(), O_RDONLY | (isFolder ? O_DIRECTORY : 0));
        check("open(O_RDONLY)", errnoOf(opened), found);
        if (opened >= 0)
            ::close(opened);
        if (!isFolder)
            check("truncate", errnoOf(::truncate(path.constData(), 2)), found);
        check("rename from", errnoOf(::rename(path.constData(), moved.constData())), found);
        if (!QFileInfo::exists(QFile::decodeName(moved)))
            QVERIFY(make(moved, isFolder));
        check("rename to", errnoOf(::rename(moved.constData(), path.constData())), made);
        if (isFolder)
            check("rmdir", errnoOf(::rmdir(path.constData())), found);
        else
            check("unlink", errnoOf(::unlink(path.constData())), found);
        // Gone once removed; a name too long is never there.
        check("stat after", errnoOf(::stat(path.constData(), &st)), found ? found : ENOENT);

        // What is left of the set-up goes.
        if (isFolder)
            ::rmdir(moved.constData());
        else
            ::unlink(moved.constData());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        QVERIFY2(m_drive->isRunning(), m_drive->log().constData());
    }
};

QTEST_GUILESS_MAIN(TestDriveNames)
#include "tst_drivenames.moc"
