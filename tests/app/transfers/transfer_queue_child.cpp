// Runs the application model on a test's stores, as a launch of the app does (taking over the
// saved queue), then queues one transfer and reports on standard output, so that the test can
// kill it at a known point: "part N" as each multipart part is stored, "bytes" once a download
// has a MiB on disk. Arguments: the stores' folder, then "upload FILE KEY" or
// "download KEY SIZE ETAG PATH".
#include "app/model/AppModel.h"
#include "app/transfers/DownloadTransfer.h"
#include "app/transfers/TransferQueue.h"
#include "tests/app/doubles/TestModelParts.h"
#include "tests/support/RecordingHttpSession.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

using namespace brisquel;
using namespace brisquel::test;

namespace {

void say(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool upload = args.size() == 5 && args.at(2) == QLatin1String("upload");
    const bool download = args.size() == 7 && args.at(2) == QLatin1String("download");
    if (!upload && !download) {
        std::fprintf(stderr, "usage: %s DIR upload FILE KEY | DIR download KEY SIZE ETAG PATH\n", argv[0]);
        return 2;
    }

    RecordingHttpSession http;
    QObject::connect(&http, &HttpSession::finished, &app, [](const HttpRequest &sent, int status) {
        const int part = RecordingHttpSession::partNumber(sent.url);
        if (sent.method == "PUT" && part > 0 && status == 200)
            say("part " + QByteArray::number(part));
    });
    TestModelParts parts(&http, args.at(1));
    AppModel model(parts.parts());

    QTimer poll;
    if (download) {
        const QString partial = DownloadTransfer::partialPath(args.at(6));
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, &app, [&poll, partial] {
            if (QFileInfo(partial).size() >= 1 << 20) {
                say("bytes");
                poll.stop();
            }
        });
        poll.start();
    }
    QObject::connect(&model.queue(), &TransferQueue::transferStateChanged, &app, [&](Transfer *transfer) {
        if (!transfer->state().isActive())
            say("ended " + transfer->key().toUtf8() + " " + transfer->state().message().toUtf8());
    });

    std::optional<QCoro::Task<void>> queued;
    QTimer::singleShot(0, &app, [&] {
        if (upload)
            queued = model.queue().enqueueUploads({{QUrl::fromLocalFile(args.at(3)), args.at(4)}});
        else
            queued = model.queue().enqueueDownloads({{args.at(3), args.at(4).toLongLong(), args.at(5), args.at(6)}});
    });
    return app.exec();
}
