#pragma once

#include <QWidget>

class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace brisquel {

class EmptyState;
class UploadQueue;

// The uploads of this run, newest first, each with its state and progress; "Cancel all" stops
// those still under way and "Clear" removes the finished and cancelled ones.
class UploadQueueView : public QWidget {
    Q_OBJECT
public:
    explicit UploadQueueView(UploadQueue &queue, QWidget *parent = nullptr);

private:
    void rebuildRows();
    void updateCancelAll();

    UploadQueue &m_queue;
    QPushButton *m_cancelAll;
    QStackedWidget *m_content;
    EmptyState *m_empty;
    QWidget *m_list;
    QVBoxLayout *m_rows;
};

} // namespace brisquel
