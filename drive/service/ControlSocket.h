#pragma once

#include <QCoroTask>
#include <QLocalServer>
#include <QObject>

class QLocalSocket;

namespace brisquel {

class DriveService;

// Answers `status`, `unmount NAME`, `retry NAME PATH` and `discard NAME PATH` from the app and
// the terminal, on the socket of DriveControl. Only processes of the same user are answered.
class ControlSocket : public QObject {
    Q_OBJECT
public:
    explicit ControlSocket(DriveService &service, QObject *parent = nullptr);

    // False when another drive already answers there, or the socket cannot be made.
    bool listen();

private:
    QCoro::Task<void> serve(QLocalSocket *socket);

    DriveService &m_service;
    QLocalServer m_server;
};

} // namespace brisquel
