/*
 * Converts between the connect form's fields and a connection record with its credential. of fills
 * the fields from a stored record. connection resolves the endpoint through the preset and builds
 * the record.
 */
#include "app/connect/ConnectForm.h"

#include "core/records/Text.h"

namespace brisquel {

ConnectForm ConnectForm::of(const ConnectionConfig &connection, const Credential &credential)
{
    ConnectForm form;
    form.preset = connection.preset;
    form.name = connection.name;
    form.accountId = connection.accountId.value_or(QString());
    form.region = connection.region;
    form.bucket = connection.bucket;
    form.accessKey = credential.accessKeyId;
    form.secretKey = credential.secretAccessKey;
    form.driveEnabled = connection.driveEnabled;
    if (connection.preset.needsEndpoint())
        form.endpoint = connection.endpoint.toString();
    if (connection.preset.needsNamespace())
        form.namespace_ = connection.endpoint.host().section(QLatin1Char('.'), 0, 0);
    // Each jurisdiction is tried and kept if the endpoint it resolves to equals the stored one.
    // After a mismatch or a throw it is cleared, so with no match the loop ends with "".
    for (const QString &jurisdiction : connection.preset.jurisdictions()) {
        form.jurisdiction = jurisdiction;
        try {
            if (form.connection(connection.id, connection.createdAt).endpoint == connection.endpoint)
                break;
        } catch (const std::exception &) {
            // an endpoint no jurisdiction makes: the default stays chosen
        }
        form.jurisdiction.clear();
    }
    return form;
}

bool ConnectForm::isComplete() const
{
    return !trimmed(bucket).isEmpty() && !trimmed(accessKey).isEmpty() && !trimmed(secretKey).isEmpty();
}

ConnectionConfig ConnectForm::connection(const QUuid &id, const QDateTime &createdAt) const
{
    // A blank region field means the preset's default, both in the endpoint and in the record.
    const bool hasRegion = !trimmed(region).isEmpty();
    // The region is handed to the preset only when it is not blank.
    const QUrl resolved = preset.resolveEndpoint(accountId, hasRegion ? std::optional<QString>(region) : std::nullopt,
                                                 namespace_, jurisdiction, endpoint);
    // The account ID is recorded only for presets that need one.
    return ConnectionConfig(id, name, preset, resolved, hasRegion ? region : preset.defaultRegion(), bucket,
                            preset.needsAccountId() ? std::optional<QString>(accountId) : std::nullopt, driveEnabled,
                            createdAt);
}

Credential ConnectForm::credential() const
{
    return Credential(accessKey, secretKey);
}

} // namespace brisquel
