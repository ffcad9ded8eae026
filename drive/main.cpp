// brisquel-drive: serves drive-enabled connections as folders through FUSE.
#include "core/drive/DriveControl.h"
#include "core/stores/DomainRegistryFile.h"
#include "drive/service/Background.h"
#include "drive/service/ControlSocket.h"
#include "drive/service/DriveLog.h"
#include "drive/service/DriveMount.h"
#include "drive/service/DriveService.h"
#include "drive/service/MountPoints.h"
#include "drive/service/SavedConnection.h"
#include "drive/service/StatusText.h"
#include "drive/service/TerminationSignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QSettings>
#include <QTimer>
#include <cstdio>
#include <memory>

using namespace brisquel;
using namespace std::chrono_literals;

namespace {

// The command line once read. The positional words fill command, name and path in that order.
// connection is null when --connection is absent or is not a valid UUID.
struct Arguments {
    QString command; // status, unmount, retry, discard, or empty to serve
    QString name; // of unmount, retry and discard
    QString path; // of retry and discard
    QString mountPoint; // with connection: serve that connection alone
    QUuid connection;
};

// Returns nullopt, with the reason logged, when the words do not fit the command or when only one
// of --mount and --connection is given. --help is answered inside process(), which exits.
std::optional<Arguments> parse(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves the Brisquel connections whose drive is on as folders under ~/Brisquel."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("status: mounts, pending uploads and cache use; "
                                                "unmount NAME: upload what is pending, then unmount; "
                                                "retry NAME PATH: upload a file whose writing failed as it is now; "
                                                "discard NAME PATH: drop such a file, keeping what the bucket holds."),
                                 QStringLiteral("[status | unmount NAME | retry NAME PATH | discard NAME PATH]"));
    parser.addOption({QStringLiteral("foreground"), QStringLiteral("Stay attached and log to the terminal.")});
    parser.addOption(
        {QStringLiteral("mount"), QStringLiteral("Serve one connection on this folder."), QStringLiteral("folder")});
    parser.addOption({QStringLiteral("connection"), QStringLiteral("The UUID of the connection for --mount."),
                      QStringLiteral("uuid")});
    parser.process(app);
    const QStringList positional = parser.positionalArguments();
    Arguments arguments{positional.value(0), positional.value(1), positional.value(2),
                        parser.value(QStringLiteral("mount")),
                        QUuid::fromString(parser.value(QStringLiteral("connection")))};
    const QString &command = arguments.command;
    // The count includes the command word itself: "retry NAME PATH" is 3 words and no command is
    // 0. An unknown command gets -1, which no size matches.
    const qsizetype wanted = command.isEmpty()                                     ? 0
        : command == QLatin1String("status")                                       ? 1
        : command == QLatin1String("unmount")                                      ? 2
        : command == QLatin1String("retry") || command == QLatin1String("discard") ? 3
                                                                                   : -1;
    if (positional.size() != wanted) {
        qCCritical(driveLog) << "give no command, \"status\", \"unmount NAME\", \"retry NAME PATH\" or "
                                "\"discard NAME PATH\"";
        return std::nullopt;
    }
    // Both must be present or both absent. A --connection text that is not a UUID parses as null,
    // so "--mount X --connection junk" fails here as well.
    if (arguments.mountPoint.isEmpty() != arguments.connection.isNull()) {
        qCCritical(driveLog) << "give --mount FOLDER and --connection UUID together";
        return std::nullopt;
    }
    return arguments;
}

// Sends one request to the drive already running and prints each progress line as it arrives. It
// ends the event loop with 0 on success, or with 1 when there is no reply within 10 seconds or the
// reply carries "error".
QCoro::Task<void> askRunningDrive(Arguments arguments)
{
    const QJsonObject request = DriveControl::Request{arguments.command, arguments.name, arguments.path}.toJson();
    const auto say = [](const QString &progress) { std::printf("%s\n", qPrintable(progress)); };
    const std::optional<QJsonObject> reply = co_await DriveControl::ask(request, say, 10s);
    if (!reply) {
        std::fprintf(stderr, "brisquel-drive is not running.\n");
        QCoreApplication::exit(1);
    } else if (reply->contains(QStringLiteral("error"))) {
        std::fprintf(stderr, "%s\n", qPrintable(reply->value(QStringLiteral("error")).toString()));
        QCoreApplication::exit(1);
    } else {
        // Only status prints the reply's body; the other commands show only their progress lines.
        if (arguments.command == QLatin1String("status"))
            std::printf("%s", qPrintable(statusText(*reply)));
        QCoreApplication::exit(0);
    }
}

