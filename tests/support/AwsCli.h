#pragma once

#include "tests/support/S3TestTarget.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace brisquel::test {

// The AWS CLI is an independent client: what it writes shows that this client reads what
// other tools leave, not only what it wrote itself. Each gives the empty text on success,
// else what went wrong.

// Writes an object, for keys that must exist before this client is trusted with them; options
// go to put-object as they are ("--metadata", "a=b").
QString putWithAwsCli(const S3TestTarget &target, const QString &key, const QByteArray &content,
                      const QStringList &options = {});

// Leaves an unfinished multipart upload under key: creates it and sends part as its part 1.
// Sets *uploadId.
QString startUploadWithAwsCli(const S3TestTarget &target, const QString &key, const QByteArray &part,
                              QString *uploadId);

} // namespace brisquel::test
