/*
 * Runs AWS CLI s3api commands against the test service, so tests can make objects and multipart
 * uploads with a client other than the one under test. runS3Api loads S3TestSettings, adds its
 * credentials and region to the process environment, and points the config and credentials files
 * at /dev/null with EC2 metadata disabled. It returns an empty string on success and a reason
 * otherwise. putWithAwsCli and startUploadWithAwsCli write their bytes to a temporary file for
 * --body and pass that through runS3Api.
 */
#include "tests/support/AwsCli.h"

#include "tests/support/S3TestSettings.h"

#include <QProcess>
#include <QTemporaryFile>

namespace brisquel::test {

namespace {

// Runs "aws s3api" with arguments against the test service, its standard output into *output.
QString runS3Api(const QStringList &arguments, QByteArray *output = nullptr)
{
    QString why;
    const std::optional<S3TestSettings> settings = S3TestSettings::load(&why);
    // If the settings cannot be loaded, the reason from load is the error.
    if (!settings)
        return why;
    // Starts from the system environment, so PATH still finds aws.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("AWS_ACCESS_KEY_ID"), settings->accessKey);
    environment.insert(QStringLiteral("AWS_SECRET_ACCESS_KEY"), settings->secretKey);
    environment.insert(QStringLiteral("AWS_DEFAULT_REGION"), settings->region);
    environment.insert(QStringLiteral("AWS_CONFIG_FILE"), QStringLiteral("/dev/null"));
    environment.insert(QStringLiteral("AWS_SHARED_CREDENTIALS_FILE"), QStringLiteral("/dev/null"));
    environment.insert(QStringLiteral("AWS_EC2_METADATA_DISABLED"), QStringLiteral("true"));
    QProcess cli;
    cli.setProcessEnvironment(environment);
    // --endpoint-url is a global option, so it comes before s3api.
    cli.start(QStringLiteral("aws"),
              QStringList{QStringLiteral("--endpoint-url"), settings->endpoint.toString(), QStringLiteral("s3api")}
                  + arguments);
    // Waits 60 s. On timeout, the QProcess error string becomes the reason.
    if (!cli.waitForFinished(60000))
        return QStringLiteral("the AWS CLI did not finish: ") + cli.errorString();
    // A crash or a nonzero exit returns the CLI's standard error as the reason.
    if (cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0)
        return QString::fromUtf8(cli.readAllStandardError());
    if (output)
        *output = cli.readAllStandardOutput();
    // An empty string means success, and callers test it with isEmpty.
    return {};
}

} // namespace

QString putWithAwsCli(const S3TestTarget &target, const QString &key, const QByteArray &content,
                      const QStringList &options)
{
    QTemporaryFile body;
    // The flush puts the bytes in the file before the CLI reads it. The temporary file lives until
    // this function returns, after the CLI has finished.
    if (!body.open() || body.write(content) != content.size() || !body.flush())
        return QStringLiteral("cannot write the body: ") + body.errorString();
    return runS3Api(QStringList{QStringLiteral("put-object"), QStringLiteral("--bucket"), target.config.bucket,
                                QStringLiteral("--key"), key, QStringLiteral("--body"), body.fileName()}
                    + options);
}

QString startUploadWithAwsCli(const S3TestTarget &target, const QString &key, const QByteArray &part, QString *uploadId)
{
    QByteArray created;
    // --query UploadId with text output prints only the id.
    const QString failed = runS3Api({QStringLiteral("create-multipart-upload"), QStringLiteral("--bucket"),
                                     target.config.bucket, QStringLiteral("--key"), key, QStringLiteral("--query"),
                                     QStringLiteral("UploadId"), QStringLiteral("--output"), QStringLiteral("text")},
                                    &created);
    if (!failed.isEmpty())
        return failed;
    *uploadId = QString::fromUtf8(created).trimmed();

    QTemporaryFile body;
    if (!body.open() || body.write(part) != part.size() || !body.flush())
        return QStringLiteral("cannot write the part: ") + body.errorString();
    // Sends the bytes as part 1 and leaves the upload open.
    return runS3Api({QStringLiteral("upload-part"), QStringLiteral("--bucket"), target.config.bucket,
                     QStringLiteral("--key"), key, QStringLiteral("--upload-id"), *uploadId,
                     QStringLiteral("--part-number"), QStringLiteral("1"), QStringLiteral("--body"), body.fileName()});
}

} // namespace brisquel::test
