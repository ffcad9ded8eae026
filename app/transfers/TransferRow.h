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
class Transfer;
class TransferQueue;

// One transfer as a row: its key, what it has come to (a cancel button while it is queued or
// running, a green check when done, "Cancelled", an orange warning when failed) and below it
// the progress bar, or for a failed transfer the reason. Follows the transfer's state.
class TransferRow : public QWidget {
    Q_OBJECT
public:
    TransferRow(Transfer *transfer, TransferQueue &queue, int spacing, QWidget *parent = nullptr);

    Transfer *transfer() const { return m_transfer; }

private:
    void showState();
    void showProgress();

    QPointer<Transfer> m_transfer;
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
