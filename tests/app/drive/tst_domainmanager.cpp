/*
 * Tests DomainManager against an in-memory file provider service, a manual clock and two
 * callbacks. One callback records each path the manager reveals, and the other reports the test's
 * active flag. init builds new fakes and a new manager before every test. The tests cover how sync
 * follows each connection's drive flag, how a failed registration is printed, which domains get
 * signalled, and the timer loop that waits one interval and then signals every registered domain.
 * StdoutCapture lets a test read what the manager prints.
 */
#include "app/drive/DomainManager.h"
#include "core/records/UuidText.h"
#include "tests/app/doubles/InMemoryFileProviderService.h"
#include "tests/app/doubles/ManualClock.h"

#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <unistd.h>

using namespace brisquel;
using namespace std::chrono_literals;
using RemovalMode = FileProviderService::RemovalMode;

namespace {

// The bucket is given the same name as the connection, and each call gets a new random id.
ConnectionConfig connection(const QString &name, bool driveEnabled)
{
    ConnectionConfig config;
    config.id = QUuid::createUuid();
    config.name = name;
    config.bucket = name;
    config.driveEnabled = driveEnabled;
    return config;
}

QString identifier(const ConnectionConfig &config)
{
    return uuidText(config.id);
}

// Everything the standard output receives while it lives.
class StdoutCapture {
public:
    // stdout is flushed before fd 1 is redirected, so output buffered earlier is not written into
    // the capture file. The old descriptor is kept in m_saved so it can be restored.
    StdoutCapture()
    {
        m_file.open();
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }
    QString text()
    {
        // Restoring first flushes and puts fd 1 back, so all captured output is in the file before
        // it is read from the start.
        restore();
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

private:
    void restore()
    {
        // m_saved is -1 once restored, so text() followed by the destructor restores only once.
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace

class TestDomainManager : public QObject {
    Q_OBJECT

    std::shared_ptr<InMemoryFileProviderService> service;
    std::shared_ptr<ManualClock> clock;
    QStringList revealed;
    // The manager reads this through the callback each time it asks, so a test can change it while
    // the manager runs.
    bool active = true;
    std::unique_ptr<DomainManager> manager;

private Q_SLOTS:
    void init()
    {
        service = std::make_shared<InMemoryFileProviderService>();
        clock = std::make_shared<ManualClock>();
        revealed.clear();
        active = true;
        // The lambdas capture this, so the manager writes to revealed and reads active on the test
        // object.
        manager = std::make_unique<DomainManager>(DomainManager::Platform{
            service, [this](const QString &path) { revealed.append(path); }, [this] { return active; }, clock});
    }

    void cleanup() { manager.reset(); }

    void syncFollowsDriveFlags()
    {
        const ConnectionConfig drive = connection("photos", true);
        const ConnectionConfig plain = connection("backups", false);
        const ConnectionConfig wasDrive = connection("archive", false);
        // wasDrive is already registered and has a preserved location, so removing it should
        // reveal that folder.
        service->registered = {{identifier(wasDrive), "archive"}};
        service->preservedLocation.insert(identifier(wasDrive), "/preserved/archive");

        manager->sync({drive, plain, wasDrive});

        QTRY_COMPARE(service->registered, (QList<FileProviderService::Domain>{{identifier(drive), "photos"}}));
        // Domains are only named on removal, and unsynced changes are kept.
        QCOMPARE(service->removals,
                 (QList<InMemoryFileProviderService::Removal>{
                     {{identifier(plain), ""}, RemovalMode::preserveDirtyUserData},
                     {{identifier(wasDrive), ""}, RemovalMode::preserveDirtyUserData}}));
        // Only wasDrive had a preserved location, so it is the only path revealed.
        QTRY_COMPARE(revealed, QStringList{"/preserved/archive"});
    }

    void registrationFailureIsPrinted()
    {
        service->refuseAdd = "The registry is read-only.";
        StdoutCapture output;
        manager->add(connection("photos", true));
        // A zero wait runs the event loop once, so the add's failure is printed before the capture
        // is read.
        QTest::qWait(0);
        // The format is "add domain failed: " followed by the service's message and a newline.
        QCOMPARE(output.text(), QString("add domain failed: The registry is read-only.\n"));
        QVERIFY(service->registered.isEmpty());
    }

    void removingAnUnknownDomainRevealsNothing()
    {
        manager->remove(QUuid::createUuid());
        QTRY_COMPARE(service->removals.size(), 1);
        // The extra wait after the removal gives a late reveal time to appear before the check.
        QTest::qWait(10);
        QVERIFY(revealed.isEmpty());
    }

    void signalOnlyReachesRegisteredDomains()
    {
        const ConnectionConfig drive = connection("photos", true);
        service->registered = {{identifier(drive), "photos"}};
        // The unknown id is ignored, so only the registered domain is signalled.
        manager->signal(QUuid::createUuid());
        manager->signal(drive.id);
        QTRY_COMPARE(service->signalled, QStringList{identifier(drive)});
    }

    void timerWaitsOneIntervalThenSignalsEveryDomain_data()
    {
        QTest::addColumn<bool>("appActive");
        QTest::addColumn<std::chrono::milliseconds>("interval");
        // The interval depends on the active flag: 60 seconds in the front, 300 seconds in the
        // background.
        QTest::newRow("active") << true << 60000ms;
        QTest::newRow("background") << false << 300000ms;
    }
    void timerWaitsOneIntervalThenSignalsEveryDomain()
    {
        QFETCH(bool, appActive);
        QFETCH(std::chrono::milliseconds, interval);
        active = appActive;
        service->registered = {{identifier(connection("a", true)), "a"}, {identifier(connection("b", true)), "b"}};

        manager->startSignalTimer();
        // The loop has started its first wait and has signalled nothing yet.
        QTRY_COMPARE(clock->sleeping(), 1);
        QCOMPARE(clock->requested, QList{interval});
        QVERIFY(service->signalled.isEmpty());

        // Waking the clock makes the loop signal every registered domain and then start a second
        // wait, which appears as a second request.
        clock->elapse();
        QTRY_COMPARE(clock->requested.size(), 2);
        QCOMPARE(service->signalled, service->registeredIdentifiers());
    }

    void intervalIsChosenWhenEachWaitStarts()
    {
        active = false;
        manager->startSignalTimer();
        QTRY_COMPARE(clock->sleeping(), 1);
        active = true; // brought to the front: the wait under way keeps its length
        QTest::qWait(10);
        clock->elapse();
        // The first wait asked for 300000 ms while inactive, and the next one for 60000 ms once
        // active.
        QTRY_COMPARE(clock->requested, (QList{300000ms, 60000ms}));
    }

    void restartingLeavesOneLoop()
    {
        service->registered = {{identifier(connection("a", true)), "a"}};
        manager->startSignalTimer();
        QTRY_COMPARE(clock->sleeping(), 1);
        manager->startSignalTimer();
        QTRY_COMPARE(service->signalled.size(), 1); // the replaced loop finishes the pass it was waiting for
        QTest::qWait(10);
        // After the restart only one loop is left waiting on the clock.
        QCOMPARE(clock->sleeping(), 1);

        clock->elapse();
        QTRY_COMPARE(service->signalled.size(), 2);
        QTRY_COMPARE(clock->sleeping(), 1);
    }

    void listingFailureSkipsThePass()
    {
        service->registered = {{identifier(connection("a", true)), "a"}};
        service->refuseListing = true;
        manager->startSignalTimer();
        QTRY_COMPARE(clock->sleeping(), 1);
        clock->elapse();
        QTRY_COMPARE(clock->requested.size(), 2);
        // A failed listing sends no signals, but the loop still starts its next wait.
        QVERIFY(service->signalled.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDomainManager)
#include "tst_domainmanager.moc"
