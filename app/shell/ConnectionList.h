#pragma once

#include <QWidget>

class QLabel;
class QListWidget;

namespace brisquel {

class AppModel;
class DriveStatus;

// The sidebar: the saved connections under "Connections", the row selection bound to the
// model's selection, a context menu per row to edit it, remove it (asking first) or reveal its
// mounted drive, "Add connection" below, and what the drive reports while a drive is on.
class ConnectionList : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 180;
    static constexpr int idealWidth = 220;

    ConnectionList(AppModel &model, DriveStatus &drive, QWidget *parent = nullptr);

    QSize sizeHint() const override;

private:
    void rebuild();
    void showSelection();
    void selectionEdited();
    void showContextMenu(const QPoint &position);
    void showDrive();

    AppModel &m_model;
    DriveStatus &m_drive;
    QListWidget *m_list;
    QLabel *m_driveSummary;
};

} // namespace brisquel
