#pragma once

#include "drive/service/Lifetime.h"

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
    Lifetime m_lifetime; // each asker is served by a coroutine of its own
};

} // namespace brisquel
