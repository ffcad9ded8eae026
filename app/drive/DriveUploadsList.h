#pragma once

#include <QCoroTask>
#include <QWidget>

class QAction;
class QLabel;
class QListWidget;

namespace brisquel {

class DriveStatus;

// Files written into a mounted drive that are not in the bucket yet, with their progress or why
// they are not; hidden while there are none. A file whose writing failed waits for the user, who
// sends it as it is or discards it (buttons, or the list's context menu).
class DriveUploadsList : public QWidget {
    Q_OBJECT
public:
    explicit DriveUploadsList(DriveStatus &drive, QWidget *parent = nullptr);

    QListWidget *list() const { return m_list; }

    static constexpr int driveRole = Qt::UserRole;
    static constexpr int keyRole = Qt::UserRole + 1;
    static constexpr int failedRole = Qt::UserRole + 2;

private:
    void rebuild();
    void updateActions();
    QCoro::Task<void> decide(bool send);

    DriveStatus &m_drive;
    QLabel *m_title;
    QListWidget *m_list;
    QAction *m_retry;
    QAction *m_discard;
    QLabel *m_failure; // why the drive did not do what was asked
};

} // namespace brisquel
