/*
 * Drives rename, cut, copy and paste, drag and drop, Move To and Properties through the browser
 * window's own widgets and shortcuts, against a bucket on the test S3 server. Each test then
 * checks both the rows the list shows and the keys the bucket holds. The client, target prefix,
 * window and seeding helpers come from BrowserFixture. The private helpers turn test-relative
 * names into keys with key() and back by stripping the target's key prefix. They select rows
 * through the selection model and use QTRY to wait for editors and dialogs that appear
 * asynchronously. Every test seeds the bucket before openBrowser.
 */
#include "app/moves/RemoteClipboard.h"
#include "tests/app/browser/BrowserFixture.h"
#include "tests/support/BucketKeys.h"

#include <QDialogButtonBox>
#include <QProgressDialog>
#include <QTreeWidget>

using namespace brisquel;
using namespace brisquel::test;
using namespace std::chrono_literals;

// Rename, move, copy and Properties driven through the browser's own widgets against the
// test S3 server: what the user does, and what the bucket holds afterwards.
class TestBrowserMoves : public BrowserFixture {
    Q_OBJECT

    QStringList keysUnder(const QString &relative)
    {
        // Listed keys come back whole. Stripping the target's prefix gives test-relative names,
        // and sorting makes comparisons independent of listing order. Slow listings get up to 120
        // seconds.
        QStringList keys = runAsync(test::keysUnder(*m_client, key(relative)), 120s);
        for (QString &found : keys)
            found.remove(0, m_target->keyPrefix.size());
        keys.sort();
        return keys;
    }

