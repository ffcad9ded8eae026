#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace brisquel {

// A multipart upload the service holds open: created, neither completed nor aborted.
struct UnfinishedUpload {
    QString key;
    QString uploadId;
    std::optional<QDateTime> initiated;

    bool operator==(const UnfinishedUpload &) const = default;
};

namespace S3XML {

// Where the next page of unfinished uploads starts.
struct UploadsMarker {
    QString key;
    QString uploadId;

    bool operator==(const UploadsMarker &) const = default;
};

struct UploadsPage {
    QList<UnfinishedUpload> uploads;
    std::optional<UploadsMarker> next; // only on a truncated page
};

// One page of ListMultipartUploads, read as it streams by. Keys and the key marker come
// decoded when the service url-encoded them. Throws StorageError (BadXML) for anything that is
// not such a page, an upload without key or id, and a truncated page without its markers.
UploadsPage listMultipartUploads(const QByteArray &body);

} // namespace S3XML
} // namespace brisquel
