#pragma once

#include <QToolButton>

namespace brisquel {

class Popover;
class UploadQueue;

// "Uploads" in the toolbar, with a badge that counts the uploads still queued or running.
// Pressing it opens or closes the upload queue in a popover below it.
class UploadsButton : public QToolButton {
    Q_OBJECT
public:
    explicit UploadsButton(UploadQueue &queue, QWidget *parent = nullptr);

    int badgeCount() const { return m_badgeCount; }
    Popover *popover() const { return m_popover; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void countActive();
    void togglePopover();

    UploadQueue &m_queue;
    Popover *m_popover = nullptr;
    int m_badgeCount = 0;
    bool m_justClosed = false;
};

} // namespace brisquel
