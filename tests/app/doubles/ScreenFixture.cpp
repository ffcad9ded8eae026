/*
 * Static helpers that each finish before returning. addConnection saves through the model via
 * runAsync, and credentialRemoved settles a keychain load under the default watchdog. writeFile
 * aborts the test process on any write failure, and answerNothing replaces the server's handler.
 */
#include "tests/app/doubles/ScreenFixture.h"

#include "tests/support/RunAsync.h"
#include "tests/support/TestSecrets.h"

#include <QDateTime>
#include <QFile>

namespace brisquel::test {

const QUrl ScreenFixture::unreachable(QStringLiteral("http://127.0.0.1:9")); // the discard port

ConnectionConfig ScreenFixture::addConnection(AppModel &model, const QString &name, const QUrl &endpoint,
                                              const char *secretName)
{
    // The bucket is the name lowercased with spaces turned to dashes, so "My Store" gives
    // "my-store-bucket".
    const ConnectionConfig config(
        QUuid::createUuid(), name, ProviderPreset::custom, endpoint, QStringLiteral("us-east-1"),
        name.toLower().replace(QLatin1Char(' '), QLatin1Char('-')) + QStringLiteral("-bucket"), std::nullopt, false,
        QDateTime::currentDateTimeUtc());
    runAsync(model.addConnection(config, Credential(QStringLiteral("screen-access-key"), testSecret(secretName))));
    return config;
}

bool ScreenFixture::credentialRemoved(const AppModel &model, const QUuid &id)
{
    const auto outcome = detail::settle(model.credentials().load(id), defaultWatchdog);
    // Returns true only when the load succeeded and found no credential; a failed load counts as
    // still present.
    return !outcome.failure && !*outcome.value;
}

QString ScreenFixture::writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    QFile file(dir.filePath(name));
    // A short write also counts as failure, so a returned path always holds the whole content.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
    return file.fileName();
}

void ScreenFixture::answerNothing(FaultServer &server)
{
    server.setHandler([](const FaultServer::Request &) {
        FaultServer::Reply reply;
        reply.mode = FaultServer::Reply::Mode::noAnswer;
        return reply;
    });
}

} // namespace brisquel::test
