#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace brisquel {

// How the app and a terminal talk to a running brisquel-drive: a Unix socket in the user's
// runtime folder, one JSON request per connection, answered by JSON lines: {"progress": text}
// while it works, then the reply, which holds "error" when it failed.
namespace DriveControl {

QString socketPath();

// The reply, or nothing when no drive answers in time.
QCoro::Task<std::optional<QJsonObject>> ask(QJsonObject request, std::function<void(const QString &)> onProgress,
                                            std::chrono::milliseconds timeout);

} // namespace DriveControl
} // namespace brisquel
