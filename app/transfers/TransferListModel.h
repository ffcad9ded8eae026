#pragma once

#include <QAbstractListModel>

namespace brisquel {

class Transfer;
class TransferQueue;

// The queue's entries as rows, newest first, for a list view with a delegate: a batch arrives
// as one insertion, a state change repaints its one row, and clearing resets the rows.
class TransferListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int transferRole = Qt::UserRole; // the Transfer *, as a QObject *

    explicit TransferListModel(TransferQueue &queue, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    static Transfer *transferAt(const QModelIndex &index);

private:
    void insertNewest(int count);
    void reset();
    void updateRow(Transfer *transfer);

    TransferQueue &m_queue;
    int m_rows = 0; // the rows views know of; the queue's list runs ahead of it during an insertion
};

} // namespace brisquel
