#pragma once

#include "core/http/CancelToken.h"
#include "core/http/Progress.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

namespace brisquel {

// One dropped file on its way to the bucket: an entry of the upload queue, which owns it;
// screens watch stateChanged() and read progress() as a fraction.
class Upload : public QObject {
    Q_OBJECT
public:
    class State {
    public:
        enum Case { failed, queued, running, done, cancelled };

        State(Case c = queued) : m_case(c) { }
        static State failedWith(const QString &message) { return State(failed, message); }

        Case kind() const { return m_case; }
        const QString &message() const { return m_message; } // only for failed
        bool isActive() const { return m_case == queued || m_case == running; }

        bool operator==(const State &) const = default;

    private:
        State(Case c, QString message) : m_case(c), m_message(std::move(message)) { }
        Case m_case;
        QString m_message;
    };

    Upload(const QUuid &connectionID, const QUrl &sourceURL, const QString &key, qint64 totalBytes,
           QObject *parent = nullptr);

    const QUuid &id() const { return m_id; }
    // Grows with every entry made in this run, so a list newest first is in falling sequence.
    quint64 sequence() const { return m_sequence; }
    const QUuid &connectionID() const { return m_connectionID; }
    const QUrl &sourceURL() const { return m_sourceURL; }
    const QString &key() const { return m_key; }
    qint64 totalBytes() const { return m_totalBytes; }
    const ProgressPtr &progress() const { return m_progress; }

    const State &state() const { return m_state; }
    void setState(const State &state);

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
    QUuid m_connectionID;
    QUrl m_sourceURL;
    QString m_key;
    qint64 m_totalBytes;
    ProgressPtr m_progress;
    State m_state;
    std::optional<Task> m_task;
};

} // namespace brisquel
