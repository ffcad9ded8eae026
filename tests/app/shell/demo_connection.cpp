// Adds the local test server's bucket to Brisquel's connections, its keys to the keychain, as
// the connect form would after a successful check. scripts/run --demo runs it in the demo's own
// settings folders and on its own keyring, so the demo opens connected and leaves nothing behind.
// Reads BRISQUEL_TEST_ENDPOINT, BRISQUEL_TEST_REGION, BRISQUEL_TEST_ACCESS_KEY and
// BRISQUEL_TEST_SECRET_KEY (the server's settings file) and takes the bucket as its argument.
#include "app/model/AppModel.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <cstdio>

using namespace brisquel;

namespace {

QString setting(const char *name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

QCoro::Task<void> addDemoConnection(const QString &bucket)
{
    const ConnectionConfig config(QUuid::createUuid(), QStringLiteral("Demo"), ProviderPreset::custom,
                                  QUrl(setting("BRISQUEL_TEST_ENDPOINT")), setting("BRISQUEL_TEST_REGION"), bucket,
                                  std::nullopt, false, QDateTime::currentDateTimeUtc());
    config.validate();
    const AppModel::Parts parts = AppModel::standardParts();
    co_await parts.credentials->save(
        Credential(setting("BRISQUEL_TEST_ACCESS_KEY"), setting("BRISQUEL_TEST_SECRET_KEY")), config.id);
    parts.shared->setConnections(parts.shared->connections() + QList<ConnectionConfig>{config});
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s BUCKET\n", argv[0]);
        return 2;
    }
    try {
        QCoro::waitFor(addDemoConnection(QString::fromLocal8Bit(argv[1])));
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "demo connection not added: %s\n", failure.what());
        return 1;
    }
    return 0;
}
