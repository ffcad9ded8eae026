#pragma once

#include <QToolButton>

namespace brisquel {

class DriveStatus;
class Popover;
class TransferQueue;

// "Transfers" in the toolbar, with a badge that counts the transfers still queued or running.
// Pressing it opens or closes the transfer queue in a popover below it.
class TransfersButton : public QToolButton {
    Q_OBJECT
public:
    TransfersButton(TransferQueue &queue, DriveStatus &drive, QWidget *parent = nullptr);

    int badgeCount() const { return m_badgeCount; }
    Popover *popover() const { return m_popover; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void countActive();
    void togglePopover();

    TransferQueue &m_queue;
    DriveStatus &m_drive;
    Popover *m_popover = nullptr;
    int m_badgeCount = 0;
    bool m_justClosed = false;
};

} // namespace brisquel
