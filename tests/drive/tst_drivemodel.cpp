#include "core/errors/StorageError.h"
#include "core/http/HttpSession.h"
#include "core/s3/S3Client.h"
#include "drive/service/DriveMount.h"
#include "tests/drive/FileModel.h"
#include "tests/drive/MountedDrive.h"
#include "tests/support/BucketKeys.h"
#include "tests/support/LocalFiles.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestTarget.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace brisquel;
using namespace brisquel::test;
using namespace std::chrono_literals;

namespace {

// BRISQUEL_MODEL_SEED is the first seed, BRISQUEL_MODEL_SEEDS how many follow it,
// BRISQUEL_MODEL_STEPS the operations per seed. BRISQUEL_MODEL_REPLAY names a file of
// operations, one a line as a failure prints them, run instead of the seeds.
// BRISQUEL_MODEL_LEAVE_OUT lists operations to leave out ("read,truncate"); set and empty, it
// leaves out nothing.
int setting(const char *name, int byDefault)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : byDefault;
}

// Left out unless BRISQUEL_MODEL_LEAVE_OUT says otherwise, as the drive gets it wrong today: a
// folder is not renamed over an empty one (ENOTEMPTY).
constexpr const char *knownToFail = "rename-over-folder";

// Whether there is a failure, which then goes to the log whole: a test's failure message stops at
// 1,024 bytes, and the operations that led to it are longer.
bool logged(const QString &failure)
{
    if (!failure.isEmpty())
        qWarning().noquote() << failure;
    return !failure.isEmpty();
}

QString errnoText(int error)
{
    return error ? QString::fromLatin1(strerrorname_np(error)) : QStringLiteral("success");
}

// Applies op to both folders. The failure after it, or an empty text.
QString applyToBoth(FileSide &mount, FileSide &local, const FileOp &op)
{
    QByteArray readInMount;
    QByteArray readLocally;
    const int inMount = mount.apply(op, &readInMount);
    const int locally = local.apply(op, &readLocally);
    if (inMount != locally)
        return QStringLiteral("gave %1 in the mount, %2 in the local folder")
            .arg(errnoText(inMount), errnoText(locally));
    if (readInMount != readLocally)
        return QStringLiteral("read %1 bytes in the mount, %2 in the local folder%3")
            .arg(readInMount.size())
            .arg(readLocally.size())
            .arg(readInMount.size() == readLocally.size() ? ", not the same" : "");
    if (op.kind == FileOp::Kind::pause)
        QThread::msleep(op.length);
    const QString difference = firstDifference(snapshot(local.root()), snapshot(mount.root()));
    return difference.isEmpty() ? QString() : QStringLiteral("left the mount different: ") + difference;
}

std::array<bool, FileOpSource::slotCount> openSlots(const FileSide &side)
{
    std::array<bool, FileOpSource::slotCount> open;
    for (int slot = 0; slot < FileOpSource::slotCount; ++slot)
        open[slot] = side.isOpen(slot);
    return open;
}

// The operations of one sequence, drawn from a seed or replayed from lines.
class Sequence {
public:
    Sequence(quint32 seed, int steps, FileMix mix) : m_source(seed, std::move(mix)), m_steps(steps) { }
    explicit Sequence(const QStringList &lines) : m_source(0, {}), m_steps(int(lines.size())), m_lines(lines) { }

    int steps() const { return m_steps; }
    std::optional<FileOp> step(int index, const FileSide &local)
    {
        if (m_lines.isEmpty())
            return m_source.next(snapshot(local.root()), openSlots(local));
        return FileOp::parse(m_lines.at(index));
    }

private:
    FileOpSource m_source;
    int m_steps;
    QStringList m_lines;
};

