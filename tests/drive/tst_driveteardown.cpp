#include "drive/service/DriveMount.h"
#include "tests/drive/MountedDrive.h"
#include "tests/support/FaultServer.h"
#include "tests/support/S3TestTarget.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace brisquel;
using namespace brisquel::test;
using namespace std::chrono_literals;

namespace {

constexpr qint64 bigSize = 4 * ReadCache::blockSize;

// Lists the top folder and sends the first block of "big"; every other request waits forever.
FaultServer::Reply neverFinishing(const FaultServer::Request &request)
{
    if (request.method == "GET" && request.target.contains("list-type=2") && !request.target.contains("prefix="))
        return FaultServer::Reply::xml(200,
                                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult><Name>b</Name>"
                                       "<IsTruncated>false</IsTruncated><Contents><Key>big</Key><Size>"
                                           + QByteArray::number(bigSize)
                                           + "</Size><ETag>\"e\"</ETag></Contents><CommonPrefixes><Prefix>"
                                             "stalled/</Prefix></CommonPrefixes></ListBucketResult>");
    FaultServer::Reply reply;
    if (request.method == "GET" && request.header("Range") == QByteArray("bytes=0-1048575")) {
        reply.status = 206;
        reply.headers = {{"ETag", "\"e\""}, {"Content-Range", "bytes 0-1048575/" + QByteArray::number(bigSize)}};
        reply.body = QByteArray(ReadCache::blockSize, 'b');
    } else {
        reply.mode = FaultServer::Reply::Mode::noAnswer;
    }
    return reply;
}

bool hasSeen(const FaultServer &server, const std::function<bool(const FaultServer::Request &)> &wanted)
{
    const QList<FaultServer::Request> requests = server.requests();
    return std::any_of(requests.cbegin(), requests.cend(), wanted);
}

// A file system call made on a thread of its own, so that this thread goes on serving the mount
// and the fault server; its errno (0 for success) once it returns.
class Caller {
public:
    explicit Caller(std::function<int()> call)
        : m_thread([result = m_result, call = std::move(call)] { *result = call(); })
    {
    }
    ~Caller()
    {
        if (m_thread.joinable())
            m_thread.detach(); // still stuck in the kernel; it holds its own result
    }
    bool returned() const { return *m_result != -1; }
    int error()
    {
        m_thread.join();
        return *m_result;
    }

private:
    std::shared_ptr<std::atomic<int>> m_result = std::make_shared<std::atomic<int>>(-1);
    std::thread m_thread;
};

int statErrno(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 ? 0 : errno;
}

int writeErrno(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return errno;
    const bool written = ::write(fd, content.constData(), content.size()) == content.size();
    const int error = written ? 0 : errno;
    return ::close(fd) == 0 ? error : errno;
}

// Reads the file from its start to its end, as cp would.
int readErrno(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return errno;
    std::vector<char> buffer(128 * 1024);
    ssize_t got = 0;
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) { }
    const int error = got < 0 ? errno : 0;
    ::close(fd);
    return error;
}

} // namespace

class TestDriveTeardown : public QObject {
    Q_OBJECT

    std::optional<S3TestTarget> m_target;

    // The test target's connection, served by server instead.
    S3TestTarget servedBy(const FaultServer &server) const
    {
        S3TestTarget target = *m_target;
        target.config.id = QUuid::createUuid();
        target.config.endpoint = server.endpoint();
        target.keyPrefix.clear();
        return target;
    }

private Q_SLOTS:
    void initTestCase() { BRISQUEL_FUSE_TEST_TARGET(m_target); }

