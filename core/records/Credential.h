#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace brisquel {

// The access key pair of one connection. Lives only in the keychain.
struct Credential {
    QString accessKeyId;
    QString secretAccessKey;

    Credential() = default;
    Credential(const QString &accessKeyId, const QString &secretAccessKey); // both trimmed

    QJsonObject toJson() const;
    static std::optional<Credential> fromJson(const QJsonObject &json);

    bool operator==(const Credential &) const = default;
};

size_t qHash(const Credential &c, size_t seed = 0);

} // namespace brisquel
