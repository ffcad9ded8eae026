#include "core/http/HttpSession.h"
#include "core/s3/S3Client.h"
#include "tests/drive/MountedDrive.h"
#include "tests/support/HoldingProxy.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestTarget.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace brisquel;
using namespace brisquel::test;
using namespace std::chrono_literals;

namespace {

// A call into the mount run on a thread of its own, while this thread's event loop serves the
// proxy the drive talks through.
template <typename T> class Call {
public:
    explicit Call(std::function<T()> call)
    {
        std::thread([shared = m_shared, call = std::move(call)] {
            T result = call();
            std::lock_guard lock(shared->mutex);
            shared->result = std::move(result);
        }).detach(); // a call stuck in the kernel holds its own state
    }

    // What it gave, or nothing when it did not return in time.
    std::optional<T> wait(std::chrono::milliseconds within)
    {
        QDeadlineTimer deadline(within);
        for (;;) {
            {
                std::lock_guard lock(m_shared->mutex);
                if (m_shared->result || deadline.hasExpired())
                    return m_shared->result;
            }
            QTest::qWait(20);
        }
    }

private:
    struct Shared {
        std::mutex mutex;
        std::optional<T> result;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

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

// 0, or the errno of the failed call.
int errnoOf(bool succeeded)
{
    return succeeded ? 0 : errno;
}

} // namespace

// Changes of a key reach the bucket in the order the mount made them, and the mount shows its own
// view of a name while they are under way. The drive talks to the server through a proxy that
// holds the upload of a file, and then the deletes, as a busy server may.
class TestDriveKeyOrder : public QObject {
    Q_OBJECT

    std::optional<S3TestTarget> m_target;
    HttpSession m_session;
    std::unique_ptr<S3Client> m_client; // straight to the server
    std::unique_ptr<HoldingProxy> m_proxy;
    std::unique_ptr<MountedDrive> m_drive;

    QString key(const QString &relative) const { return m_target->keyPrefix + relative; }
    bool isHeld(const QString &relative) { return runAsync(::isHeld(*m_client, key(relative))); }

    // The names in the mount's folder, listed on a thread.
    QStringList namesIn(const QString &relative)
    {
        const QString path = m_drive->path(relative);
        return Call<QStringList>(
                   [path] { return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); })
            .wait(20s)
            .value_or(QStringList{"(the listing did not return)"});
    }

    // Whether the bucket came to hold bytes under kept and nothing under gone.
    bool waitForBucket(const QString &kept, const QByteArray &bytes, const QString &gone)
    {
        QDeadlineTimer deadline(30s);
        do {
            if (!isHeld(gone) && (kept.isEmpty() || (isHeld(kept) && inTheBucket(kept) == bytes)))
                return true;
            QTest::qWait(200);
        } while (!deadline.hasExpired());
        qWarning("the bucket does not end as it should: %s", m_drive->log().right(3000).constData());
        return false;
    }

    QByteArray inTheBucket(const QString &relative)
    {
        return readLocalFile(download(*m_client, key(relative), m_scratch.filePath("downloaded"), defaultWatchdog));
    }

    QTemporaryDir m_scratch;

private Q_SLOTS:
    void initTestCase()
    {
        BRISQUEL_FUSE_TEST_TARGET(m_target);
        m_client = std::make_unique<S3Client>(m_target->config, m_target->credential, &m_session);
        m_proxy = std::make_unique<HoldingProxy>(m_target->config.endpoint);
        S3TestTarget proxied = *m_target;
        proxied.config.endpoint = m_proxy->endpoint();
        // Listings are asked for again soon, as they are once they have been kept for a while.
        const DrivePreferences preferences({{DriveMount::Settings::listingKeepKey, 0.1}});
        m_drive = std::make_unique<MountedDrive>(proxied);
        // The proxy is served by this thread's loop, which waitUntilMounted keeps turning.
        QVERIFY(m_drive->waitUntilMounted());
    }

    void cleanupTestCase()
    {
        if (m_proxy) {
            m_proxy->release("upload");
            m_proxy->release("deletes");
        }
        if (m_drive)
            QVERIFY2(m_drive->stop(), m_drive->log().constData());
        m_drive.reset();
    }

    void aChangeWaitsForTheUploadOfItsKey_data()
    {
        QTest::addColumn<QString>("folder"); // made first, when not empty
        QTest::addColumn<QString>("written"); // the file whose upload is held
        QTest::addColumn<QString>("from"); // the name the change takes away
        QTest::addColumn<QString>("to"); // where it renames from to; empty for an unlink
        QTest::addColumn<QString>("kept"); // what the bucket ends with; empty for nothing

        QTest::newRow("rename of the file") << QString() << "uploading"
                                            << "uploading"
                                            << "renamed"
                                            << "renamed";
        QTest::newRow("unlink of the file") << QString() << "unlinked"
                                            << "unlinked" << QString() << QString();
        QTest::newRow("rename of its folder") << "folder"
                                              << "folder/inside"
                                              << "folder"
                                              << "moved"
                                              << "moved/inside";
    }

    void aChangeWaitsForTheUploadOfItsKey()
    {
        QFETCH(QString, folder);
        QFETCH(QString, written);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, kept);
        const QByteArray bytes = "bytes of " + written.toUtf8();
        const QByteArray putLine = "PUT /" + m_target->config.bucket.toUtf8() + '/' + key(written).toUtf8() + ' ';
        m_proxy->hold("upload", [putLine](const QByteArray &line) { return line.startsWith(putLine); });

        if (!folder.isEmpty()) {
            Call<int> made([path = m_drive->path(folder)] {
                return errnoOf(::mkdir(QFile::encodeName(path).constData(), 0755) == 0);
            });
            QCOMPARE(made.wait(20s).value_or(-1), 0);
        }
        Call<bool> write([path = m_drive->path(written), bytes] {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        });
        QVERIFY(write.wait(20s).value_or(false));
        QTRY_COMPARE_WITH_TIMEOUT(m_proxy->held("upload").size(), 1, 20000);

        Call<int> change([fromPath = m_drive->path(from), toPath = to.isEmpty() ? QString() : m_drive->path(to)] {
            const QByteArray source = QFile::encodeName(fromPath);
            if (toPath.isEmpty())
                return errnoOf(::unlink(source.constData()) == 0);
            return errnoOf(std::rename(source.constData(), QFile::encodeName(toPath).constData()) == 0);
        });
        // The change may answer while the upload is held, or wait for it.
        change.wait(1s);

        // The upload reaches the bucket late, as on a busy server, and the deletes wait a while.
        m_proxy->hold("deletes", [](const QByteArray &line) {
            return line.startsWith("DELETE ") || (line.startsWith("POST ") && line.contains("?delete"));
        });
        m_proxy->release("upload");
        QVERIFY(waitForObjectSize(*m_client, key(written), bytes.size(), 20s));
        QTest::qWait(500); // the drive hears of it, and its listing is due again
        Call<QStringList> listing([path = m_drive->path()] {
            return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        });
        QTest::qWait(1000);
        m_proxy->release("deletes");
        const std::optional<QStringList> shown = listing.wait(30s);
        QVERIFY2(shown, "the listing did not return");
        QVERIFY2(!shown->contains(from), qPrintable(shown->join(", ")));
        if (!to.isEmpty())
            QVERIFY2(shown->contains(to), qPrintable(shown->join(", ")));

        QCOMPARE(change.wait(30s).value_or(-1), 0);
        QVERIFY(waitForBucket(kept, bytes, written));
        const QStringList after = namesIn(QString());
        QVERIFY2(!after.contains(from), qPrintable(after.join(", ")));
        if (!to.isEmpty()) {
            Call<QByteArray> read([path = m_drive->path(kept)] { return readLocalFile(path); });
            QCOMPARE(read.wait(20s).value_or("(the read did not return)"), bytes);
        }
    }
};

QTEST_GUILESS_MAIN(TestDriveKeyOrder)
#include "tst_drivekeyorder.moc"