    // A mount of this process with a read and its read-ahead, a listing with a second caller, and an
    // upload under way on a service that never finishes them. Its end answers the waiting calls at
    // once; the work still under way ends as the client goes, without touching what the mount freed
    // (the sanitizer pass sees it if it does); the file stays staged for the next mount.
    void destroyingAMountWithWorkUnderWay()
    {
        FaultServer server;
        server.setHandler(neverFinishing);
        const S3TestTarget target = servedBy(server);
        QTemporaryDir mountPoint;
        QTemporaryDir cache;
        DriveMount::Settings settings;
        settings.callTimeout = 10s; // longer than the mount's end may take
        settings.cacheDirectory = cache.path();
        auto mount = std::make_unique<DriveMount>(target.config, target.credential, settings);
        QVERIFY(mount->mount(mountPoint.path(), [] {}));
        QTRY_VERIFY(isMounted(mountPoint.path()));
        const QByteArray root = QFile::encodeName(mountPoint.path());

        Caller writer([path = root + "/new"] { return writeErrno(path, "staged"); });
        QTRY_VERIFY(writer.returned());
        QCOMPARE(writer.error(), 0);
        // A file a program keeps open and does nothing with holds up nothing either.
        auto idle = std::make_shared<std::atomic<int>>(-1);
        Caller opener([idle, path = root + "/new"] {
            *idle = ::open(path.constData(), O_RDONLY);
            return *idle < 0 ? errno : 0;
        });
        QTRY_VERIFY(opener.returned());
        QCOMPARE(opener.error(), 0);
        Caller lister([path = root + "/stalled"] {
            const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY);
            return fd < 0 ? errno : (::close(fd), 0);
        });
        Caller sharer([path = root + "/stalled/inside"] { return statErrno(path); });
        Caller reader([path = root + "/big"] { return readErrno(path); });
        QTRY_VERIFY(hasSeen(server, [](const auto &request) { return request.method == "PUT"; }));
        QTRY_VERIFY(hasSeen(server, [](const auto &request) { return request.target.contains("prefix=stalled"); }));
        QTRY_VERIFY(hasSeen(server, [](const auto &request) {
            return request.header("Range") == QByteArray("bytes=3145728-4194303"); // the last block, read ahead
        }));
        QTest::qWait(200); // the second caller reaches the listing under way

        QElapsedTimer ending;
        ending.start();
        mount.reset();
        QVERIFY2(ending.elapsed() < 1000, qPrintable(QString::number(ending.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(lister.returned() && sharer.returned() && reader.returned(), 1000);
        // The drive answers the calls it holds with EIO; one the kernel had not handed over yet
        // ends with the connection.
        for (Caller *caller : {&lister, &sharer, &reader}) {
            const int error = caller->error();
            QVERIFY2(error == EIO || error == ECONNABORTED, qPrintable(QString::number(error)));
        }
        QVERIFY(!isMounted(mountPoint.path()));
        ::close(*idle);
        // The ends of the requests the client cancelled come through queued calls.
        QTest::qWait(500);

        // The next mount finds the file staged and sends it again; it goes once more while it does.
        const qsizetype putsBefore = server.requests().size();
        mount = std::make_unique<DriveMount>(target.config, target.credential, settings);
        QVERIFY(mount->mount(mountPoint.path(), [] {}));
        QTRY_VERIFY(server.requests().size() > putsBefore && server.requests().last().method == "PUT");
        const QList<PendingUpload> pending = mount->pendingUploads();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.first().key, QStringLiteral("new"));
        mount.reset();
        QTest::qWait(500);
    }

    // SIGTERM while a call waits on a silent service answers the call and ends the drive at once,
    // long before the call's time-out.
    void sigtermAnswersAWaitingCallAtOnce()
    {
        FaultServer silent;
        silent.setHandler([](const FaultServer::Request &) {
            FaultServer::Reply reply;
            reply.mode = FaultServer::Reply::Mode::noAnswer;
            return reply;
        });
        const DrivePreferences preferences({{DriveMount::Settings::callTimeoutKey, 30}});
        MountedDrive drive(servedBy(silent));
        QVERIFY(drive.waitUntilMounted());
        Caller waiting([path = QFile::encodeName(drive.path("anything"))] { return statErrno(path); });
        QTRY_VERIFY(!silent.requests().isEmpty());

        QElapsedTimer ending;
        ending.start();
        QVERIFY2(drive.stop(), drive.log().constData());
        QVERIFY2(ending.elapsed() < 1000, qPrintable(QString::number(ending.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(waiting.returned(), 1000);
        QVERIFY(waiting.error() != 0);
    }
};

QTEST_GUILESS_MAIN(TestDriveTeardown)
#include "tst_driveteardown.moc"
