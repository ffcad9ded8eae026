#pragma once

#include <QObject>
#include <QPersistentModelIndex>
#include <QString>
#include <optional>

class QAbstractItemView;
class QWidget;

namespace brisquel {

// The folder row or tile a drag hovers over in one view of the browser: the drop goes into that
// folder, and the view's delegates highlight it while the drag lasts. Over a file or empty space
// there is no target and the drop goes into the folder shown.
class FolderDropTarget : public QObject {
    Q_OBJECT
public:
    explicit FolderDropTarget(QAbstractItemView *view); // a child of the view

    // The key of the folder at pos (viewport coordinates), now highlighted; none elsewhere.
    std::optional<QString> hover(const QPoint &pos);
    void clear();
    bool isTarget(const QModelIndex &index) const { return index.isValid() && index.row() == m_target.row(); }

    // The target of the view a delegate paints for, if it has one.
    static const FolderDropTarget *of(const QWidget *view);

private:
    void setTarget(const QModelIndex &index);

    QAbstractItemView *m_view;
    QPersistentModelIndex m_target;
};

} // namespace brisquel
