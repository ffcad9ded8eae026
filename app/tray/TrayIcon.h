#pragma once

#include <QElapsedTimer>
#include <QObject>

class QMenu;
class QSystemTrayIcon;
class QWidget;
class QWindow;

namespace brisquel {

class AppModel;

// Brisquel in the system tray: the icon, and the panel (TrayPanel) that a click on it opens
// and closes. The panel is a small window of its own that closes when the icon is clicked
// again, when Escape is pressed, or when a click elsewhere takes its focus, as a popup does.
// The icon's context menu offers the same ways out as the panel.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(AppModel &model, QObject *parent = nullptr);
    ~TrayIcon() override;

    QSystemTrayIcon *systemTrayIcon() const { return m_tray; }
    QWidget *panel() const { return m_panel; }

    void togglePanel();

Q_SIGNALS:
    void openMainWindowRequested();
    void settingsRequested();
    void quitRequested();

private:
    void placePanel();
    void focusMoved(QWindow *focus);

    QSystemTrayIcon *m_tray;
    QMenu *m_menu;
    QWidget *m_panel;
    QElapsedTimer m_hiddenByClickAt;
};

} // namespace brisquel
