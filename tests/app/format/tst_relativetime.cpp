/*
 * Tests DisplayFormat::relativeTime in US English. Each case sets a past time some seconds before
 * a fixed now and expects the largest whole unit, rounded down; negative offsets are worded as
 * future times.
 */
#include "app/format/RelativeTime.h"

#include <QTest>

using namespace brisquel;

class TestRelativeTime : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void largestWholeUnit_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("text");
        const qint64 day = 86400;
        QTest::newRow("same second") << qint64(0) << "now";
        QTest::newRow("one second") << qint64(1) << "1 second ago";
        QTest::newRow("seconds") << qint64(59) << "59 seconds ago";
        QTest::newRow("one minute") << qint64(60) << "1 minute ago";
        // 3599 seconds is 59.98 minutes, which rounds down to 59 minutes.
        QTest::newRow("minutes round down") << qint64(60 * 59 + 59) << "59 minutes ago";
        QTest::newRow("hours") << qint64(3600 * 23) << "23 hours ago";
        QTest::newRow("one day") << day << "1 day ago";
        QTest::newRow("days") << 6 * day << "6 days ago";
        // 29 days is 4 whole weeks with one day over.
        QTest::newRow("weeks") << 29 * day << "4 weeks ago";
        // 45 days gives 1 whole month.
        QTest::newRow("months") << 45 * day << "1 month ago";
        // 800 days gives 2 whole years.
        QTest::newRow("years") << 800 * day << "2 years ago";
        // 547,500 days is 1500 years, written with a thousands separator as in en_US.
        QTest::newRow("thousands grouped") << 1500 * 365 * day << "1,500 years ago";
        // A time 300 seconds after now reads as a future time: "in 5 minutes".
        QTest::newRow("clock set back") << qint64(-300) << "in 5 minutes";
    }

    void largestWholeUnit()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, text);
        const QDateTime now(QDate(2025, 3, 14), QTime(12, 0), Qt::UTC);
        // The past time is now minus secondsAgo, so a positive value lies in the past.
        QCOMPARE(DisplayFormat::relativeTime(now.addSecs(-secondsAgo), now,
                                             QLocale(QLocale::English, QLocale::UnitedStates)),
                 text);
    }
};

QTEST_GUILESS_MAIN(TestRelativeTime)
#include "tst_relativetime.moc"
