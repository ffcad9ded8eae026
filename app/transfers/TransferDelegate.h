#pragma once

#include <QIcon>
#include <QStyledItemDelegate>

namespace brisquel {

class Transfer;
class TransferQueue;

// Paints one entry of a TransferListModel: its key and what it has come to (a cancel button while
// it is queued or running, a green check when done, "Cancelled", an orange warning when failed),
// below it the progress bar, or for a failed transfer the reason, and the bytes sent of the total
// with the state in words. A click on the cancel button cancels the entry. No widget per row.
class TransferDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TransferDelegate(TransferQueue &queue, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Where the cancel button of an active entry is, within the row's rectangle.
    static QRect cancelRect(const QStyleOptionViewItem &option);
    // The line under the bar: "1.2 kB of 4.1 kB · Queued".
    static QString summary(const Transfer &transfer);

private:
    TransferQueue &m_queue;
    QIcon m_cancel;
    QIcon m_done;
    QIcon m_failed;
};

} // namespace brisquel
