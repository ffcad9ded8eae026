/*
 * Serves the control socket with one JSON request line and one reply line per connection. The
 * constructor starts a serve coroutine for each accepted socket. listen refuses when another drive
 * already answers, then makes the socket's folder owner-only, clears a stale socket file and
 * listens. serve checks that the peer has the same uid, reads the request, hands it to
 * DriveService and replies; unmount streams progress lines before its final line.
 */
#include "drive/service/ControlSocket.h"

#include "core/drive/DriveControl.h"
#include "drive/service/DriveLog.h"
#include "drive/service/DriveService.h"

#include <QCoroLocalSocket>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QPointer>
#include <sys/socket.h>
#include <unistd.h>

namespace brisquel {

namespace {

using namespace std::chrono_literals;

// SO_PEERCRED gives the connecting process's uid. A failing getsockopt counts as a different user.
bool sameUser(const QLocalSocket &socket)
{
    ucred peer = {};
    socklen_t size = sizeof(peer);
    return getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
        && peer.uid == getuid();
}

// Each reply is one compact JSON object ended by a newline, so the asker can read it line by line.
void send(QLocalSocket *socket, const QJsonObject &line)
{
    socket->write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

// Gives {"error": reason} or {"ok": true}; askRunningDrive looks only for "error".
QJsonObject outcome(const std::optional<QString> &failure)
{
    return failure ? QJsonObject{{QStringLiteral("error"), *failure}} : QJsonObject{{QStringLiteral("ok"), true}};
}

} // namespace

ControlSocket::ControlSocket(DriveService &service, QObject *parent) : QObject(parent), m_service(service)
{
    // UserAccessOption restricts the socket file to its owner, on top of the peer check in serve.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        // Drains every connection queued since the last signal, not just one.
        while (QLocalSocket *socket = m_server.nextPendingConnection())
            QCoro::Task<void> serving = serve(socket);
    });
}

bool ControlSocket::listen()
{
    const QString path = DriveControl::socketPath();
    QLocalSocket probe;
    probe.connectToServer(path);
    // A connection within a second means a live drive. Otherwise any file at the path is stale and
    // is removed below.
    if (probe.waitForConnected(1000)) {
        qCWarning(driveLog).noquote() << "another brisquel-drive already answers on" << path;
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)
        || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        qCWarning(driveLog).noquote() << "cannot keep" << folder << "private to this user";
    QLocalServer::removeServer(path); // a socket file left by a drive that was killed
    if (!m_server.listen(path)) {
        qCWarning(driveLog).noquote() << "cannot listen on" << path << ":" << m_server.errorString();
        return false;
    }
    return true;
}

QCoro::Task<void> ControlSocket::serve(QLocalSocket *socket)
{
    // Parented to this object, so a socket still waiting is destroyed along with the
    // ControlSocket.
    socket->setParent(this);
    if (!sameUser(*socket)) {
        socket->deleteLater();
        co_return;
    }
    const Lifetime::Watch control = m_lifetime.watch(); // the socket is its child
    if (!socket->canReadLine()) {
        // Waits at most 5 seconds for the line. The watch is checked before the socket is touched
        // again, because the socket dies with this object.
        co_await qCoro(socket).waitForReadyRead(5s);
        control.check();
    }
    const DriveControl::Request request =
        DriveControl::Request::fromJson(QJsonDocument::fromJson(socket->readLine()).object());
    const QString &command = request.command;
    if (command == QLatin1String("status")) {
        send(socket, m_service.status());
    } else if (command == QLatin1String("unmount")) {
        // The asker may disconnect during the long wait for uploads. The QPointer then goes null,
        // so progress is dropped and no final line is sent.
        QPointer<QLocalSocket> asker = socket;
        const auto tell = [asker](const QString &progress) {
            if (asker)
                send(asker, QJsonObject{{QStringLiteral("progress"), progress}});
        };
        const std::optional<QString> failure = co_await m_service.unmount(request.name, tell);
        if (!asker)
            co_return;
        send(socket, outcome(failure));
    } else if (command == QLatin1String("retry")) {
        send(socket, outcome(m_service.retry(request.name, request.path)));
    } else if (command == QLatin1String("discard")) {
        send(socket, outcome(m_service.discard(request.name, request.path)));
    } else {
        send(socket, QJsonObject{{QStringLiteral("error"), QStringLiteral("Unknown command \"%1\".").arg(command)}});
    }
    // Gone once what was written has left.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // The socket disconnects once its buffered reply is written; the deleteLater connected above
    // then frees it.
    socket->disconnectFromServer();
}

} // namespace brisquel
