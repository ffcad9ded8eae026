#include "app/browser/FolderLoader.h"

#include "app/browser/BrowserListing.h"
#include "app/format/ErrorText.h"
#include "core/errors/StorageError.h"
#include "core/s3/S3Client.h"

namespace brisquel {

namespace {

// What the screen shows for a failed page; a cancel the client reports shows nothing.
std::optional<QString> failureMessage(const std::exception &failure)
{
    const auto *storage = dynamic_cast<const StorageError *>(&failure);
    if (storage && storage->kind() == StorageError::Kind::cancelled)
        return std::nullopt;
    return userMessage(failure);
}

} // namespace

FolderLoader::FolderLoader(BrowserListing &listing, QObject *parent) : QObject(parent), m_listing(listing)
{
}

FolderLoader::~FolderLoader()
{
    m_cancel.cancel();
}

void FolderLoader::load(std::shared_ptr<S3Client> client, const QString &prefix, bool flat)
{
    m_cancel.cancel();
    m_cancel = CancelToken();
    m_loading = true;
    run(this, std::move(client), prefix, flat, m_cancel);
}

void FolderLoader::cancel()
{
    m_cancel.cancel();
    m_loading = false;
}

// Static, with its own copies of what it needs: it outlives the loader when that is destroyed
// mid-request. The token is checked before self, because an abort can resume this coroutine
// from inside the loader's destructor, while self still looks alive.
QCoro::Task<void> FolderLoader::run(QPointer<FolderLoader> self, std::shared_ptr<S3Client> client, QString prefix,
                                    bool flat, CancelToken token)
{
    const auto dropped = [&] { return token.isCancelled() || !self; };
    const std::optional<QString> delimiter = flat ? std::nullopt : std::optional<QString>(QStringLiteral("/"));
    std::optional<QString> continuation;
    std::optional<QString> failure;
    bool first = true;
    try {
        do {
            S3XML::ListPage page = co_await client->list(prefix, delimiter, continuation, pageSize, token);
            if (dropped())
                co_return;
            if (first)
                self->m_listing.setItems(page.items);
            else
                self->m_listing.appendItems(page.items);
            first = false;
            continuation = std::move(page.next);
        } while (continuation && !dropped());
    } catch (const std::exception &error) {
        failure = failureMessage(error);
    }
    if (dropped())
        co_return;
    self->m_loading = false;
    if (failure) {
        Q_EMIT self->failed(*failure);
        if (dropped())
            co_return;
    }
    Q_EMIT self->finished();
}

} // namespace brisquel
