#pragma once

#include "core/s3/S3Client.h"

#include <QCoroTask>
#include <QStringList>

namespace brisquel::test {

// Puts the file at each key, several puts in flight, so thousands of keys take seconds.
QCoro::Task<void> putKeys(S3Client &client, QStringList keys, QString file);
// Makes empty objects at the keys, for a test that needs thousands of them. On the local test server
// they go straight into its container database (bench/fill-listing): listed and deleted like any
// object, with no bytes to read, in a second where as many PUTs take minutes on a busy machine.
// Elsewhere the file is put at each key. False, with a warning that says why, when that failed.
bool makeEmptyObjects(S3Client &client, const QStringList &keys, const QString &emptyFile);
// Every key under the prefix, in the service's order, over as many pages as it takes.
QCoro::Task<QStringList> keysUnder(S3Client &client, QString prefix);

} // namespace brisquel::test
