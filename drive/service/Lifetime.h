#pragma once

#include "core/errors/StorageError.h"

#include <memory>

namespace brisquel {

// Whether an object is still there, for the coroutines that run on it by themselves (started and
// not awaited by its owner). QCoro resumes such a coroutine after its object is destroyed (a
// client that goes ends its requests, and their ends come through queued calls), so after every
// co_await, and in the handlers and scope guards that run after one, the coroutine asks its watch
// before it touches the object. Made, ended and asked on the Qt thread.
class Lifetime {
public:
    class Watch {
    public:
        bool ended() const { return m_alive.expired(); }
        // Work whose object is gone ends as cancelled: nobody waits for it any more.
        void check() const
        {
            if (ended())
                throw StorageError::cancelled();
        }

    private:
        friend class Lifetime;
        explicit Watch(std::weak_ptr<const bool> alive) : m_alive(std::move(alive)) { }
        std::weak_ptr<const bool> m_alive;
    };

    Lifetime() = default;
    Lifetime(const Lifetime &) = delete;
    Lifetime &operator=(const Lifetime &) = delete;

    Watch watch() const { return Watch(m_alive); }

private:
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

} // namespace brisquel
