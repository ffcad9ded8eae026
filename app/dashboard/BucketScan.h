#pragma once

#include "app/dashboard/UsageTally.h"
#include "core/http/CancelToken.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <memory>

namespace brisquel {

class S3Client;

// One pass over a whole bucket, listed flat page by page, tallying its objects by kind.
// The totals are reported after every page and the breakdown by kind once, at the end.
// Cancelling or destroying the scan aborts the listing in flight; a cancelled scan reports
// nothing more, so a scan that has been replaced cannot overwrite its successor's figures.
class BucketScan : public QObject {
    Q_OBJECT
public:
    static constexpr int pageSize = 1000;

    explicit BucketScan(std::shared_ptr<S3Client> client, QObject *parent = nullptr);
    ~BucketScan() override;

    void start();
    void cancel();

Q_SIGNALS:
    // Totals of the pages counted so far.
    void pageCounted(qint64 count, qint64 bytes);
    void finished(const QList<KindTotal> &byKind);
    void failed(const QString &message);

private:
    static QCoro::Task<void> run(QPointer<BucketScan> self, std::shared_ptr<S3Client> client, CancelToken cancel);

    std::shared_ptr<S3Client> m_client;
    CancelToken m_cancel;
};

} // namespace brisquel
