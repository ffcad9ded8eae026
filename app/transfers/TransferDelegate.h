#pragma once

#include <QIcon>
#include <QStyledItemDelegate>

namespace brisquel {

class Transfer;
class TransferQueue;

// Paints one entry of a TransferListModel: its direction and name and what it has come to (a
// cancel button while it is under way, a green check when done, "Cancelled", a retry button when
// failed), below it the progress bar, or for a failed transfer an orange warning and the reason,
// and the bytes moved of the total with the speed and time left while it runs, else the state in
// words. A click on the row's button cancels or retries the entry. No widget per row.
class TransferDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TransferDelegate(TransferQueue &queue, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Where the row's button is (cancel while active, retry when failed), within its rectangle.
    static QRect buttonRect(const QStyleOptionViewItem &option);
    // The line under the bar: "1.2 kB of 4.1 kB · Queued", and while running once the speed is
    // known "1.2 MB of 4.1 MB · 2.3 MB/s · 2 s left".
    static QString summary(const Transfer &transfer);

private:
    TransferQueue &m_queue;
    QIcon m_cancel;
    QIcon m_retry;
    QIcon m_done;
    QIcon m_failed;
    QIcon m_upload;
    QIcon m_download;
};

} // namespace brisquel
