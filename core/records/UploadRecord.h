/*
 * Declares a finished-upload record with JSON conversion, member-wise equality and a matching
 * qHash, so records can key hashed Qt containers.
 */
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace brisquel {

// One finished upload in the history.
struct UploadRecord {
    QUuid connectionID;
    QString key;
    qint64 size = 0;
    QDateTime finishedAt;

    QJsonObject toJson() const;
    static std::optional<UploadRecord> fromJson(const QJsonObject &json);

    bool operator==(const UploadRecord &) const = default;
};

size_t qHash(const UploadRecord &r, size_t seed = 0);

} // namespace brisquel
