/*
 * Holds one upload's identity, its state and the task that runs it. setState emits only on a real
 * change, and cancelTask trips the token of a task that was set.
 */
#include "app/transfers/Upload.h"

namespace brisquel {

namespace {
// One counter for every Upload made, so each new entry gets a higher sequence than all earlier
// ones.
quint64 lastSequence = 0; // main thread only, as the entries
} // namespace

Upload::Upload(const QUuid &connectionID, const QUrl &sourceURL, const QString &key, qint64 totalBytes, QObject *parent)
    : QObject(parent), m_id(QUuid::createUuid()), m_sequence(++lastSequence), m_connectionID(connectionID),
      m_sourceURL(sourceURL), m_key(key), m_totalBytes(totalBytes), m_progress(Progress::create(totalBytes))
{
}

void Upload::setState(const State &state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void Upload::setTask(CancelToken cancel, QCoro::Task<void> task)
{
    m_task.emplace(Task{std::move(cancel), std::move(task)});
    Q_EMIT taskChanged();
}

void Upload::cancelTask() const
{
    if (m_task)
        m_task->cancel.cancel();
}

} // namespace brisquel
