#pragma once

#include "core/http/CancelToken.h"

#include <QCoroTask>
#include <chrono>

namespace brisquel {

// Waits on a monotonic clock that keeps counting while the machine sleeps (CLOCK_BOOTTIME),
// so a wait that spans a suspend ends on time after the wake-up. Tests substitute their own.
class ContinuousClock {
public:
    virtual ~ContinuousClock() = default;

    // Ends after duration, or earlier once cancel fires; never throws.
    virtual QCoro::Task<void> sleep(std::chrono::milliseconds duration, CancelToken cancel);
};

} // namespace brisquel
