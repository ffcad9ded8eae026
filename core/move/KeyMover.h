#pragma once

#include "core/errors/StorageError.h"
#include "core/http/CancelToken.h"
#include "core/move/MoveRules.h"
#include "core/move/ObjectCopy.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace brisquel {

class S3Client;

// How a move or copy ended. Keys are source keys; a folder's items count one per object under it.
struct MoveReport {
    std::optional<QString> refusal; // said before anything was copied
    int total = 0; // objects found to move
    QStringList done; // at the destination, and (moving) gone from the source
    QStringList vanished; // gone from the source before their copy
    QStringList left; // still at the source: a failure or a cancel stopped them
    std::optional<StorageError> failure; // what stopped the run

    bool isComplete() const { return !refusal && !failure && vanished.isEmpty() && left.isEmpty(); }
};

struct MoveJob {
    enum class Mode { move, copy };
    QList<MoveItem> items = {};
    Mode mode = Mode::move;
    int inFlight = 4; // copies at once
    CopySizing sizing = {};
    std::function<void(int done, int total)> progress = {};
};

// Moves or copies files and whole folders within the bucket: every key under a folder is
// listed and copied, a few at once, and when moving the sources go in batch deletes, only
// after their own copy succeeded. A folder's marker goes last, and only when nothing under it
// was left. A destination that exists, a folder into itself and names that are no names are
// refused before anything is copied. Cancelling stops further copies; the sources of copies
// that were done are still deleted, so nothing ends up in both places.
QCoro::Task<MoveReport> moveKeys(std::shared_ptr<S3Client> client, MoveJob job, CancelToken cancel);

} // namespace brisquel
