/*
 * Table-driven tests for LocalPaths: below() maps an object key to a path under a local root, and
 * keepBoth() numbers a file name until a predicate reports it free.
 */
#include "app/commands/LocalPaths.h"

#include <QSet>
#include <QTest>

using namespace brisquel;

class LocalPathsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void belowStaysInside_data()
    {
        QTest::addColumn<QString>("relativeKey");
        QTest::addColumn<QString>("expected");

        QTest::newRow("file") << "a.txt"
                              << "/t/a.txt";
        QTest::newRow("nested") << "docs/2024/report.pdf"
                                << "/t/docs/2024/report.pdf";
        QTest::newRow("folder marker") << "docs/empty/"
                                       << "/t/docs/empty";
        // Each ".." segment gets a "_" prefix, so "../../etc/passwd" stays under /t as
        // /t/_../_../etc/passwd.
        QTest::newRow("dot dot segments") << "../../etc/passwd"
                                          << "/t/_../_../etc/passwd";
        QTest::newRow("dot segment") << "a/./b"
                                     << "/t/a/_./b";
        // Empty and "." segments are prefixed the same way, and a trailing slash, as with a folder
        // marker, is dropped.
        QTest::newRow("empty segments") << "a//b"
                                        << "/t/a/_/b";
        // The leading slash gives an empty first segment, which becomes "_".
        QTest::newRow("leading slash") << "/abs"
                                       << "/t/_/abs";
    }

    void belowStaysInside()
    {
        QFETCH(QString, relativeKey);
        QFETCH(QString, expected);
        QCOMPARE(LocalPaths::below("/t", relativeKey), expected);
    }

    void keepBothNumbersTheName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");

        QTest::newRow("first") << "/d/photo.jpg" << QStringList{"/d/photo.jpg"} << "/d/photo (1).jpg";
        // Numbering starts at 1 and skips every taken candidate: with (1) and (2) taken, the
        // answer is (3).
        QTest::newRow("next free") << "/d/photo.jpg" << QStringList{"/d/photo (1).jpg", "/d/photo (2).jpg"}
                                   << "/d/photo (3).jpg";
        // Nothing is taken here, yet the result is still numbered, so keepBoth always numbers and
        // never checks the path itself.
        QTest::newRow("no extension") << "/d/Makefile" << QStringList{} << "/d/Makefile (1)";
        QTest::newRow("dotfile") << "/d/.env" << QStringList{} << "/d/.env (1)";
        // The number goes before the first dot of the name, so a double extension stays whole; a
        // leading dot, as in .env, does not count.
        QTest::newRow("tar archive") << "/d/backup.tar.gz" << QStringList{} << "/d/backup (1).tar.gz";
        // Percent signs come through as plain text, with no placeholder substitution.
        QTest::newRow("percent signs stay") << "/d/100%1 %2.txt" << QStringList{} << "/d/100%1 %2 (1).txt";
    }

    void keepBothNumbersTheName()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        const QSet<QString> busy(taken.cbegin(), taken.cend());
        // keepBoth learns which names are taken only through this predicate, here a lookup in a
        // set.
        QCOMPARE(LocalPaths::keepBoth(path, [&](const QString &candidate) { return busy.contains(candidate); }),
                 expected);
    }
};

QTEST_GUILESS_MAIN(LocalPathsTest)
#include "tst_localpaths.moc"
