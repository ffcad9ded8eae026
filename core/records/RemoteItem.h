#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace brisquel {

// One entry of a bucket listing; a folder's key ends in "/".
struct RemoteItem {
    QString key;
    bool isFolder = false;
    qint64 size = 0;
    std::optional<QDateTime> modified;
    std::optional<QString> etag;
    std::optional<QString> contentType;

    const QString &id() const { return key; }
    QString name() const;
    QString parentKey() const;

    QJsonObject toJson() const;
    static std::optional<RemoteItem> fromJson(const QJsonObject &json);

    bool operator==(const RemoteItem &) const = default;
};

size_t qHash(const RemoteItem &item, size_t seed = 0);

} // namespace brisquel
