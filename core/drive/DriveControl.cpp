/*
 * Sends one compact JSON request line to the drive's local socket, then reads JSON lines, passing
 * each progress text to the callback and returning the first other line as the reply.
 */
#include "core/drive/DriveControl.h"

#include <QCoroLocalSocket>
#include <QDir>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QStandardPaths>
#include <unistd.h>

namespace brisquel::DriveControl {

namespace {

namespace Key {
const QString command = QStringLiteral("command");
const QString name = QStringLiteral("name");
const QString path = QStringLiteral("path");
} // namespace Key

} // namespace

QJsonObject Request::toJson() const
{
    // Empty name and path are left out, and fromJson reads missing keys back as empty strings.
    QJsonObject json{{Key::command, command}};
    if (!name.isEmpty())
        json.insert(Key::name, name);
    if (!path.isEmpty())
        json.insert(Key::path, path);
    return json;
}

Request Request::fromJson(const QJsonObject &json)
{
    return {json.value(Key::command).toString(), json.value(Key::name).toString(), json.value(Key::path).toString()};
}

QString socketPath()
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without a runtime folder a per-user temp folder is used, e.g. user id 1000 gives
    // brisquel-drive-1000.
    if (runtime.isEmpty())
        runtime = QDir::tempPath() + QStringLiteral("/brisquel-drive-%1").arg(getuid());
    return runtime + QStringLiteral("/brisquel-drive.socket");
}

QCoro::Task<std::optional<QJsonObject>> ask(QJsonObject request, std::function<void(const QString &)> onProgress,
                                            std::chrono::milliseconds timeout)
{
    QLocalSocket socket;
    socket.setServerName(socketPath());
    if (!co_await qCoro(socket).connectToServer(QIODevice::ReadWrite, timeout))
        co_return std::nullopt;
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    while (socket.state() == QLocalSocket::ConnectedState || socket.bytesAvailable() > 0) {
        // The timeout bounds each wait, not the whole exchange: every progress line starts the
        // wait over.
        if (!socket.canReadLine() && !co_await qCoro(socket).waitForReadyRead(timeout))
            break;
        while (socket.canReadLine()) {
            // A line that is not a JSON object parses to an empty object, which has no progress
            // key and so ends the exchange as the reply.
            const QJsonObject line = QJsonDocument::fromJson(socket.readLine()).object();
            if (!line.contains(QStringLiteral("progress")))
                co_return line;
            if (onProgress)
                onProgress(line.value(QStringLiteral("progress")).toString());
        }
    }
    co_return std::nullopt;
}

} // namespace brisquel::DriveControl
