#pragma once

#include "core/records/ConnectionConfig.h"
#include "core/records/Credential.h"
#include "core/records/ProviderPreset.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace brisquel {

// What the user typed into the connect form, as typed, and the rules that turn it into a
// connection and its keys.
struct ConnectForm {
    ProviderPreset preset = ProviderPreset::cloudflareR2;
    QString name;
    QString accountId;
    QString region;
    QString namespace_;
    QString endpoint;
    QString jurisdiction; // a host prefix of the preset ("" is the default)
    QString bucket;
    QString accessKey;
    QString secretKey;
    bool driveEnabled = false; // only an edited connection may have it on

    // The form that would make this connection again; what the record does not keep (namespace,
    // jurisdiction) is read back from its endpoint.
    static ConnectForm of(const ConnectionConfig &connection, const Credential &credential);

    // Bucket and both keys are filled in (white space does not count).
    bool isComplete() const;

    // Resolves the endpoint and builds the connection; throws StorageError::invalidConfig when
    // the endpoint cannot be resolved. The result is not validated yet.
    ConnectionConfig connection(const QUuid &id, const QDateTime &createdAt) const;

    Credential credential() const; // both keys trimmed
};

} // namespace brisquel
