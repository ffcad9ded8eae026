/*
 * Drives a BrowserView end to end with QtTest: each test seeds objects through the fixture (put,
 * folder, putWithCli, makeEmptyObjects), opens the browser, acts on it by mouse, keyboard, context
 * menu, clipboard or drop, and then checks the rows, crumbs, dialogs and the bucket's keys. The
 * fixture's init and cleanup bracket every test, so each one starts from a fresh m_browser, and
 * m_client reads or changes the bucket behind the view's back. Listing, uploads and downloads
 * finish asynchronously, so checks that follow an action wait with QTRY macros, and settled() or
 * transfersDone() gate the checks that need the view idle. Expected prefixes and bucket keys go
 * through key(), while rows() and the click helpers take the short names used with put(). One test
 * swaps in its own FaultServer connection to hold a download mid-body.
 */
#include "tests/app/browser/BrowserFixture.h"
#include "tests/support/BucketKeys.h"

using namespace brisquel;
using namespace brisquel::test;
using namespace std::chrono_literals;

// Runs against whatever target BrowserFixture sets up in m_target; checks that only hold at the
// bucket root guard on m_target->keyPrefix being empty, and the bucket-removal test skips on an
// external bucket.
class BrowserViewTest : public BrowserFixture {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls init before each test function and cleanup after it, so each test below starts
    // with a fresh browser and leaves nothing behind for the next one.
    void init() { setUpBrowserTest(); }
    void cleanup() { tearDownBrowserTest(); }

    void browsesIntoFoldersAndBackByBreadcrumbs()
    {
        put("docs/a.txt");
        put("docs/sub/b.txt");
        put("top.txt");
        openBrowser();
        // At the root, folders come before files, and docs/sub/b.txt shows up only as part of
        // docs/, not as a row of its own.
        QCOMPARE(rows(), (QStringList{"docs/", "top.txt"}));
        // The root crumb names the bucket and the title names the connection only when the view
        // starts at the bucket root; under a key prefix these differ, so the checks are skipped.
        if (m_target->keyPrefix.isEmpty()) {
            QCOMPARE(m_browser->windowTitle(), m_target->config.name);
            QCOMPARE(child<QToolButton>("crumbRoot")->text(), m_target->config.bucket);
            QVERIFY(!m_browser->findChild<QToolButton *>("crumb0"));
        }

        // Opening a folder changes prefix() and fills the listing asynchronously, hence QTRY for
        // both; the title and crumb then show only the folder's last segment, docs.
        doubleClick("docs/");
        QTRY_COMPARE(m_browser->prefix(), key("docs/"));
        QTRY_COMPARE(rows(), (QStringList{"docs/sub/", "docs/a.txt"}));
        QCOMPARE(m_browser->windowTitle(), "docs");
        QCOMPARE(crumbText(0), "docs");

        doubleClick("docs/sub/");
        QTRY_COMPARE(rows(), QStringList{"docs/sub/b.txt"});
        QCOMPARE(crumbText(1), "sub");
        QCOMPARE(m_browser->windowTitle(), "sub");

        // From docs/sub/, crumb 0 leads back to docs/, not to the root.
        clickCrumb(crumbName(0));
        QTRY_COMPARE(m_browser->prefix(), key("docs/"));
        QTRY_COMPARE(rows(), (QStringList{"docs/sub/", "docs/a.txt"}));

        // crumbRoot is exercised only without a key prefix, because there it leads back to an
        // empty prefix().
        if (m_target->keyPrefix.isEmpty()) {
            clickCrumb("crumbRoot");
            QTRY_COMPARE(m_browser->prefix(), QString());
            QTRY_COMPARE(rows(), (QStringList{"docs/", "top.txt"}));
            QCOMPARE(m_browser->windowTitle(), m_target->config.name);
        }
    }

    void searchListsTheSubtreeFlat()
    {
        put("a/report-1.txt");
        put("a/b/Report-2.txt");
        put("a/b/c/other.txt");
        put("elsewhere-report.txt");
        openBrowser();
        doubleClick("a/");
        QTRY_COMPARE(rows(), (QStringList{"a/b/", "a/report-1.txt"}));

        // The Find shortcut must move focus to the search field, so the keystrokes that follow go
        // straight into it.
        QTest::keySequence(m_browser.get(), QKeySequence::Find);
        QVERIFY(searchField()->hasFocus());
        // Typing in upper case still finds report-1.txt and Report-2.txt, so matching ignores
        // case. The search covers the whole subtree of a/ as a flat list, elsewhere-report.txt
        // outside a/ stays out, and prefix() stays a/.
        QTest::keyClicks(searchField(), "REPORT");
        QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);
        QTRY_COMPARE(rows(), (QStringList{"a/report-1.txt", "a/b/Report-2.txt"}));
        QCOMPARE(m_browser->prefix(), key("a/"));

