#pragma once

#include "core/errors/FileError.h"
#include "core/errors/StorageError.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QTest>
#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>

namespace brisquel {
// Lets QCOMPARE print errors.
char *toString(const StorageError &error);
} // namespace brisquel

namespace brisquel::test {

namespace detail {
// Runs loop until done; past the time-out the test program stops with a fatal message,
// since the abandoned coroutine still refers to the caller's frame.
void spin(QEventLoop &loop, const bool &done, std::chrono::milliseconds timeout);
QString describe(std::exception_ptr failure);

template <typename T> struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr failure;
};

template <typename T> Outcome<T> settle(QCoro::Task<T> task, std::chrono::milliseconds timeout)
{
    QEventLoop loop;
    bool done = false;
    Outcome<T> outcome;
    auto waiter = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                outcome.value.emplace(true);
            } else {
                outcome.value.emplace(co_await std::move(task));
            }
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    QCoro::Task<void> running = waiter();
    spin(loop, done, timeout);
    return outcome;
}
} // namespace detail

constexpr std::chrono::milliseconds defaultWatchdog = std::chrono::seconds(60);

// Runs a coroutine to its end in an event loop with a watchdog, so that a lost continuation
// fails fast instead of hanging. A failure of the coroutine fails the test (and a default
// value is returned).
template <typename T> T runAsync(QCoro::Task<T> task, std::chrono::milliseconds timeout = defaultWatchdog)
{
    auto outcome = detail::settle(std::move(task), timeout);
    if (outcome.failure)
        QTest::qFail(qPrintable(QStringLiteral("operation failed: ") + detail::describe(outcome.failure)), __FILE__,
                     __LINE__);
    if constexpr (!std::is_void_v<T>)
        return outcome.value ? std::move(*outcome.value) : T{};
}

// The exception of type E that a coroutine ends with, if that is how it ends.
template <typename E, typename T>
std::optional<E> failureOf(QCoro::Task<T> task, std::chrono::milliseconds timeout = defaultWatchdog)
{
    auto outcome = detail::settle(std::move(task), timeout);
    if (!outcome.failure) {
        qWarning("the operation succeeded");
        return std::nullopt;
    }
    try {
        std::rethrow_exception(outcome.failure);
    } catch (const E &error) {
        return error;
    } catch (...) {
        qWarning("ended otherwise: %s", qPrintable(detail::describe(outcome.failure)));
    }
    return std::nullopt;
}

// The StorageError a coroutine ends with. Any other end gives a vendor error with code
// "NotAStorageError" that no expectation matches.
template <typename T>
StorageError storageErrorOf(QCoro::Task<T> task, std::chrono::milliseconds timeout = defaultWatchdog)
{
    return failureOf<StorageError>(std::move(task), timeout)
        .value_or(StorageError::vendor(QStringLiteral("NotAStorageError"), QStringLiteral("see the warning"), -1));
}

template <typename T>
std::optional<FileError> fileErrorOf(QCoro::Task<T> task, std::chrono::milliseconds timeout = defaultWatchdog)
{
    return failureOf<FileError>(std::move(task), timeout);
}

} // namespace brisquel::test
