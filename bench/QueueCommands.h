#pragma once

#include "bench/BenchModel.h"

#include <QCoroTask>
#include <QString>

namespace brisquel::QueueCommands {

// Every file of directory dropped on the browser at once: the upload queue starts them all.
// Returns how many uploads did not end done.
QCoro::Task<int> enqueue(BenchModel &bench, QString prefix, QString directory);

} // namespace brisquel::QueueCommands
