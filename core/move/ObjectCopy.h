#pragma once

#include "core/http/CancelToken.h"

#include <QCoroTask>
#include <QString>

namespace brisquel {

class S3Client;

// S3 copies at most 5 GiB in one request; larger objects go in parts. Tests use small sizes.
struct CopySizing {
    qint64 partsAbove = 5LL * 1024 * 1024 * 1024;
    qint64 partSize = 512LL * 1024 * 1024;
};

// The bytes of each part of a copy in parts: partSize, raised so that no more than 10,000 parts are needed.
qint64 copyPartSize(qint64 objectSize, const CopySizing &sizing);

// Copies the object within the bucket, in parts when size is above the sizing's threshold. A copy
// in parts takes the media type and metadata from a HEAD of the source, and is aborted when any
// part fails, so no unfinished upload is left behind.
QCoro::Task<void> copyObject(S3Client &client, QString from, qint64 size, QString to, CopySizing sizing,
                             CancelToken cancel);

} // namespace brisquel
