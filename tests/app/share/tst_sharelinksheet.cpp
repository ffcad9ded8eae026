/*
 * Checks ShareLinkSheet, a dialog that makes shareable links for one or more RemoteItems. It calls
 * a Generate callback with the chosen lifetime and shows whatever URLs are then passed to setUrl
 * or setUrls. Owner plays the other side, recording each lifetime and answering at once with a
 * link whose X-Amz-Expires equals that lifetime in seconds. The tests cover the 7-day default,
 * which clicks ask for a link, copying, and sharing by mail or browser through URL handlers. They
 * also cover the copy notice, several files at once, reporting when nothing opens the link, and
 * closing.
 */
#include "app/share/ShareLinkSheet.h"
#include "app/widgets/FlashLabel.h"
#include "tests/app/doubles/UrlRecorder.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

using namespace brisquel;
using namespace brisquel::test;
using namespace std::chrono_literals;

class ShareLinkSheetTest : public QObject {
    Q_OBJECT

    RemoteItem item{"a/b/report 1.pdf", false, 10, {}, {}, {}};

    // The owner's side: every request is recorded and answered with a link naming the lifetime.
    struct Owner {
        // Lifetimes asked for, in the order the sheet asked.
        QList<std::chrono::seconds> requests;
        // Set right after the sheet is built and before any click, since the callback answers
        // through it.
        ShareLinkSheet *sheet = nullptr;
        // The callback captures this Owner. Each test declares the Owner before its sheet, so the
        // Owner outlives every call.
        ShareLinkSheet::Generate generate()
        {
            return [this](std::chrono::seconds lifetime) {
                requests.append(lifetime);
                // The encoded space and slash let the tests see the link is copied and mailed
                // unchanged rather than decoded.
                sheet->setUrl(QUrl(
                    QStringLiteral("https://s3.example/b/a/b/report%201.pdf?X-Amz-Expires=%1&X-Amz-Signature=ab%2Fcd")
                        .arg(lifetime.count())));
            };
        }
    };

    // Aborts the run with the missing button's name instead of going on with a null pointer.
    static QPushButton *button(QWidget *sheet, const char *name)
    {
        auto *found = sheet->findChild<QPushButton *>(QLatin1String(name));
        if (!found)
            qFatal("no button %s", name);
        return found;
    }

private Q_SLOTS:
    void opensWithSevenDaysAndNoLink()
    {
        Owner owner;
        ShareLinkSheet sheet(item, owner.generate());
        owner.sheet = &sheet;
        sheet.show();
        QCOMPARE(sheet.findChild<QLabel *>("shareTitle")->text(), "Share report 1.pdf");
        // The lifetime is in hours, so 168 is the 7-day default.
        QCOMPARE(sheet.ttl(), 168);
        QVERIFY(button(&sheet, "ttl168")->isChecked());
        QVERIFY(!button(&sheet, "ttl1")->isChecked());
        QCOMPARE(button(&sheet, "ttl1")->text(), "1 hour");
        QCOMPARE(button(&sheet, "ttl24")->text(), "1 day");
        QCOMPARE(button(&sheet, "ttl168")->text(), "7 days");
        QVERIFY(button(&sheet, "createLink")->isVisible());
        QCOMPARE(button(&sheet, "createLink")->text(), "Create link");
        // No link text is shown and nothing is requested until the user acts.
        QVERIFY(!sheet.findChild<QPlainTextEdit *>("linkText")->isVisible());
        QVERIFY(owner.requests.isEmpty());
        QVERIFY(sheet.minimumWidth() >= 380);
    }

    void lifetimes_data()
    {
        // clicks are button names pressed in order; requests are the lifetimes Owner must then
        // have seen.
        QTest::addColumn<QList<const char *>>("clicks");
        QTest::addColumn<QList<std::chrono::seconds>>("requests");

        // 604800 seconds is 168 hours.
        QTest::newRow("create with the default")
            << QList<const char *>{"createLink"} << QList<std::chrono::seconds>{604800s};
        QTest::newRow("picking a lifetime alone makes a link")
            << QList<const char *>{"ttl1"} << QList<std::chrono::seconds>{3600s};
        // Picking one day after a link exists asks again, with 86400 seconds.
        QTest::newRow("changing the lifetime replaces the link")
            << QList<const char *>{"createLink", "ttl24"} << QList<std::chrono::seconds>{604800s, 86400s};
        // Pressing the lifetime already checked asks for nothing.
        QTest::newRow("the chosen lifetime is not a change")
            << QList<const char *>{"ttl168"} << QList<std::chrono::seconds>{};
        QTest::newRow("create after picking")
            << QList<const char *>{"ttl24", "ttl1"} << QList<std::chrono::seconds>{86400s, 3600s};
    }

