/*
 * Tests ContinuousClock::sleep, run to completion through runAsync: a plain sleep must last at
 * least the time asked for, and cancelling its CancelToken must end the wait early, whether the
 * token was cancelled before the sleep starts or while it runs.
 */
#include "app/drive/ContinuousClock.h"
#include "tests/support/RunAsync.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace brisquel;
using namespace brisquel::test;
using namespace std::chrono_literals;

class TestContinuousClock : public QObject {
    Q_OBJECT

    ContinuousClock clock;

private Q_SLOTS:
    void waitsAtLeastTheDuration()
    {
        QElapsedTimer elapsed;
        elapsed.start();
        runAsync(clock.sleep(120ms, CancelToken()));
        // On failure the measured milliseconds are printed, so a short wait shows how short it
        // was.
        QVERIFY2(elapsed.elapsed() >= 120, qPrintable(QString::number(elapsed.elapsed())));
    }

    void cancellingEndsTheWait_data()
    {
        QTest::addColumn<bool>("cancelledBefore");
        QTest::newRow("while waiting") << false;
        QTest::newRow("before the wait starts") << true;
    }
    void cancellingEndsTheWait()
    {
        QFETCH(bool, cancelledBefore);
        CancelToken cancel;
        if (cancelledBefore)
            cancel.cancel();
        else
            QTimer::singleShot(10ms, this, [cancel] { cancel.cancel(); });
        // The sleep asks for 24 hours, so this only returns in time if cancelling the token ends
        // the wait.
        runAsync(clock.sleep(24h, cancel), 10s);
    }
};

QTEST_GUILESS_MAIN(TestContinuousClock)
#include "tst_continuousclock.moc"
