// brisquel-drive: serves a saved connection as a folder through FUSE.
#include "core/errors/StorageError.h"
#include "core/stores/CredentialStore.h"
#include "core/stores/SharedState.h"
#include "drive/service/DriveLog.h"
#include "drive/service/DriveMount.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <csignal>
#include <memory>

using namespace brisquel;

namespace {

struct Arguments {
    QString mountPoint;
    QUuid connection;
};

std::optional<Arguments> parse(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Serves a Brisquel connection as a folder."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("foreground"), QStringLiteral("Stay attached and log to the terminal.")});
    parser.addOption({QStringLiteral("mount"), QStringLiteral("The folder to mount on."), QStringLiteral("folder")});
    parser.addOption(
        {QStringLiteral("connection"), QStringLiteral("The UUID of the saved connection."), QStringLiteral("uuid")});
    parser.process(app);
    Arguments arguments{parser.value(QStringLiteral("mount")),
                        QUuid::fromString(parser.value(QStringLiteral("connection")))};
    if (arguments.mountPoint.isEmpty() || arguments.connection.isNull()) {
        qCCritical(driveLog) << "give --mount FOLDER and --connection UUID";
        return std::nullopt;
    }
    return arguments;
}

std::optional<ConnectionConfig> savedConnection(const QUuid &id)
{
    const SharedState shared(QLatin1String(SharedState::appSuiteName));
    for (const ConnectionConfig &config : shared.connections()) {
        if (config.id == id)
            return config;
    }
    return std::nullopt;
}

QCoro::Task<void> serve(Arguments arguments, std::unique_ptr<DriveMount> *mount)
{
    const std::optional<ConnectionConfig> config = savedConnection(arguments.connection);
    if (!config) {
        qCCritical(driveLog).noquote() << "no saved connection has the id" << arguments.connection.toString();
        QCoreApplication::exit(2);
        co_return;
    }
    std::optional<Credential> credential;
    try {
        credential = co_await CredentialStore().load(config->id);
    } catch (const StorageError &error) {
        qCCritical(driveLog).noquote() << "cannot read the keys of" << config->name << ":" << error.errorDescription();
        QCoreApplication::exit(3);
        co_return;
    }
    if (!credential) {
        qCCritical(driveLog).noquote() << "the keychain holds no keys for" << config->name;
        QCoreApplication::exit(3);
        co_return;
    }
    // The app's preferences, where its settings screen keeps them.
    const QSettings preferences(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("com.pelmorasket.brisquel"));
    const DriveMount::Settings settings = DriveMount::Settings::fromPreferences(
        preferences,
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/brisquel-drive/")
            + config->id.toString(QUuid::WithoutBraces) + QStringLiteral("/blocks"));
    *mount = std::make_unique<DriveMount>(*config, *credential, settings);
    if (!(*mount)->mount(QDir(arguments.mountPoint).absolutePath(), [] { QCoreApplication::quit(); }))
        QCoreApplication::exit(4);
}

} // namespace

int main(int argc, char *argv[])
{
    // Only the FUSE loop's thread takes these: it ends the loop and unmounts cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brisquel-drive"));
    const std::optional<Arguments> arguments = parse(app);
    if (!arguments)
        return 1;
    std::unique_ptr<DriveMount> mount;
    QTimer::singleShot(0, &app, [&] { QCoro::Task<void> serving = serve(*arguments, &mount); });
    const int result = QCoreApplication::exec();
    mount.reset();
    return result;
}
