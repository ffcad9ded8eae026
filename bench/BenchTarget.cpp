#include "bench/BenchTarget.h"

#include <QDateTime>
#include <QUuid>
#include <stdexcept>

namespace brisquel {

namespace {

QString required(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        throw std::runtime_error(std::string(name) + " is not set (bench/run sets it)");
    return value;
}

} // namespace

BenchTarget BenchTarget::fromEnvironment(const QString &bucket)
{
    const QUrl endpoint(required("BRISQUEL_BENCH_ENDPOINT"));
    const QString region = required("BRISQUEL_BENCH_REGION");
    return {ConnectionConfig(QUuid::createUuid(), bucket, ProviderPreset::custom, endpoint, region, bucket,
                             std::nullopt, false, QDateTime::currentDateTimeUtc()),
            Credential(required("BRISQUEL_BENCH_ACCESS_KEY"), required("BRISQUEL_BENCH_SECRET_KEY"))};
}

} // namespace brisquel
