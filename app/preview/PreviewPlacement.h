#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace brisquel {

// Where the preview opens: at the size it wants, shrunk to fit the screen's free area (less a
// margin for the window frame), centred on the window it was opened from and moved inside the
// free area where it would cross an edge.
QRect previewGeometry(QSize wanted, const QRect &over, const QRect &available);

// Places window by previewGeometry over the window of anchor, on the screen that shows anchor.
void placePreview(QWidget *window, QSize wanted, const QWidget *anchor);

} // namespace brisquel
