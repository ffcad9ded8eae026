#pragma once

#include <QtGlobal>

namespace brisquel::test {

// Peak resident memory of this process so far (VmHWM), in bytes; -1 when it cannot be read.
qint64 peakMemory();
// The same of another process of this user.
qint64 peakMemory(qint64 processId);
// Starts the peak over from what is resident now.
void resetPeakMemory();

} // namespace brisquel::test
