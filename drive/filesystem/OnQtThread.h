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
public:
    OnQtThread(QObject *qtSide, std::chrono::milliseconds timeout) : m_qtSide(qtSide), m_timeout(timeout) { }

    std::chrono::milliseconds timeout() const { return m_timeout; }

    // what names the call in the log ("list photos/").
    template <typename T> Answer<T> run(const QString &what, std::function<QCoro::Task<T>(CancelToken)> work) const
    {
        auto waiter = std::make_shared<Waiter<T>>();
        CancelToken cancel;
        if (!QMetaObject::invokeMethod(
                m_qtSide,
                [waiter, what, work = std::move(work), cancel]() {
                    // Runs on by itself; the waiter holds what it reports.
                    QCoro::Task<void> running = settle<T>(waiter, what, work, cancel);
                },
                Qt::QueuedConnection))
            return {std::nullopt, EIO};
        std::unique_lock lock(waiter->mutex);
        if (waiter->done.wait_for(lock, m_timeout, [&] { return waiter->answer.has_value(); }))
            return std::move(*waiter->answer);
        lock.unlock();
        QMetaObject::invokeMethod(
            m_qtSide, [cancel]() { cancel.cancel(); }, Qt::QueuedConnection);
        qCWarning(driveLog).noquote() << what << "gave no answer within" << m_timeout.count() << "ms: EIO";
        return {std::nullopt, EIO};
    }

private:
    template <typename T> struct Waiter {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Answer<T>> answer;
    };

    template <typename T>
    static QCoro::Task<void> settle(std::shared_ptr<Waiter<T>> waiter, QString what,
                                    std::function<QCoro::Task<T>(CancelToken)> work, CancelToken cancel)
    {
        Answer<T> answer;
        try {
            answer.value.emplace(co_await work(cancel));
        } catch (const StorageError &error) {
            answer.error = errnoFor(error);
            qCWarning(driveLog).noquote() << what << "failed:" << error.errorDescription();
        } catch (const std::exception &error) {
            answer.error = EIO;
            qCWarning(driveLog).noquote() << what << "failed:" << error.what();
        }
        std::lock_guard lock(waiter->mutex);
        waiter->answer = std::move(answer);
        waiter->done.notify_all();
    }

    QObject *m_qtSide; // outlives every FUSE thread
    std::chrono::milliseconds m_timeout;
};

} // namespace brisquel
