#include "app/transfers/TransferRate.h"

#include <cmath>

namespace brisquel {

void TransferRate::sample(qint64 nowMs, qint64 bytesDone)
{
    if (!m_lastMs || bytesDone < m_lastBytes) { // a transfer that started over counts afresh
        m_lastMs = nowMs;
        m_lastBytes = bytesDone;
        m_bytesPerSecond.reset();
        return;
    }
    const qint64 elapsed = nowMs - *m_lastMs;
    if (elapsed < shortestIntervalMs)
        return;
    const double latest = double(bytesDone - m_lastBytes) * 1000.0 / double(elapsed);
    // An average whose weight fades with time, not with the number of samples, so an uneven
    // sampling clock does not change how quickly it follows.
    const double weight = 1.0 - std::exp(-double(elapsed) / double(smoothingMs));
    m_bytesPerSecond = m_bytesPerSecond ? *m_bytesPerSecond + weight * (latest - *m_bytesPerSecond) : latest;
    m_lastMs = nowMs;
    m_lastBytes = bytesDone;
}

std::optional<qint64> TransferRate::secondsLeft(qint64 bytesLeft) const
{
    if (!m_bytesPerSecond || *m_bytesPerSecond < 1.0)
        return std::nullopt;
    return qint64(std::ceil(double(qMax<qint64>(0, bytesLeft)) / *m_bytesPerSecond));
}

} // namespace brisquel
