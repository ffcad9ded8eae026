// The benchmark driver of the core: one workload per process, so that bench/run can measure
// each whole process (wall time, CPU time, peak memory) the same way as the peer tools.

#include "bench/BenchTarget.h"
#include "bench/MicroBench.h"
#include "bench/TransferCommands.h"
#include "core/http/HttpSession.h"

#include <QCoreApplication>
#include <QTextStream>
#include <exception>
#include <memory>

using namespace brisquel;

namespace {

const char *const usage =
    "usage: brisquel-bench list BUCKET [PREFIX [DELIMITER]]   print how many entries the listing holds\n"
    "       brisquel-bench put BUCKET KEY FILE                 one streamed PUT\n"
    "       brisquel-bench multipart BUCKET KEY FILE [N]       the resumable multipart uploader, N parts in flight\n"
    "       brisquel-bench resume BUCKET KEY FILE DIR ID       the multipart uploader resuming from DIR's progress "
    "file\n"
    "                                                          of upload ID; prints \"part N\" as each part starts\n"
    "       brisquel-bench get BUCKET KEY FILE                 download into FILE\n"
    "       brisquel-bench micro                               signing and XML figures\n"
    "The service and keys come from BRISQUEL_BENCH_ENDPOINT, _REGION, _ACCESS_KEY and _SECRET_KEY.\n";

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Exceptions cannot leave a task that waitFor runs, so the outcome becomes an exit code here.
QCoro::Task<int> transfer(QStringList args)
{
    try {
        const QString command = args.value(0);
        const BenchTarget target = BenchTarget::fromEnvironment(args.value(1));
        HttpSession network;
        const auto client = std::make_shared<S3Client>(target.config, target.credential, &network);
        if (command == QLatin1String("list") && args.size() >= 2 && args.size() <= 4) {
            const std::optional<QString> delimiter = args.size() == 4 ? std::optional(args[3]) : std::nullopt;
            out() << co_await TransferCommands::listAll(*client, args.value(2), delimiter) << Qt::endl;
        } else if (command == QLatin1String("put") && args.size() == 4) {
            co_await TransferCommands::put(*client, args[2], args[3]);
        } else if (command == QLatin1String("multipart") && (args.size() == 4 || args.size() == 5)) {
            co_await TransferCommands::multipart(client, args[2], args[3], args.value(4, QStringLiteral("1")).toInt());
        } else if (command == QLatin1String("resume") && args.size() == 6 && !QUuid::fromString(args[5]).isNull()) {
            co_await TransferCommands::resumableMultipart(client, network, args[2], args[3], args[4],
                                                          QUuid::fromString(args[5]), out());
        } else if (command == QLatin1String("get") && args.size() == 4) {
            co_await TransferCommands::get(*client, args[2], args[3]);
        } else {
            qCritical().noquote() << usage;
            co_return 2;
        }
        co_return 0;
    } catch (const std::exception &error) {
        qCritical().noquote() << "brisquel-bench:" << error.what();
        co_return 1;
    }
}

int micro()
{
    QList<MicroBench::Figure> figures{MicroBench::signaturesPerSecond()};
    figures += MicroBench::listingPagesParsed();
    for (const MicroBench::Figure &figure : figures)
        out() << figure.name << '\t' << figure.value << '\t' << figure.unit << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("micro") && args.size() == 1)
        return micro();
    if (args.size() < 2) {
        qCritical().noquote() << usage;
        return 2;
    }
    return QCoro::waitFor(transfer(args));
}
