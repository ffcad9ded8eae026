#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QStackedWidget;

namespace brisquel {

class ElidedLabel;
class IconButton;
class Upload;
class UploadQueue;

// One upload as a row: its key, what it has come to (a cancel button while it is queued or
// running, a green check when done, "Cancelled", an orange warning when failed) and below it
// the progress bar, or for a failed upload the reason. Follows the upload's state.
class UploadRow : public QWidget {
    Q_OBJECT
public:
    UploadRow(Upload *upload, UploadQueue &queue, int spacing, QWidget *parent = nullptr);

    Upload *upload() const { return m_upload; }

private:
    void showState();
    void showProgress();

    QPointer<Upload> m_upload;
    ElidedLabel *m_key;
    QStackedWidget *m_status;
    IconButton *m_cancel;
    QLabel *m_done;
    QLabel *m_cancelled;
    QLabel *m_failedIcon;
    QProgressBar *m_progress;
    QLabel *m_message;
    QTimer m_progressTimer;
};

} // namespace brisquel
