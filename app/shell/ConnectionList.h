#pragma once

#include <QWidget>

class QListWidget;

namespace brisquel {

class AppModel;

// The sidebar: the saved connections under "Connections", the row selection bound to the
// model's selection, a context menu per row to edit it or remove it (asking first), and "Add connection" below.
class ConnectionList : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 180;
    static constexpr int idealWidth = 220;

    explicit ConnectionList(AppModel &model, QWidget *parent = nullptr);

    QSize sizeHint() const override;

private:
    void rebuild();
    void showSelection();
    void selectionEdited();
    void showContextMenu(const QPoint &position);

    AppModel &m_model;
    QListWidget *m_list;
};

} // namespace brisquel
