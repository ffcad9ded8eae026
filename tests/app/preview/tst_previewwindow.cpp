/*
 * Checks previewGeometry, which places a preview of a wanted size over a given rectangle inside a
 * screen's available area. Also checks that a PreviewWindow opens at that place over its parent
 * and closes on Escape or Ctrl+W, emitting closed once. The window test shows a real parent
 * widget, so it runs with a full QApplication.
 */
#include "app/preview/PreviewPlacement.h"
#include "app/preview/PreviewWindow.h"

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace brisquel;

class TestPreviewWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Centred on the window it came from, never larger than the screen's free area, never across
    // its edges (a 900-pixel screen used to cut it off).
    void placement_data()
    {
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QRect>("over");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("placed");

        const QRect fullHd(0, 0, 1920, 1080);
        // The centre of 200,100,1000,700 is 700,450; taking half of 720 by 540 from it gives
        // 340,180.
        QTest::newRow("centred on the main window")
            << QSize(720, 540) << QRect(200, 100, 1000, 700) << fullHd << QRect(340, 180, 720, 540);
        QTest::newRow("small screen: shrunk to its free area")
            << QSize(720, 1000) << QRect(0, 0, 1440, 900) << QRect(0, 32, 1440, 868) << QRect(360, 80, 720, 796);
        // Centring would put it at 1740,630, past the screen. It ends 24 pixels short of the right
        // and bottom edges instead, at 1896 and 1056.
        QTest::newRow("main window at the right edge: kept on screen")
            << QSize(720, 540) << QRect(1700, 600, 800, 600) << fullHd << QRect(1176, 516, 720, 540);
        // A screen to the left of the primary one has negative coordinates, and the preview still
        // lands inside it.
        QTest::newRow("second screen to the left") << QSize(720, 540) << QRect(-1500, 100, 1000, 700)
                                                   << QRect(-1920, 0, 1920, 1080) << QRect(-1359, 180, 720, 540);
    }
    void placement()
    {
        QFETCH(QSize, wanted);
        QFETCH(QRect, over);
        QFETCH(QRect, available);
        QFETCH(QRect, placed);
        const QRect geometry = previewGeometry(wanted, over, available);
        QCOMPARE(geometry, placed);
        // Besides the exact place, every row must lie wholly within the available area.
        QVERIFY(available.contains(geometry));
    }

    void opensOverItsWindowAndClosesByKey_data()
    {
        QTest::addColumn<QKeyCombination>("key");
        QTest::newRow("Escape") << QKeyCombination(Qt::Key_Escape);
        QTest::newRow("Ctrl+W") << QKeyCombination(Qt::ControlModifier, Qt::Key_W);
    }
    void opensOverItsWindowAndClosesByKey()
    {
        QFETCH(QKeyCombination, key);
        QWidget main;
        main.setGeometry(120, 90, 900, 640);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // The preview is parented to main and deletes itself on close. The spy is made before
        // show, so it cannot miss the signal.
        auto *preview = new PreviewWindow(&main);
        preview->setAttribute(Qt::WA_DeleteOnClose);
        QSignalSpy closed(preview, &PreviewWindow::closed);
        preview->show();
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        // With no size given, the preview asks for 720 by 540 over its parent's frame.
        QCOMPARE(preview->geometry(),
                 previewGeometry(QSize(720, 540), main.frameGeometry(), main.screen()->availableGeometry()));

        QApplication::setActiveWindow(preview); // the window manager's part, offscreen
        QTest::keyClick(preview, key.key(), key.keyboardModifiers());
        QCOMPARE(closed.count(), 1);
    }
};

QTEST_MAIN(TestPreviewWindow)
#include "tst_previewwindow.moc"
