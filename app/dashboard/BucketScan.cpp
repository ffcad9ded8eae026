#include "app/dashboard/BucketScan.h"

#include "app/format/ErrorText.h"
#include "core/s3/S3Client.h"

namespace brisquel {

BucketScan::BucketScan(std::shared_ptr<S3Client> client, QObject *parent) : QObject(parent), m_client(std::move(client))
{
}

BucketScan::~BucketScan()
{
    m_cancel.cancel();
}

void BucketScan::start()
{
    run(this, m_client, m_cancel);
}

void BucketScan::cancel()
{
    m_cancel.cancel();
}

// Static, with its own copies of what it needs: it outlives the scan object when that is
// destroyed mid-request. The token is checked before self, because an abort can resume this
// coroutine from inside the scan's destructor, while self still looks alive.
QCoro::Task<void> BucketScan::run(QPointer<BucketScan> self, std::shared_ptr<S3Client> client, CancelToken cancel)
{
    UsageTally tally;
    std::optional<QString> continuation;
    try {
        do {
            S3XML::ListPage page = co_await client->list(QString(), std::nullopt, continuation, pageSize, cancel);
            if (cancel.isCancelled() || !self)
                co_return;
            tally.add(page.items);
            continuation = std::move(page.next);
            Q_EMIT self->pageCounted(tally.count(), tally.bytes());
            if (cancel.isCancelled() || !self)
                co_return;
        } while (continuation);
    } catch (const std::exception &error) {
        if (!cancel.isCancelled() && self)
            Q_EMIT self->failed(userMessage(error));
        co_return;
    }
    Q_EMIT self->finished(tally.byKind());
}

} // namespace brisquel
