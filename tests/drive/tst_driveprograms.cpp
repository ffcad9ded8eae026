#include "tests/drive/MountedDrive.h"
#include "tests/support/S3TestTarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace brisquel;
using namespace brisquel::test;

namespace {

// The exit code of a program nobody here wrote, its output in the log when it fails.
int run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(240000))
        process.kill();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qWarning("%s %s: %s", qPrintable(program), qPrintable(arguments.join(' ')), process.readAll().constData());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

// Programs people run in a folder, run in the mounted bucket, compared with the same run locally.
class TestDrivePrograms : public QObject {
    Q_OBJECT

    std::optional<S3TestTarget> m_target;
    std::unique_ptr<MountedDrive> m_drive;
    QTemporaryDir m_scratch;

    // Unpacks the repository's files under sourcePath into folder, as tar does.
    bool unpackSource(const QString &sourcePath, const QString &folder)
    {
        const QString tarball = m_scratch.filePath(QString(sourcePath).replace('/', '-') + ".tar");
        return QDir().mkpath(folder)
            && run("git", {"-C", BRISQUEL_SOURCE_DIR, "archive", "--format=tar", "-o", tarball, "HEAD", sourcePath})
            == 0
            && run("tar", {"-x", "-f", tarball, "-C", folder}) == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        BRISQUEL_FUSE_TEST_TARGET(m_target);
        m_drive = std::make_unique<MountedDrive>(*m_target);
        QVERIFY(m_drive->waitUntilMounted());
        QVERIFY(QDir().mkpath(m_drive->path()));
    }

    void cleanupTestCase()
    {
        if (m_drive)
            QVERIFY2(m_drive->stop(), m_drive->log().right(3000).constData());
    }

    void tarUnpacksWhatItUnpacksLocally()
    {
        const QString local = m_scratch.filePath("local-unpack");
        const QString mounted = m_drive->path("unpacked");
        QVERIFY(unpackSource("core", local));
        QVERIFY(unpackSource("core", mounted));
        QCOMPARE(run("diff", {"-r", local, mounted}), 0);
    }

    // git renames its objects into place, reads them back at once, and repacks them.
    void gitCommitsRepacksAndChecksARepository()
    {
        const QString repo = m_drive->path("repo");
        QVERIFY(unpackSource("core/s3", repo));
        const auto git = [&repo](QStringList arguments) {
            return run("git",
                       QStringList{"-C", repo, "-c", "user.name=Drive", "-c", "user.email=drive@example.org"}
                           + arguments);
        };
        QCOMPARE(git({"init", "-q"}), 0);
        QCOMPARE(git({"add", "."}), 0);
        QCOMPARE(git({"commit", "-q", "-m", "first"}), 0);
        QFile changed(repo + "/core/s3/S3Client.cpp");
        QVERIFY(changed.open(QIODevice::Append) && changed.write("// changed\n") > 0);
        changed.close();
        QCOMPARE(git({"commit", "-q", "-a", "-m", "second"}), 0);
        QCOMPARE(git({"fsck", "--strict"}), 0);
        QCOMPARE(git({"gc", "-q"}), 0);
        QCOMPARE(git({"fsck", "--strict"}), 0);
    }

    // rsync writes each file to a temporary name, sets its mode and times, and renames it in; run
    // again, it renames over what is there, as a bucket keeps no times it could compare.
    void rsyncCopiesATreeInAndAgainOverIt()
    {
        const QString local = m_scratch.filePath("rsync-source");
        const QString mounted = m_drive->path("synced");
        QVERIFY(unpackSource("core", local));
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(run("rsync", {"-a", local + "/", mounted + "/"}), 0);
            QCOMPARE(run("diff", {"-r", local, mounted}), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestDrivePrograms)
#include "tst_driveprograms.moc"
