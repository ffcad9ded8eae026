#include "tests/support/S3TestSettings.h"

#include <QFile>
#include <QHash>
#include <QStringList>
#include <QtGlobal>

namespace brisquel::test {

namespace {

const char *const endpointVariable = "BRISQUEL_TEST_ENDPOINT";

std::optional<S3TestSettings> fromEnvironment(QString *error)
{
    const QStringList names = {endpointVariable, "BRISQUEL_TEST_REGION", "BRISQUEL_TEST_BUCKET",
                               "BRISQUEL_TEST_ACCESS_KEY", "BRISQUEL_TEST_SECRET_KEY"};
    QStringList missing;
    for (const QString &name : names) {
        if (qEnvironmentVariableIsEmpty(name.toLatin1().constData()))
            missing << name;
    }
    if (!missing.isEmpty()) {
        *error = QStringLiteral("%1 is set, so the s3 tests use that service, but these are missing: %2")
                     .arg(endpointVariable, missing.join(", "));
        return std::nullopt;
    }
    S3TestSettings s;
    s.endpoint = QUrl(qEnvironmentVariable(endpointVariable));
    s.region = qEnvironmentVariable("BRISQUEL_TEST_REGION");
    s.bucket = qEnvironmentVariable("BRISQUEL_TEST_BUCKET");
    s.accessKey = qEnvironmentVariable("BRISQUEL_TEST_ACCESS_KEY");
    s.secretKey = qEnvironmentVariable("BRISQUEL_TEST_SECRET_KEY");
    return s;
}

std::optional<S3TestSettings> fromServerFile(QString *error)
{
    const QString path = QStringLiteral(BRISQUEL_S3SERVER_ENV_FILE);
    const QString howToStart =
        QStringLiteral("ctest starts it for tests labelled s3; by hand: /usr/bin/python3 %1 start --env %2")
            .arg(QStringLiteral(BRISQUEL_S3SERVER_SCRIPT), path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("The local S3 test server is not running (%1: %2). %3")
                     .arg(path, file.errorString(), howToStart);
        return std::nullopt;
    }
    QHash<QString, QString> values;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    S3TestSettings s;
    s.endpoint = QUrl(values.value(endpointVariable));
    s.region = values.value("BRISQUEL_TEST_REGION");
    s.accessKey = values.value("BRISQUEL_TEST_ACCESS_KEY");
    s.secretKey = values.value("BRISQUEL_TEST_SECRET_KEY");
    s.swiftAuthUrl = QUrl(values.value("BRISQUEL_S3SERVER_AUTH_URL"));
    s.serverDirectory = values.value("BRISQUEL_S3SERVER_DIR");
    if (!s.endpoint.isValid() || s.endpoint.isEmpty() || s.swiftAuthUrl.isEmpty() || s.accessKey.isEmpty()) {
        *error = QStringLiteral("%1 does not name an endpoint, login URL and key. %2").arg(path, howToStart);
        return std::nullopt;
    }
    return s;
}

} // namespace

std::optional<S3TestSettings> S3TestSettings::load(QString *error)
{
    if (!qEnvironmentVariableIsEmpty(endpointVariable))
        return fromEnvironment(error);
    return fromServerFile(error);
}

} // namespace brisquel::test