    void lifetimes()
    {
        QFETCH(QList<const char *>, clicks);
        QFETCH(QList<std::chrono::seconds>, requests);
        Owner owner;
        ShareLinkSheet sheet(item, owner.generate());
        owner.sheet = &sheet;
        sheet.show();
        for (const char *name : clicks)
            QTest::mouseClick(button(&sheet, name), Qt::LeftButton);
        QCOMPARE(owner.requests, requests);
        if (!requests.isEmpty()) {
            auto *text = sheet.findChild<QPlainTextEdit *>("linkText");
            QVERIFY(text->isVisible());
            // The trailing & keeps, say, 3600 from matching inside a longer number.
            QVERIFY(text->toPlainText().contains(QStringLiteral("X-Amz-Expires=%1&").arg(requests.last().count())));
        }
    }

    void copiesExactlyTheLink()
    {
        Owner owner;
        ShareLinkSheet sheet(item, owner.generate());
        owner.sheet = &sheet;
        sheet.show();
        // Something else is put on the clipboard first, so the copy has to replace it.
        QApplication::clipboard()->setText("something else");
        QTest::mouseClick(button(&sheet, "createLink"), Qt::LeftButton);
        QTest::mouseClick(button(&sheet, "copyLink"), Qt::LeftButton);
        // The copied text keeps %20 and %2F exactly as the link has them.
        const QString expected = "https://s3.example/b/a/b/report%201.pdf?X-Amz-Expires=604800&X-Amz-Signature=ab%2Fcd";
        QCOMPARE(QApplication::clipboard()->text(), expected);
        QCOMPARE(sheet.findChild<QPlainTextEdit *>("linkText")->toPlainText(), expected);
    }

    void noClientShowsCreateAgain()
    {
        // The callback never answers, so the test sets and clears the URL itself. Clearing it with
        // nullopt brings Create link back.
        ShareLinkSheet sheet(item, [](std::chrono::seconds) {});
        sheet.show();
        sheet.setUrl(QUrl("https://s3.example/x"));
        QVERIFY(!button(&sheet, "createLink")->isVisible());
        sheet.setUrl(std::nullopt);
        QVERIFY(button(&sheet, "createLink")->isVisible());
    }

    void sharesByMailAndBrowser()
    {
        UrlRecorder recorder;
        // Both schemes go to the recorder and are unset before the checks, so a failing check
        // cannot leave them in place.
        QDesktopServices::setUrlHandler("mailto", &recorder, "open");
        QDesktopServices::setUrlHandler("https", &recorder, "open");
        Owner owner;
        ShareLinkSheet sheet(item, owner.generate());
        owner.sheet = &sheet;
        sheet.show();
        QTest::mouseClick(button(&sheet, "createLink"), Qt::LeftButton);
        auto *menu = sheet.findChild<QMenu *>("shareMenu");
        menu->findChild<QAction *>("shareByEmail")->trigger();
        menu->findChild<QAction *>("shareInBrowser")->trigger();
        QDesktopServices::unsetUrlHandler("mailto");
        QDesktopServices::unsetUrlHandler("https");

        QCOMPARE(recorder.opened.size(), 2);
        const QUrl mail = recorder.opened.at(0);
        QCOMPARE(mail.scheme(), "mailto");
        // Decoded once, the subject is the file's name without its folders, and the body is the
        // link itself, still encoded.
        QCOMPARE(QUrlQuery(mail).queryItemValue("subject", QUrl::FullyDecoded), "report 1.pdf");
        QCOMPARE(QUrlQuery(mail).queryItemValue("body", QUrl::FullyDecoded),
                 "https://s3.example/b/a/b/report%201.pdf?X-Amz-Expires=604800&X-Amz-Signature=ab%2Fcd");
        // The browser gets the sheet's own URL.
        QCOMPARE(recorder.opened.at(1), *sheet.url());
    }

    void copyIsConfirmedForAMoment()
    {
        Owner owner;
        ShareLinkSheet sheet(item, owner.generate());
        owner.sheet = &sheet;
        sheet.show();
        QTest::mouseClick(button(&sheet, "createLink"), Qt::LeftButton);
        auto *copied = sheet.findChild<QLabel *>("linkCopied");
        QVERIFY(!copied->isVisible());
        QTest::mouseClick(button(&sheet, "copyLink"), Qt::LeftButton);
        QVERIFY(copied->isVisible());
        QCOMPARE(copied->text(), "Link copied");
        // The notice hides itself after FlashLabel::shownMs; the wait allows two seconds beyond
        // that.
        QTRY_VERIFY_WITH_TIMEOUT(!copied->isVisible(), FlashLabel::shownMs + 2000);
    }

