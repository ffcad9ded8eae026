#pragma once

#include "app/dashboard/UnfinishedUploadsLoad.h"

#include <QDateTime>
#include <QWidget>

class QLabel;

namespace brisquel {

// One unfinished upload on the dashboard: its key, the bytes its parts hold and how long ago
// it was started. Its parts are named "unfinishedKey", "unfinishedSize" and "unfinishedAge".
class UnfinishedUploadRow : public QWidget {
    Q_OBJECT
public:
    explicit UnfinishedUploadRow(const HeldUpload &upload, QWidget *parent = nullptr);

    // Rewrites the age as seen from now.
    void setNow(const QDateTime &now);

private:
    std::optional<QDateTime> m_initiated;
    QLabel *m_age;
};

} // namespace brisquel
