#pragma once

#include <QUrl>
#include <QWidget>

class QCheckBox;
class QLabel;
class QSpinBox;
class QVBoxLayout;

namespace brisquel {

class AppModel;

// The settings window's content: the saved connections with an edit and a remove button each
// (removal asks first) and a way to add one, the tray switch, the parts a large upload sends
// at once, the transfers run at once, a feedback link, and the version with the support and
// privacy links.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    static const QUrl feedbackURL;
    static const QUrl supportURL;
    static const QUrl privacyURL;

    explicit SettingsView(AppModel &model, QWidget *parent = nullptr);

private:
    void rebuildConnections();

    AppModel &m_model;
    QVBoxLayout *m_connectionRows;
    QCheckBox *m_menuBar;
    QSpinBox *m_partsInFlight;
    QSpinBox *m_transfersAtOnce;
};

} // namespace brisquel
