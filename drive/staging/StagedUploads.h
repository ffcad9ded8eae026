#pragma once

#include "drive/service/Lifetime.h"
#include "drive/staging/KeyChanges.h"
#include "drive/staging/StagingArea.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <memory>

namespace brisquel {

class S3Client;

// Sends staged files to the bucket on the Qt thread: small ones in one put, large ones through
// the resumable multipart uploader with their Content-Type. A few files go at once, one upload
// per file at a time; a file changed while it went is sent again. A failure keeps the file
// staged with its reason and is tried again a while later, for as long as the drive runs; a file
// whose writing failed is not sent. Each upload waits its turn among the changes of its key
// (KeyChanges).
class StagedUploads : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds retryEvery{20};
    // Scheduled uploads at once: half the client's connections to the host.
    static constexpr int sentAtOnce = 8;

    // changes outlives this object; the multipart uploads it runs share the client, as they may not.
    StagedUploads(std::shared_ptr<S3Client> client, StagingArea &staging, KeyChanges &changes);
    ~StagedUploads() override;

    // Uploads id unless it is open for writing or already in the bucket; failures are kept.
    void schedule(const QUuid &id);
    // Uploads id now, open or not, and throws what made it fail (fsync).
    QCoro::Task<void> uploadNow(QUuid id);
    // Settles once nothing is staged, or at once when a staged file has failed its last try or
    // its writing.
    QCoro::Task<void> settled();

Q_SIGNALS:
    // The object is in the bucket as item describes it; its staged file may be gone.
    void uploaded(const RemoteItem &item);

private:
    QCoro::Task<void> upload(QUuid id, bool evenIfOpen);
    QCoro::Task<RemoteItem> send(StagingArea::Staged staged);
    void retryFailed();
    // Finishes at the end of the next upload; canceled when this object goes. Not a signal:
    // QCoro's signal awaiter resumes twice when the signal comes twice before it is delivered.
    QFuture<void> nextEnd() const { return m_nextEnd->future(); }
    void ended();

    std::shared_ptr<S3Client> m_client;
    StagingArea &m_staging;
    KeyChanges &m_changes;
    QSet<QUuid> m_running;
    QList<QUuid> m_queued; // scheduled while sentAtOnce files were going
    QTimer m_retry;
    std::unique_ptr<QPromise<void>> m_nextEnd;
    Lifetime m_lifetime; // uploads run on by themselves
};

} // namespace brisquel
