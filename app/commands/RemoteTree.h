#pragma once

#include "core/http/CancelToken.h"
#include "core/records/RemoteItem.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

namespace brisquel {

class S3Client;

namespace RemoteTree {

// Every entry under prefix, page by page: one level deep (folders as entries) or the whole
// subtree. Throws the listing's StorageError.
QCoro::Task<QList<RemoteItem>> list(S3Client &client, QString prefix, bool deep, CancelToken cancel = {});

// Which of keys the bucket holds already, found by listing the given prefixes (flat ones one
// level deep, deep ones with their subtrees) instead of asking for each key.
QCoro::Task<QSet<QString>> existing(S3Client &client, QSet<QString> keys, QStringList flatPrefixes,
                                    QStringList deepPrefixes);

} // namespace RemoteTree

} // namespace brisquel
