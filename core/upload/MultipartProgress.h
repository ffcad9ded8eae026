#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

namespace brisquel {

// Saved state of one unfinished multipart upload, stored as a binary property list.
struct MultipartProgress {
    QString uploadId;
    qint64 partSize = 0;
    QMap<int, QString> completedParts; // part number (from 1) -> ETag
    std::optional<QString> fingerprint;

    QByteArray toPlist() const;
    // None for anything that is not a whole, usable progress record.
    static std::optional<MultipartProgress> fromPlist(const QByteArray &data);

    bool operator==(const MultipartProgress &) const = default;
};

} // namespace brisquel
