/*
 * Helpers for a transfer's coroutine. begin yields one turn of the event loop, then marks the
 * entry running unless the token was cancelled. setState writes a state only while the entry
 * exists and is still active. failureOf sorts a caught exception into a cancel or a message to
 * show.
 */
#include "app/transfers/TransferRun.h"

#include "core/errors/FileError.h"
#include "core/errors/StorageError.h"

#include <QCoroTimer>
#include <chrono>

namespace brisquel::TransferRun {

void setState(const QPointer<Transfer> &entry, const Transfer::State &state)
{
    if (entry && entry->state().isActive())
        entry->setState(state);
}

QCoro::Task<bool> begin(QPointer<Transfer> entry, CancelToken cancel)
{
    // A zero-length sleep suspends until the event loop runs again.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (cancel.isCancelled()) {
        setState(entry, Transfer::State::cancelled);
        co_return false;
    }
    setState(entry, Transfer::State::running);
    co_return true;
}

Failure failureOf(const std::exception_ptr &error, const CancelToken &cancel)
{
    try {
        std::rethrow_exception(error);
    } catch (const StorageError &storage) {
        return {storage.kind() == StorageError::Kind::cancelled || cancel.isCancelled(), storage.errorDescription()};
    } catch (const FileError &file) {
        return {false, file.errorDescription()};
    } catch (const std::exception &other) {
        // Any other exception counts as a cancel only if the token was cancelled.
        return {cancel.isCancelled(), QString::fromUtf8(other.what())};
    }
}

} // namespace brisquel::TransferRun
