#pragma once

#include "core/errors/StorageError.h"
#include "core/http/CancelToken.h"
#include "drive/filesystem/ErrnoMap.h"
#include "drive/service/DriveLog.h"

#include <QCoroTask>
#include <QObject>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace brisquel {

// A result for a file system call: the value, or the errno to answer with.
template <typename T> struct Answer {
    std::optional<T> value;
    int error = 0;
};

// Runs storage work on the Qt thread, where the client and its caches live, for a FUSE thread
// that waits for the answer. Once the service has been silent for the time-out (nothing sent or
// received for any call of the mount), the caller gets EIO and the work is cancelled, so no
// program hangs on an unreachable service while work that moves, however long, runs to its end.
// Never call it from the Qt thread itself: it would wait for work that can only run once it
// returns.
class OnQtThread {
    struct Calls;
    template <typename T> struct Waiter;

public:
    using Clock = std::chrono::steady_clock;
    // When the service last answered or moved a byte.
    using Activity = std::function<Clock::time_point()>;
    // Work posted to the Qt thread; any number of threads may wait for its answer.
    template <typename T> using Pending = std::shared_ptr<Waiter<T>>;

    OnQtThread(QObject *qtSide, std::chrono::milliseconds timeout, Activity lastActivity)
        : m_qtSide(qtSide), m_timeout(timeout), m_lastActivity(std::move(lastActivity))
    {
    }

    std::chrono::milliseconds timeout() const { return m_timeout; }

    // what names the call in the log ("list photos/").
    template <typename T> Answer<T> run(const QString &what, std::function<QCoro::Task<T>(CancelToken)> work) const
    {
        return wait(start<T>(what, std::move(work)));
    }

    // Posts the work without waiting for it.
    template <typename T> Pending<T> start(const QString &what, std::function<QCoro::Task<T>(CancelToken)> work) const
    {
        auto waiter = std::make_shared<Waiter<T>>();
        waiter->what = what;
        waiter->calls = m_calls;
        if (isStopped()
            || !QMetaObject::invokeMethod(
                m_qtSide,
                [waiter, work = std::move(work)]() {
                    // Runs on by itself; the waiter holds what it reports.
                    QCoro::Task<void> running = settle<T>(waiter, work);
                },
                Qt::QueuedConnection))
            waiter->answer = Answer<T>{std::nullopt, EIO};
        return waiter;
    }

    // The answer; EIO once the service has been silent for the time-out, and then the work is
    // cancelled; EIO at once when the mount stops.
    template <typename T> Answer<T> wait(const Pending<T> &pending) const
    {
        const Clock::time_point asked = Clock::now();
        std::unique_lock lock(m_calls->mutex);
        const auto settled = [&] { return pending->answer.has_value() || m_calls->stopped; };
        while (!settled()) {
            const Clock::time_point deadline = std::max(asked, m_lastActivity()) + m_timeout;
            if (Clock::now() >= deadline) {
                lock.unlock();
                post([cancel = pending->cancel]() { cancel.cancel(); });
                qCWarning(driveLog).noquote()
                    << pending->what << "gave no answer within" << m_timeout.count() << "ms of silence: EIO";
                return {std::nullopt, EIO};
            }
            m_calls->answered.wait_until(lock, deadline, settled);
        }
        return pending->answer.value_or(Answer<T>{std::nullopt, EIO});
    }

    // Runs fn on the Qt thread, without waiting for it.
    void post(std::function<void()> fn) const
    {
        QMetaObject::invokeMethod(m_qtSide, std::move(fn), Qt::QueuedConnection);
    }

    // The mount is going: the calls waiting now, and any made later, are answered with EIO at
    // once and no more work is posted, so its FUSE threads end without waiting out the time-out.
    void stop()
    {
        std::lock_guard lock(m_calls->mutex);
        m_calls->stopped = true;
        m_calls->answered.notify_all();
    }

private:
    // What the waiters of all calls share; work that settles after the mount went still reaches it.
    struct Calls {
        std::mutex mutex;
        std::condition_variable answered;
        bool stopped = false;
    };

    template <typename T> struct Waiter {
        QString what;
        CancelToken cancel;
        std::shared_ptr<Calls> calls;
        std::optional<Answer<T>> answer; // under calls->mutex
    };

    bool isStopped() const
    {
        std::lock_guard lock(m_calls->mutex);
        return m_calls->stopped;
    }

    template <typename T>
    static QCoro::Task<void> settle(std::shared_ptr<Waiter<T>> waiter, std::function<QCoro::Task<T>(CancelToken)> work)
    {
        Answer<T> answer;
        try {
            answer.value.emplace(co_await work(waiter->cancel));
        } catch (const StorageError &error) {
            answer.error = errnoFor(error);
            qCWarning(driveLog).noquote() << waiter->what << "failed:" << error.errorDescription();
        } catch (const std::exception &error) {
            answer.error = EIO;
            qCWarning(driveLog).noquote() << waiter->what << "failed:" << error.what();
        }
        std::lock_guard lock(waiter->calls->mutex);
        waiter->answer = std::move(answer);
        waiter->calls->answered.notify_all();
    }

    QObject *m_qtSide; // outlives every FUSE thread
    std::chrono::milliseconds m_timeout;
    Activity m_lastActivity;
    std::shared_ptr<Calls> m_calls = std::make_shared<Calls>();
};

} // namespace brisquel
