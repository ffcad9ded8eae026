/*
 * Exposes TransferQueue::transfers() as a flat list model, turning the queue's signals into row
 * changes. m_rows is the count the views have been told of, while data() indexes the queue's
 * newest-first list directly. The queue prepends a batch and emits transfersAdded before
 * transfersChanged, so insertNewest grows m_rows first and reset then finds the sizes equal; any
 * other change of size resets the whole model.
 */
#include "app/transfers/TransferListModel.h"

#include "app/transfers/Transfer.h"
#include "app/transfers/TransferQueue.h"

namespace brisquel {

TransferListModel::TransferListModel(TransferQueue &queue, QObject *parent)
    : QAbstractListModel(parent), m_queue(queue), m_rows(int(queue.transfers().size()))
{
    connect(&m_queue, &TransferQueue::transfersAdded, this, &TransferListModel::insertNewest);
    connect(&m_queue, &TransferQueue::transfersChanged, this, &TransferListModel::reset);
    connect(&m_queue, &TransferQueue::transferStateChanged, this, &TransferListModel::updateRow);
}

int TransferListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QVariant TransferListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // The row maps straight onto the queue's list; checkIndex has already bounded it by m_rows.
    Transfer *transfer = m_queue.transfers().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return transfer->key();
    case Qt::ToolTipRole: // a failure's whole reason, which the row may cut short
        return transfer->state().kind() == Transfer::State::failed
            ? QStringLiteral("%1\n%2").arg(transfer->key(), transfer->state().message())
            : transfer->key();
    case transferRole:
        return QVariant::fromValue<QObject *>(transfer);
    default:
        return {};
    }
}

Transfer *TransferListModel::transferAt(const QModelIndex &index)
{
    // Goes through data(), so an index that carries no Transfer yields nullptr.
    return qobject_cast<Transfer *>(index.data(transferRole).value<QObject *>());
}

void TransferListModel::insertNewest(int count)
{
    beginInsertRows(QModelIndex(), 0, count - 1);
    m_rows += count;
    endInsertRows();
}

void TransferListModel::reset()
{
    // Insertions came through insertNewest already; anything else rebuilds the rows.
    if (m_rows == m_queue.transfers().size())
        return;
    beginResetModel();
    m_rows = int(m_queue.transfers().size());
    endResetModel();
}

void TransferListModel::updateRow(Transfer *transfer)
{
    const qsizetype row = m_queue.indexOf(transfer);
    // -1 marks an entry no longer in the list, and rows past m_rows are not yet known to views;
    // neither gets a repaint.
    if (row < 0 || row >= m_rows)
        return;
    const QModelIndex changed = index(int(row));
    Q_EMIT dataChanged(changed, changed);
}

} // namespace brisquel
