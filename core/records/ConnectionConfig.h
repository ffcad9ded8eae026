#pragma once

#include "core/records/ProviderPreset.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

namespace brisquel {

// One saved connection to one bucket.
struct ConnectionConfig {
    QUuid id;
    QString name;
    ProviderPreset preset;
    QUrl endpoint;
    QString region;
    QString bucket;
    std::optional<QString> accountId;
    bool driveEnabled = false;
    QDateTime createdAt;

    ConnectionConfig() = default;
    // Normalises: name, region, bucket and accountId trimmed; a blank name falls back to the bucket.
    ConnectionConfig(const QUuid &id, const QString &name, ProviderPreset preset, const QUrl &endpoint,
                     const QString &region, const QString &bucket, const std::optional<QString> &accountId,
                     bool driveEnabled, const QDateTime &createdAt);

    // Throws StorageError::invalidConfig with the first failing rule.
    void validate() const;
    // Throws StorageError::invalidConfig unless the endpoint is https or plain http to a local host:
    // signed requests in the clear must not cross the internet.
    void validateEndpoint() const;
    // An address of this machine or the local network, or a name that resolves there (localhost,
    // mDNS, a single-label container name). Any other name may resolve anywhere, so it is not local.
    static bool isLocalHost(const QString &host);

    QJsonObject toJson() const;
    static std::optional<ConnectionConfig> fromJson(const QJsonObject &json);

    bool operator==(const ConnectionConfig &) const = default;
};

size_t qHash(const ConnectionConfig &c, size_t seed = 0);

} // namespace brisquel
