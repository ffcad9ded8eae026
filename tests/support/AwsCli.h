#pragma once

#include "tests/support/S3TestTarget.h"

#include <QByteArray>
#include <QString>

namespace brisquel::test {

// Writes an object through the AWS CLI, an independent client, for keys that must exist before
// this client is trusted with them. Gives the empty text on success, else what went wrong.
QString putWithAwsCli(const S3TestTarget &target, const QString &key, const QByteArray &content);

} // namespace brisquel::test
