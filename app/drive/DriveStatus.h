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
        bool waitsForUser = false; // writing it failed: it waits for retry() or discard()
    };

    explicit DriveStatus(QObject *parent = nullptr);

    // Asks now and then every interval; off, it forgets what it knew.
    void setWatching(bool watching);

    bool running() const { return m_running; }
    std::optional<Mount> mountOf(const QUuid &connection) const;
    QList<PendingUpload> pendingUploads() const;
    // "Drive: 2 mounted · 1 upload pending", or that it is not running.
    QString summary() const;

    // Asks the drive to send a file that waits as it is staged, or to drop it so that the bucket
    // keeps what it holds; the drive's reason when it did not, else nothing. The status is asked
    // for again after it.
    QCoro::Task<std::optional<QString>> retry(QString drive, QString key);
    QCoro::Task<std::optional<QString>> discard(QString drive, QString key);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> ask();
    QCoro::Task<std::optional<QString>> decide(QString command, QString drive, QString key);
    void take(const std::optional<QJsonObject> &reply);

    QTimer m_timer;
    bool m_asking = false;
    bool m_running = false;
    QJsonObject m_status;
};

} // namespace brisquel
