#pragma once

#include "core/records/ConnectionConfig.h"
#include "core/records/Credential.h"

#include <QCoroTask>
#include <QUuid>
#include <optional>

namespace brisquel::SavedConnection {

// The connection the app saved under that id; nothing, with the reason logged, when there is none.
std::optional<ConnectionConfig> config(const QUuid &id);
// Its keys from the keychain; nothing, with the reason logged, when they cannot be read.
QCoro::Task<std::optional<Credential>> keys(ConnectionConfig config);

} // namespace brisquel::SavedConnection
