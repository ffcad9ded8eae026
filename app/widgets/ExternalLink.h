#pragma once

class QUrl;
class QWidget;

namespace brisquel {

// Hands url to the desktop's web browser or mail program. When none opens, says so in a box
// over parent's window ("openUrlFailed") rather than doing nothing. Returns whether one opened.
bool openExternally(const QUrl &url, QWidget *parent);

} // namespace brisquel
