/*
 * Checks that each StorageError factory turns into the expected user-facing text, read both
 * through errorDescription() and through what(). It also checks that equality compares the status
 * code and the network error code, not only the kind of error.
 */
#include "core/errors/StorageError.h"

#include <QTest>

using namespace brisquel;

class TestStorageError : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row holds an index into the list built in messages(), so rows and list entries must
    // stay in the same order. For example, index 3 picks tooLarge(5497558138880), which is 5 ×
    // 2^40 bytes and must read as 5 TB.
    void messages_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expected");
        QTest::newRow("vendor") << 0 << "SlowDown (503): Please reduce your request rate.";
        // An empty code and message still keep every separator: space, status in parentheses,
        // colon, space. The text is not trimmed.
        QTest::newRow("vendor empty") << 1 << " (500): ";
        QTest::newRow("keychain negative") << 2 << "Keychain error -25299.";
        QTest::newRow("too large 5 TiB") << 3 << "File exceeds the 5 TB limit.";
        QTest::newRow("access denied") << 4 << "This token is not allowed to write.";
        QTest::newRow("invalid config") << 5 << "Region is required";
        QTest::newRow("read only") << 6 << "This token can read but not write. Create one with Object Read & Write.";
        QTest::newRow("cancelled") << 7 << "Cancelled.";
        QTest::newRow("network") << 8 << "Host not found";
        // 1610612736 bytes is 1.5 × 2^30, so a fractional size must print with its decimal rather
        // than be rounded to a whole unit.
        QTest::newRow("too large 1.5 GiB") << 9 << "File exceeds the 1.5 GB limit.";
    }
    void messages()
    {
        QFETCH(int, index);
        QFETCH(QString, expected);
        const QList<StorageError> errors = {
            StorageError::vendor("SlowDown", "Please reduce your request rate.", 503),
            StorageError::vendor("", "", 500),
            StorageError::keychain(-25299),
            StorageError::tooLarge(5497558138880LL),
            StorageError::accessDenied("write"),
            StorageError::invalidConfig("Region is required"),
            StorageError::readOnlyToken(),
            StorageError::cancelled(),
            StorageError::network({3, "Host not found"}),
            StorageError::tooLarge(1610612736LL),
        };
        const StorageError &e = errors.at(index);
        QCOMPARE(e.errorDescription(), expected);
        // what() must carry the same text as UTF-8, so both accessors are held to one expectation.
        QCOMPARE(QString::fromUtf8(e.what()), expected);
    }

    // Two errors of the same kind must still differ when only the status code or the network error
    // code differs.
    void equality()
    {
        QVERIFY(StorageError::vendor("A", "m", 500) == StorageError::vendor("A", "m", 500));
        QVERIFY(!(StorageError::vendor("A", "m", 500) == StorageError::vendor("A", "m", 503)));
        QVERIFY(!(StorageError::noSuchKey() == StorageError::noSuchBucket()));
        QVERIFY(StorageError::network({5, "x"}) == StorageError::network({5, "x"}));
        QVERIFY(!(StorageError::network({5, "x"}) == StorageError::network({6, "x"})));
    }
};

QTEST_GUILESS_MAIN(TestStorageError)
#include "tst_storageerror.moc"
