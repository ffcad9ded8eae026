#include "tests/support/BucketKeys.h"

#include <vector>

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
