/*
 * Drives the browser widget end to end through BrowserFixture. Each test stores objects with put
 * or folder, opens the browser, then clicks, types or drags on the list view and checks rows,
 * selection, the header arrow, breadcrumbs or uploads. init and cleanup build and tear down the
 * fixture around every test slot. Listing and transfers finish asynchronously, so checks wait with
 * QTRY macros, using the fixture's slow timeout where needed.
 */
#include "tests/app/browser/BrowserFixture.h"

#include <QHeaderView>

using namespace brisquel;
using namespace brisquel::test;

class BrowserSelectionTest : public BrowserFixture {
    Q_OBJECT

    void click(const QString &relative, Qt::KeyboardModifiers modifiers = {})
    {
        // The row is found by its full key, then scrolled into view so that its visual rectangle
        // lies inside the viewport before the click lands on its centre.
        const QModelIndex index = m_browser->listing().indexOfKey(key(relative));
        QVERIFY2(index.isValid(), qPrintable(relative));
        list()->scrollTo(index);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, modifiers, list()->visualRect(index).center());
    }

    QStringList selectedRows() const
    {
        QStringList keys;
        const QModelIndexList selected = list()->selectionModel()->selectedRows();
        for (const QModelIndex &index : selected)
            keys.append(index.data(BrowserListing::KeyRole).toString().mid(m_target->keyPrefix.size()));
        keys.sort();
        return keys;
    }

    void clickHeader(int column)
    {
        QHeaderView *header = list()->header();
        // Section positions are in header viewport coordinates, so the click goes to the middle of
        // the section in that viewport.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

private Q_SLOTS:
    void init() { setUpBrowserTest(); }
    void cleanup() { tearDownBrowserTest(); }

    void selectsManyAndDeletesThemTogether()
    {
        for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
            put(name);
        openBrowser();
        QTRY_COMPARE(rows().size(), 5);

        click("a.txt");
        // Ctrl-click toggles single rows. A plain click on b then Shift on d replaces this with
        // the range b to d.
        click("c.txt", Qt::ControlModifier);
        click("e.txt", Qt::ControlModifier);
        QCOMPARE(selectedRows(), (QStringList{"a.txt", "c.txt", "e.txt"}));
        click("b.txt");
        click("d.txt", Qt::ShiftModifier);
        QCOMPARE(selectedRows(), (QStringList{"b.txt", "c.txt", "d.txt"}));
        QTest::keySequence(list(), QKeySequence::SelectAll);
        QCOMPARE(selectedRows().size(), 5);

        click("a.txt");
        click("c.txt", Qt::ControlModifier);
        click("e.txt", Qt::ControlModifier);
        // Delete asks first, and the box states how many selected items will go.
        QTest::keyClick(list(), Qt::Key_Delete);
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = m_browser->findChild<QMessageBox *>("deleteConfirmation")));
        QCOMPARE(box->text(), "Delete 3 items?");
        QTest::mouseClick(box->findChild<QPushButton *>("confirmDelete"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(rows(), (QStringList{"b.txt", "d.txt"}), slow);
        // Checks the remote store itself, not only the shown rows.
        QCOMPARE(test::runAsync(allKeys(m_client, key(""))), (QStringList{key("b.txt"), key("d.txt")}));
    }

    // Clicking a column sorts by it in its own direction, again turns it round; folders stay first.
    void columnHeadersSortBothWays()
    {
        // Sizes are b 30, c 20, a 10, so size descending gives b, c, a, and turning it round gives
        // a, c, b.
        put("b.txt", QByteArray(30, 'x'));
        put("a.jpg", QByteArray(10, 'x'));
        put("c.zip", QByteArray(20, 'x'));
        folder("f/");
        openBrowser();
        QTRY_COMPARE(rows(), (QStringList{"f/", "a.jpg", "b.txt", "c.zip"}));
        QHeaderView *header = list()->header();
        QVERIFY(!header->isHidden());
        QCOMPARE(header->model()->headerData(BrowserListing::SizeColumn, Qt::Horizontal).toString(), "Size");

        clickHeader(BrowserListing::SizeColumn);
        QCOMPARE(rows(), (QStringList{"f/", "b.txt", "c.zip", "a.jpg"}));
        QCOMPARE(header->sortIndicatorSection(), int(BrowserListing::SizeColumn));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(child<QComboBox>("sortPicker")->currentText(), "Size");

        clickHeader(BrowserListing::SizeColumn);
        QCOMPARE(rows(), (QStringList{"f/", "a.jpg", "c.zip", "b.txt"}));
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);

        clickHeader(BrowserListing::NameColumn);
        QCOMPARE(rows(), (QStringList{"f/", "a.jpg", "b.txt", "c.zip"}));
        clickHeader(BrowserListing::NameColumn);
        QCOMPARE(rows(), (QStringList{"f/", "c.zip", "b.txt", "a.jpg"}));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);

        // The picker sorts in the mode's own direction and moves the arrow.
        child<QComboBox>("sortPicker")->setCurrentIndex(3);
        QCOMPARE(rows(), (QStringList{"f/", "a.jpg", "b.txt", "c.zip"}));
        QCOMPARE(header->sortIndicatorSection(), int(BrowserListing::KindColumn));
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    }

    void searchHitsShowTheirFolder()
    {
        put("a/report.txt");
        put("a/b/report.txt");
        openBrowser();
        // The folder column stays hidden until a search can return hits from different folders.
        QVERIFY(list()->isColumnHidden(BrowserListing::FolderColumn));
        searchField()->setText("report");
        QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);
        QTRY_COMPARE(rows().size(), 2);
        QVERIFY(!list()->isColumnHidden(BrowserListing::FolderColumn));
        QStringList folders;
        for (int row = 0; row < 2; ++row)
            folders.append(m_browser->listing().index(row, BrowserListing::FolderColumn).data().toString());
        folders.sort();
        // The folder column shows each hit's full key prefix without its trailing slash.
        QCOMPARE(folders, (QStringList{key("a"), key("a/b")}));
        searchField()->clear();
        QVERIFY(list()->isColumnHidden(BrowserListing::FolderColumn));
    }

    // Each crumb opened a new strip that was measured before its crumbs were shown: the strip
    // shrank to its margins and could not be clicked.
    void breadcrumbsKeepTheirHeightDownAndBack()
    {
        put("one/two/three/file.txt");
        openBrowser();
        auto *strip = child<QWidget>("breadcrumbs");
        // The height at the root is the reference, checked after each descent, each crumb click
        // back and a window resize.
        const int height = strip->height();
        QVERIFY(height >= child<QToolButton>("crumbRoot")->sizeHint().height());
        for (const char *folder : {"one/", "one/two/", "one/two/three/"}) {
            doubleClick(folder);
            QTRY_COMPARE(m_browser->prefix(), key(folder));
            QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);
            QCOMPARE(strip->height(), height);
        }
        for (int level : {1, 0}) {
            auto *crumb = child<QToolButton>(qPrintable(crumbName(level)));
            QTRY_VERIFY(crumb->isVisible());
            QVERIFY(crumb->height() >= crumb->sizeHint().height());
            clickCrumb(crumbName(level));
            // Clicking crumb level 1 returns to "one/two/" and level 0 to "one/".
            QTRY_COMPARE(m_browser->prefix(), key(level == 1 ? "one/two/" : "one/"));
            QCOMPARE(strip->height(), height);
        }
        m_window->resize(640, 480);
        QTRY_COMPARE(strip->height(), height);
    }

    void refreshKeys_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("F5") << QKeySequence(Qt::Key_F5);
        QTest::newRow("Ctrl+R") << QKeySequence(Qt::CTRL | Qt::Key_R);
    }

    void refreshKeys()
    {
        QFETCH(QKeySequence, keys);
        put("old.txt");
        openBrowser();
        QTRY_COMPARE(rows(), QStringList{"old.txt"});
        // The object is added after the browser opened, so it only appears once the shortcut
        // refreshes the listing.
        put("new.txt");
        list()->setFocus();
        QTest::keySequence(list(), keys);
        QTRY_COMPARE_WITH_TIMEOUT(rows(), (QStringList{"new.txt", "old.txt"}), slow);
    }

    void dropOntoAFolderRowUploadsIntoIt()
    {
        folder("inbox/");
        put("other.txt");
        openBrowser();
        QTRY_COMPARE(rows(), (QStringList{"inbox/", "other.txt"}));
        const QString file = localFile("dropped.txt", "dropped bytes");
        bool highlighted = false;
        QMimeData first;
        first.setUrls({QUrl::fromLocalFile(file)});
        // highlighted records whether the row under the drop was marked as a target during the
        // drag.
        dragOntoRow("inbox/", &first, &highlighted);
        QVERIFY(highlighted);
        QTRY_VERIFY_WITH_TIMEOUT(!m_model->queue().transfers().isEmpty() && transfersDone(), slow);
        QCOMPARE(object("inbox/dropped.txt"), "dropped bytes");

        // Over a file the drop goes into the folder shown, with nothing highlighted.
        QMimeData second;
        second.setUrls({QUrl::fromLocalFile(localFile("second.txt", "2"))});
        dragOntoRow("other.txt", &second, &highlighted);
        QVERIFY(!highlighted);
        // The queue keeps the first upload, so the second drop brings the count to two.
        QTRY_COMPARE_WITH_TIMEOUT(m_model->queue().transfers().size(), 2, slow);
        QTRY_VERIFY_WITH_TIMEOUT(transfersDone(), slow);
        QCOMPARE(object("second.txt"), "2");
    }
};

QTEST_MAIN(BrowserSelectionTest)
#include "tst_browserselection.moc"
