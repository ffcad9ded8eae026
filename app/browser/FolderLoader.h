#pragma once

#include "core/http/CancelToken.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <memory>

namespace brisquel {

class BrowserListing;
class S3Client;

// Lists one folder of a bucket into a BrowserListing, page by page, so a large folder shows
// after its first page. Only one listing runs at a time: a new load() cancels the one in
// flight, and cancel() or destroying the loader aborts its request at once.
//
// Contract, for one load():
// - load() and cancel() emit nothing and touch no entry.
// - The first page replaces the listing's entries (setItems); each later page is appended
//   (appendItems).
// - Then, unless the load was cancelled: failed(message) when a page could not be listed,
//   with the message the screen shows (the pages before it stay in the listing), and then
//   finished(). A listing that the client reports cancelled ends with finished() alone.
// - A cancelled load publishes nothing more: no page, no failed(), no finished().
// isLoading() is true from load() until finished() or the cancel; it is already false while
// failed() and finished() are emitted.
class FolderLoader : public QObject {
    Q_OBJECT
public:
    static constexpr int pageSize = 1000;

    explicit FolderLoader(BrowserListing &listing, QObject *parent = nullptr);
    ~FolderLoader() override;

    // The entries of the folder at prefix ("" for the bucket root, else a key ending in "/"),
    // folders as entries; flat: everything beneath it, in all subfolders.
    void load(std::shared_ptr<S3Client> client, const QString &prefix, bool flat);
    void cancel();
    bool isLoading() const { return m_loading; }

Q_SIGNALS:
    void failed(const QString &message);
    void finished();

private:
    static QCoro::Task<void> run(QPointer<FolderLoader> self, std::shared_ptr<S3Client> client, QString prefix,
                                 bool flat, CancelToken token);

    BrowserListing &m_listing;
    CancelToken m_cancel; // of the listing in flight
    bool m_loading = false;
};

} // namespace brisquel
