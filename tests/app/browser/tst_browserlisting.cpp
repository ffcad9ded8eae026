/*
 * Tests BrowserListing, a list model that keeps every loaded RemoteItem and shows a sorted,
 * search-filtered view of them, and the FolderPrefix helpers that split and join key prefixes.
 * Most tests build a listing, set its sort and search, feed entries through setItems and then
 * appendItems, and read the shown keys back in row order through KeyRole. Several tests attach a
 * QAbstractItemModelTester, so model-consistency checks run on every change. Each data-driven slot
 * has a matching _data function that supplies its rows.
 */
#include "app/browser/BrowserListing.h"
#include "app/browser/FolderPrefix.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace brisquel;

namespace {

RemoteItem folder(const QString &key)
{
    // Positional aggregate: the key, the folder flag set, size 0, and three trailing fields left
    // default, so folders carry no date.
    return RemoteItem{key, true, 0, {}, {}, {}};
}

RemoteItem file(const QString &key, qint64 size = 0, std::optional<QDateTime> modified = {})
{
    // An empty modified value makes the entry undated, which the date sort places after every
    // dated entry.
    return RemoteItem{key, false, size, modified, {}, {}};
}

QDateTime day(int d)
{
    // Fixed UTC noon in January 2024, so only the day differs and day(9) is newer than day(1).
    return QDateTime(QDate(2024, 1, d), QTime(12, 0), Qt::UTC);
}

QStringList shownKeys(const BrowserListing &listing)
{
    QStringList keys;
    // rowCount covers only the shown rows, so entries hidden by the search never appear in the
    // result.
    for (int row = 0; row < listing.rowCount(); ++row)
        keys.append(listing.index(row).data(BrowserListing::KeyRole).toString());
    return keys;
}

} // namespace

class BrowserListingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void order_data()
    {
        QTest::addColumn<QList<RemoteItem>>("items");
        QTest::addColumn<BrowserSort>("sort");
        QTest::addColumn<QStringList>("expected");

        // Natural, case-insensitive comparison orders alpha9 before alpha10 and file1, File9,
        // file10 by number; all folders come before all files.
        const QList<RemoteItem> numbered{file("file10.txt"), file("File9.txt"),  folder("zeta/"),  file("file1.txt"),
                                         folder("Alpha/"),   folder("alpha10/"), folder("alpha9/")};
        QTest::newRow("name: folders first, natural, case-insensitive")
            << numbered << BrowserSort::name
            << QStringList{"Alpha/", "alpha9/", "alpha10/", "zeta/", "file1.txt", "File9.txt", "file10.txt"};

        // The names after the slash compare equal without case, so the stable sort keeps input
        // order b, a, c rather than ordering by the full key.
        QTest::newRow("name: equal names keep listing order")
            << QList<RemoteItem>{file("b/ABC"), file("a/abc"), file("c/Abc")} << BrowserSort::name
            << QStringList{"b/ABC", "a/abc", "c/Abc"};

        // Sizes descend, and tieA and tieB, both 50, stay in input order; the folder leads even
        // though its size is 0.
        QTest::newRow("size: largest first, folders first, ties keep listing order")
            << QList<RemoteItem>{file("small", 1), file("tieA", 50), folder("f/"),
                                 file("big", 900), file("tieB", 50), file("empty", 0)}
            << BrowserSort::size << QStringList{"f/", "big", "tieA", "tieB", "small", "empty"};

        // Dates descend, and undated1 and undated2 follow every dated file in the order they were
        // given.
        QTest::newRow("date: newest first, undated last in listing order")
            << QList<RemoteItem>{file("undated1"),       file("old", 0, day(1)), folder("f/"),
                                 file("new", 0, day(9)), file("undated2"),       file("mid", 0, day(5))}
            << BrowserSort::date << QStringList{"f/", "new", "mid", "old", "undated1", "undated2"};

        // d.jpg and f.JPG sit together in input order, so extension case does not change the kind
        // label.
        QTest::newRow("kind: by label, natural order")
            << QList<RemoteItem>{file("a.zip"), file("b.MP3"), file("c"),    file("d.jpg"),
                                 folder("z/"),  file("e.mp4"), file("f.JPG")}
            << BrowserSort::kind << QStringList{"z/", "c", "d.jpg", "f.JPG", "b.MP3", "e.mp4", "a.zip"};
    }

    void order()
    {
        QFETCH(QList<RemoteItem>, items);
        QFETCH(BrowserSort, sort);
        QFETCH(QStringList, expected);

        BrowserListing listing;
        // The tester checks every signal the listing emits against its row counts while the items
        // load.
        QAbstractItemModelTester tester(&listing, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The sort is chosen before any items arrive, so setItems must apply it on the first load.
        listing.setSort(sort);
        listing.setItems(items);
        QCOMPARE(shownKeys(listing), expected);

        // The same entries arriving one page at a time end in the same order.
        BrowserListing paged;
        QAbstractItemModelTester pagedTester(&paged, QAbstractItemModelTester::FailureReportingMode::QtTest);
        paged.setSort(sort);
        // Seven items load as pages [0], [1,2], [3,4] and [5,6]; mid clamps the last page when
        // fewer than two remain.
        paged.setItems(items.first(1));
        for (qsizetype i = 1; i < items.size(); i += 2)
            paged.appendItems(items.mid(i, 2));
        QCOMPARE(shownKeys(paged), expected);
    }

    void reversed_data()
    {
        QTest::addColumn<BrowserSort>("sort");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<Qt::SortOrder>("arrow");
        // Input sizes are File1 30, file10 5, file9 10, folders 0. Reversed size gives file10,
        // file9, File1 with a/ and z/ in listing order; reversed date puts undated file10 before
        // day(1) file9 and day(9) File1. The arrow is descending for name and ascending for the
        // others, matching the direction actually shown.
        QTest::newRow("name: Z to A") << BrowserSort::name << QStringList{"z/", "a/", "file10", "file9", "File1"}
                                      << Qt::DescendingOrder;
        QTest::newRow("size: smallest first, equal folders in listing order")
            << BrowserSort::size << QStringList{"a/", "z/", "file10", "file9", "File1"} << Qt::AscendingOrder;
        QTest::newRow("date: undated, then oldest first")
            << BrowserSort::date << QStringList{"a/", "z/", "file10", "file9", "File1"} << Qt::AscendingOrder;
    }

    // Turning a mode round keeps folders first and the arrow shows the direction shown.
    void reversed()
    {
        QFETCH(BrowserSort, sort);
        QFETCH(QStringList, expected);
        QFETCH(Qt::SortOrder, arrow);
        BrowserListing listing;
        QAbstractItemModelTester tester(&listing, QAbstractItemModelTester::FailureReportingMode::QtTest);
        listing.setItems(
            {file("File1", 30, day(9)), folder("a/"), file("file10", 5), file("file9", 10, day(1)), folder("z/")});
        // The spy is attached after loading, so only the change made by setSort is counted, and it
        // must be exactly one reset.
        QSignalSpy resets(&listing, &QAbstractItemModel::modelReset);
        // The second argument asks for the mode turned round from its own direction.
        listing.setSort(sort, true);
        QCOMPARE(resets.size(), 1);
        QCOMPARE(shownKeys(listing), expected);
        QCOMPARE(listing.sortOrder(), arrow);
        // Mapping the mode to its column and back must return the same mode.
        QCOMPARE(BrowserListing::sortOf(BrowserListing::columnOf(sort)), std::optional<BrowserSort>(sort));
    }

    void filter_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");

        // Matches are made on the part of each key after the folder part, so the folder sorts
        // first among any hits.
        QTest::newRow("empty keeps all") << ""
                                         << QStringList{"Reports/", "a/report-2024.PDF", "b/summary.txt",
                                                        "c/Ünïcode.txt"};
        QTest::newRow("case-insensitive") << "REPORT" << QStringList{"Reports/", "a/report-2024.PDF"};
        QTest::newRow("name only, not the folder part of the key") << "a/" << QStringList{};
        // Case folding has to cover non-ASCII letters for üNÏ to match Ünïcode.
        QTest::newRow("non-ASCII case") << "üNÏ" << QStringList{"c/Ünïcode.txt"};
        QTest::newRow("no match") << "zzz" << QStringList{};
    }

    void filter()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        BrowserListing listing;
        QAbstractItemModelTester tester(&listing, QAbstractItemModelTester::FailureReportingMode::QtTest);
        listing.setItems({file("a/report-2024.PDF"), folder("Reports/"), file("b/summary.txt"), file("c/Ünïcode.txt")});
        listing.setSearch(search);
        QCOMPARE(shownKeys(listing), expected);
        QCOMPARE(listing.items().size(), 4); // filtering never drops loaded entries
    }

    // Pages in any split and any mode give exactly the stable sort of everything loaded.
    void randomPagesMatchOneSort()
    {
        // A fixed seed makes both the generated entries and the page sizes repeat on every run.
        QRandomGenerator random(7);
        QList<RemoteItem> items;
        // Names are drawn from 400 numbers and folders from 50, giving many duplicate keys. About
        // one entry in ten is a folder, and about a third of files are undated.
        for (int i = 0; i < 3000; ++i) {
            const QString name =
                QStringLiteral("n%1.%2").arg(random.bounded(400)).arg(random.bounded(2) ? "jpg" : "TXT");
            if (random.bounded(10) == 0)
                items.append(folder(QStringLiteral("d%1/").arg(random.bounded(50))));
            else
                items.append(file(name, random.bounded(20),
                                  random.bounded(3) ? std::optional(day(1 + random.bounded(20))) : std::nullopt));
        }
        for (BrowserSort sort : allBrowserSorts) {
            BrowserListing whole;
            whole.setSort(sort);
            // Searching for "1" hides part of every page, so the paged path is also checked while
            // filtering.
            whole.setSearch("1");
            whole.setItems(items);

            BrowserListing paged;
            paged.setSort(sort);
            paged.setSearch("1");
            paged.setItems(items.first(100));
            qsizetype at = 100;
            while (at < items.size()) {
                // Page sizes run from 1 to 400, so some pages land entirely before, between or
                // after the rows already shown.
                const qsizetype count = 1 + random.bounded(400);
                paged.appendItems(items.mid(at, count));
                at += count;
            }
            QCOMPARE(shownKeys(paged), shownKeys(whole));
            // Guards against both listings being empty and matching trivially.
            QVERIFY(whole.rowCount() > 0);
        }
    }

    void appendSignals()
    {
        BrowserListing listing;
        QAbstractItemModelTester tester(&listing, QAbstractItemModelTester::FailureReportingMode::QtTest);
        listing.setItems({file("b"), file("d")});
        QSignalSpy inserted(&listing, &QAbstractItemModel::rowsInserted);
        QSignalSpy layout(&listing, &QAbstractItemModel::layoutChanged);
        QSignalSpy reset(&listing, &QAbstractItemModel::modelReset);

        // Both new keys sort after d, so the listing emits a single insert for rows 2 to 3 and no
        // layout change.
        listing.appendItems({file("e"), file("f")}); // all after the last row
        QCOMPARE(inserted.size(), 1);
        // rowsInserted carries parent, first and last, so arguments 1 and 2 are the row range.
        QCOMPARE(inserted.first().at(1).toInt(), 2);
        QCOMPARE(inserted.first().at(2).toInt(), 3);
        QCOMPARE(layout.size(), 0);

        // The persistent index on d must follow its row when entries are interleaved before it. A
        // layout change moves it from row 1 to row 3; an insert would not.
        const QPersistentModelIndex d = listing.index(1);
        QCOMPARE(d.data(BrowserListing::KeyRole).toString(), "d");
        listing.appendItems({file("a"), file("c")}); // interleaved: the rows move
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(layout.size(), 1);
        QCOMPARE(shownKeys(listing), (QStringList{"a", "b", "c", "d", "e", "f"}));
        QCOMPARE(d.row(), 3);
        QCOMPARE(d.data(BrowserListing::KeyRole).toString(), "d");

        // With nothing matching "x", the appended page adds no shown rows, so it emits neither an
        // insert nor a layout change, yet it is still stored.
        listing.setSearch("x"); // filters out the whole page that follows
        listing.appendItems({file("g")});
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(layout.size(), 1);
        QCOMPARE(reset.size(), 1);
        QCOMPARE(listing.items().size(), 7);
    }

    void roles()
    {
        BrowserListing listing;
        // The display name is the last path segment, so the folder "a/b/" shows as "b".
        listing.setItems({folder("a/b/"), file("a/photo.JPG", 1500, day(5)), file("a/empty.txt", 0)});
        const QModelIndex folderRow = listing.indexOfKey("a/b/");
        const QModelIndex photo = listing.indexOfKey("a/photo.JPG");
        const QModelIndex empty = listing.indexOfKey("a/empty.txt");
        QCOMPARE(folderRow.data(Qt::DisplayRole).toString(), "b");
        QCOMPARE(folderRow.data(BrowserListing::SizeTextRole).toString(), "");
        QCOMPARE(folderRow.data(BrowserListing::DateTextRole).toString(), "");
        QCOMPARE(folderRow.data(BrowserListing::KindRole).toString(), "Folder");
        // 1500 bytes shows as 1.5 kB, so sizes are divided by 1000 and use the locale's decimal
        // separator.
        QCOMPARE(photo.data(BrowserListing::SizeTextRole).toString(), QLocale().toString(1.5, 'f', 1) + " kB");
        QVERIFY(!photo.data(BrowserListing::DateTextRole).toString().isEmpty());
        QCOMPARE(photo.data(BrowserListing::SystemImageRole).toString(), "photo");
        QVERIFY(!photo.data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(!empty.data(BrowserListing::SizeTextRole).toString().isEmpty()); // a 0-byte file shows its size
        // An unknown key yields an invalid index rather than a row.
        QVERIFY(!listing.indexOfKey("missing").isValid());
    }

    void untitledFolderName_data()
    {
        QTest::addColumn<QList<RemoteItem>>("items");
        QTest::addColumn<QString>("expected");

        // The base name is taken as is; when it is used, the lowest free number from 2 upward is
        // added.
        QTest::newRow("none yet") << QList<RemoteItem>{} << "untitled folder";
        QTest::newRow("first taken") << QList<RemoteItem>{folder("untitled folder/")} << "untitled folder 2";
        QTest::newRow("two taken") << QList<RemoteItem>{folder("untitled folder 2/"), folder("untitled folder/")}
                                   << "untitled folder 3";
        QTest::newRow("a file of that name does not count")
            << QList<RemoteItem>{file("untitled folder")} << "untitled folder";
        QTest::newRow("exact names only") << QList<RemoteItem>{folder("Untitled Folder/")} << "untitled folder";
        // With "untitled folder 3" taken and 2 free, the gap is filled before going higher.
        QTest::newRow("gap is filled") << QList<RemoteItem>{folder("untitled folder/"), folder("untitled folder 3/")}
                                       << "untitled folder 2";
    }

    void untitledFolderName()
    {
        QFETCH(QList<RemoteItem>, items);
        QFETCH(QString, expected);
        BrowserListing listing;
        listing.setItems(items);
        // A search that hides everything shows the name is checked against all loaded entries, not
        // the visible rows.
        listing.setSearch("nothing matches"); // the loaded entries count, not the shown ones
        QCOMPARE(listing.untitledFolderName(), expected);
    }

    void folderPrefix_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("segments");
        QTest::addColumn<QString>("parent");

        // segments splits a slash-ended prefix into its names, and parent drops the last one.
        // Joining all segments must rebuild the prefix exactly, so an empty segment in "a//b/"
        // survives as "a", "", "b" with parent "a//".
        QTest::newRow("root") << "" << QStringList{} << "";
        QTest::newRow("one level") << "photos/" << QStringList{"photos"} << "";
        QTest::newRow("two levels") << "photos/2024/" << QStringList{"photos", "2024"} << "photos/";
        QTest::newRow("slash-only key") << "/" << QStringList{""} << "";
        QTest::newRow("empty segment kept") << "a//b/" << QStringList{"a", "", "b"} << "a//";
        QTest::newRow("dot segments are names") << "a/../" << QStringList{"a", ".."} << "a/";
    }

    void folderPrefix()
    {
        QFETCH(QString, prefix);
        QFETCH(QStringList, segments);
        QFETCH(QString, parent);
        QCOMPARE(FolderPrefix::segments(prefix), segments);
        QCOMPARE(FolderPrefix::parent(prefix), parent);
        QCOMPARE(FolderPrefix::join(segments, segments.size()), prefix);
    }
};

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(BrowserListingTest)
#include "tst_browserlisting.moc"
