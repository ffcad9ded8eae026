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

// What is asked: status, unmount NAME, retry NAME PATH or discard NAME PATH, where NAME is a
// mount's connection or folder name and PATH a file's key or its path in the mount.
struct Request {
    QString command = {};
    QString name = {};
    QString path = {};

    QJsonObject toJson() const;
    static Request fromJson(const QJsonObject &json);
};

QString socketPath();

// The reply, or nothing when no drive answers in time.
QCoro::Task<std::optional<QJsonObject>> ask(QJsonObject request, std::function<void(const QString &)> onProgress,
                                            std::chrono::milliseconds timeout);

} // namespace DriveControl
} // namespace brisquel
