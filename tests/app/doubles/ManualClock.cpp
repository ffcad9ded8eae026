/*
 * Each sleep parks on a ManualWait on its own coroutine frame until elapse or the cancel token
 * ends it. QPointers let sleeping skip waits that are already gone.
 */
#include "tests/app/doubles/ManualClock.h"

#include <QCoroSignal>

namespace brisquel {

QCoro::Task<void> ManualClock::sleep(std::chrono::milliseconds duration, CancelToken cancel)
{
    requested.append(duration);
    ManualWait wait;
    m_waits.append(&wait);
    const QMetaObject::Connection cancelled = cancel.onCancel(&wait, [&wait] { wait.end(); });
    co_await qCoro(&wait, &ManualWait::ended);
    QObject::disconnect(cancelled);
    m_waits.removeAll(&wait);
}

int ManualClock::sleeping() const
{
    return static_cast<int>(
        std::count_if(m_waits.begin(), m_waits.end(), [](const QPointer<ManualWait> &w) { return w; }));
}

void ManualClock::elapse()
{
    // Loops over a copy because ending a wait can resume its sleep, which removes that wait from
    // m_waits.
    for (const QPointer<ManualWait> &wait : QList(m_waits)) {
        if (wait)
            wait->end();
    }
}

} // namespace brisquel