    void select(const QString &relative)
    {
        // An invalid index fails the check with the missing name in the message.
        const QModelIndex index = m_browser->listing().indexOfKey(key(relative));
        QVERIFY2(index.isValid(), qPrintable(relative));
        // Focus goes to the list first, so the following F2 or shortcut reaches it. ClearAndSelect
        // replaces any earlier selection and makes this row current.
        list()->setFocus();
        list()->selectionModel()->setCurrentIndex(index,
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    void selectAll(const QStringList &relatives)
    {
        list()->setFocus();
        // Select adds to the selection, so every named row ends up selected and the last one is
        // current.
        list()->selectionModel()->clearSelection();
        for (const QString &relative : relatives) {
            const QModelIndex index = m_browser->listing().indexOfKey(key(relative));
            QVERIFY2(index.isValid(), qPrintable(relative));
            list()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // A shortcut as the user presses it in the list, with the window active again after a dialog.
    void press(const QKeySequence &keys)
    {
        // After a dialog closes the main window may not be active. Waiting for it makes sure the
        // key sequence reaches the list.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        list()->setFocus();
        QTest::keySequence(list(), keys);
    }

    // The inline editor of the name the view opened, once it is there.
    QLineEdit *nameEditor()
    {
        QLineEdit *editor = nullptr;
        // The lambda returns void, so QTRY_VERIFY can bail out on timeout. In that case this
        // returns whatever was last found, and the caller's own check fails.
        [&] { QTRY_VERIFY((editor = list()->viewport()->findChild<QLineEdit *>()) && editor->isVisible()); }();
        return editor;
    }

    void typeName(const QString &name)
    {
        QLineEdit *editor = nameEditor();
        QVERIFY(editor);
        // Selecting all before typing replaces the whole old name, and Return commits the edit.
        editor->selectAll();
        QTest::keyClicks(editor, name);
        QTest::keyClick(editor, Qt::Key_Return);
    }

    void open(const QString &relative)
    {
        const QModelIndex index = m_browser->listing().indexOfKey(key(relative));
        QVERIFY2(index.isValid(), qPrintable(relative));
        // Emitting activated opens the folder the way a double-click would. The helper then waits
        // for the prefix to become the folder's key and for the listing to settle.
        Q_EMIT list()->activated(index);
        QTRY_COMPARE(m_browser->prefix(), key(relative));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);
    }

    QMessageBox *problems()
    {
        QMessageBox *box = nullptr;
        // Waits for the visible box named "moveProblems", wrapped in a lambda for the same reason
        // as nameEditor.
        [&] { QTRY_VERIFY((box = m_browser->findChild<QMessageBox *>("moveProblems")) && box->isVisible()); }();
        return box;
    }

    // Items of this connection dragged within the browser and dropped on the row of folder.
    void dropOnFolderRow(const QStringList &relatives, const QString &folder)
    {
        // Builds the same mime data a copy in this connection writes, listing full keys, and drops
        // it on the folder's row.
        RemoteSelection selection{m_target->config.id, {}, false};
        for (const QString &relative : relatives)
            selection.keys.append(key(relative));
        QMimeData data;
        RemoteClipboard::write(selection, data);
        dragOntoRow(folder, &data);
    }

private Q_SLOTS:
    void init() { setUpBrowserTest(); }
    void cleanup()
    {
        // Closes dialogs left behind, such as a problems box or a failed test's sheet, so the next
        // test starts with no modal window.
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog *>(window))
                window->close();
        }
        tearDownBrowserTest();
    }

    void f2RenamesAFileInPlace()
    {
        put(QStringLiteral("draft.txt"), "the draft");
        put(QStringLiteral("other.txt"));
        openBrowser();
        select(QStringLiteral("draft.txt"));
        QTest::keyClick(list(), Qt::Key_F2);
        QCOMPARE(nameEditor()->text(), QStringLiteral("draft.txt"));
        typeName(QStringLiteral("final.txt"));

        QTRY_COMPARE_WITH_TIMEOUT(rows(), (QStringList{QStringLiteral("final.txt"), QStringLiteral("other.txt")}),
                                  slow);
        QCOMPARE(object(QStringLiteral("final.txt")), QByteArray("the draft"));
        QCOMPARE(keysUnder(QString()), (QStringList{QStringLiteral("final.txt"), QStringLiteral("other.txt")}));
        QCOMPARE(list()->currentIndex().data(BrowserListing::KeyRole).toString(), key(QStringLiteral("final.txt")));
    }

    void clickOnASelectedNameRenamesAFolderWithEveryObject()
    {
        QStringList inside;
        QStringList moved;
        QStringList keys;
        // 2500 keys spread over ten subfolders, with names padded to four digits: i = 37 gives
        // "7/img-0037.jpg". Each is listed under photos/ and also at its expected new place under
        // pictures/.
        for (int i = 0; i < 2500; ++i) {
            const QString name = QStringLiteral("%1/img-%2.jpg").arg(i % 10).arg(i, 4, 10, QLatin1Char('0'));
            inside.append(QStringLiteral("photos/") + name);
            moved.append(QStringLiteral("pictures/") + name);
            keys.append(key(inside.last()));
        }
        // One empty local file is uploaded under every key.
        const QString empty = localFile(QStringLiteral("empty"), QByteArray());
        runAsync(putKeys(*m_client, keys, empty), 120s);
        // The folder marker photos/ moves too, which is why pictures/ is added to the expected
        // keys below.
        folder(QStringLiteral("photos"));
        openBrowser();
        select(QStringLiteral("photos/"));
        const QModelIndex index = m_browser->listing().indexOfKey(key(QStringLiteral("photos/")));
        // A click on the name of the row that is already selected opens the inline editor.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualRect(index).center());
        typeName(QStringLiteral("pictures"));

        // The local test server copies a few dozen objects a second on a busy machine.
        QTRY_COMPARE_WITH_TIMEOUT(rows(), QStringList{QStringLiteral("pictures/")}, 4 * slow);
        moved.append(QStringLiteral("pictures/"));
        moved.sort();
        QCOMPARE(keysUnder(QStringLiteral("pictures")), moved);
        QCOMPARE(keysUnder(QStringLiteral("photos")), QStringList());
        // A full rename raises no problems box.
        QVERIFY(!m_browser->findChild<QMessageBox *>("moveProblems"));
    }

    void newFolderOpensItsNameForEditing()
    {
        folder(QStringLiteral("untitled folder"));
        openBrowser();
        // With "untitled folder" present, the new folder's editor opens on "untitled folder 2".
        // Typing replaces that name, and only "Invoices/" is created.
        m_browser->findChild<QAction *>("newFolder")->trigger();
        QCOMPARE(nameEditor()->text(), QStringLiteral("untitled folder 2"));
        typeName(QStringLiteral("Invoices"));
        QTRY_COMPARE_WITH_TIMEOUT(rows(),
                                  (QStringList{QStringLiteral("Invoices/"), QStringLiteral("untitled folder/")}), slow);
        QCOMPARE(keysUnder(QString()), (QStringList{QStringLiteral("Invoices/"), QStringLiteral("untitled folder/")}));
    }

    void badNamesAreRefusedAndNothingMoves_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // The names clash whether the folder is written with or without its slash, and a file
        // can't take a folder's name or the reverse. Slashes and empty names are refused with
        // their own messages.
        QTest::newRow("onto an existing file") << "a.txt"
                                               << "b.txt"
                                               << "An item named “b.txt” already exists in that folder.";
        QTest::newRow("onto an existing folder") << "a.txt"
                                                 << "box"
                                                 << "An item named “box” already exists in that folder.";
        QTest::newRow("folder onto a file") << "box/"
                                            << "b.txt"
                                            << "An item named “b.txt” already exists in that folder.";
        QTest::newRow("a slash") << "a.txt"
                                 << "x/a.txt"
                                 << "A name can’t contain “/”: it would put the item in a folder.";
        QTest::newRow("empty") << "box/"
                               << ""
                               << "A name can’t be empty.";
    }
    void badNamesAreRefusedAndNothingMoves()
    {
        QFETCH(QString, item);
        QFETCH(QString, name);
        QFETCH(QString, message);
        put(QStringLiteral("a.txt"));
        put(QStringLiteral("b.txt"));
        put(QStringLiteral("box/inside.txt"));
        // A snapshot taken before the rename: a refused rename must leave exactly these keys.
        const QStringList before = keysUnder(QString());
        openBrowser();
        select(item);
        // Triggered through the action rather than F2. The editor is cleared before typing, so the
        // "empty" row commits an empty name.
        m_browser->findChild<QAction *>("renameAction")->trigger();
        QLineEdit *editor = nameEditor();
        editor->clear();
        QTest::keyClicks(editor, name);
        QTest::keyClick(editor, Qt::Key_Return);

        QCOMPARE(problems()->text(), message);
        QCOMPARE(keysUnder(QString()), before);
    }

