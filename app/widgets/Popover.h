#pragma once

#include <QFrame>
#include <QPointer>

namespace brisquel {

// A small framed panel that opens next to the control it belongs to and closes when the user
// clicks elsewhere or presses Escape, like a popover. It hides rather than closes, so its
// content keeps its place between openings.
class Popover : public QFrame {
    Q_OBJECT
public:
    Popover(QWidget *content, QSize minimumSize, QWidget *parent);

    // Opens below the anchor, its trailing edge aligned with the anchor's, kept on screen.
    void showBelow(QWidget *anchor);

Q_SIGNALS:
    void visibilityChanged(bool visible);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
};

} // namespace brisquel