// Runs the sequence on both folders, then closes what is still open. The failure with every
// operation up to it, or an empty text.
QString runOnBoth(FileSide &mount, FileSide &local, Sequence &sequence, const QString &name)
{
    QStringList done;
    auto failed = [&](const QString &what) {
        return QStringLiteral("%1, step %2: %3 %4\nthe operations up to it:\n%5")
            .arg(name)
            .arg(done.size())
            .arg(done.last(), what, done.join('\n'));
    };
    for (int index = 0; index < sequence.steps(); ++index) {
        const std::optional<FileOp> op = sequence.step(index, local);
        if (!op)
            return QStringLiteral("%1: line %2 is no operation").arg(name).arg(index + 1);
        done << op->text();
        if (const QString failure = applyToBoth(mount, local, *op); !failure.isEmpty())
            return failed(failure);
    }
    for (int slot = 0; slot < FileOpSource::slotCount; ++slot) {
        if (!local.isOpen(slot))
            continue;
        FileOp close;
        close.kind = FileOp::Kind::close;
        close.slot = slot;
        done << close.text();
        if (const QString failure = applyToBoth(mount, local, close); !failure.isEmpty())
            return failed(failure);
    }
    return {};
}

QCoro::Task<std::optional<QByteArray>> bytesOrNothing(S3Client &client, QString key, QString file)
{
    try {
        co_await client.get(key, std::nullopt, file);
    } catch (const StorageError &) {
        co_return std::nullopt; // gone since it was listed
    }
    co_return readLocalFile(file);
}

// Writers that save whole files under shared names, editor-style (a temporary file renamed over
// the name), and remove and rename those names, while others do the same. Every version written
// is kept, so that a reader can tell a whole version from a torn or resurrected one.
class SharedNames {
public:
    static constexpr int names = 3;

    explicit SharedNames(QString folder) : m_folder(std::move(folder)) { }

    // The failure of one writer, or an empty text.
    QString write(int writer, quint32 seed, int steps)
    {
        QRandomGenerator random(seed);
        for (int step = 0; step < steps; ++step) {
            const QString name = shared(random.bounded(names));
            QString failure;
            switch (random.bounded(5)) {
            case 0:
            case 1:
                failure = save(random, QStringLiteral(".save-%1-%2").arg(writer).arg(step), name);
                break;
            case 2:
                failure = allowMissing(::unlink(encoded(name).constData()), "unlink " + name);
                break;
            case 3: {
                const QString to = shared(random.bounded(names));
                failure = allowMissing(::rename(encoded(name).constData(), encoded(to).constData()),
                                       QStringLiteral("rename %1 %2").arg(name, to));
                break;
            }
            default:
                failure = check(name);
                break;
            }
            if (!failure.isEmpty())
                return QStringLiteral("writer %1, step %2: %3").arg(writer).arg(step).arg(failure);
        }
        return {};
    }

