#pragma once

#include <QtGlobal>
#include <optional>

namespace brisquel {

// The speed of one transfer, smoothed over the last few seconds so that neither the speed nor
// the time left jumps with every burst of bytes. Fed with the bytes done at moments the caller
// picks, on a clock the caller keeps.
class TransferRate {
public:
    static constexpr qint64 smoothingMs = 3000;
    static constexpr qint64 shortestIntervalMs = 250; // closer samples are taken together

    void sample(qint64 nowMs, qint64 bytesDone);
    void reset() { *this = {}; }

    // Nothing until a first interval has passed.
    std::optional<double> bytesPerSecond() const { return m_bytesPerSecond; }
    // Whole seconds, rounded up; nothing while the speed is unknown or zero.
    std::optional<qint64> secondsLeft(qint64 bytesLeft) const;

private:
    std::optional<qint64> m_lastMs;
    qint64 m_lastBytes = 0;
    std::optional<double> m_bytesPerSecond;
};

} // namespace brisquel
