#include "app/connect/ConnectForm.h"

#include "core/records/Text.h"

namespace brisquel {

bool ConnectForm::isComplete() const
{
    return !trimmed(bucket).isEmpty() && !trimmed(accessKey).isEmpty() && !trimmed(secretKey).isEmpty();
}

ConnectionConfig ConnectForm::connection(const QUuid &id, const QDateTime &createdAt) const
{
    // A blank region field means the preset's default, both in the endpoint and in the record.
    const bool hasRegion = !trimmed(region).isEmpty();
    const QUrl resolved = preset.resolveEndpoint(accountId, hasRegion ? std::optional<QString>(region) : std::nullopt,
                                                 namespace_, jurisdiction, endpoint);
    return ConnectionConfig(id, name, preset, resolved, hasRegion ? region : preset.defaultRegion(), bucket,
                            preset.needsAccountId() ? std::optional<QString>(accountId) : std::nullopt, false,
                            createdAt);
}

Credential ConnectForm::credential() const
{
    return Credential(accessKey, secretKey);
}

} // namespace brisquel
