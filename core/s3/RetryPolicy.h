#pragma once

#include "core/errors/StorageError.h"
#include "core/http/CancelToken.h"

#include <QCoroTask>
#include <chrono>

class QObject;

namespace brisquel {

// When a failed request is worth sending again, and how long to wait first: the answers S3
// asks clients to retry (500, 502, 503, 504, SlowDown, RequestTimeout, InternalError) and a
// connection that broke or went silent; capped exponential back-off with full jitter.
struct RetryPolicy {
    int attempts = 3;
    std::chrono::milliseconds base{1000};
    std::chrono::milliseconds cap{20000};

    static bool isRetryable(const StorageError &error);
    // A random wait before attempt number `failed + 1`, between 0 and min(cap, base · 2^(failed − 1)).
    std::chrono::milliseconds delayAfter(int failed) const;
    // Waits, unless the token fires or lifetime dies first, which ends the wait at once as cancelled.
    static QCoro::Task<void> pause(std::chrono::milliseconds delay, CancelToken cancel, QObject *lifetime);
};

} // namespace brisquel
