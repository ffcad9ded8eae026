#pragma once

#include "core/records/UploadRecord.h"

#include <QWidget>

class QLabel;

namespace brisquel {

// One finished upload on the dashboard: its key, its size and how long ago it finished.
// Its parts are named "recentKey", "recentSize" and "recentTime".
class RecentUploadRow : public QWidget {
    Q_OBJECT
public:
    explicit RecentUploadRow(const UploadRecord &record, QWidget *parent = nullptr);

    const UploadRecord &record() const { return m_record; }
    // Rewrites the elapsed time as seen from now.
    void setNow(const QDateTime &now);

private:
    UploadRecord m_record;
    QLabel *m_time;
};

} // namespace brisquel
