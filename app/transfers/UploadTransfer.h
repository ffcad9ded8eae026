#pragma once

#include "app/drive/DomainManager.h"
#include "app/transfers/Transfer.h"
#include "core/http/CancelToken.h"
#include "core/s3/S3Client.h"
#include "core/stores/SharedState.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <memory>

namespace brisquel {

// What the task of one upload holds on to from the moment of the drop.
struct UploadTransfer {
    QPointer<Transfer> upload; // may go away (cleared from the queue) while the transfer runs
    std::shared_ptr<S3Client> client;
    SharedState shared;
    QPointer<DomainManager> domains;
    CancelToken cancel;
    int partsInFlight = 1; // of a multipart upload

    // Sends the file in one request up to MultipartUploader::threshold, in parts above it, then
    // records the upload in the history and signals the connection's domain. Ends the entry
    // done, failed with the error's message, or cancelled; never throws.
    static QCoro::Task<void> run(UploadTransfer transfer);
};

} // namespace brisquel
