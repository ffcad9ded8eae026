#pragma once

// brisquel-drive started on a saved connection and mounted on a temporary folder, and what the
// tests around it share.

#include "core/errors/StorageError.h"
#include "core/s3/S3Client.h"
#include "core/stores/CredentialStore.h"
#include "core/stores/SharedState.h"
#include "drive/service/DriveMount.h"
#include "tests/support/LocalFiles.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestTarget.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

// Opens a drive test's initTestCase: skips it without /dev/fuse, and returns when no test target
// could be had (freshS3TestTarget has failed the case then). A macro, as QSKIP returns.
#define BRISQUEL_FUSE_TEST_TARGET(target)                                                                              \
    if (!QFileInfo::exists("/dev/fuse"))                                                                               \
        QSKIP("/dev/fuse is missing: this system cannot make FUSE mounts");                                            \
    target = brisquel::test::freshS3TestTarget();                                                                      \
    if (!target)                                                                                                       \
        return;

namespace brisquel::test {

// Random bytes, drawn a word at a time: tests write files of a hundred MiB.
inline QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes((size + 3) / 4 * 4, Qt::Uninitialized);
    QRandomGenerator::global()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    bytes.truncate(size);
    return bytes;
}

inline bool isMounted(const QString &path)
{
    const QByteArray mounts = readLocalFile(QStringLiteral("/proc/self/mounts"));
    return mounts.contains(' ' + QFile::encodeName(path) + " fuse.brisquel ");
}

// Puts each key with its bytes, a few at a time.
inline QCoro::Task<void> putAll(S3Client &client, QList<std::pair<QString, QByteArray>> objects, QString scratch)
{
    constexpr int inFlight = 16;
    for (qsizetype from = 0; from < objects.size(); from += inFlight) {
        std::vector<QCoro::Task<QString>> batch;
        for (qsizetype i = from; i < std::min(objects.size(), from + inFlight); ++i) {
            const QString file = scratch + QStringLiteral("/put-%1").arg(i);
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly) || out.write(objects[i].second) != objects[i].second.size())
                qFatal("cannot write %s", qPrintable(file));
            out.close();
            batch.push_back(client.put(objects[i].first, file));
        }
        for (QCoro::Task<QString> &put : batch)
            co_await put;
    }
}

// Drive preferences for the drives started while it lives.
class DrivePreferences {
public:
    explicit DrivePreferences(const QMap<const char *, QVariant> &values) : m_values(values)
    {
        for (auto value = m_values.cbegin(); value != m_values.cend(); ++value)
            m_preferences.setValue(value.key(), value.value());
        m_preferences.sync();
    }
    ~DrivePreferences()
    {
        for (auto value = m_values.cbegin(); value != m_values.cend(); ++value)
            m_preferences.remove(value.key());
        m_preferences.sync();
    }

private:
    QSettings m_preferences{QSettings::IniFormat, QSettings::UserScope, DriveMount::Settings::preferencesName};
    QMap<const char *, QVariant> m_values;
};

// The object's HEAD, or nothing when the bucket does not hold it (yet).
inline QCoro::Task<std::optional<RemoteItem>> headOrNothing(S3Client &client, QString key)
{
    try {
        co_return co_await client.head(key);
    } catch (const StorageError &) {
        co_return std::nullopt;
    }
}

// Whether the bucket came to hold size bytes under key within the time.
inline bool waitForObjectSize(S3Client &client, const QString &key, qint64 size, std::chrono::milliseconds within)
{
    QDeadlineTimer deadline(within);
    do {
        const std::optional<RemoteItem> item = runAsync(headOrNothing(client, key));
        if (item && item->size == size)
            return true;
        QTest::qWait(200);
    } while (!deadline.hasExpired());
    return false;
}

// The object downloaded to path, which is given back.
inline QString download(S3Client &client, const QString &key, const QString &path, std::chrono::milliseconds within)
{
    QFile::remove(path);
    runAsync(client.get(key, std::nullopt, path), within);
    return path;
}

// What call returns (an errno, 0 for success), called on a thread while this thread's event loop
// goes on serving, for a fault server of the test or a mount of the test's own; -1 when it did not
// return in time.
inline int errnoServing(std::function<int()> call, std::chrono::milliseconds within)
{
    auto result = std::make_shared<std::atomic<int>>(-1);
    std::thread caller([result, call = std::move(call)] { *result = call(); });
    QDeadlineTimer deadline(within);
    while (*result == -1 && !deadline.hasExpired())
        QTest::qWait(20);
    if (*result == -1) {
        caller.detach(); // still stuck in the kernel; it holds its own result
        return -1;
    }
    caller.join();
    return *result;
}

