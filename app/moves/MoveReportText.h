#pragma once

#include "core/move/KeyMover.h"

#include <QStringList>
#include <optional>

namespace brisquel {

struct MoveMessage {
    QString summary;
    QStringList details; // the failure, then the keys left in place or gone, one a line
};

// What the screen says after a move or copy that did not do all it was asked; nothing when it
// did. A run cut short says how much was done and that the rest is still where it was.
std::optional<MoveMessage> describeMoveReport(const MoveReport &report, MoveJob::Mode mode);

} // namespace brisquel
