#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <optional>

namespace brisquel {

// What the running brisquel-drive reports, asked on its socket every few seconds while watching.
// Never blocks: a drive that does not answer reads as not running.
class DriveStatus : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds interval{3000};

    struct Mount {
        QString mountPoint;
        int pendingUploads = 0;
    };

    // A file written into a mount that is not in the bucket yet.
    struct PendingUpload {
        QString drive; // the connection's name
        QString key;
        qint64 size = 0;
        qint64 sent = 0;
        QString error; // why the last try failed; the drive tries again
    };

    explicit DriveStatus(QObject *parent = nullptr);

    // Asks now and then every interval; off, it forgets what it knew.
    void setWatching(bool watching);

    bool running() const { return m_running; }
    std::optional<Mount> mountOf(const QUuid &connection) const;
    QList<PendingUpload> pendingUploads() const;
    // "Drive: 2 mounted · 1 upload pending", or that it is not running.
    QString summary() const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> ask();
    void take(const std::optional<QJsonObject> &reply);

    QTimer m_timer;
    bool m_asking = false;
    bool m_running = false;
    QJsonObject m_status;
};

} // namespace brisquel
