#pragma once

#include "app/transfers/Transfer.h"
#include "core/http/CancelToken.h"
#include "core/s3/S3Client.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <memory>

namespace brisquel {

// What the task of one download holds on to from the moment it starts.
struct DownloadTransfer {
    QPointer<Transfer> download; // may go away (cleared from the queue) while the transfer runs
    std::shared_ptr<S3Client> client;
    CancelToken cancel;

    // The hidden file beside target that the bytes stream into: ".<name>.brisquel-part".
    static QString partialPath(const QString &target);

    // Streams the object into the partial file, going on from what an earlier attempt left
    // there while the object is still the one it began with (a range guarded by its entity
    // tag), else from the first byte; checks the size and renames the file over the target.
    // Makes the target's folder when missing. Ends the entry done, failed with the error's
    // message (and the partial file removed), or cancelled, which keeps the partial file for a
    // later run; never throws.
    static QCoro::Task<void> run(DownloadTransfer transfer);
};

} // namespace brisquel
