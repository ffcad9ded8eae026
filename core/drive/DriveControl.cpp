#include "core/drive/DriveControl.h"

#include <QCoroLocalSocket>
#include <QDir>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QStandardPaths>
#include <unistd.h>

namespace brisquel::DriveControl {

QString socketPath()
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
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
        if (!socket.canReadLine() && !co_await qCoro(socket).waitForReadyRead(timeout))
            break;
        while (socket.canReadLine()) {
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
