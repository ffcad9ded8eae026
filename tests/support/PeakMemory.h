#pragma once

#include <QtGlobal>

namespace brisquel::test {

// Peak resident memory of this process so far (VmHWM), in bytes; -1 when it cannot be read.
qint64 peakMemory();
// Starts the peak over from what is resident now.
void resetPeakMemory();

} // namespace brisquel::test
