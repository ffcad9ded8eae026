#pragma once

#include <QCoroTask>
#include <QWidget>

class QMenu;
class QToolButton;
class QVBoxLayout;

namespace brisquel {

class AppModel;
class DropArea;
class ElidedLabel;
class FlashLabel;
struct UploadRecord;

// The tray panel: the selected connection with a menu to switch it, a drop area that uploads
// to the bucket root, the uploads under way with a cancel button each, the five latest
// uploads of the selected connection with "Copy link" (confirmed by "Link copied"), and
// "Open Brisquel" and "Quit".
class TrayPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int recentCount = 5;
    static constexpr int linkLifetimeSeconds = 3600;

    explicit TrayPanel(AppModel &model, QWidget *parent = nullptr);

    DropArea *dropArea() const { return m_dropArea; }

Q_SIGNALS:
    void openMainWindowRequested();
    void quitRequested();

private:
    void showSelection();
    void rebuildConnectionMenu();
    void scheduleRefresh();
    void rebuildActive();
    void rebuildRecent();
    QCoro::Task<void> copyLink(UploadRecord record);

    AppModel &m_model;
    ElidedLabel *m_title;
    QToolButton *m_switcher;
    QMenu *m_connectionMenu;
    DropArea *m_dropArea;
    QWidget *m_active;
    QVBoxLayout *m_activeRows;
    QWidget *m_recent;
    QVBoxLayout *m_recentRows;
    FlashLabel *m_copied;
    bool m_refreshPending = false;
};

} // namespace brisquel