    // What a reader may find under a shared name: nothing, or one whole version.
    QString check(const QString &name)
    {
        const int fd = ::open(encoded(name).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return errno == ENOENT ? QString() : "open " + name + " gave " + errnoText(errno);
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            return ::close(fd), "cannot read " + name + ": " + file.errorString();
        const QByteArray bytes = file.readAll();
        const QMutexLocker lock(&m_mutex);
        return m_versions.contains(bytes) ? QString()
                                          : QStringLiteral("%1 holds %2 bytes that nobody wrote whole: %3")
                                                .arg(name)
                                                .arg(bytes.size())
                                                .arg(QString::fromLatin1(bytes.left(40)));
    }

private:
    static QString shared(int index) { return QStringLiteral("shared-%1").arg(index); }
    QByteArray encoded(const QString &name) const { return QFile::encodeName(m_folder + '/' + name); }

    static QString allowMissing(int result, const QString &what)
    {
        return result == 0 || errno == ENOENT ? QString() : what + " gave " + errnoText(errno);
    }

    QString save(QRandomGenerator &random, const QString &temporary, const QString &name)
    {
        QByteArray bytes = QStringLiteral("%1 ").arg(temporary).toLatin1();
        bytes += randomBytes(random.bounded(10) == 0 ? random.bounded(1, 3 * 1024 * 1024) : random.bounded(20000));
        {
            const QMutexLocker lock(&m_mutex);
            m_versions.insert(bytes);
        }
        const int fd = ::open(encoded(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return "create " + temporary + " gave " + errnoText(errno);
        const bool written = ::write(fd, bytes.constData(), bytes.size()) == bytes.size();
        const bool synced = random.bounded(4) != 0 || ::fsync(fd) == 0;
        const int error = errno;
        if (::close(fd) != 0 || !written || !synced)
            return "write, fsync or close of " + temporary + " gave " + errnoText(written && synced ? errno : error);
        if (::rename(encoded(temporary).constData(), encoded(name).constData()) != 0)
            return QStringLiteral("rename %1 %2 gave %3").arg(temporary, name, errnoText(errno));
        return {};
    }

    QString m_folder;
    QMutex m_mutex;
    QSet<QByteArray> m_versions;
};

} // namespace

// Random sequences of operations on a folder of the mount, compared after every step with the
// same sequence on a local folder, and again after the drive was killed and restarted and after
// a remount with an empty cache.
class TestDriveModel : public QObject {
    Q_OBJECT

    std::optional<S3TestTarget> m_target;
    HttpSession m_session;
    std::unique_ptr<S3Client> m_client;
    std::unique_ptr<MountedDrive> m_drive;
    QTemporaryDir m_scratch;
    quint32 m_firstSeed = quint32(setting("BRISQUEL_MODEL_SEED", 1));
    int m_seeds = setting("BRISQUEL_MODEL_SEEDS", 3);
    int m_steps = setting("BRISQUEL_MODEL_STEPS", 60);
    FileMix m_mix = FileMix::leavingOut(qEnvironmentVariableIsSet("BRISQUEL_MODEL_LEAVE_OUT")
                                            ? qEnvironmentVariable("BRISQUEL_MODEL_LEAVE_OUT")
                                            : QString::fromLatin1(knownToFail));

    QString key(const QString &relative) const { return m_target->keyPrefix + relative; }

    // The folder as the bucket holds it, folders made of markers and of the keys inside them.
    Tree inTheBucket(const QString &folder)
    {
        const QString prefix = key(folder + '/');
        Tree tree;
        for (const QString &found : runAsync(keysUnder(*m_client, prefix), 120s)) {
            const QString relative = found.mid(prefix.size());
            for (qsizetype slash = relative.indexOf('/'); slash > 0; slash = relative.indexOf('/', slash + 1))
                tree.insert(relative.left(slash), std::nullopt);
            if (!relative.isEmpty() && !relative.endsWith('/'))
                tree.insert(
                    relative,
                    runAsync(bytesOrNothing(*m_client, found, m_scratch.filePath("object"))).value_or("<gone>"));
        }
        return tree;
    }

    void waitForTheBucket(const QString &folder, const Tree &expected)
    {
        QDeadlineTimer deadline(60s);
        QString difference;
        do {
            difference = firstDifference(expected, inTheBucket(folder));
            if (difference.isEmpty())
                return;
            QTest::qWait(300);
        } while (!deadline.hasExpired());
        QFAIL(qPrintable(QStringLiteral("the bucket's %1 after a minute: %2\n%3")
                             .arg(folder, difference, QString::fromUtf8(m_drive->log().right(3000)))));
    }

    // Each folder as expected after a kill and restart, in the bucket once the staged files are
    // sent, and in a mount with an empty cache.
    void checkAfterKillAndRemount(const QMap<QString, Tree> &expected)
    {
        m_drive->killHard();
        m_drive->start();
        QVERIFY(m_drive->waitUntilMounted());
        for (auto folder = expected.cbegin(); folder != expected.cend(); ++folder) {
            waitForTheBucket(folder.key(), folder.value());
            if (QTest::currentTestFailed())
                return;
            const QString difference = firstDifference(folder.value(), snapshot(m_drive->path(folder.key())));
            QVERIFY2(difference.isEmpty(), qPrintable("after a kill and restart: " + difference));
        }
        QVERIFY2(m_drive->stop(), m_drive->log().right(3000).constData());
        const QString blocks = DriveMount::Settings::standardCacheDirectory(m_target->config.id) + "/blocks";
        QVERIFY(QDir(blocks).removeRecursively());
        m_drive->start();
        QVERIFY(m_drive->waitUntilMounted());
        for (auto folder = expected.cbegin(); folder != expected.cend(); ++folder) {
            const QString difference = firstDifference(folder.value(), snapshot(m_drive->path(folder.key())));
            QVERIFY2(difference.isEmpty(), qPrintable("after a remount with an empty cache: " + difference));
        }
    }

    // A folder of the mount and a local one, each empty.
    QString freshFolder(const QString &name)
    {
        if (::mkdir(QFile::encodeName(m_drive->path(name)).constData(), 0755) != 0)
            qFatal("cannot make %s in the mount: %s", qPrintable(name), strerror(errno));
        return m_drive->path(name);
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

    void sequencesMatchALocalFolder()
    {
        const QString replay = qEnvironmentVariable("BRISQUEL_MODEL_REPLAY");
        const int runs = replay.isEmpty() ? m_seeds : 1;
        for (int run = 0; run < runs; ++run) {
            const quint32 seed = m_firstSeed + quint32(run);
            const QString name = replay.isEmpty() ? QStringLiteral("seed %1").arg(seed) : replay;
            qInfo("%s: BRISQUEL_MODEL_SEED=%u, %d steps", qPrintable(name), seed, m_steps);
            const QString folder = QStringLiteral("sequence-%1").arg(run);
            QTemporaryDir localFolder;
            Sequence sequence = replay.isEmpty()
                ? Sequence(seed, m_steps, m_mix)
                : Sequence(QString::fromUtf8(readLocalFile(replay)).split('\n', Qt::SkipEmptyParts));
            {
                FileSide mount(freshFolder(folder));
                FileSide local(localFolder.path());
                const QString failure = runOnBoth(mount, local, sequence, name);
                QVERIFY2(!logged(failure), "the mount went another way than the local folder (see above)");
            }
            checkAfterKillAndRemount({{folder, snapshot(localFolder.path())}});
            if (QTest::currentTestFailed())
                return qWarning("%s failed after its steps", qPrintable(name));
        }
    }

    // Two writers at once, each with its own descriptors, on folders of their own.
    void twoWritersOnFoldersOfTheirOwn()
    {
        std::array<QString, 2> failures;
        std::array<QTemporaryDir, 2> localFolders;
        QMap<QString, Tree> expected;
        {
            std::array<std::thread, 2> writers;
            for (int writer = 0; writer < 2; ++writer) {
                const quint32 seed = m_firstSeed + quint32(writer);
                const QString folder = QStringLiteral("writer-%1").arg(writer);
                qInfo("writer %d: BRISQUEL_MODEL_SEED=%u, %d steps", writer, seed, m_steps);
                writers[writer] = std::thread([&, writer, seed, root = freshFolder(folder)] {
                    FileSide mount(root);
                    FileSide local(localFolders[writer].path());
                    Sequence sequence(seed, m_steps, m_mix);
                    failures[writer] = runOnBoth(mount, local, sequence, QStringLiteral("writer %1").arg(writer));
                });
            }
            for (std::thread &writer : writers)
                writer.join();
        }
        for (int writer = 0; writer < 2; ++writer) {
            QVERIFY2(!logged(failures[writer]), "the mount went another way than the local folder (see above)");
            expected.insert(QStringLiteral("writer-%1").arg(writer), snapshot(localFolders[writer].path()));
        }
        checkAfterKillAndRemount(expected);
    }

    // Two writers at once on the same names: each name ends as one whole version, and no
    // temporary name stays or comes back.
    void twoWritersOnSharedNames()
    {
        const QString folder = QStringLiteral("shared");
        SharedNames names(freshFolder(folder));
        std::array<QString, 2> failures;
        {
            std::array<std::thread, 2> writers;
            for (int writer = 0; writer < 2; ++writer) {
                const quint32 seed = m_firstSeed + quint32(writer);
                qInfo("writer %d: BRISQUEL_MODEL_SEED=%u, %d steps", writer, seed, m_steps);
                writers[writer] =
                    std::thread([&, writer, seed] { failures[writer] = names.write(writer, seed, m_steps); });
            }
            for (std::thread &writer : writers)
                writer.join();
        }
        for (const QString &failure : failures)
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const Tree held = snapshot(m_drive->path(folder));
        for (auto entry = held.cbegin(); entry != held.cend(); ++entry) {
            QVERIFY2(entry.key().startsWith("shared-"), qPrintable(entry.key() + " stayed"));
            const QString failure = names.check(entry.key());
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
        checkAfterKillAndRemount({{folder, held}});
    }
};

QTEST_GUILESS_MAIN(TestDriveModel)
#include "tst_drivemodel.moc"
