#include "tests/support/BucketKeys.h"

#include "tests/support/RunAsync.h"
#include "tests/support/S3TestSettings.h"

#include <QProcess>
#include <vector>

using namespace std::chrono_literals;

namespace brisquel::test {

QCoro::Task<void> putKeys(S3Client &client, QStringList keys, QString file)
{
    constexpr int inFlight = 16;
    for (qsizetype from = 0; from < keys.size(); from += inFlight) {
        std::vector<QCoro::Task<QString>> batch;
        for (const QString &key : keys.mid(from, inFlight))
            batch.push_back(client.put(key, file));
        for (QCoro::Task<QString> &put : batch)
            co_await put;
    }
}

bool makeEmptyObjects(S3Client &client, const QStringList &keys, const QString &emptyFile)
{
    QString error;
    const std::optional<S3TestSettings> settings = S3TestSettings::load(&error);
    if (!settings || settings->isExternal() || settings->serverDirectory.isEmpty()) {
        runAsync(putKeys(client, keys, emptyFile), 600s);
        return true;
    }
    QProcess fill;
    fill.setProcessChannelMode(QProcess::MergedChannels);
    fill.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(BRISQUEL_FILL_LISTING), settings->serverDirectory, client.config().bucket,
                QStringLiteral("-")});
    fill.write(keys.join(QLatin1Char('\n')).toUtf8() + '\n');
    fill.closeWriteChannel();
    if (!fill.waitForFinished(120000) || fill.exitStatus() != QProcess::NormalExit || fill.exitCode() != 0) {
        qWarning("fill-listing failed (%s): %s", qPrintable(fill.errorString()), fill.readAll().constData());
        return false;
    }
    return true;
}

QCoro::Task<QStringList> keysUnder(S3Client &client, QString prefix)
{
    QStringList keys;
    std::optional<QString> next;
    do {
        const S3XML::ListPage page = co_await client.list(prefix, std::nullopt, next, 1000);
        for (const RemoteItem &item : page.items)
            keys.append(item.key);
        next = page.next;
    } while (next);
    co_return keys;
}

} // namespace brisquel::test
