#pragma once

#include "app/dashboard/UsageTally.h"
#include "core/records/UploadRecord.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QVBoxLayout;

namespace brisquel {

class AppModel;
class BucketScan;
class StatTile;
class UnfinishedUploadsSection;

// Usage of one connection's bucket: object count, total size and size by kind from a scan of
// the whole bucket, and the uploads this device made to it recently.
//
// A scan starts each time the view is shown and is cancelled when it is hidden or destroyed.
// "Rescan" starts another scan beside any running one and leaves it to run to its end: each
// publishes its count and size after its pages, the first to end stops the spinner and the
// last to end decides the breakdown by kind. During a scan the count and size grow page by page
// while the kinds and bars keep the last completed scan's breakdown, drawn against the growing
// size. Below, the bucket's unfinished multipart uploads, listed each time the view is shown and
// on "Rescan", with the offer to abort them. Put it in a dialog of at least 560 × 480 pixels.
class DashboardView : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    DashboardView(const QUuid &connectionID, AppModel &model, QWidget *parent = nullptr);
    ~DashboardView() override;

    // What "now" is for the relative times of recent and unfinished uploads; the system clock by default.
    void setClock(Clock clock);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildContent();
    QWidget *heading(const QString &text, QWidget *parent);

    QCoro::Task<void> scan(bool tiedToView);
    void stopScan();
    void onPageCounted(qint64 count, qint64 bytes);
    void onScanFinished(const QList<KindTotal> &byKind);
    void onScanFailed(const QString &message);

    void showFigures();
    void showBars();
    void showStatus();
    void showRecentUploads();
    void showTimes(); // the recent uploads, and the ages of the unfinished ones

    QUuid m_connectionID;
    AppModel &m_model;
    Clock m_clock;

    qint64 m_count = 0;
    qint64 m_bytes = 0;
    QList<KindTotal> m_byKind;
    bool m_scanning = false;
    std::optional<QString> m_error;
    QPointer<BucketScan> m_scan; // the scan of the latest showing, while it runs
    int m_showings = 0; // counts showings and hidings: a scan waiting for its client checks it

    QAction *m_rescan;
    StatTile *m_objects;
    StatTile *m_totalSize;
    StatTile *m_types;
    QWidget *m_scanningRow;
    QLabel *m_errorLabel;
    QVBoxLayout *m_bars;
    QVBoxLayout *m_recent;
    QLabel *m_noUploads;
    UnfinishedUploadsSection *m_unfinished;
    QList<UploadRecord> m_shownRecords;
    QTimer m_recentTicker;
};

} // namespace brisquel
