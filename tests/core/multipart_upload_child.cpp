// Runs one multipart upload and prints "part N" as each part is stored, so that a test can
// kill it at a known point. Arguments: connection (JSON), upload id, key, file, uploads
// directory; the credential (JSON) comes in BRISQUEL_CHILD_CREDENTIAL, off the command line.
#include "core/upload/MultipartUploader.h"
#include "tests/support/RecordingHttpSession.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTimer>

#include <cstdio>

using namespace brisquel;
using brisquel::test::RecordingHttpSession;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const std::optional<ConnectionConfig> config = args.size() == 6
        ? ConnectionConfig::fromJson(QJsonDocument::fromJson(args.at(1).toUtf8()).object())
        : std::nullopt;
    const std::optional<Credential> credential =
        Credential::fromJson(QJsonDocument::fromJson(qgetenv("BRISQUEL_CHILD_CREDENTIAL")).object());
    if (!config || !credential) {
        std::fprintf(stderr, "usage: %s CONNECTION-JSON ID KEY FILE DIRECTORY\n", argv[0]);
        return 2;
    }

    RecordingHttpSession http;
    QObject::connect(&http, &HttpSession::finished, &app, [](const HttpRequest &sent, int status) {
        const int part = RecordingHttpSession::partNumber(sent.url);
        if (sent.method == "PUT" && part > 0 && status == 200) {
            std::printf("part %d\n", part);
            std::fflush(stdout);
        }
    });
    MultipartUploader uploader(std::make_shared<S3Client>(*config, *credential, &http), args.at(5));

    const QUuid id(args.at(2));
    auto run = [&]() -> QCoro::Task<void> {
        try {
            co_await uploader.upload(id, args.at(3), args.at(4), std::nullopt);
            app.exit(0);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "%s\n", error.what());
            app.exit(1);
        }
    };
    std::optional<QCoro::Task<void>> running;
    QTimer::singleShot(0, &app, [&] { running = run(); });
    return app.exec();
}
