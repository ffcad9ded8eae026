#include "tests/support/S3TestTarget.h"

#include "tests/support/BlockingHttp.h"
#include "tests/support/S3TestSettings.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QTest>
#include <QUuid>

namespace brisquel::test {

namespace {

// Creates the bucket as a Swift container through Swift's own API, so making test buckets does
// not depend on the request signer that the tests exercise.
bool createBucket(const S3TestSettings &settings, const QString &bucket, QString *error)
{
    QNetworkAccessManager network;
    QNetworkRequest login(settings.swiftAuthUrl);
    login.setRawHeader("X-Auth-User", settings.accessKey.toUtf8());
    login.setRawHeader("X-Auth-Key", settings.secretKey.toUtf8());
    const BlockingReply auth = sendAndWait(network, "GET", login);
    const QByteArray storageUrl = auth->rawHeader("X-Storage-Url");
    const QByteArray token = auth->rawHeader("X-Auth-Token");
    if (auth->error() != QNetworkReply::NoError || storageUrl.isEmpty() || token.isEmpty()) {
        *error = QStringLiteral("The local S3 test server does not answer at %1 (%2). Its log is %3.log")
                     .arg(settings.swiftAuthUrl.toString(), describeReply(*auth),
                          QStringLiteral(BRISQUEL_S3SERVER_ENV_FILE));
        return false;
    }
    QNetworkRequest put(QUrl(QString::fromUtf8(storageUrl) + '/' + bucket));
    put.setRawHeader("X-Auth-Token", token);
    const BlockingReply created = sendAndWait(network, "PUT", put);
    if (httpStatus(*created) != 201) {
        *error = QStringLiteral("The local S3 test server did not create bucket %1 (%2)")
                     .arg(bucket, describeReply(*created));
        return false;
    }
    return true;
}

QString uniqueName()
{
    // 41 characters of lower-case letters, digits and one hyphen: a valid bucket name.
    return QStringLiteral("brisquel-") + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

std::optional<S3TestTarget> freshS3TestTarget()
{
    QString error;
    const std::optional<S3TestSettings> settings = S3TestSettings::load(&error);
    if (!settings) {
        QTest::qFail(qPrintable(error), __FILE__, __LINE__);
        return std::nullopt;
    }

    S3TestTarget target;
    target.config.id = QUuid::createUuid();
    target.config.preset = ProviderPreset::custom;
    target.config.endpoint = settings->endpoint;
    target.config.region = settings->region;
    target.config.createdAt = QDateTime::currentDateTimeUtc();
    target.credential.accessKeyId = settings->accessKey;
    target.credential.secretAccessKey = settings->secretKey;
    if (settings->isExternal()) {
        target.config.bucket = settings->bucket;
        target.keyPrefix = uniqueName() + '/';
    } else {
        target.config.bucket = uniqueName();
        if (!createBucket(*settings, target.config.bucket, &error)) {
            QTest::qFail(qPrintable(error), __FILE__, __LINE__);
            return std::nullopt;
        }
    }
    target.config.name = target.config.bucket;
    return target;
}

} // namespace brisquel::test