    void aFolderCutAndPastedIntoItsOwnSubfolderIsRefused()
    {
        put(QStringLiteral("f/sub/x.txt"));
        put(QStringLiteral("f/y.txt"));
        const QStringList before = keysUnder(QString());
        openBrowser();
        // Cuts f/, opens f/ and then f/sub/, and pastes there, which would put f inside itself.
        select(QStringLiteral("f/"));
        press(QKeySequence::Cut);
        open(QStringLiteral("f/"));
        open(QStringLiteral("f/sub/"));
        press(QKeySequence::Paste);

        QCOMPARE(problems()->text(), QStringLiteral("“f” can’t go into itself or one of its own folders."));
        QCOMPARE(keysUnder(QString()), before);
    }

    void copyAndPasteIntoAnotherFolderAndBesideTheOriginal()
    {
        put(QStringLiteral("report.pdf"), "pdf bytes");
        put(QStringLiteral("data/rows.csv"), "a,b");
        folder(QStringLiteral("archive"));
        openBrowser();
        selectAll({QStringLiteral("report.pdf"), QStringLiteral("data/")});
        press(QKeySequence::Copy);
        open(QStringLiteral("archive/"));
        press(QKeySequence::Paste);
        QTRY_COMPARE_WITH_TIMEOUT(
            rows(), (QStringList{QStringLiteral("archive/data/"), QStringLiteral("archive/report.pdf")}), slow);
        QCOMPARE(object(QStringLiteral("archive/report.pdf")), QByteArray("pdf bytes"));
        QCOMPARE(object(QStringLiteral("archive/data/rows.csv")), QByteArray("a,b"));

        // Pasted again where the originals are, the copies take names of their own.
        clickCrumb(m_target->keyPrefix.isEmpty() ? QStringLiteral("crumbRoot") : crumbName(-1));
        QTRY_COMPARE_WITH_TIMEOUT(m_browser->prefix(), m_target->keyPrefix, slow);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);
        press(QKeySequence::Paste);
        QTRY_VERIFY_WITH_TIMEOUT(rows().contains(QStringLiteral("report copy.pdf")), slow);
        QCOMPARE(keysUnder(QString()),
                 (QStringList{QStringLiteral("archive/"), QStringLiteral("archive/data/rows.csv"),
                              QStringLiteral("archive/report.pdf"), QStringLiteral("data copy/rows.csv"),
                              QStringLiteral("data/rows.csv"), QStringLiteral("report copy.pdf"),
                              QStringLiteral("report.pdf")}));
    }

    void cutAndPasteMovesOnce()
    {
        put(QStringLiteral("a.txt"), "a");
        folder(QStringLiteral("dest"));
        openBrowser();
        select(QStringLiteral("a.txt"));
        press(QKeySequence::Cut);
        open(QStringLiteral("dest/"));
        press(QKeySequence::Paste);
        QTRY_COMPARE_WITH_TIMEOUT(rows(), QStringList{QStringLiteral("dest/a.txt")}, slow);
        QCOMPARE(keysUnder(QString()), (QStringList{QStringLiteral("dest/"), QStringLiteral("dest/a.txt")}));
        // Once a cut is pasted, the clipboard no longer holds a remote selection, so a second
        // paste can't move the items again.
        QVERIFY(!RemoteClipboard::read(QGuiApplication::clipboard()->mimeData()));
    }

    void dragOntoAFolderRowMovesTheSelection()
    {
        put(QStringLiteral("one.txt"), "1");
        put(QStringLiteral("two/inner.txt"), "2");
        folder(QStringLiteral("target"));
        openBrowser();
        dropOnFolderRow({QStringLiteral("one.txt"), QStringLiteral("two/")}, QStringLiteral("target/"));

        // Both items move, the folder together with its content, leaving only target/ in the
        // listed folder.
        QTRY_COMPARE_WITH_TIMEOUT(rows(), QStringList{QStringLiteral("target/")}, slow);
        QCOMPARE(keysUnder(QString()),
                 (QStringList{QStringLiteral("target/"), QStringLiteral("target/one.txt"),
                              QStringLiteral("target/two/inner.txt")}));
        QCOMPARE(object(QStringLiteral("target/two/inner.txt")), QByteArray("2"));
    }

    void moveToPicksAFolderInTheTree()
    {
        put(QStringLiteral("a.txt"));
        put(QStringLiteral("b.txt"));
        put(QStringLiteral("deep/er/keep.txt"));
        openBrowser();
        selectAll({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
        m_browser->findChild<QAction *>("moveToAction")->trigger();
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = m_browser->findChild<QDialog *>("moveToDialog")) && dialog->isVisible());
        auto *tree = dialog->findChild<QTreeWidget *>("folderTree");
        auto *confirm = dialog->findChild<QPushButton *>("confirmMoveTo");
        // Down the tree to the test's prefix, then deep/er.
        QTreeWidgetItem *item = tree->topLevelItem(0);
        // The walk goes from the top-level item through each segment of the test's prefix and then
        // "deep" and "er". Each item is expanded, and the test waits until a child with the
        // segment's text appears.
        QStringList path = m_target->keyPrefix.split('/', Qt::SkipEmptyParts);
        path << QStringLiteral("deep") << QStringLiteral("er");
        for (const QString &segment : path) {
            item->setExpanded(true);
            QTreeWidgetItem *parent = item;
            QTRY_VERIFY([&] {
                for (int i = 0; i < parent->childCount(); ++i) {
                    if (parent->child(i)->text(0) == segment)
                        return (item = parent->child(i)) != nullptr;
                }
                return false;
            }());
        }
        tree->setCurrentItem(item);
        // Confirm is enabled once a folder is current in the tree.
        QVERIFY(confirm->isEnabled());
        QTest::mouseClick(confirm, Qt::LeftButton);

        QTRY_COMPARE_WITH_TIMEOUT(rows(), QStringList{QStringLiteral("deep/")}, slow);
        // a.txt and b.txt land in deep/er beside keep.txt, and nothing is left at the top.
        QCOMPARE(keysUnder(QString()),
                 (QStringList{QStringLiteral("deep/er/a.txt"), QStringLiteral("deep/er/b.txt"),
                              QStringLiteral("deep/er/keep.txt")}));
    }

    void propertiesShowWhatTheServiceHolds()
    {
        // Uploaded with the AWS CLI, so the service stores the content type and metadata directly.
        // The helper returns error text, which is empty on success.
        const QString failure = putWithAwsCli(*m_target, key(QStringLiteral("scan.csv")), "a,b\n1,2\n",
                                              {QStringLiteral("--content-type"), QStringLiteral("text/csv"),
                                               QStringLiteral("--metadata"), QStringLiteral("camera=x100,owner=ana")});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        openBrowser();
        select(QStringLiteral("scan.csv"));
        // Alt+Return on the selected row opens the properties sheet.
        QTest::keyClick(list(), Qt::Key_Return, Qt::AltModifier);

        QDialog *sheet = nullptr;
        QTRY_VERIFY((sheet = m_browser->findChild<QDialog *>("propertiesSheet")) && sheet->isVisible());
        const auto value = [sheet](const char *name) { return sheet->findChild<QLabel *>(name)->text(); };
        // "a,b\n1,2\n" is 8 characters, hence "8 bytes". Metadata appears as one "key: value" line
        // per entry, and the ETag must equal what a head request returns.
        QTRY_COMPARE(value("propertySize"), QStringLiteral("8 bytes"));
        QCOMPARE(value("propertyKey"), key(QStringLiteral("scan.csv")));
        QCOMPARE(value("propertyContentType"), QStringLiteral("text/csv"));
        QCOMPARE(value("propertyStorageClass"), QStringLiteral("STANDARD"));
        QCOMPARE(value("propertyMetadata"), QStringLiteral("camera: x100\nowner: ana"));
        const RemoteItem head = runAsync(m_client->head(key(QStringLiteral("scan.csv"))));
        QCOMPARE(value("propertyETag"), *head.etag);
        QVERIFY(!value("propertyModified").isEmpty());
        // Escape closes the sheet and it is destroyed, not just hidden, because findChild then
        // finds none.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!m_browser->findChild<QDialog *>("propertiesSheet"));
    }
};

QTEST_MAIN(TestBrowserMoves)
#include "tst_browsermoves.moc"
