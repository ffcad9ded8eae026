#pragma once

#include "core/s3/S3Client.h"

#include <QCoroTask>
#include <QStringList>

namespace brisquel::test {

// Puts the file at each key, several puts in flight, so thousands of keys take seconds.
QCoro::Task<void> putKeys(S3Client &client, QStringList keys, QString file);
// Every key under the prefix, in the service's order, over as many pages as it takes.
QCoro::Task<QStringList> keysUnder(S3Client &client, QString prefix);

} // namespace brisquel::test
