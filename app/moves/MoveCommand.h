#pragma once

#include "core/move/KeyMover.h"

#include <QCoroTask>
#include <QUuid>
#include <optional>

class QWidget;

namespace brisquel {

class AppModel;

// Runs a move or copy on the connection's client. While it lasts longer than a moment a
// progress dialog ("moveProgress") counts the objects, and its Cancel stops the copies; what
// was not done is said in a message box ("moveProblems") over parent. The drive hears of the
// change. Nothing without a client for the connection.
QCoro::Task<std::optional<MoveReport>> runMove(AppModel &model, QUuid connectionID, MoveJob job, QWidget *parent);

} // namespace brisquel
