#pragma once

#include <QObject>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace brisquel {

class AppModel;
class MenuBarView;

// Brisquel in the system tray: the icon, and the panel (MenuBarView) that a click on it opens
// and closes. The panel is a small window of its own that stays open until the icon is
// clicked again or Escape is pressed, so files can be dragged to it from another window.
// The icon's context menu offers the same ways out as the panel.
class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    explicit MenuBarExtra(AppModel &model, QObject *parent = nullptr);
    ~MenuBarExtra() override;

    QSystemTrayIcon *trayIcon() const { return m_tray; }
    QWidget *panel() const { return m_panel; }
    MenuBarView *view() const { return m_view; }

    void togglePanel();

Q_SIGNALS:
    void openMainWindowRequested();
    void settingsRequested();
    void quitRequested();

private:
    void placePanel();

    QSystemTrayIcon *m_tray;
    QMenu *m_menu;
    QWidget *m_panel;
    MenuBarView *m_view;
};

} // namespace brisquel
