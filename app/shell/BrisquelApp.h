#pragma once

#include "app/model/AppModel.h"
#include "app/shell/RootView.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QMainWindow;

namespace brisquel {

class TrayIcon;

// The application: the one model and its three windows. The main window holds RootView; the
// tray icon with its panel exists exactly while the model's menu-bar preference is on; the
// settings window opens on demand. All of them share the model.
class BrisquelApp : public QObject {
    Q_OBJECT
public:
    explicit BrisquelApp(AppModel::Parts parts, QObject *parent = nullptr);
    ~BrisquelApp() override;

    AppModel &model() { return m_model; }
    QMainWindow *mainWindow() const { return m_mainWindow.get(); }
    RootView *rootView() const { return m_rootView; }
    TrayIcon *trayIcon() const { return m_trayIcon.get(); } // none while the preference is off
    QWidget *settingsWindow() const { return m_settingsWindow.get(); } // none until first opened

    void showMainWindow();
    void showSettings();

private:
    void followMenuBarPreference();
    void quit();

    AppModel m_model;
    std::unique_ptr<QMainWindow> m_mainWindow;
    RootView *m_rootView;
    std::unique_ptr<TrayIcon> m_trayIcon;
    std::unique_ptr<QWidget> m_settingsWindow;
};

} // namespace brisquel
