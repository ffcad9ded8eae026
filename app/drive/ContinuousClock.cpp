/*
 * Waits on CLOCK_BOOTTIME through a timerfd watched by a QSocketNotifier, so suspended time counts
 * toward the wait. sleep() keeps a Wake on its coroutine frame and awaits its elapsed signal.
 * Expiry and cancellation both lead to fire(), which emits at most once.
 */
#include "app/drive/ContinuousClock.h"

#include <QCoroSignal>
#include <QSocketNotifier>
#include <QTimer>
#include <sys/timerfd.h>
#include <unistd.h>

namespace brisquel {

namespace {

// Emits elapsed() once when its timer expires or its token is cancelled.
class Wake : public QObject {
    Q_OBJECT
public:
    Wake(std::chrono::milliseconds duration, const CancelToken &cancel)
    {
        m_fd = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_fd < 0) { // no boot-time clock: fall back to the event loop's monotonic timer
            QTimer::singleShot(duration, this, &Wake::fire);
        } else {
            itimerspec expiry{};
            const auto ms = std::max<qint64>(duration.count(), 1); // a zero value would disarm the timer
            // Example: 1500 ms gives tv_sec 1 and tv_nsec 500000000.
            expiry.it_value.tv_sec = ms / 1000;
            expiry.it_value.tv_nsec = (ms % 1000) * 1000000;
            timerfd_settime(m_fd, 0, &expiry, nullptr);
            // The fd becomes readable when the timer expires, which is what wakes the notifier.
            m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this, &Wake::fire);
        }
        m_cancelled = cancel.onCancel(this, [this] { fire(); });
    }
    ~Wake() override
    {
        // Cuts the link to the token, so a cancel after the wait has ended no longer reaches
        // fire().
        QObject::disconnect(m_cancelled);
        if (m_fd >= 0)
            ::close(m_fd);
    }

Q_SIGNALS:
    void elapsed();

private:
    void fire()
    {
        // The expired timerfd is never read, so it stays readable; disabling the notifier keeps it
        // from activating again.
        if (m_notifier)
            m_notifier->setEnabled(false);
        // Expiry and cancellation can both arrive; only the first one is emitted.
        if (!m_fired) {
            m_fired = true;
            Q_EMIT elapsed();
        }
    }

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QMetaObject::Connection m_cancelled;
    bool m_fired = false;
};

} // namespace

QCoro::Task<void> ContinuousClock::sleep(std::chrono::milliseconds duration, CancelToken cancel)
{
    // Wake dies when sleep returns, which closes its fd.
    Wake wake(duration, cancel);
    co_await qCoro(&wake, &Wake::elapsed);
}

} // namespace brisquel

#include "ContinuousClock.moc"
