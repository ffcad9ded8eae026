#pragma once

#include <QWidget>

class QLabel;
class QListWidget;

namespace brisquel {

class DriveStatus;

// Files written into a mounted drive that are not in the bucket yet, with their progress or why
// they are not; hidden while there are none.
class DriveUploadsList : public QWidget {
    Q_OBJECT
public:
    explicit DriveUploadsList(DriveStatus &drive, QWidget *parent = nullptr);

    QListWidget *list() const { return m_list; }

private:
    void rebuild();

    DriveStatus &m_drive;
    QLabel *m_title;
    QListWidget *m_list;
};

} // namespace brisquel
