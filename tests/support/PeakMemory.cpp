#include "tests/support/PeakMemory.h"

#include <QFile>

namespace brisquel::test {

namespace {

qint64 peakMemoryIn(const QString &statusFile)
{
    QFile status(statusFile);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

} // namespace

qint64 peakMemory()
{
    return peakMemoryIn(QStringLiteral("/proc/self/status"));
}

qint64 peakMemory(qint64 processId)
{
    return peakMemoryIn(QStringLiteral("/proc/%1/status").arg(processId));
}

void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace brisquel::test
