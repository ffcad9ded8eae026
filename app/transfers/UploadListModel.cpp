/*
 * Presents the upload queue as rows. It keeps its own row count, m_rows, so that views learn of
 * every change in a form they can follow. A batch of new uploads at the front becomes one
 * insertion at row 0, and any other change in count becomes a full reset. A state change becomes
 * dataChanged on that one row. data reads from the queue's list by row.
 */
#include "app/transfers/UploadListModel.h"

#include "app/transfers/Upload.h"
#include "app/transfers/UploadQueue.h"

namespace brisquel {

UploadListModel::UploadListModel(UploadQueue &queue, QObject *parent)
    : QAbstractListModel(parent), m_queue(queue), m_rows(int(queue.uploads().size()))
{
    connect(&m_queue, &UploadQueue::uploadsAdded, this, &UploadListModel::insertNewest);
    connect(&m_queue, &UploadQueue::uploadsChanged, this, &UploadListModel::reset);
    connect(&m_queue, &UploadQueue::uploadStateChanged, this, &UploadListModel::updateRow);
}

int UploadListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QVariant UploadListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    Upload *upload = m_queue.uploads().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return upload->key();
    case Qt::ToolTipRole: // a failure's whole reason, which the row may cut short
        return upload->state().kind() == Upload::State::failed
            ? QStringLiteral("%1\n%2").arg(upload->key(), upload->state().message())
            : upload->key();
    case uploadRole:
        return QVariant::fromValue<QObject *>(upload);
    default:
        return {};
    }
}

Upload *UploadListModel::uploadAt(const QModelIndex &index)
{
    return qobject_cast<Upload *>(index.data(uploadRole).value<QObject *>());
}

void UploadListModel::insertNewest(int count)
{
    // New uploads sit at the front, so rows 0 to count-1 are inserted. Adding 3 to 5 rows reports
    // rows 0 to 2 and leaves 8.
    beginInsertRows(QModelIndex(), 0, count - 1);
    m_rows += count;
    endInsertRows();
}

void UploadListModel::reset()
{
    // Insertions came through insertNewest already; anything else rebuilds the rows.
    if (m_rows == m_queue.uploads().size())
        return;
    beginResetModel();
    m_rows = int(m_queue.uploads().size());
    endResetModel();
}

void UploadListModel::updateRow(Upload *upload)
{
    const qsizetype row = m_queue.indexOf(upload);
    // Views do not yet know of rows at or past m_rows, so changes to them are not reported.
    if (row < 0 || row >= m_rows)
        return;
    const QModelIndex changed = index(int(row));
    Q_EMIT dataChanged(changed, changed);
}

} // namespace brisquel
