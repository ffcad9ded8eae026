#pragma once

#include "bench/BenchModel.h"
#include "bench/MicroBench.h"

#include <QCoroTask>
#include <QList>

namespace brisquel::BrowserCommands {

// Opens the browser on the bucket root, as a window, and lets it load and then sort the whole
// folder in each mode. Figures, counted from showing the window: time to the first page, time
// to the whole folder, and the longest event-loop stall meanwhile (with the main thread's CPU
// time within it and when it began).
QCoro::Task<QList<MicroBench::Figure>> browse(BenchModel &bench, qint64 expectedEntries);

} // namespace brisquel::BrowserCommands
