#pragma once

#include "bench/BenchModel.h"

#include <QCoroTask>
#include <QString>

namespace brisquel::QueueCommands {

// Every file of directory dropped on the browser at once: the transfer queue takes them all.
// Returns how many uploads did not end done.
QCoro::Task<int> enqueue(BenchModel &bench, QString prefix, QString directory);

// Every object under prefix, listed with its subtree, downloaded at once into directory with
// the paths below prefix, as the browser's Download… of a folder does. Returns how many
// downloads did not end done.
QCoro::Task<int> download(BenchModel &bench, QString prefix, QString directory);

} // namespace brisquel::QueueCommands