        // With no hits, the empty state replaces the list, with a title and an empty description.
        searchField()->setText("no such name");
        QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);
        QTRY_COMPARE(shownPage(), static_cast<QWidget *>(emptyState()));
        QCOMPARE(emptyState()->title(), "No matches");
        QCOMPARE(emptyState()->description(), "");

        // Escape empties the field, and the ordinary listing of a/ comes back.
        QTest::keyClick(searchField(), Qt::Key_Escape);
        QCOMPARE(searchField()->text(), "");
        QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);
        QTRY_COMPARE(rows(), (QStringList{"a/b/", "a/report-1.txt"}));
    }

    void openingAFolderClearsTheSearch()
    {
        put("x/y/one.txt");
        put("x/y2.txt");
        openBrowser();
        doubleClick("x/");
        QTRY_COMPARE(rows(), (QStringList{"x/y/", "x/y2.txt"}));
        // In the flat search only x/y2.txt is listed: x/y/one.txt is not, so the match is on a
        // file's own name, and the folder y/ gets no row.
        searchField()->setText("y");
        QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);
        QTRY_COMPARE(rows(), (QStringList{"x/y2.txt"}));
        // Navigating by crumb, even to the folder already shown, empties the field at once, before
        // any listing completes.
        clickCrumb(crumbName(0));
        QCOMPARE(searchField()->text(), "");
        QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);
        QTRY_COMPARE(rows(), (QStringList{"x/y/", "x/y2.txt"}));
    }

    void sortModes()
    {
        put("s/file10.bin", QByteArray(10, 'a'));
        put("s/File9.bin", QByteArray(3000, 'b'));
        put("s/notes.txt", QByteArray(500, 'c'));
        put("s/dir/inside.txt");
        openBrowser();
        doubleClick("s/");
        QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);
        // Name order puts the folder first, then File9.bin before file10.bin and notes.txt.
        QTRY_COMPARE(rows(), (QStringList{"s/dir/", "s/File9.bin", "s/file10.bin", "s/notes.txt"}));

        auto *picker = child<QComboBox>("sortPicker");
        QCOMPARE(picker->count(), 4);
        QCOMPARE(picker->itemText(0), "Name");
        QCOMPARE(picker->itemText(1), "Size");
        QCOMPARE(picker->itemText(2), "Date");
        QCOMPARE(picker->itemText(3), "Kind");
        // Size order keeps the folder first, then lists files from largest down: 3000, 500, then
        // 10 bytes. The reorder happens synchronously, since a plain QCOMPARE follows the index
        // change.
        picker->setCurrentIndex(1);
        QCOMPARE(rows(), (QStringList{"s/dir/", "s/File9.bin", "s/notes.txt", "s/file10.bin"}));
        // Kind order groups the two .bin files before the .txt and keeps name order inside a
        // group; Date, index 2, is not exercised.
        picker->setCurrentIndex(3);
        QCOMPARE(rows(), (QStringList{"s/dir/", "s/File9.bin", "s/file10.bin", "s/notes.txt"}));

        // The grid shows the same model in the same order.
        auto *toggle = child<QToolButton>("viewToggle");
        // The toggle swaps the shown page between list and grid and back, and both views share one
        // model object.
        QTest::mouseClick(toggle, Qt::LeftButton);
        auto *grid = child<QAbstractItemView>("gridView");
        QTRY_COMPARE(shownPage(), static_cast<QWidget *>(grid));
        QCOMPARE(grid->model(), list()->model());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_COMPARE(shownPage(), static_cast<QWidget *>(list()));
    }

    void newFolderNumbersItsName()
    {
        // A file named like the default folder name, without a trailing slash, is no clash: the
        // first new folder still takes untitled folder/.
        put("n/untitled folder");
        openBrowser();
        doubleClick("n/");
        QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);
        QCOMPARE(rows(), QStringList{"n/untitled folder"});
        auto *newFolder = child<QToolButton>("newFolder");
        // The toolbar button must carry an accessible name.
        QVERIFY(!newFolder->accessibleName().isEmpty());

        QTest::mouseClick(newFolder, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(rows(), (QStringList{"n/untitled folder/", "n/untitled folder"}), slow);
        // The second click finds untitled folder/ taken and appends 2.
        QTest::mouseClick(newFolder, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(
            rows(), (QStringList{"n/untitled folder/", "n/untitled folder 2/", "n/untitled folder"}), slow);
        // The bucket then holds exactly the file and two folder marker keys ending in a slash.
        QCOMPARE(test::runAsync(allKeys(m_client, key("n/"))),
                 (QStringList{key("n/untitled folder"), key("n/untitled folder 2/"), key("n/untitled folder/")}));
    }

    void deletesAFolderWithEverythingBeneath()
    {
        // The 2500 keys spread over big/0/ to big/6/ by i % 7. That is more than the 1000 keys
        // that one S3 list page or multi-object delete can carry, so removing big/ spans several
        // requests.
        QStringList beneath;
        for (int i = 0; i < 2500; ++i)
            beneath.append(key(QStringLiteral("big/%1/item-%2").arg(i % 7).arg(i)));
        // The empty local file is passed to makeEmptyObjects for all 2500 keys, and QVERIFY stops
        // the test if seeding fails.
        const QString empty = m_dir->filePath("empty");
        QFile(empty).open(QIODevice::WriteOnly);
        QVERIFY(makeEmptyObjects(*m_client, beneath, empty));
        // folder() adds the big/ marker itself, alongside the keys beneath it.
        folder("big/");
        put("keep.txt");
        openBrowser();
        QTRY_COMPARE(rows(), (QStringList{"big/", "keep.txt"}));

        // Cancelling deletes nothing.
        list()->setFocus();
        // Select big/ by key; the Delete key then asks for confirmation before anything is
        // removed.
        list()->setCurrentIndex(m_browser->listing().indexOfKey(key("big/")));
        QTest::keyClick(list(), Qt::Key_Delete);
        auto *box = m_browser->findChild<QMessageBox *>("deleteConfirmation");
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->text(), "Delete big?");
        QCOMPARE(box->informativeText(), "Everything inside this folder is removed from the bucket.");
        QTest::mouseClick(box->findChild<QPushButton *>("cancelDelete"), Qt::LeftButton);
        QTRY_VERIFY(!m_browser->findChild<QMessageBox *>("deleteConfirmation"));
        // Cancel makes the box go away entirely, and the listing is unchanged.
        QCOMPARE(rows(), (QStringList{"big/", "keep.txt"}));

        // A folder's context menu offers no Preview or Share action, only Delete.
        QMenu *menu = contextMenu("big/");
        QVERIFY(menu);
        QVERIFY(!menuAction(menu, "previewAction"));
        QVERIFY(!menuAction(menu, "shareAction"));
        QCOMPARE(menuAction(menu, "deleteAction")->text(), "Delete");
        menuAction(menu, "deleteAction")->trigger();
        menu->close();
        box = m_browser->findChild<QMessageBox *>("deleteConfirmation");
        QVERIFY(box);
        QTest::mouseClick(box->findChild<QPushButton *>("confirmDelete"), Qt::LeftButton);
        // Removing more than 2500 objects is given five times the usual timeout.
        QTRY_COMPARE_WITH_TIMEOUT(rows(), QStringList{"keep.txt"}, 5 * slow);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);
        // allKeys under big, without the slash, also proves that the marker big/ went.
        QCOMPARE(test::runAsync(allKeys(m_client, key("big"))), QStringList{});
        // key("") covers the whole target, so only keep.txt remains, and no error was reported
        // along the way.
        QCOMPARE(test::runAsync(allKeys(m_client, key(""))), QStringList{key("keep.txt")});
        QVERIFY(!m_browser->error());
    }

    void deletesAFileAfterConfirmation()
    {
        put("d/gone.txt");
        put("d/stays.txt");
        openBrowser();
        doubleClick("d/");
        QTRY_COMPARE(rows(), (QStringList{"d/gone.txt", "d/stays.txt"}));
        // Unlike a folder's menu, a file's menu offers preview and share, and the confirmation
        // names the file and speaks of a single removal.
        QMenu *menu = contextMenu("d/gone.txt");
        QVERIFY(menuAction(menu, "previewAction"));
        QVERIFY(menuAction(menu, "shareAction"));
        menuAction(menu, "deleteAction")->trigger();
        menu->close();
        auto *box = m_browser->findChild<QMessageBox *>("deleteConfirmation");
        QVERIFY(box);
        QCOMPARE(box->text(), "Delete gone.txt?");
        QCOMPARE(box->informativeText(), "This removes the file from the bucket.");
        QTest::mouseClick(box->findChild<QPushButton *>("confirmDelete"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(rows(), QStringList{"d/stays.txt"}, slow);
    }

    void shareLinkFetchesTheObject()
    {
        // The body ends in non-ASCII bytes, so the fetch below checks that the object comes back
        // byte for byte.
        const QByteArray bytes = "bytes shared through a presigned link \xF0\x9F\x94\x97";
        // The space in the key has to survive percent-encoding in the signed URL.
        put("share/hello world.txt", bytes);
        openBrowser();
        doubleClick("share/");
        QTRY_COMPARE(rows(), QStringList{"share/hello world.txt"});

        QMenu *menu = contextMenu("share/hello world.txt");
        QCOMPARE(menuAction(menu, "previewAction")->text(), "Preview");
        QCOMPARE(menuAction(menu, "shareAction")->text(), "Share link");
        menuAction(menu, "shareAction")->trigger();
        menu->close();
        auto *sheet = m_browser->findChild<QDialog *>("shareLinkSheet");
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(sheet->findChild<QLabel *>("shareTitle")->text(), "Share hello world.txt");
        // The link text appears only after Create link, and it starts with X-Amz-Expires=604800,
        // which is seven days in seconds.
        QTest::mouseClick(sheet->findChild<QPushButton *>("createLink"), Qt::LeftButton);
        auto *linkText = sheet->findChild<QPlainTextEdit *>("linkText");
        QTRY_VERIFY(linkText->isVisible());
        QVERIFY(linkText->toPlainText().contains("X-Amz-Expires=604800"));

        // Choosing ttl1 rewrites the link at once with a one-hour expiry of 3600 seconds.
        QTest::mouseClick(sheet->findChild<QPushButton *>("ttl1"), Qt::LeftButton);
        QVERIFY(linkText->toPlainText().contains("X-Amz-Expires=3600"));
        // Copy puts exactly the shown link on the clipboard, and that clipboard text is what gets
        // fetched below.
        QTest::mouseClick(sheet->findChild<QPushButton *>("copyLink"), Qt::LeftButton);
        const QString copied = QApplication::clipboard()->text();
        QCOMPARE(copied, linkText->toPlainText());
        saveScreenshot(sheet, "share-link.png");

        QNetworkAccessManager network;
        // StrictMode makes QUrl reject a malformed encoding instead of correcting it, so the link
        // must already be escaped properly. A plain GET returning 200 with the same bytes shows
        // that the signature works without any other credentials.
        const BlockingReply reply =
            sendAndWait(network, "GET", QNetworkRequest(QUrl::fromEncoded(copied.toUtf8(), QUrl::StrictMode)));
        QCOMPARE(httpStatus(*reply), 200);
        QCOMPARE(reply->readAll(), bytes);

        // Done closes the sheet and removes it, so findChild no longer sees it.
        QTest::mouseClick(sheet->findChild<QPushButton *>("done"), Qt::LeftButton);
        QTRY_VERIFY(!m_browser->findChild<QDialog *>("shareLinkSheet"));
    }

    void keyboardNavigation()
    {
        put("k/inner/deep.txt");
        put("k/z.txt");
        put("k2.txt");
        openBrowser();
        list()->setFocus();
        QTRY_VERIFY(list()->hasFocus());
        // Return on the current row opens the folder k/.
        list()->setCurrentIndex(m_browser->listing().indexOfKey(key("k/")));
        QTest::keyClick(list(), Qt::Key_Return);
        QTRY_COMPARE(m_browser->prefix(), key("k/"));
        QTRY_COMPARE(rows(), (QStringList{"k/inner/", "k/z.txt"}));

        // Home then Down lands on the second row, z.txt. Up returns to inner/, and Enter opens it
        // just as Return does.
        QTest::keyClick(list(), Qt::Key_Home);
        QTest::keyClick(list(), Qt::Key_Down);
        QCOMPARE(list()->currentIndex().data(BrowserListing::KeyRole).toString(), key("k/z.txt"));
        QTest::keyClick(list(), Qt::Key_Up);
        QTest::keyClick(list(), Qt::Key_Enter);
        QTRY_COMPARE(m_browser->prefix(), key("k/inner/"));
        QTRY_COMPARE(rows(), QStringList{"k/inner/deep.txt"});

        // Alt+Up goes to the parent folder.
        QTest::keyClick(list(), Qt::Key_Up, Qt::AltModifier);
        QTRY_COMPARE(m_browser->prefix(), key("k/"));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);
        // Going up puts the folder just left under the cursor.
        QTRY_COMPARE(list()->currentIndex().data(BrowserListing::KeyRole).toString(), key("k/inner/"));

        // Backspace in the list also goes up, here from k/ to the root, and again selects the
        // folder just left, k/.
        QTest::keyClick(list(), Qt::Key_Backspace);
        QTRY_COMPARE(m_browser->prefix(), key(""));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);
        QTRY_COMPARE(list()->currentIndex().data(BrowserListing::KeyRole).toString(), key("k/"));

        // Backspace in the search field edits the text and leaves the folder alone.
        QTest::keySequence(m_browser.get(), QKeySequence::Find);
        QTest::keyClicks(searchField(), "k2");
        QTest::keyClick(searchField(), Qt::Key_Backspace);
        QCOMPARE(searchField()->text(), "k");
        QCOMPARE(m_browser->prefix(), key(""));
    }

    void previewShowsImagesAndText()
    {
        // A real PNG is built in memory, so the preview can decode it into a pixmap.
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        put("p/picture.png", png);
        put("p/readme.txt", "plain words\nsecond line");
        // A tiny PDF, a kind that the window itself does not show.
        put("p/manual.pdf", "%PDF-1.4\n%%EOF\n");
        openBrowser();
        doubleClick("p/");
        QTRY_COMPARE(rows(), (QStringList{"p/manual.pdf", "p/picture.png", "p/readme.txt"}));

        // Double-clicking a file downloads it to PreviewFile::directory() under its own name and
        // shows it in previewWindow.
        doubleClick("p/picture.png");
        QTRY_VERIFY_WITH_TIMEOUT(m_browser->previewPath().has_value(), slow);
        auto *window = m_browser->findChild<QWidget *>("previewWindow");
        QVERIFY(window);
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(*m_browser->previewPath(), PreviewFile::directory() + "/picture.png");
        QVERIFY(!window->findChild<QLabel *>("previewImage")->pixmap().isNull());

        // Previewing another file reuses the same window, now with the text page; closing the
        // window clears previewPath().
        menuAction(contextMenu("p/readme.txt"), "previewAction")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(*m_browser->previewPath(), PreviewFile::directory() + "/readme.txt", slow);
        QTRY_COMPARE(window->findChild<QPlainTextEdit *>("previewText")->toPlainText(), "plain words\nsecond line");
        window->close();
        QTRY_VERIFY(!m_browser->previewPath());

        // What the window cannot show goes to the desktop's viewer.
        UrlRecorder viewer;
        // While the handler is set, Qt passes the file URLs that QDesktopServices opens to
        // viewer's slot named open. Unsetting it afterwards keeps later tests away from the
        // recorder.
        QDesktopServices::setUrlHandler("file", &viewer, "open");
        doubleClick("p/manual.pdf");
        QTRY_COMPARE_WITH_TIMEOUT(viewer.opened.size(), 1, slow);
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(viewer.opened.first(), QUrl::fromLocalFile(PreviewFile::directory() + "/manual.pdf"));

        // An object gone meanwhile: the download's error replaces the listing.
        test::runAsync(m_client->deleteKeys({key("p/readme.txt")}));
        // readme.txt is still listed but no longer in the bucket, so opening it fails with the
        // no-such-key error.
        doubleClick("p/readme.txt");
        QTRY_VERIFY_WITH_TIMEOUT(m_browser->error().has_value(), slow);
        QCOMPARE(emptyState()->title(), "Could not load");
        QCOMPARE(emptyState()->description(), StorageError::noSuchKey().errorDescription());
        // A reload then drops the deleted row.
        reloadAndSettle();
        QCOMPARE(rows(), (QStringList{"p/manual.pdf", "p/picture.png"}));
    }

    void hostileNames()
    {
        const QString longName = QString(300, QChar(0x05D0)) + QStringLiteral(".txt"); // 600 UTF-8 bytes of Hebrew
        // These three are real uploads whose body is their own UTF-8 name, so each preview below
        // can be checked against its content.
        for (const QString &file : QStringList{"h/تقرير 🎉.txt", "h/" + longName, "h/R&D notes.txt"})
            put(file, file.toUtf8());
        // Keys with "." and ".." or empty segments, written by another client.
        for (const QString &file : QStringList{"h/.", "h/..", "h/x/..", "h/../", "h/../inside.txt", "h//"})
            putWithCli(file);
        openBrowser();
        doubleClick("h/");
        QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);
        // The keys h//, h/../inside.txt and h/x/.. yield the folder rows h//, h/../ and h/x/,
        // while h/. and h/.. stay files. The test fixes no order among them, so both lists are
        // sorted once the row count matches.
        QStringList expected{"h//",  "h/../",         "h/x/",          "h/.",
                             "h/..", "h/تقرير 🎉.txt", "h/" + longName, "h/R&D notes.txt"};
        QTRY_COMPARE(m_browser->listing().rowCount(), int(expected.size()));
        QStringList shown = rows();
        shown.sort();
        expected.sort();
        QCOMPARE(shown, expected);
        // A folder's name is its last non-empty segment.
        QCOMPARE(m_browser->listing().indexOfKey(key("h//")).data().toString(), "h");

        // Whatever a download does, it writes a plain file inside the preview folder, never beside it.
        const QDir previews(PreviewFile::directory());
        // Snapshot of the preview folder's parent, hidden entries included, taken to be compared
        // once all the downloads below are done.
        const QString parent = QFileInfo(PreviewFile::directory()).absolutePath();
        QDir().mkpath(previews.absolutePath());
        const QStringList parentBefore = QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QString &file : QStringList{"h/تقرير 🎉.txt", "h/" + longName}) {
            menuAction(contextMenu(file), "previewAction")->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(m_browser->previewPath(), slow);
            // The download must be a regular file directly inside the preview folder, holding the
            // object's bytes.
            const QFileInfo downloaded(*m_browser->previewPath());
            QVERIFY2(downloaded.isFile(), qPrintable(downloaded.filePath()));
            QCOMPARE(downloaded.absolutePath(), previews.absolutePath());
            QFile read(downloaded.filePath());
            QVERIFY(read.open(QIODevice::ReadOnly));
            QCOMPARE(read.readAll(), file.toUtf8());
            // Each window is closed and gone before the next preview, so findChild then finds the
            // new one.
            m_browser->findChild<QWidget *>("previewWindow")->close();
            QTRY_VERIFY(!m_browser->previewPath());
            QTRY_VERIFY(!m_browser->findChild<QWidget *>("previewWindow"));
        }
        // Names that tell no kind download nothing: the window gives their facts instead.
        for (const QString &file : QStringList{"h/.", "h/.."}) {
            // file.mid(2) drops the h/, so the facts label must read . or .. exactly as the names
            // stand.
            menuAction(contextMenu(file), "previewAction")->trigger();
            QWidget *window = nullptr;
            QTRY_VERIFY((window = m_browser->findChild<QWidget *>("previewWindow")) && window->isVisible());
            QCOMPARE(window->findChild<QLabel *>("previewFactsName")->text(), file.mid(2));
            QVERIFY(!m_browser->previewPath());
            window->close();
            QTRY_VERIFY(!m_browser->findChild<QWidget *>("previewWindow"));
        }
        // Nothing new appeared beside the preview folder, and no file with .download in its name
        // is left inside it.
        QCOMPARE(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), parentBefore);
        QCOMPARE(previews.entryList(QDir::Files | QDir::Hidden).filter(".download"), QStringList{});

        // Folders named "" and "..": each crumb leads back to exactly the folder passed through.
        doubleClick("h//");
        // The crumbs read h and (no name) for the empty segment, and the title falls back to h,
        // the last non-empty segment.
        QTRY_COMPARE(m_browser->prefix(), key("h//"));
        QCOMPARE(crumbText(0), "h");
        QCOMPARE(crumbText(1), "(no name)");
        QCOMPARE(m_browser->windowTitle(), "h");
        QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);
        QVERIFY(!m_browser->error());
        // Crumb 0 leads to h/ itself, not to the root and not to a collapsed path.
        clickCrumb(crumbName(0));
        QTRY_COMPARE(m_browser->prefix(), key("h/"));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);
        // Inside h/../ the listing holds inside.txt alone, so .. is kept as a literal segment and
        // not resolved to the parent.
        doubleClick("h/../");
        QTRY_COMPARE(m_browser->prefix(), key("h/../"));
        QCOMPARE(crumbText(1), "..");
        QCOMPARE(m_browser->windowTitle(), "..");
        QTRY_COMPARE_WITH_TIMEOUT(rows(), QStringList{"h/../inside.txt"}, slow);
        // Back to h/ before deleting.
        clickCrumb(crumbName(0));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);

        // Deleting goes by the keys in the request body, so a dot key can be removed.
        menuAction(contextMenu("h/.."), "deleteAction")->trigger();
        auto *box = m_browser->findChild<QMessageBox *>("deleteConfirmation");
        QVERIFY(box);
        // The question names the object by its last segment, so it reads Delete ..?
        QCOMPARE(box->text(), "Delete ..?");
        QTest::mouseClick(box->findChild<QPushButton *>("confirmDelete"), Qt::LeftButton);
        // Only the h/.. row disappears, a sibling stays, and no error is set.
        QTRY_VERIFY_WITH_TIMEOUT(!m_browser->listing().indexOfKey(key("h/..")).isValid(), slow);
        QVERIFY(m_browser->listing().indexOfKey(key("h/R&D notes.txt")).isValid());
        QVERIFY(!m_browser->error());
    }

    void bucketVanishingShowsTheError()
    {
        QString why;
        const std::optional<S3TestSettings> settings = S3TestSettings::load(&why);
        QVERIFY2(settings, qPrintable(why));
        // The bucket can only be removed when the tests own it.
        if (settings->isExternal())
            QSKIP("the shared external bucket is not removed by the tests");
        put("only.txt");
        openBrowser();
        QTRY_COMPARE(rows(), QStringList{"only.txt"});

        // The bucket is emptied first, because Swift refuses to delete a container that still
        // holds objects. Deleting it through the Swift API returns 204 on success.
        test::runAsync(m_client->deleteKeys({key("only.txt")}));
        QNetworkAccessManager network;
        // Swift auth: a GET to swiftAuthUrl with the access and secret keys as X-Auth-User and
        // X-Auth-Key answers with a storage URL and a token in headers.
        QNetworkRequest login(settings->swiftAuthUrl);
        login.setRawHeader("X-Auth-User", settings->accessKey.toUtf8());
        login.setRawHeader("X-Auth-Key", settings->secretKey.toUtf8());
        const BlockingReply auth = sendAndWait(network, "GET", login);
        QNetworkRequest remove(
            QUrl(QString::fromUtf8(auth->rawHeader("X-Storage-Url")) + '/' + m_target->config.bucket));
        remove.setRawHeader("X-Auth-Token", auth->rawHeader("X-Auth-Token"));
        QCOMPARE(httpStatus(*sendAndWait(network, "DELETE", remove)), 204);

        // The expected message comes from the client's own failed listing, so the check does not
        // depend on the server's wording.
        const QString expected = test::storageErrorOf(m_client->list({}, "/", std::nullopt, 1000)).errorDescription();
        // After a reload the empty state replaces the list, and error() returns the same text.
        reloadAndSettle();
        QCOMPARE(shownPage(), static_cast<QWidget *>(emptyState()));
        QCOMPARE(emptyState()->title(), "Could not load");
        QCOMPARE(emptyState()->description(), expected);
        QCOMPARE(*m_browser->error(), expected);
    }

    void emptyFolderAndDrop()
    {
        folder("drop/");
        openBrowser();
        doubleClick("drop/");
        QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);
        // An empty folder shows the empty state with a hint to drop files.
        QTRY_COMPARE(shownPage(), static_cast<QWidget *>(emptyState()));
        QCOMPARE(emptyState()->title(), "Empty folder");
        QCOMPARE(emptyState()->description(), "Drop files here to upload.");

        const QString file = m_dir->filePath("dropped file.txt");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("dropped");
        out.close();
        // Dropping a local file queues one upload, keyed as the current prefix plus the file's
        // name.
        dropOnBrowser({QUrl::fromLocalFile(file)});

        QTRY_COMPARE_WITH_TIMEOUT(m_model->queue().transfers().size(), 1, slow);
        QCOMPARE(m_model->queue().transfers().first()->key(), key("drop/dropped file.txt"));
        QTRY_COMPARE_WITH_TIMEOUT(m_model->queue().transfers().first()->state().kind(), Transfer::State::done, slow);
        // The listing is reloaded by hand here before the new row is checked.
        reloadAndSettle();
        QCOMPARE(rows(), QStringList{"drop/dropped file.txt"});
    }

    void uploadsAFolderTreeWithRelativeKeys()
    {
        folder("up/");
        localFile("album/a.txt", "alpha");
        localFile("album/sub/b.bin", QByteArray(70000, 'b'));
        // Two empty local directories, one of them nested, become folder marker keys rather than
        // transfers.
        QDir().mkpath(m_dir->filePath("album/empty"));
        QDir().mkpath(m_dir->filePath("album/sub/deeper/still empty"));
        openBrowser();
        doubleClick("up/");
        QTRY_COMPARE(shownPage(), static_cast<QWidget *>(emptyState()));

        // Choosing album in the folder dialog uploads it under up/album/; only its two files
        // become transfers.
        chooseInDialog("uploadFolder", "uploadFolderDialog", m_dir->path(), {"album"});
        // The listing follows the finished uploads without a reload by hand.
        QTRY_COMPARE_WITH_TIMEOUT(rows(), QStringList{"up/album/"}, slow);
        QTRY_VERIFY_WITH_TIMEOUT(transfersDone(), slow);
        QCOMPARE(m_model->queue().transfers().size(), 2);
        QStringList keys = test::runAsync(allKeys(m_client, key("up/album/")));
        keys.sort();
        // The sorted keys are the two files and the markers empty/ and sub/deeper/still empty/. No
        // marker is written for sub/ or sub/deeper/, which have content beneath them.
        QCOMPARE(keys,
                 (QStringList{key("up/album/a.txt"), key("up/album/empty/"), key("up/album/sub/b.bin"),
                              key("up/album/sub/deeper/still empty/")}));
        QCOMPARE(object("up/album/a.txt"), "alpha");
        QCOMPARE(object("up/album/sub/b.bin"), QByteArray(70000, 'b'));

        // Dropped, a folder goes the same way.
        localFile("dropped/inner/c.txt", "gamma");
        // Dropping the directory named dropped adds up/dropped/ beside up/album/, with the same
        // relative keys.
        dropOnBrowser({QUrl::fromLocalFile(m_dir->filePath("dropped"))});
        QTRY_COMPARE_WITH_TIMEOUT(rows(), (QStringList{"up/album/", "up/dropped/"}), slow);
        QTRY_VERIFY_WITH_TIMEOUT(transfersDone(), slow);
        QCOMPARE(object("up/dropped/inner/c.txt"), "gamma");
    }

    void overwriteQuestion_data()
    {
        QTest::addColumn<QString>("how"); // the command, or a drop
        QTest::addColumn<QString>("answer"); // the button clicked; none: no question
        QTest::addColumn<QByteArray>("one"); // what the bucket holds afterwards
        QTest::addColumn<QByteArray>("two");

        // Only one.txt clashes. replaceAll writes both files, skipExisting keeps the old one.txt
        // but uploads two.txt, and cancel uploads nothing. A drop uploads both without asking,
        // which the empty answer marks.
        QTest::newRow("replace all") << "dialog"
                                     << "replaceAll" << QByteArray("new one") << QByteArray("new two");
        QTest::newRow("skip existing") << "paste"
                                       << "skipExisting" << QByteArray("old one") << QByteArray("new two");
        QTest::newRow("cancel") << "paste"
                                << "cancelUpload" << QByteArray("old one") << QByteArray("<missing>");
        QTest::newRow("a drop replaces without asking") << "drop"
                                                        << "" << QByteArray("new one") << QByteArray("new two");
    }

    void overwriteQuestion()
    {
        QFETCH(QString, how);
        QFETCH(QString, answer);
        QFETCH(QByteArray, one);
        QFETCH(QByteArray, two);
        // ow/elsewhere/two.txt shares a name with the second upload but lies under elsewhere/, so
        // conflicts are judged by full key.
        put("ow/one.txt", "old one");
        put("ow/elsewhere/two.txt", "a namesake in a subfolder is no conflict");
        // localFile writes each file under m_dir and returns its path for the URL.
        const QList<QUrl> files{QUrl::fromLocalFile(localFile("pick/one.txt", "new one")),
                                QUrl::fromLocalFile(localFile("pick/two.txt", "new two"))};
        openBrowser();
        doubleClick("ow/");
        QTRY_COMPARE(rows(), (QStringList{"ow/elsewhere/", "ow/one.txt"}));

        if (how == "dialog") {
            chooseInDialog("uploadFiles", "uploadFilesDialog", m_dir->filePath("pick"), {"one.txt", "two.txt"});
        } else if (how == "paste") {
            // QClipboard::setMimeData takes ownership of data, so no delete follows; Paste on the
            // focused list uploads the URLs.
            auto *data = new QMimeData;
            data->setUrls(files);
            QApplication::clipboard()->setMimeData(data);
            list()->setFocus();
            QTest::keySequence(list(), QKeySequence::Paste);
        } else {
            dropOnBrowser(files);
        }

        // When a question is expected, it must be visible before anything is queued.
        if (!answer.isEmpty()) {
            QMessageBox *box = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((box = m_browser->findChild<QMessageBox *>("existingKeysQuestion")), slow);
            QTRY_VERIFY(box->isVisible());
            QCOMPARE(box->text(), "“one.txt” is in the bucket already.");
            QVERIFY(m_model->queue().transfers().isEmpty()); // nothing goes before the answer
            QTest::mouseClick(box->findChild<QPushButton *>(answer), Qt::LeftButton);
        }
        if (answer == "cancelUpload") {
            QTRY_VERIFY(!m_browser->findChild<QMessageBox *>("existingKeysQuestion"));
            // QTRY cannot prove that something stays absent, so a fixed wait gives any transfer
            // queued after Cancel time to show up before the check.
            QTest::qWait(200);
            QVERIFY(m_model->queue().transfers().isEmpty());
        } else {
            // skipExisting queues only two.txt, one transfer, while replaceAll and the drop queue
            // both files.
            QTRY_COMPARE_WITH_TIMEOUT(m_model->queue().transfers().size(), answer == "skipExisting" ? 1 : 2, slow);
            QTRY_VERIFY_WITH_TIMEOUT(transfersDone(), slow);
        }
        QVERIFY(!m_browser->findChild<QMessageBox *>("existingKeysQuestion"));
        // The bucket's bytes, not the queue, decide the outcome, and the subfolder's namesake
        // stays untouched in every row.
        QCOMPARE(object("ow/one.txt"), one);
        QCOMPARE(object("ow/two.txt"), two);
        QCOMPARE(object("ow/elsewhere/two.txt"), "a namesake in a subfolder is no conflict");
    }

    // With several files selected, one link each, copied together one per line; a folder in the
    // selection gets none.
    void shareLinksForTheSelectedFiles()
    {
        put("several/a.txt", "alpha");
        put("several/b.txt", "bravo");
        folder("several/sub/");
        openBrowser();
        doubleClick("several/");
        QTRY_COMPARE(rows(), (QStringList{"several/sub/", "several/a.txt", "several/b.txt"}));
        // selectAll takes in sub/ as well. Right-clicking b.txt keeps the whole selection, and the
        // sheet counts only the two files.
        list()->selectAll();
        QMenu *menu = contextMenu("several/b.txt");
        menuAction(menu, "shareAction")->trigger();
        menu->close();
        auto *sheet = m_browser->findChild<QDialog *>("shareLinkSheet");
        QTRY_VERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->findChild<QLabel *>("shareTitle")->text(), "Share 2 files");
        QTest::mouseClick(sheet->findChild<QPushButton *>("createLink"), Qt::LeftButton);
        auto *linkText = sheet->findChild<QPlainTextEdit *>("linkText");
        QTRY_VERIFY(linkText->isVisible());
        QTest::mouseClick(sheet->findChild<QPushButton *>("copyLink"), Qt::LeftButton);
        // The copied links are joined with newlines, one per file, in row order: a.txt first, then
        // b.txt.
        const QStringList links = QApplication::clipboard()->text().split('\n');
        QCOMPARE(links.size(), 2);

        QNetworkAccessManager network;
        QStringList fetched;
        for (const QString &link : links) {
            const BlockingReply reply =
                sendAndWait(network, "GET", QNetworkRequest(QUrl::fromEncoded(link.toUtf8(), QUrl::StrictMode)));
            QCOMPARE(httpStatus(*reply), 200);
            fetched << QString::fromUtf8(reply->readAll());
        }
        QCOMPARE(fetched, (QStringList{"alpha", "bravo"}));
    }

    void dragsSelectedFilesOutAsLocalFiles()
    {
        put("drag/a.txt", "alpha");
        put("drag/b.bin", QByteArray(100000, 'b'));
        folder("drag/sub/");
        openBrowser();
        doubleClick("drag/");
        QTRY_COMPARE(rows(), (QStringList{"drag/sub/", "drag/a.txt", "drag/b.bin"}));
        list()->selectAll();
        // DragOut is found by type, and dragStarted hands out the local URLs once the files are
        // ready.
        auto *dragOut = m_browser->findChild<DragOut *>();
        QVERIFY(dragOut);
        QSignalSpy started(dragOut, &DragOut::dragStarted);

        // Press on the selection, move past the drag distance, and hold the button while the
        // files arrive; the system drag then ends with the release.
        QWidget *viewport = list()->viewport();
        // Press on a.txt, then move startDragDistance plus 5 pixels, so that Qt treats the motion
        // as a drag.
        const QPoint at = list()->visualRect(m_browser->listing().indexOfKey(key("drag/a.txt"))).center();
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QTest::mouseMove(viewport, at + QPoint(QApplication::startDragDistance() + 5, 0));
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, slow);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at + QPoint(40, 0));

        // Folders stay behind; the files are whole local copies.
        const QList<QUrl> files = started.first().first().value<QList<QUrl>>();
        QCOMPARE(files.size(), 2);
        QCOMPARE(QFileInfo(files[0].toLocalFile()).fileName(), "a.txt");
        QFile a(files[0].toLocalFile());
        QVERIFY(a.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), "alpha");
        QFile b(files[1].toLocalFile());
        QVERIFY(b.open(QIODevice::ReadOnly));
        QCOMPARE(b.readAll(), QByteArray(100000, 'b'));
        QCOMPARE(list()->selectionModel()->selectedRows().size(), 3); // the drag kept the selection
    }

    void downloadsAFileAndAsksAboutTheOneInTheWay()
    {
        put("dl/report.txt", "first version");
        openBrowser();
        doubleClick("dl/");
        QTRY_COMPARE(rows(), QStringList{"dl/report.txt"});
        list()->setFocus();
        list()->setCurrentIndex(m_browser->listing().indexOfKey(key("dl/report.txt")));
        const QString target = m_dir->filePath("out/report copy.txt");
        QDir().mkpath(m_dir->filePath("out"));

        // Ctrl+D downloads the current row and asks where to save it; the chosen name differs from
        // the key's name.
        QTest::keyClick(list(), Qt::Key_D, Qt::ControlModifier);
        answerSaveDialog(target);
        QTRY_COMPARE_WITH_TIMEOUT(m_model->queue().transfers().size(), 1, slow);
        QTRY_VERIFY_WITH_TIMEOUT(transfersDone(), slow);
        QCOMPARE(localBytes(target), "first version");

        // Again onto the same file: each answer to the question; a skip queues nothing.
        put("dl/report.txt", "second version");
        // Each pair gives the button and the total number of transfers expected after it: skip
        // adds nothing to the first download's one, keepBothFiles adds report copy (1).txt, and
        // replaceFile overwrites report copy.txt.
        const QList<std::pair<const char *, int>> answers{{"skipFile", 1}, {"keepBothFiles", 2}, {"replaceFile", 3}};
        for (const auto &[answer, transfers] : answers) {
            menuAction(contextMenu("dl/report.txt"), "downloadAction")->trigger();
            answerSaveDialog(target);
            QMessageBox *box = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((box = m_browser->findChild<QMessageBox *>("localFileQuestion")), slow);
            QTRY_VERIFY(box->isVisible());
            // The question names both the file and its folder.
            QCOMPARE(box->text(), "“report copy.txt” exists in “" + m_dir->filePath("out") + "” already.");
            QVERIFY(!box->checkBox()); // one file: nothing to apply to
            QTest::mouseClick(box->findChild<QPushButton *>(answer), Qt::LeftButton);
            if (transfers == 1)
                QTest::qWait(200); // time enough for a wrong download to be queued
            QTRY_COMPARE_WITH_TIMEOUT(m_model->queue().transfers().size(), transfers, slow);
            QTRY_VERIFY_WITH_TIMEOUT(transfersDone(), slow);
        }
        // The keep-both and replace steps both fetched the second version, and the directory holds
        // only those two files, nothing partial.
        QCOMPARE(localBytes(target), "second version");
        QCOMPARE(localBytes(m_dir->filePath("out/report copy (1).txt")), "second version");
        QCOMPARE(QDir(m_dir->filePath("out")).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"report copy (1).txt", "report copy.txt"}));
    }

    void downloadsAFolderTreeKeepingRelativePaths()
    {
        QStringList files;
        // 100 files spread over level-0 to level-2 and sub-0 to sub-6 by i % 3 and i % 7; for
        // example, i = 10 gives tree/level-1/sub-3/file-10.txt.
        for (int i = 0; i < 100; ++i)
            files.append(QStringLiteral("tree/level-%1/sub-%2/file-%3.txt").arg(i % 3).arg(i % 7).arg(i));
        for (const QString &file : files)
            put(file, file.toUtf8());
        folder("tree/level-0/empty/");
        // tree-sibling.txt shares the text tree without the slash and must not come down with the
        // folder.
        put("tree-sibling.txt", "not part of the folder");
        openBrowser();
        QTRY_COMPARE(rows(), (QStringList{"tree/", "tree-sibling.txt"}));

        const QString target = m_dir->filePath("got");
        QDir().mkpath(target);
        menuAction(contextMenu("tree/"), "downloadAction")->trigger();
        answerFolderDialog(target);
        // There is one transfer per file, 100 in all, and the empty/ marker becomes a local
        // directory without a transfer.
        QTRY_COMPARE_WITH_TIMEOUT(m_model->queue().transfers().size(), 100, slow);
        QTRY_VERIFY_WITH_TIMEOUT(transfersDone(), 5 * slow);
        for (const QString &file : files)
            QCOMPARE(localBytes(target + '/' + file), file.toUtf8());
        QVERIFY(QFileInfo(target + "/tree/level-0/empty").isDir());
        QVERIFY(!QFileInfo::exists(target + "/tree-sibling.txt"));

        // Again, with two files changed on disk: one answer for all of them.
        QFile::remove(target + '/' + files[0]);
        localFile("got/" + files[1], "edited here");
        localFile("got/" + files[2], "edited here too");
        menuAction(contextMenu("tree/"), "downloadAction")->trigger();
        answerFolderDialog(target);
        QMessageBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = m_browser->findChild<QMessageBox *>("localFileQuestion")), slow);
        QTRY_VERIFY(box->isVisible());
        // Here the question carries a checkbox, unlike the single-file case. Ticked, the skip
        // covers every file in the way, so only the removed files[0] is fetched again: 100 + 1 =
        // 101 transfers.
        QVERIFY(box->checkBox());
        box->checkBox()->setChecked(true);
        QTest::mouseClick(box->findChild<QPushButton *>("skipFile"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_model->queue().transfers().size(), 101, slow);
        QTRY_VERIFY_WITH_TIMEOUT(transfersDone(), slow);
        QVERIFY(!m_browser->findChild<QMessageBox *>("localFileQuestion"));
        // files[0] is back with the object's content, and both local edits survive.
        QCOMPARE(localBytes(target + '/' + files[0]), files[0].toUtf8());
        QCOMPARE(localBytes(target + '/' + files[1]), "edited here");
        QCOMPARE(localBytes(target + '/' + files[2]), "edited here too");
    }

    void noPreviewForUnknownKinds()
    {
        put("np/firmware.bin", QByteArray(5000, 'z'));
        openBrowser();
        doubleClick("np/");
        QTRY_COMPARE(rows(), QStringList{"np/firmware.bin"});
        // The spy counts every request that the model's HttpSession starts, to prove that the .bin
        // preview fetches nothing.
        QSignalSpy requests(m_model->network(), &HttpSession::started);
        doubleClick("np/firmware.bin");
        QWidget *window = nullptr;
        QTRY_VERIFY((window = m_browser->findChild<QWidget *>("previewWindow")) && window->isVisible());
        QTRY_COMPARE(window->findChild<QStackedWidget *>()->currentWidget()->objectName(), "previewFacts");
        QCOMPARE(window->findChild<QLabel *>("previewFactsName")->text(), "firmware.bin");
        // 5000 bytes show as 5.0 kB, so a kB here is 1000 bytes, and the size follows the
        // upper-cased extension BIN.
        QVERIFY2(window->findChild<QLabel *>("previewFactsDetails")->text().startsWith("BIN · 5.0 kB"),
                 qPrintable(window->findChild<QLabel *>("previewFactsDetails")->text()));
        QTest::qWait(100);
        QCOMPARE(requests.count(), 0); // nothing downloaded for it
        QVERIFY(!m_browser->previewPath());

        // Its Download… button saves it where the user says.
        QTest::mouseClick(window->findChild<QPushButton *>("previewDownload"), Qt::LeftButton);
        const QString target = m_dir->filePath("firmware.bin");
        answerSaveDialog(target);
        QTRY_VERIFY_WITH_TIMEOUT(transfersDone() && !m_model->queue().transfers().isEmpty(), slow);
        QCOMPARE(localBytes(target), QByteArray(5000, 'z'));
        window->close();
    }

    void largePreviewShowsProgressAndCancels()
    {
        // A server whose object body stalls, so the preview's download stays under way.
        constexpr qint64 size = BrowserView::largePreviewBytes + 1;
        FaultServer server;
        server.setHandler([](const FaultServer::Request &request) {
            // list-type=2 marks a ListObjectsV2 request, which is answered with the single key
            // huge.txt of that size. Every other request gets a reply announcing size bytes that
            // sends a third of them and then stalls.
            if (request.target.contains("list-type=2"))
                return FaultServer::Reply::xml(200,
                                               "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
                                               "<IsTruncated>false</IsTruncated><Contents><Key>huge.txt</Key><Size>"
                                                   + QByteArray::number(size)
                                                   + "</Size></Contents></ListBucketResult>");
            FaultServer::Reply reply;
            reply.mode = FaultServer::Reply::Mode::stallBody;
            reply.length = size;
            reply.body = QByteArray(size, 'h');
            reply.sent = size / 3;
            return reply;
        });
        // A separate connection to the fault server replaces m_browser, and the connection is
        // removed at the end.
        const ConnectionConfig stalled = ScreenFixture::addConnection(*m_model, "Stalled", server.endpoint());
        m_browser = std::make_unique<BrowserView>(stalled.id, *m_model);
        placeInWindow();
        m_window->show();
        QTRY_COMPARE(m_browser->listing().rowCount(), 1);

        // Emitting activated on row 0 opens the item just as a double-click would.
        Q_EMIT list()->activated(m_browser->listing().index(0));
        QWidget *window = nullptr;
        QTRY_VERIFY((window = m_browser->findChild<QWidget *>("previewWindow")) && window->isVisible());
        QCOMPARE(window->findChild<QStackedWidget *>()->currentWidget()->objectName(), "previewProgress");
        auto *bar = window->findChild<QProgressBar *>("previewProgressBar");
        // The stalled body keeps the bar strictly between 0 and its maximum.
        QTRY_VERIFY(bar->value() > 0 && bar->value() < bar->maximum());
        // Cancel closes the window, the server sees its connection closed early, and no error,
        // preview path or partial huge.txt remains.
        QTest::mouseClick(window->findChild<QPushButton *>("previewCancel"), Qt::LeftButton);
        QTRY_VERIFY(!m_browser->findChild<QWidget *>("previewWindow"));
        QTRY_VERIFY(server.requests().last().clientClosedEarly);
        QTest::qWait(100);
        QVERIFY(!m_browser->error());
        QVERIFY(!m_browser->previewPath());
        QVERIFY(!QFileInfo::exists(PreviewFile::directory() + "/huge.txt"));
        test::runAsync(m_model->removeConnection(stalled.id));
    }

    void screenshots()
    {
        const QStringList keys{"Photos/",
                               "Documents/",
                               "Backups/",
                               "holiday-2.jpg",
                               "holiday-10.jpg",
                               "Quarterly report.pdf",
                               "notes.txt",
                               "backup-2024.tar.gz",
                               "song.mp3",
                               "clip.mp4",
                               "a very long file name that does not fit in one row of the list at all.txt"};
        // Sizes grow sevenfold per file, taken mod 3,000,000, and folders leave size unchanged.
        // holiday-2.jpg gets 7 bytes, notes.txt 2401, and the last file 5764801 % 3000000 =
        // 2764801.
        qint64 size = 1;
        for (const QString &name : keys) {
            if (name.endsWith('/'))
                folder(name);
            else
                put(name, QByteArray(int(size *= 7) % 3'000'000, 'x'));
        }
        openBrowser();
        QTRY_COMPARE(m_browser->listing().rowCount(), keys.size());
        m_window->resize(760, 460);
        list()->setCurrentIndex(m_browser->listing().indexOfKey(key("holiday-2.jpg")));
        saveScreenshot(m_window.get(), "browser-list.png");
        QTest::mouseClick(child<QToolButton>("viewToggle"), Qt::LeftButton);
        saveScreenshot(m_window.get(), "browser-grid.png");

        // The upload menu is popped up by hand at a point inside the window so it can be captured.
        auto *uploadMenu = m_browser->findChild<QMenu *>("uploadMenu");
        uploadMenu->popup(m_window->mapToGlobal(QPoint(200, 40)));
        QTRY_VERIFY(uploadMenu->isVisible());
        saveScreenshot(uploadMenu, "browser-upload-menu.png");
        uploadMenu->close();
        QMenu *itemMenu = contextMenu("backup-2024.tar.gz");
        QVERIFY(itemMenu);
        QTRY_VERIFY(itemMenu->isVisible());
        saveScreenshot(itemMenu, "browser-item-menu.png");
        itemMenu->close();

        // A standalone PreviewWindow given an item directly captures the facts page with no
        // listing or download.
        PreviewWindow facts;
        facts.showFacts(RemoteItem{key("firmware.bin"), false, 4'200'000, QDateTime(QDate(2024, 3, 5), QTime(9, 30)),
                                   QStringLiteral("abc"), std::nullopt});
        facts.resize(520, 360);
        facts.show();
        saveScreenshot(&facts, "preview-no-preview.png");
    }
};

// QTEST_MAIN supplies main and runs each private slot as a test; the moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(BrowserViewTest)
#include "tst_browserview.moc"
