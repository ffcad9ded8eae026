#pragma once

#include "app/dashboard/UnfinishedUploadsLoad.h"
#include "core/http/CancelToken.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>

class QLabel;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

namespace brisquel {

class AppModel;

// The dashboard's list of the bucket's unfinished multipart uploads, with the bytes they hold,
// and the offer to abort those this device started or all of them (other tools leave them too),
// each after a confirmation that names the count and the bytes.
//
// Its parts: rows "unfinishedUpload", "noUnfinishedUploads", the busy row "unfinishedBusy",
// the message "unfinishedError", the buttons "abortThisDevice" and "abortAll", and while it is
// asked, the confirmation "abortConfirmation" with the buttons "confirmAbort" and "cancelAbort".
class UnfinishedUploadsSection : public QWidget {
    Q_OBJECT
public:
    UnfinishedUploadsSection(const QUuid &connectionID, AppModel &model, QWidget *parent = nullptr);
    ~UnfinishedUploadsSection() override;

    // Lists the uploads afresh, in place of any listing in flight.
    QCoro::Task<void> load();
    // Abandons a listing in flight; what is shown stays. Aborts under way go on.
    void stop();
    // Rewrites the ages as seen from now.
    void setNow(const QDateTime &now);

private:
    enum class Scope { thisDevice, all };

    void onLoaded(const QList<HeldUpload> &uploads);
    void onFailed(const QString &message);
    QList<HeldUpload> inScope(Scope scope) const;
    void confirmAbort(Scope scope);
    QCoro::Task<void> abort(QList<HeldUpload> uploads);

    void showUploads();
    void showStatus();

    QUuid m_connectionID;
    AppModel &m_model;
    QDateTime m_now;

    QList<HeldUpload> m_uploads;
    bool m_loading = false;
    bool m_aborting = false;
    std::optional<QString> m_error;
    QPointer<UnfinishedUploadsLoad> m_load;
    int m_loads = 0; // counts loads asked for and stopped: one waiting for its client checks it
    CancelToken m_aborts; // cancelled when the section goes
    QPointer<QMessageBox> m_confirmation;

    QWidget *m_busy;
    QLabel *m_busyText;
    QLabel *m_errorLabel;
    QVBoxLayout *m_rows;
    QLabel *m_none;
    QPushButton *m_abortThisDevice;
    QPushButton *m_abortAll;
};

} // namespace brisquel
