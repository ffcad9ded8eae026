#pragma once

#include "app/transfers/TransferRate.h"
#include "core/http/CancelToken.h"
#include "core/http/Progress.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

namespace brisquel {

// One file on its way to the bucket or back: an entry of the transfer queue, which owns it;
// screens watch stateChanged() and read progress() as a fraction.
class Transfer : public QObject {
    Q_OBJECT
public:
    enum class Direction { upload, download };

    class State {
    public:
        // resuming: taken over from an earlier run, waiting to go on where it stopped.
        enum Case { failed, queued, resuming, running, done, cancelled };

        State(Case c = queued) : m_case(c) { }
        static State failedWith(const QString &message) { return State(failed, message); }

        Case kind() const { return m_case; }
        const QString &message() const { return m_message; } // only for failed
        bool isActive() const { return m_case == queued || m_case == resuming || m_case == running; }

        bool operator==(const State &) const = default;

    private:
        State(Case c, QString message) : m_case(c), m_message(std::move(message)) { }
        Case m_case;
        QString m_message;
    };

    // localURL is the file read by an upload or written by a download. The id of an upload is
    // also the identity of its multipart progress, so an entry taken over from an earlier run
    // keeps the id it had.
    Transfer(const QUuid &id, Direction direction, const QUuid &connectionID, const QUrl &localURL, const QString &key,
             qint64 totalBytes, QObject *parent = nullptr);

    const QUuid &id() const { return m_id; }
    // Grows with every entry made in this run, so a list newest first is in falling sequence.
    quint64 sequence() const { return m_sequence; }
    Direction direction() const { return m_direction; }
    const QUuid &connectionID() const { return m_connectionID; }
    const QUrl &localURL() const { return m_localURL; }
    const QString &key() const { return m_key; }
    qint64 totalBytes() const { return m_totalBytes; }
    void setTotalBytes(qint64 bytes); // a download whose object changed since it was listed
    const ProgressPtr &progress() const { return m_progress; }
    qint64 bytesDone() const; // all of them once done
    // The speed, sampled by whoever shows it; reset when the entry starts again.
    TransferRate &rate() { return m_rate; }
    const TransferRate &rate() const { return m_rate; }
    // A download's object version: what a resumed download must still find on the service.
    const QString &etag() const { return m_etag; }
    void setEtag(const QString &etag) { m_etag = etag; }

    const State &state() const { return m_state; }
    void setState(const State &state);
    // Queued again with a fresh progress, for a new task; the old one has ended.
    void restart();

    // The transfer task: the token that cancels it and the running coroutine, kept after it ends.
    bool hasTask() const { return m_task.has_value(); }
    void setTask(CancelToken cancel, QCoro::Task<void> task);
    void cancelTask() const;

Q_SIGNALS:
    void stateChanged();
    void taskChanged();

private:
    struct Task {
        CancelToken cancel;
        QCoro::Task<void> coroutine;
    };

    QUuid m_id;
    quint64 m_sequence;
    Direction m_direction;
    QUuid m_connectionID;
    QUrl m_localURL;
    QString m_key;
    qint64 m_totalBytes;
    ProgressPtr m_progress;
    TransferRate m_rate;
    QString m_etag;
    State m_state;
    std::optional<Task> m_task;
};

} // namespace brisquel
