/*
 * Works out where a preview window opens and applies it. previewGeometry is pure geometry: it
 * insets the free screen area by a frame margin, caps the wanted size to it, centres the result on
 * a given rectangle and clamps it inside the area. placePreview feeds it the anchor's top-level
 * frame and that window's screen.
 */
#include "app/preview/PreviewPlacement.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace brisquel {

namespace {

// Room for the title bar and borders the window manager adds around the window.
constexpr int frameMargin = 48;

} // namespace

QRect previewGeometry(QSize wanted, const QRect &over, const QRect &available)
{
    // The top is inset by the full margin for the title bar, the other sides by half. Example: an
    // available area of 0,0 1920×1080 leaves room from x 24 to 1895 and y 48 to 1055.
    const QRect room = available.adjusted(frameMargin / 2, frameMargin, -frameMargin / 2, -frameMargin / 2);
    // The size is never below 1×1, even when the room is empty.
    const QSize size = wanted.boundedTo(room.size()).expandedTo(QSize(1, 1));
    QRect geometry(QPoint(0, 0), size);
    geometry.moveCenter(over.center());
    // The max keeps the clamp's upper bound from falling below its lower one when the window is
    // wider than the room; std::clamp requires that.
    geometry.moveLeft(std::clamp(geometry.left(), room.left(), std::max(room.left(), room.right() - size.width() + 1)));
    geometry.moveTop(std::clamp(geometry.top(), room.top(), std::max(room.top(), room.bottom() - size.height() + 1)));
    return geometry;
}

void placePreview(QWidget *window, QSize wanted, const QWidget *anchor)
{
    const QWidget *main = anchor->window();
    const QScreen *screen = main->screen();
    // With no screen the window keeps its current geometry.
    if (!screen)
        return;
    window->setGeometry(previewGeometry(wanted, main->frameGeometry(), screen->availableGeometry()));
}

} // namespace brisquel
