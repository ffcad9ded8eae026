/*
 * Implements a queue entry that announces state changes only when the state actually differs, and
 * that gets a new progress and a cleared rate when it restarts.
 */
#include "app/transfers/Transfer.h"

namespace brisquel {

namespace {
// Shared counter behind each entry's sequence; the first entry of a run gets 1.
quint64 lastSequence = 0; // main thread only, as the entries
} // namespace

Transfer::Transfer(const QUuid &id, Direction direction, const QUuid &connectionID, const QUrl &localURL,
                   const QString &key, qint64 totalBytes, QObject *parent)
    : QObject(parent), m_id(id), m_sequence(++lastSequence), m_direction(direction), m_connectionID(connectionID),
      m_localURL(localURL), m_key(key), m_totalBytes(totalBytes), m_progress(Progress::create(totalBytes))
{
}

void Transfer::setTotalBytes(qint64 bytes)
{
    m_totalBytes = bytes;
    m_progress->setTotal(bytes);
}

void Transfer::setState(const State &state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

qint64 Transfer::bytesDone() const
{
    // Before done, the count is derived from the progress fraction: 0.25 of 4000 bytes gives 1000.
    return m_state.kind() == State::done ? m_totalBytes : qint64(m_progress->fraction() * double(m_totalBytes));
}

void Transfer::restart()
{
    // A new object rather than a reset, so the ended task's progress no longer drives this entry.
    m_progress = Progress::create(m_totalBytes);
    m_rate.reset();
    setState(State::queued);
}

void Transfer::setTask(CancelToken cancel, QCoro::Task<void> task)
{
    m_task.emplace(Task{std::move(cancel), std::move(task)});
    Q_EMIT taskChanged();
}

void Transfer::cancelTask() const
{
    // With no task this does nothing.
    if (m_task)
        m_task->cancel.cancel();
}

} // namespace brisquel
