/*
 * Checks MountPoints::folderName, which turns a connection name into a mount folder name, and
 * MountPoints::choose, which picks a free path under a base folder. Slashes and control characters
 * become underscores, and leading dots are dropped. An empty or blank result becomes Bucket, and
 * names are cut to at most 255 UTF-8 bytes without splitting a character.
 */
#include "drive/service/MountPoints.h"

#include <QTest>

using namespace brisquel;

class TestMountPoints : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void folderNames_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << "Photos"
                               << "Photos";
        QTest::newRow("slashes") << "a/b/c"
                                 << "a_b_c";
        QTest::newRow("dot segments") << "../../etc"
                                      << "_.._etc";
        QTest::newRow("hidden") << ".secret"
                                << "secret";
        QTest::newRow("only dots") << ".."
                                   << "Bucket";
        QTest::newRow("blank") << "   "
                               << "Bucket";
        QTest::newRow("control characters") << QString("tab\there\nnow") << "tab_here_now";
        QTest::newRow("NUL") << QString("a") + QChar(0) + "b"
                             << "a_b";
        // 200 é are 400 bytes. The cut keeps 127 (254 bytes), because 128 would make 256.
        QTest::newRow("long, cut on a character") << QString(200, QChar(0x00e9)) << QString(127, QChar(0x00e9));
    }
    void folderNames()
    {
        QFETCH(QString, connection);
        QFETCH(QString, folder);
        QCOMPARE(MountPoints::folderName(connection), folder);
        QVERIFY(MountPoints::folderName(connection).toUtf8().size() <= 255);
    }

    void takenPathsGetANumber()
    {
        const QStringList taken{"/m/Photos", "/m/Photos 2"};
        QCOMPARE(MountPoints::choose("/m", "Photos", {}), QString("/m/Photos"));
        // With Photos and "Photos 2" taken, the first free number is 3.
        QCOMPARE(MountPoints::choose("/m", "Photos", taken), QString("/m/Photos 3"));
        const QString longName(255, 'x');
        const QString numbered = MountPoints::choose("/m", longName, {"/m/" + longName});
        QVERIFY(numbered.endsWith(" 2"));
        // Minus the 3 bytes of "/m/", the numbered name is 255 bytes, so the 255-byte name was
        // shortened to make room for " 2".
        QCOMPARE(numbered.toUtf8().size() - 3, 255);
    }
};

QTEST_GUILESS_MAIN(TestMountPoints)
#include "tst_mountpoints.moc"