// One connection on a folder of the caller's choice, without following the registry.
QCoro::Task<void> serveOne(Arguments arguments, std::unique_ptr<DriveMount> *mount)
{
    // Exits with 2 when the connection has no saved config, 3 when its keys cannot be read and 4
    // when mounting fails. The mount goes into main's pointer, so it outlives this coroutine and
    // is destroyed only after exec returns.
    const std::optional<ConnectionConfig> config = SavedConnection::config(arguments.connection);
    if (!config) {
        QCoreApplication::exit(2);
        co_return;
    }
    const std::optional<Credential> credential = co_await SavedConnection::keys(*config);
    if (!credential) {
        QCoreApplication::exit(3);
        co_return;
    }
    const DriveMount::Settings settings = DriveMount::Settings::forConnection(config->id);
    *mount = std::make_unique<DriveMount>(*config, *credential, settings);
    // The mount point is made absolute, and the app quits once the mount stops serving.
    if (!(*mount)->mount(QDir(arguments.mountPoint).absolutePath(), [] { QCoreApplication::quit(); }))
        QCoreApplication::exit(4);
}

// Every registered domain, following the registry, with the control socket.
std::unique_ptr<DriveService> serveAll()
{
    // The preferences give the root folder that mount points go under.
    const QSettings preferences(QSettings::IniFormat, QSettings::UserScope,
                                QLatin1String(DriveMount::Settings::preferencesName));
    auto service = std::make_unique<DriveService>(DriveService::Places{
        DomainRegistryFile::pathIn(DomainRegistryFile::standardRoot()), MountPoints::root(preferences)});
    // The socket is parented to the service, so both are destroyed together. With no socket,
    // nullptr makes main exit with 5.
    auto *control = new ControlSocket(*service, service.get());
    if (!control->listen())
        return nullptr;
    // A working-set signal on the session bus carries a domain identifier to
    // DriveService::dropCaches.
    QDBusConnection::sessionBus().connect(
        QString(), QLatin1String(WorkingSetSignal::path), QLatin1String(WorkingSetSignal::interface),
        QLatin1String(WorkingSetSignal::name), service.get(), SLOT(dropCaches(QString)));
    // Started only after the socket and the bus are connected.
    service->start();
    return service;
}

} // namespace

int main(int argc, char *argv[])
{
    // Plain `brisquel-drive`, as the autostart entry runs it, leaves the terminal.
    if (argc == 1 && !Background::detach())
        return 1;
    // Done before QCoreApplication is made, ahead of any thread Qt may start.
    TerminationSignals::blockInAllThreads();

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brisquel-drive"));
    const std::optional<Arguments> arguments = parse(app);
    if (!arguments)
        return 1;
    if (!arguments->command.isEmpty()) {
        // Deferred with a zero timer because QCoreApplication::exit has no effect before exec
        // runs. The coroutine's exit call must therefore come from inside the loop.
        QTimer::singleShot(0, &app, [&] { QCoro::Task<void> asking = askRunningDrive(*arguments); });
        return QCoreApplication::exec();
    }

    TerminationSignals termination;
    // Termination signals quit the loop in both serving modes, which leads to the teardown below.
    QObject::connect(&termination, &TerminationSignals::received, &app, [](int) { QCoreApplication::quit(); });
    std::unique_ptr<DriveMount> mount;
    std::unique_ptr<DriveService> service;
    if (!arguments->mountPoint.isEmpty()) {
        // Deferred for the same reason as the command modes: serveOne may call exit.
        QTimer::singleShot(0, &app, [&] { QCoro::Task<void> serving = serveOne(*arguments, &mount); });
    } else {
        service = serveAll();
        if (!service)
            return 5;
    }
    // Only one of service and mount is set here; each is destroyed before the queued cancellations
    // are processed.
    const int result = QCoreApplication::exec();
    service.reset();
    mount.reset();
    // The work the mounts left under way ends as cancelled, through queued calls.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1000);
    return result;
}
