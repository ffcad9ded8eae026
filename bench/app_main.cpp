// The benchmark driver of the application: the transfer queue and the browser, in a process of their
// own so that the core's workloads do not pay for the GUI libraries.

#include "bench/BenchTarget.h"
#include "bench/BrowserCommands.h"
#include "bench/QueueCommands.h"

#include <QApplication>
#include <QTextStream>
#include <exception>

using namespace brisquel;

namespace {

const char *const usage =
    "usage: brisquel-bench-app enqueue BUCKET PREFIX DIRECTORY   the upload queue, every file at once\n"
    "       brisquel-bench-app download BUCKET PREFIX DIRECTORY  every object under PREFIX into DIRECTORY, at once\n"
    "       brisquel-bench-app browse BUCKET ENTRIES             the browser loading and sorting the bucket root\n"
    "       brisquel-bench-app save-connection BUCKET            a saved connection for brisquel-drive; prints its id\n"
    "The service and keys come from BRISQUEL_BENCH_ENDPOINT, _REGION, _ACCESS_KEY and _SECRET_KEY; the\n"
    "keychain is the session's Secret Service.\n";

// Exceptions cannot leave a task that waitFor runs, so the outcome becomes an exit code here.
QCoro::Task<int> run(QStringList args)
{
    try {
        const QString command = args.value(0);
        if (command == QLatin1String("enqueue") && args.size() == 4) {
            const std::unique_ptr<BenchModel> bench = co_await BenchModel::open(BenchTarget::fromEnvironment(args[1]));
            co_return co_await QueueCommands::enqueue(*bench, args[2], args[3]) == 0 ? 0 : 1;
        }
        if (command == QLatin1String("download") && args.size() == 4) {
            const std::unique_ptr<BenchModel> bench = co_await BenchModel::open(BenchTarget::fromEnvironment(args[1]));
            co_return co_await QueueCommands::download(*bench, args[2], args[3]) == 0 ? 0 : 1;
        }
        if (command == QLatin1String("browse") && args.size() == 3) {
            const std::unique_ptr<BenchModel> bench = co_await BenchModel::open(BenchTarget::fromEnvironment(args[1]));
            QTextStream out(stdout);
            for (const MicroBench::Figure &figure : co_await BrowserCommands::browse(*bench, args[2].toLongLong()))
                out << figure.name << '\t' << figure.value << '\t' << figure.unit << Qt::endl;
            co_return 0;
        }
        if (command == QLatin1String("save-connection") && args.size() == 2) {
            // Where brisquel-drive reads connections and keys, unlike the bench model's own suite.
            const BenchTarget target = BenchTarget::fromEnvironment(args[1]);
            SharedState shared(QLatin1String(SharedState::appSuiteName));
            QList<ConnectionConfig> connections = shared.connections();
            connections.append(target.config);
            shared.setConnections(connections);
            co_await CredentialStore().save(target.credential, target.config.id);
            QTextStream(stdout) << target.config.id.toString(QUuid::WithoutBraces) << Qt::endl;
            co_return 0;
        }
        qCritical().noquote() << usage;
        co_return 2;
    } catch (const std::exception &error) {
        qCritical().noquote() << "brisquel-bench-app:" << error.what();
        co_return 1;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return QCoro::waitFor(run(app.arguments().mid(1)));
}
