#pragma once

#include "app/connect/ConnectForm.h"
#include "core/http/CancelToken.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace brisquel {

class AppModel;
class BusySpinner;

// The form that adds a connection: provider and what it needs, bucket, keys. Connect resolves
// the endpoint, validates the connection, proves the keys against the bucket with a client of
// its own and only then hands connection and keys to the model. Every failure is shown in the
// form, which keeps what was typed, until a field is edited. Enter connects; Cancel, or closing
// the form, abandons a check under way. Given a saved connection, the same form edits it: it
// starts filled in (the keys once the keychain gives them), offers the drive switch, and Save
// puts the checked connection in place of the old one under the same id.
class ConnectView : public QWidget {
    Q_OBJECT
public:
    // onDone runs once the model holds the new connection (sheets close themselves with it).
    explicit ConnectView(AppModel &model, std::function<void()> onDone = {}, QWidget *parent = nullptr);
    ConnectView(AppModel &model, const ConnectionConfig &editing, std::function<void()> onDone,
                QWidget *parent = nullptr);
    ~ConnectView() override;

    ConnectForm form() const;
    bool isChecking() const { return m_checking; }
    QString errorText() const;

public Q_SLOTS:
    void connectBucket();
    void cancelCheck();

Q_SIGNALS:
    void checkingChanged(bool checking);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    static QCoro::Task<void> runConnect(QPointer<ConnectView> view, AppModel *model, ConnectForm form,
                                        std::optional<ConnectionConfig> editing, CancelToken cancel);
    static QCoro::Task<void> loadKeys(QPointer<ConnectView> view, AppModel *model, QUuid id);
    void build();
    void showForm(const ConnectForm &form);
    void finishConnect(const QString &error);
    void presetChanged();
    void updateConnectButton();
    void updateNamePlaceholder();
    void setError(const QString &error);
    void showSecret(bool shown);
    QLineEdit *addField(QFormLayout *form, const QString &label, const char *objectName, bool required = false);

    AppModel &m_model;
    std::function<void()> m_onDone;
    std::optional<ConnectionConfig> m_editing;
    bool m_checking = false;
    bool m_closing = false;
    CancelToken m_cancel;

    QComboBox *m_provider;
    QLineEdit *m_accountId;
    QComboBox *m_jurisdiction;
    QLineEdit *m_namespace;
    QLineEdit *m_endpoint;
    QLineEdit *m_region;
    QLineEdit *m_bucket;
    QLabel *m_docsLink;
    QLineEdit *m_accessKey;
    QLineEdit *m_secretKey;
    QAction *m_showSecret;
    QLineEdit *m_name;
    QCheckBox *m_drive;
    QLabel *m_error;
    QPushButton *m_cancelCheck;
    QPushButton *m_connect;
    BusySpinner *m_spinner;
    QFormLayout *m_storage;
};

} // namespace brisquel