// The errno of stat() on path (0 when it succeeds), as errnoServing calls it.
inline int statErrnoServing(const QString &path, std::chrono::milliseconds within)
{
    return errnoServing(
        [encoded = QFile::encodeName(path)] {
            struct stat st;
            return ::stat(encoded.constData(), &st) == 0 ? 0 : errno;
        },
        within);
}

// A tmpfs of the given size on folder while it lives: a cache disk that fills up.
class SmallDisk {
public:
    SmallDisk(const QString &folder, const QString &size) : m_folder(folder)
    {
        QDir().mkpath(folder);
        m_mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", folder}) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            QProcess::execute("umount", {"-l", m_folder});
    }
    bool mounted() const { return m_mounted; }

private:
    QString m_folder;
    bool m_mounted = false;
};

// Writes into path as dd does, a MiB at a time up to size, until a write fails: its errno, or 0.
inline int writeUntilFull(const QString &path, qint64 size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return errno;
    const QByteArray chunk = randomBytes(1024 * 1024);
    int error = 0;
    for (qint64 written = 0; written < size && !error;) {
        const ssize_t now = ::write(fd, chunk.constData(), size_t(chunk.size()));
        if (now < 0)
            error = errno;
        else
            written += now;
    }
    ::close(fd); // what close answers after a failed write does not change what the write said
    return error;
}

// brisquel-drive on one saved connection, mounted on a temporary folder, with every request it
// sends in its log.
class MountedDrive {
public:
    explicit MountedDrive(const S3TestTarget &target) : m_target(target)
    {
        SharedState shared(QLatin1String(SharedState::appSuiteName));
        QList<ConnectionConfig> connections = shared.connections();
        connections.append(target.config);
        shared.setConnections(connections);
        runAsync(CredentialStore().save(target.credential, target.config.id));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_LOGGING_RULES", "brisquel.drive.http.debug=true");
        environment.insert("QT_MESSAGE_PATTERN", "%{category}: %{message}");
        m_process.setProcessEnvironment(environment);
        // To a file: a pipe nobody reads while the test waits on the mount would stall the drive.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_logDir.filePath("drive.log"), QIODevice::Append);
        start();
    }

    ~MountedDrive() { stop(); }

    // Starts the drive again after stop() or killHard(), on the same folder and connection.
    void start()
    {
        m_process.start(BRISQUEL_DRIVE,
                        {"--foreground", "--mount", m_dir.path(), "--connection",
                         m_target.config.id.toString(QUuid::WithoutBraces)});
    }

    // SIGKILL, as a crash would end it: nothing of the drive's own runs. The dead mount is then
    // detached, as a person would.
    void killHard()
    {
        log();
        m_process.kill();
        m_process.waitForFinished();
        QProcess::execute("fusermount3", {"-u", "-z", m_dir.path()});
    }

    // Whether SIGTERM ended the drive cleanly, its mount gone; never leaves a mount behind.
    bool stop()
    {
        bool ended = true;
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            ended = m_process.waitForFinished(15000);
            if (!ended)
                m_process.kill();
            m_process.waitForFinished();
        }
        const bool unmounted = !isMounted(m_dir.path());
        if (!unmounted)
            QProcess::execute("fusermount3", {"-u", "-z", m_dir.path()});
        return ended && unmounted && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    bool waitUntilMounted()
    {
        for (int i = 0; i < 200 && m_process.state() != QProcess::NotRunning; ++i) {
            if (isMounted(m_dir.path()))
                return true;
            QTest::qWait(50);
        }
        qWarning("the drive did not mount (%s, exit code %d): %s", qPrintable(m_process.errorString()),
                 m_process.exitCode(), log().constData());
        return false;
    }

    // Where the target's keys show in the mount.
    QString path(const QString &relative = {}) const { return m_dir.path() + '/' + m_target.keyPrefix + relative; }

    QByteArray log()
    {
        QTest::qWait(200); // what the drive is writing now
        m_log = readLocalFile(m_logDir.filePath("drive.log"));
        return m_log;
    }
    // The requests the drive sent since the last call.
    QList<QByteArray> takeRequests()
    {
        QList<QByteArray> requests;
        for (const QByteArray &line : log().mid(m_taken).split('\n')) {
            if (line.startsWith("brisquel.drive.http: "))
                requests.append(line.mid(21));
        }
        m_taken = m_log.size();
        return requests;
    }
    QString mountPoint() const { return m_dir.path(); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 processId() const { return m_process.processId(); }

private:
    S3TestTarget m_target;
    QTemporaryDir m_dir;
    QTemporaryDir m_logDir;
    QProcess m_process;
    QByteArray m_log;
    qsizetype m_taken = 0;
};

} // namespace brisquel::test
