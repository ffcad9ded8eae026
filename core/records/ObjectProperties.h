#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace brisquel {

// One object as its HEAD answer describes it, for the Properties sheet and for copies in parts
// that must carry the media type and metadata over themselves. Every member has its default, so
// designated initializers may leave any out.
struct ObjectProperties {
    QString key = {};
    qint64 size = 0;
    std::optional<QDateTime> modified = std::nullopt;
    QString etag = {};
    QString contentType = {};
    QString storageClass = {}; // S3 leaves the header out for STANDARD
    QList<std::pair<QString, QString>> metadata = {}; // x-amz-meta-* without the prefix, lower case, sorted by name

    bool operator==(const ObjectProperties &) const = default;
};

} // namespace brisquel
