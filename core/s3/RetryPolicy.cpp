/*
 * Decides which storage failures are worth another attempt, picks a jittered back-off, and waits
 * as a coroutine. A cancel token or the destruction of a lifetime object can cut that wait short.
 * The wait rests on one stack-local Pause object, which the timer, the lifetime's destroyed signal
 * and the token all end. The first to fire resumes the coroutine. A cancel or a destroyed lifetime
 * leaves a flag behind, so the wait ends by throwing instead of returning.
 */
#include "core/s3/RetryPolicy.h"

#include "core/http/HttpTransfer.h"

#include <QCoroSignal>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>

namespace brisquel {

namespace {

class Pause : public QObject {
    Q_OBJECT
public:
    bool cancelled = false;
    void end(bool byCancel)
    {
        // The flag is sticky: a timer that fires after a cancel does not clear it.
        cancelled = cancelled || byCancel;
        Q_EMIT over();
    }
Q_SIGNALS:
    void over();
};

} // namespace

bool RetryPolicy::isRetryable(const StorageError &error)
{
    switch (error.kind()) {
    case StorageError::Kind::network:
        return HttpTransfer::isTransient(error.transport().code);
    case StorageError::Kind::vendor:
        return error.status() == 500 || error.status() == 502 || error.status() == 503 || error.status() == 504
            || error.code() == QLatin1String("SlowDown") || error.code() == QLatin1String("RequestTimeout")
            || error.code() == QLatin1String("InternalError");
    default:
        return false;
    }
}

std::chrono::milliseconds RetryPolicy::delayAfter(int failed) const
{
    // For example, with base 1000 ms, cap 20000 ms and failed 3: doublings is 2, so the ceiling is
    // min(20000, 4000) = 4000 ms. The clamp keeps the shift from overflowing and treats failed ≤ 1
    // as a single base.
    const int doublings = std::clamp(failed - 1, 0, 20);
    const qint64 ceiling = std::min<qint64>(cap.count(), base.count() << doublings);
    // bounded(ceiling + 1) draws from 0 to ceiling inclusive, so a wait of zero is possible.
    return std::chrono::milliseconds(QRandomGenerator::global()->bounded(ceiling + 1));
}

QCoro::Task<void> RetryPolicy::pause(std::chrono::milliseconds delay, CancelToken cancel, QObject *lifetime)
{
    // This check runs before anything is armed, so an already cancelled token or a null lifetime
    // fails at once instead of sitting through the delay.
    if (cancel.isCancelled() || !lifetime)
        throw StorageError::cancelled();
    Pause pause;
    // The lambdas capture pause by reference, and each connection uses pause as its context
    // object. They are therefore dropped once pause is destroyed when the coroutine finishes.
    QTimer::singleShot(delay, &pause, [&pause] { pause.end(false); });
    QObject::connect(lifetime, &QObject::destroyed, &pause, [&pause] { pause.end(true); });
    const QMetaObject::Connection cancelled = cancel.onCancel(&pause, [&pause] { pause.end(true); });
    co_await qCoro(&pause, &Pause::over);
    QObject::disconnect(cancelled);
    if (pause.cancelled)
        throw StorageError::cancelled();
}

} // namespace brisquel

#include "RetryPolicy.moc"
