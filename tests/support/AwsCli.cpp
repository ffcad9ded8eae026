#include "tests/support/AwsCli.h"

#include "tests/support/S3TestSettings.h"

#include <QProcess>
#include <QTemporaryFile>

namespace brisquel::test {

QString putWithAwsCli(const S3TestTarget &target, const QString &key, const QByteArray &content)
{
    QString why;
    const std::optional<S3TestSettings> settings = S3TestSettings::load(&why);
    if (!settings)
        return why;
    QTemporaryFile body;
    if (!body.open() || body.write(content) != content.size() || !body.flush())
        return QStringLiteral("cannot write the body: ") + body.errorString();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("AWS_ACCESS_KEY_ID"), settings->accessKey);
    environment.insert(QStringLiteral("AWS_SECRET_ACCESS_KEY"), settings->secretKey);
    environment.insert(QStringLiteral("AWS_DEFAULT_REGION"), settings->region);
    environment.insert(QStringLiteral("AWS_CONFIG_FILE"), QStringLiteral("/dev/null"));
    environment.insert(QStringLiteral("AWS_SHARED_CREDENTIALS_FILE"), QStringLiteral("/dev/null"));
    environment.insert(QStringLiteral("AWS_EC2_METADATA_DISABLED"), QStringLiteral("true"));
    QProcess cli;
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral("aws"),
              {QStringLiteral("--endpoint-url"), settings->endpoint.toString(), QStringLiteral("s3api"),
               QStringLiteral("put-object"), QStringLiteral("--bucket"), target.config.bucket, QStringLiteral("--key"),
               key, QStringLiteral("--body"), body.fileName()});
    if (!cli.waitForFinished(60000))
        return QStringLiteral("the AWS CLI did not finish: ") + cli.errorString();
    if (cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0)
        return QString::fromUtf8(cli.readAllStandardError());
    return {};
}

} // namespace brisquel::test
