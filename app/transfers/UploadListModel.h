#pragma once

#include <QAbstractListModel>

namespace brisquel {

class Upload;
class UploadQueue;

// The queue's entries as rows, newest first, for a list view with a delegate: a batch arrives
// as one insertion, a state change repaints its one row, and clearing resets the rows.
class UploadListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int uploadRole = Qt::UserRole; // the Upload *, as a QObject *

    explicit UploadListModel(UploadQueue &queue, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    static Upload *uploadAt(const QModelIndex &index);

private:
    void insertNewest(int count);
    void reset();
    void updateRow(Upload *upload);

    UploadQueue &m_queue;
    int m_rows = 0; // the rows views know of; the queue's list runs ahead of it during an insertion
};

} // namespace brisquel