    // Several files: one link each, in order, shown, copied and mailed together one per line.
    void severalFilesShareOneLinkEach()
    {
        const QList<RemoteItem> items{item, RemoteItem{"a/b/c.txt", false, 3, {}, {}, {}}};
        QList<std::chrono::seconds> requests;
        ShareLinkSheet *sheetRef = nullptr;
        // sheetRef is captured by reference and set after construction. The callback answers with
        // one URL per item, in item order.
        ShareLinkSheet sheet(items, [&](std::chrono::seconds lifetime) {
            requests.append(lifetime);
            sheetRef->setUrls({QUrl("https://s3.example/b/a/b/report%201.pdf?X-Amz-Expires=3600"),
                               QUrl("https://s3.example/b/a/b/c.txt?X-Amz-Expires=3600")});
        });
        sheetRef = &sheet;
        sheet.show();
        // The title counts the files instead of naming one.
        QCOMPARE(sheet.findChild<QLabel *>("shareTitle")->text(), "Share 2 files");
        QTest::mouseClick(button(&sheet, "ttl1"), Qt::LeftButton);
        QCOMPARE(requests, QList<std::chrono::seconds>{3600s});

        const QString both = "https://s3.example/b/a/b/report%201.pdf?X-Amz-Expires=3600\n"
                             "https://s3.example/b/a/b/c.txt?X-Amz-Expires=3600";
        // The links are joined one per line, and the same text goes to the clipboard.
        QCOMPARE(sheet.findChild<QPlainTextEdit *>("linkText")->toPlainText(), both);
        QTest::mouseClick(button(&sheet, "copyLink"), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), both);
        // The notice turns plural for several links.
        QCOMPARE(sheet.findChild<QLabel *>("linkCopied")->text(), "Links copied");

        UrlRecorder recorder;
        QDesktopServices::setUrlHandler("mailto", &recorder, "open");
        auto *menu = sheet.findChild<QMenu *>("shareMenu");
        // Opening in a browser is hidden when there is more than one link.
        QVERIFY(!menu->findChild<QAction *>("shareInBrowser")->isVisible());
        menu->findChild<QAction *>("shareByEmail")->trigger();
        QDesktopServices::unsetUrlHandler("mailto");
        QCOMPARE(recorder.opened.size(), 1);
        // The mail subject is the file count, and the body is the same lines as the text box.
        QCOMPARE(QUrlQuery(recorder.opened.first()).queryItemValue("subject", QUrl::FullyDecoded), "2 files");
        QCOMPARE(QUrlQuery(recorder.opened.first()).queryItemValue("body", QUrl::FullyDecoded), both);
    }

    // With no mail program or web browser to take the link, the sheet says so.
    void noProgramToOpenIsReported_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("says");
        QTest::newRow("mail") << "shareByEmail"
                              << "No mail program opened.";
        QTest::newRow("browser") << "shareInBrowser"
                                 << "No web browser opened.";
    }
    void noProgramToOpenIsReported()
    {
        QFETCH(QString, action);
        QFETCH(QString, says);
        // No handler and no desktop to ask: opening fails as it does without a browser.
        qputenv("PATH", QByteArray());
        const auto restorePath = qScopeGuard([path = qgetenv("PATH")] { qputenv("PATH", path); });
        Owner owner;
        ShareLinkSheet sheet(item, owner.generate());
        owner.sheet = &sheet;
        sheet.show();
        QTest::mouseClick(button(&sheet, "createLink"), Qt::LeftButton);
        // No failure box exists before the action, so the one found after it comes from that
        // action.
        QVERIFY(!sheet.findChild<QMessageBox *>("openUrlFailed"));
        sheet.findChild<QMenu *>("shareMenu")->findChild<QAction *>(action)->trigger();
        auto *box = sheet.findChild<QMessageBox *>("openUrlFailed");
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), says);
    }

    void keysClose_data()
    {
        QTest::addColumn<QKeyCombination>("key");
        QTest::newRow("Escape") << QKeyCombination(Qt::Key_Escape);
        QTest::newRow("Ctrl+W") << QKeyCombination(Qt::ControlModifier, Qt::Key_W);
    }
    void keysClose()
    {
        QFETCH(QKeyCombination, key);
        ShareLinkSheet sheet(item, [](std::chrono::seconds) {});
        sheet.show();
        sheet.activateWindow();
        // The key goes to the active window, so the test first waits for the sheet to become
        // active.
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        QTest::keyClick(&sheet, key.key(), key.keyboardModifiers());
        QVERIFY(!sheet.isVisible());
    }

    void doneCloses()
    {
        ShareLinkSheet sheet(item, [](std::chrono::seconds) {});
        sheet.show();
        // Done hides the sheet and leaves Accepted as the dialog's result.
        QTest::mouseClick(button(&sheet, "done"), Qt::LeftButton);
        QVERIFY(!sheet.isVisible());
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(ShareLinkSheetTest)
#include "tst_sharelinksheet.moc"
