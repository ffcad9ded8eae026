#include "bench/EventLoopStallMonitor.h"

#include <ctime>

namespace brisquel {

EventLoopStallMonitor::EventLoopStallMonitor(QObject *parent) : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    connect(&m_timer, &QTimer::timeout, this, &EventLoopStallMonitor::tick);
}

void EventLoopStallMonitor::start()
{
    m_clock.start();
    m_lastNs = 0;
    m_lastCpuNs = threadCpuNs();
    m_longestNs = 0;
    m_longestCpuNs = 0;
    m_longestStartNs = 0;
    m_timer.start();
}

void EventLoopStallMonitor::stop()
{
    tick();
    m_timer.stop();
}

void EventLoopStallMonitor::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 cpu = threadCpuNs();
    if (now - m_lastNs > m_longestNs) {
        m_longestNs = now - m_lastNs;
        m_longestCpuNs = cpu - m_lastCpuNs;
        m_longestStartNs = m_lastNs;
    }
    m_lastNs = now;
    m_lastCpuNs = cpu;
}

qint64 EventLoopStallMonitor::threadCpuNs()
{
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace brisquel
