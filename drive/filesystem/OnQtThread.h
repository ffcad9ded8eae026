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
// that waits for the answer. Past the time-out the caller gets EIO and the work is cancelled,
// so no program hangs on an unreachable service. Never call it from the Qt thread itself: it
// would wait for work that can only run once it returns.
class OnQtThread {
    template <typename T> struct Waiter;

public:
    // Work posted to the Qt thread; any number of threads may wait for its answer.
    template <typename T> using Pending = std::shared_ptr<Waiter<T>>;

    OnQtThread(QObject *qtSide, std::chrono::milliseconds timeout) : m_qtSide(qtSide), m_timeout(timeout) { }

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
        if (!QMetaObject::invokeMethod(
                m_qtSide,
                [waiter, work = std::move(work)]() {
                    // Runs on by itself; the waiter holds what it reports.
                    QCoro::Task<void> running = settle<T>(waiter, work);
                },
                Qt::QueuedConnection))
            waiter->answer = Answer<T>{std::nullopt, EIO};
        return waiter;
    }

    // The answer, or EIO once the time-out has passed; then the work is cancelled.
    template <typename T> Answer<T> wait(const Pending<T> &pending) const
    {
        std::unique_lock lock(pending->mutex);
        if (pending->done.wait_for(lock, m_timeout, [&] { return pending->answer.has_value(); }))
            return *pending->answer;
        lock.unlock();
        post([cancel = pending->cancel]() { cancel.cancel(); });
        qCWarning(driveLog).noquote() << pending->what << "gave no answer within" << m_timeout.count() << "ms: EIO";
        return {std::nullopt, EIO};
    }

    // Runs fn on the Qt thread, without waiting for it.
    void post(std::function<void()> fn) const
    {
        QMetaObject::invokeMethod(m_qtSide, std::move(fn), Qt::QueuedConnection);
    }

private:
    template <typename T> struct Waiter {
        QString what;
        CancelToken cancel;
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Answer<T>> answer;
    };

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
        std::lock_guard lock(waiter->mutex);
        waiter->answer = std::move(answer);
        waiter->done.notify_all();
    }

    QObject *m_qtSide; // outlives every FUSE thread
    std::chrono::milliseconds m_timeout;
};

} // namespace brisquel
