#pragma once

#include "app/transfers/Transfer.h"
#include "core/http/CancelToken.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <exception>
#include <optional>

namespace brisquel::TransferRun {

// Sets the entry's state unless the queue has ended it already (cancelled, its connection removed).
void setState(const QPointer<Transfer> &entry, const Transfer::State &state);

// Lets the loop turn, so the entry shows queued first, then marks it running. False when it was
// cancelled meanwhile; it is then marked so.
QCoro::Task<bool> begin(QPointer<Transfer> entry, CancelToken cancel);

// How a run ended short of success.
struct Failure {
    bool cancelled = false;
    QString message;
};

// What the error a run caught means: a cancel (the token's or the service's) or a message to show.
Failure failureOf(const std::exception_ptr &error, const CancelToken &cancel);

} // namespace brisquel::TransferRun
