/*
 * Tests MoveRules' key arithmetic without any service. renamed and placedIn compute a destination
 * key from a source key, and folderOf and nameOf split keys apart. nameProblem and
 * placementProblem return a user-facing message or nothing. Each test is data-driven, and an empty
 * expected problem stands for no problem, matched through value_or(QString()).
 */
#include "core/move/MoveRules.h"

#include <QTest>

using namespace brisquel;

// Where a renamed or moved item goes, and what is refused before anything is sent.
class TestMoveRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row checks one source key with both a rename and a placement.
    void destinations_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("renamed");
        QTest::addColumn<QString>("placed");
        QTest::newRow("file at the root") << "a.txt"
                                          << "b.txt"
                                          << "docs/"
                                          << "b.txt"
                                          << "docs/a.txt";
        // An empty folder means the bucket root, so placing keeps only the name.
        QTest::newRow("nested file") << "x/y/a.txt"
                                     << "b"
                                     << ""
                                     << "x/y/b"
                                     << "a.txt";
        // A folder key keeps its trailing slash: "x/y/" renamed "z" becomes "x/z/", and placed in
        // "w/" becomes "w/y/".
        QTest::newRow("folder keeps its slash") << "x/y/"
                                                << "z"
                                                << "w/"
                                                << "x/z/"
                                                << "w/y/";
        QTest::newRow("folder at the root") << "y/"
                                            << "z"
                                            << "w/v/"
                                            << "z/"
                                            << "w/v/y/";
    }
    void destinations()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QFETCH(QString, renamed);
        QFETCH(QString, placed);
        QCOMPARE(MoveRules::renamed(key, name).destination(), renamed);
        QCOMPARE(MoveRules::placedIn(key, folder).destination(), placed);
        // Renaming never changes the parent folder, and placing never changes the name.
        QCOMPARE(MoveRules::folderOf(renamed), MoveRules::folderOf(key));
        QCOMPARE(MoveRules::nameOf(placed), MoveRules::nameOf(key));
    }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");
        QTest::newRow("plain") << "report.pdf"
                               << "";
        // Leading and trailing spaces and symbols are accepted; only an all-blank name counts as
        // empty.
        QTest::newRow("spaces and symbols") << " a + b %?.txt "
                                            << "";
        // Dots are refused only as the whole name, "." or "..".
        QTest::newRow("dots inside") << "..a"
                                     << "";
        QTest::newRow("empty") << ""
                               << "A name can’t be empty.";
        QTest::newRow("blank") << " \t"
                               << "A name can’t be empty.";
        QTest::newRow("slash") << "a/b"
                               << "A name can’t contain “/”: it would put the item in a folder.";
        // A trailing slash is refused too, rather than read as a folder name.
        QTest::newRow("trailing slash") << "a/"
                                        << "A name can’t contain “/”: it would put the item in a folder.";
        QTest::newRow("dot") << "."
                             << "“.” can’t be used as a name.";
        QTest::newRow("dot dot") << ".."
                                 << "“..” can’t be used as a name.";
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        QCOMPARE(MoveRules::nameProblem(name).value_or(QString()), problem);
    }

    void placements_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");
        // The message names the source folder "a", whatever the new name is.
        const QString intoItself = QStringLiteral("“a” can’t go into itself or one of its own folders.");
        QTest::newRow("folder into itself") << "a/"
                                            << "a/"
                                            << "a" << intoItself;
        QTest::newRow("folder into a subfolder") << "a/"
                                                 << "a/b/c/"
                                                 << "a" << intoItself;
        // Renaming does not help: the destination is still inside a/.
        QTest::newRow("folder into itself renamed") << "a/"
                                                    << "a/"
                                                    << "b" << intoItself;
        // A folder whose name only starts the same, ab/ beside a/, is a valid destination.
        QTest::newRow("folder into a sibling sharing its start") << "a/"
                                                                 << "ab/"
                                                                 << "a"
                                                                 << "";
        // An empty folder is the root, so x/a/ can move up a level.
        QTest::newRow("folder up a level") << "x/a/"
                                           << ""
                                           << "a"
                                           << "";
        // A file key has nothing under it, so file "a" may go into folder "a/".
        QTest::newRow("file into a folder named like it") << "a"
                                                          << "a/"
                                                          << "a"
                                                          << "";
        // placementProblem also reports the problems of the name itself.
        QTest::newRow("a name with a slash") << "a"
                                             << ""
                                             << "b/c"
                                             << "A name can’t contain “/”: it would put the item in a folder.";
        QTest::newRow("no name") << "a/"
                                 << "x/"
                                 << ""
                                 << "A name can’t be empty.";
    }
    void placements()
    {
        QFETCH(QString, source);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, problem);
        // The braces build the placement from source, folder and name, in that order.
        QCOMPARE(MoveRules::placementProblem({source, folder, name}).value_or(QString()), problem);
    }
};

QTEST_GUILESS_MAIN(TestMoveRules)
#include "tst_moverules.moc"
