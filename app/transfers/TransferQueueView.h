#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class QListView;
class QPushButton;
class QStackedWidget;

namespace brisquel {

class DriveStatus;
class EmptyState;
class TransferListModel;
class TransferQueue;

// The transfers of this run, newest first, each with its state and progress, as one list view
// however many there are; "Cancel all" stops those still under way and "Clear finished" removes
// the finished and cancelled ones. Bars, speeds and times left move while transfers run.
class TransferQueueView : public QWidget {
    Q_OBJECT
public:
    TransferQueueView(TransferQueue &queue, DriveStatus &drive, QWidget *parent = nullptr);

    QListView *list() const { return m_list; }

private:
    void showCount();
    void updateCancelAll();
    void sampleAndRedraw();

    TransferQueue &m_queue;
    TransferListModel *m_model;
    QPushButton *m_cancelAll;
    QStackedWidget *m_content;
    EmptyState *m_empty;
    QListView *m_list;
    QTimer m_progressTimer;
    QElapsedTimer m_clock; // of the speed samples
};

} // namespace brisquel
