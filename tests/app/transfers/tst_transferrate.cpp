/*
 * Table-driven checks of TransferRate's estimate built from (milliseconds, bytes done) samples,
 * and of the summary line TransferDelegate writes from a Transfer's progress, state and rate. The
 * speed cases feed samples in order and accept a band around the expected figure. The row-line
 * cases fix the C locale and build a 4,000,000-byte transfer with 1,000,000 bytes done. They seed
 * its rate with two samples one second apart, so the column value becomes its bytes per second.
 */
#include "app/format/DisplayFormat.h"
#include "app/transfers/Transfer.h"
#include "app/transfers/TransferDelegate.h"
#include "app/transfers/TransferRate.h"

#include <QTest>

using namespace brisquel;

using Samples = QList<QPair<qint64, qint64>>; // (ms, bytes done)

// The speed and time left of a row: smoothed, restarted when the bytes go back, and written as
// the queue's line under the bar.
class TestTransferRate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void speed_data()
    {
        QTest::addColumn<Samples>("samples");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        // 500,000 bytes every 500 ms is 1,000,000 B/s; the band allows ±1.
        QTest::newRow("steady 1 MB/s") << Samples{{0, 0}, {500, 500000}, {1000, 1000000}, {1500, 1500000}} << 999999.0
                                       << 1000001.0;
        // The sample at 100 ms is too close to count on its own; over the whole second, 1,000,000
        // bytes gives 1 MB/s.
        QTest::newRow("samples too close are taken together")
            << Samples{{0, 0}, {100, 900000}, {1000, 1000000}} << 999999.0 << 1000001.0;
        // A burst does not carry the figure all the way: a second at 4 MB/s after a steady 1 MB/s.
        QTest::newRow("a burst is smoothed")
            << Samples{{0, 0}, {1000, 1000000}, {2000, 5000000}} << 1500000.0 << 2500000.0;
        // The drop from 8,000,000 to 1000 bytes restarts the estimate; 201,000 − 1000 bytes over
        // the last 1000 ms is 200,000 B/s.
        QTest::newRow("started over counts afresh")
            << Samples{{0, 0}, {1000, 8000000}, {1500, 1000}, {2500, 201000}} << 199999.0 << 200001.0;
    }

    void speed()
    {
        QFETCH(const Samples, samples);
        QFETCH(const double, low);
        QFETCH(const double, high);
        TransferRate rate;
        for (const auto &[ms, bytes] : samples)
            rate.sample(ms, bytes);
        // A value must exist before it is compared.
        QVERIFY(rate.bytesPerSecond());
        // On failure, the message prints the figure that came out.
        QVERIFY2(*rate.bytesPerSecond() >= low && *rate.bytesPerSecond() <= high,
                 qPrintable(QString::number(*rate.bytesPerSecond())));
    }

    void unknownUntilAnInterval()
    {
        TransferRate rate;
        QVERIFY(!rate.bytesPerSecond());
        rate.sample(0, 0);
        // One millisecond short of the shortest interval still gives no speed and no time left.
        rate.sample(TransferRate::shortestIntervalMs - 1, 1000);
        QVERIFY(!rate.bytesPerSecond());
        QVERIFY(!rate.secondsLeft(1000));
        // A full second with no bytes gives a known speed of 0.
        rate.sample(1000, 0); // stalled from the start
        QCOMPARE(rate.bytesPerSecond(), std::optional<double>(0.0));
        QVERIFY(!rate.secondsLeft(1000)); // never "forever left"
    }

    void rowLine_data()
    {
        QTest::addColumn<Transfer::State>("state");
        QTest::addColumn<qint64>("bytesPerSecond");
        QTest::addColumn<QString>("line");
        // A queued transfer shows its state and no speed, even with a rate present.
        QTest::newRow("queued") << Transfer::State(Transfer::State::queued) << qint64(0)
                                << QStringLiteral("1.0 MB of 4.0 MB · Queued");
        QTest::newRow("running, speed unknown")
            << Transfer::State(Transfer::State::running) << qint64(-1) << QStringLiteral("1.0 MB of 4.0 MB · Running");
        // 3,000,000 bytes left at 500,000 B/s is 6 s.
        QTest::newRow("running") << Transfer::State(Transfer::State::running) << qint64(500000)
                                 << QStringLiteral("1.0 MB of 4.0 MB · 500.0 kB/s · 6 s left");
        // 3,000,000 / 10,000 = 300 s, written as 5 min.
        QTest::newRow("running slowly") << Transfer::State(Transfer::State::running) << qint64(10000)
                                        << QStringLiteral("1.0 MB of 4.0 MB · 10.0 kB/s · 5 min left");
        // 3,000,000 / 500 = 6000 s, written as 1 h 40 min; below 1000 B/s the speed is given in
        // bytes.
        QTest::newRow("running very slowly") << Transfer::State(Transfer::State::running) << qint64(500)
                                             << QStringLiteral("1.0 MB of 4.0 MB · 500 bytes/s · 1 h 40 min left");
        // A failed transfer shows only Failed, even though its rate has a speed.
        QTest::newRow("failed") << Transfer::State::failedWith(QStringLiteral("gone")) << qint64(500000)
                                << QStringLiteral("1.0 MB of 4.0 MB · Failed");
    }

    void rowLine()
    {
        QFETCH(const Transfer::State, state);
        QFETCH(const qint64, bytesPerSecond);
        QFETCH(const QString, line);
        // The C locale fixes the decimal point in figures such as 1.0 MB.
        QLocale::setDefault(QLocale::c());
        Transfer transfer(QUuid::createUuid(), Transfer::Direction::download, QUuid::createUuid(),
                          QUrl::fromLocalFile(QStringLiteral("/tmp/x.bin")), QStringLiteral("a/x.bin"), 4000000);
        transfer.progress()->setCompleted(1000000);
        // A column value of −1 leaves the rate without samples, so the speed is unknown.
        if (bytesPerSecond >= 0) {
            transfer.rate().sample(0, 0);
            transfer.rate().sample(1000, bytesPerSecond);
        }
        transfer.setState(state);
        QCOMPARE(TransferDelegate::summary(transfer), line);
    }
};

QTEST_MAIN(TestTransferRate)
#include "tst_transferrate.moc"
