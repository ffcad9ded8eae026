/*
 * Checks KeyNames::entryName, which turns a key listed under a folder prefix into one directory
 * entry's name, or into nothing. The rows show the rules. The name is the key after the folder,
 * without a folder's trailing slash. Control characters stay. A key is left out if its name is
 * over 255 UTF-8 bytes, is "." or "..", comes from a slash run, or holds NUL. It is also left out
 * if it lies outside the folder or deeper than one level. The second test checks that a left-out
 * key is warned about once.
 */
#include "drive/filesystem/KeyNames.h"

#include <QTest>

using namespace brisquel;

class TestKeyNames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void entryName_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("name"); // null: left out

        QTest::newRow("file") << "a/"
                              << "a/b.txt" << QByteArray("b.txt");
        QTest::newRow("folder") << "a/"
                                << "a/sub/" << QByteArray("sub");
        QTest::newRow("at the top") << ""
                                    << "top" << QByteArray("top");
        QTest::newRow("control character") << ""
                                           << "ctl\x01x" << QByteArray("ctl\x01x");
        QTest::newRow("255 bytes") << "" << QString(255, 'n') << QByteArray(255, 'n');
        QTest::newRow("256 bytes") << "" << QString(256, 'n') << QByteArray();
        // 127 two-byte characters plus 'x' make 255 bytes and are kept. The next row's 128 make
        // 256 and are left out, so the limit counts bytes, not characters.
        QTest::newRow("255 bytes of 2-byte characters")
            << "" << QString(127, u'é') + 'x' << (QString(127, u'é') + 'x').toUtf8();
        QTest::newRow("256 bytes of 2-byte characters") << "" << QString(128, u'é') << QByteArray();
        QTest::newRow("dot folder") << "a/"
                                    << "a/./" << QByteArray();
        QTest::newRow("dot-dot folder") << ""
                                        << "../" << QByteArray();
        QTest::newRow("dot-dot file") << "a/"
                                      << "a/.." << QByteArray();
        QTest::newRow("slash run") << "a/"
                                   << "a//" << QByteArray();
        QTest::newRow("NUL") << "" << QString("nul") + QChar(0) + "x" << QByteArray();
        QTest::newRow("outside the folder") << "a/"
                                            << "b/c" << QByteArray();
        QTest::newRow("deeper than the folder") << "a/"
                                                << "a/b/c" << QByteArray();
        QTest::newRow("three dots are a name") << ""
                                               << "..." << QByteArray("...");
    }

    void entryName()
    {
        QFETCH(QString, folder);
        QFETCH(QString, key);
        QFETCH(QByteArray, name);
        KeyNames names;
        const std::optional<QByteArray> got = names.entryName(folder, key);
        // value_or alone would make an empty name and a left-out key look alike, so the next line
        // also compares presence with whether the expected name is null.
        QCOMPARE(got.value_or(QByteArray()), name);
        QCOMPARE(got.has_value(), !name.isNull());
    }

    void logsEachLeftOutKeyOnce()
    {
        KeyNames names;
        // ignoreMessage requires this warning exactly once. failOnWarning fails on any further
        // "left out" warning, so the second and third calls must be silent.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("left out key a/\\.\\./"));
        QTest::failOnWarning(QRegularExpression("left out"));
        for (int i = 0; i < 3; ++i)
            QVERIFY(!names.entryName("a/", "a/../"));
    }
};

QTEST_GUILESS_MAIN(TestKeyNames)
#include "tst_keynames.moc"
