#include "drive/filesystem/RenameCall.h"

#include "core/move/KeyMover.h"
#include "core/move/ObjectCopy.h"
#include "core/s3/S3Client.h"
#include "drive/cache/DirectoryCache.h"
#include "drive/filesystem/DriveFileSystem.h"
#include "drive/staging/StagedUploads.h"
#include "drive/staging/StagingArea.h"

#include <fuse_lowlevel.h>

#include <cerrno>
#include <cstdio>

namespace brisquel {

namespace {

// Copies of a folder's keys at once.
constexpr int copiesInFlight = 16;

// One side of a rename: the folder it is in and its name there.
struct Place {
    QString folderKey;
    QByteArray name;

    QString key() const { return folderKey + QString::fromUtf8(name); }
};

Answer<Place> placeOf(DriveFileSystem &fs, fuse_ino_t parent, const char *name)
{
    const Answer<QString> key = fs.keyIn(parent, name);
    if (!key.value)
        return {std::nullopt, key.error};
    return {Place{key.value->chopped(QString::fromUtf8(name).size()), QByteArray(name)}, 0};
}

// What the name stands for: a staged file first, else the listing's entry; nothing when neither.
Answer<std::optional<RemoteItem>> itemAt(DriveFileSystem &fs, const Place &place)
{
    if (std::optional<RemoteItem> staged = fs.writing().staging.item(place.key()))
        return {std::optional<RemoteItem>(std::move(staged)), 0};
    DirectoryCache &directories = fs.directories();
    return fs.qtThread().run<std::optional<RemoteItem>>(
        QStringLiteral("look up %1").arg(place.key()),
        [&directories, place](CancelToken cancel) { return directories.find(place.folderKey, place.name, cancel); });
}

std::shared_ptr<S3Client> sharedClient(DriveFileSystem &fs)
{
    // The client outlives every call of the mount.
    return std::shared_ptr<S3Client>(std::shared_ptr<void>(), &fs.writing().client);
}

int renameFolder(DriveFileSystem &fs, const Place &from, const Place &to)
{
    const std::shared_ptr<S3Client> client = sharedClient(fs);
    const MoveItem item{from.key() + QLatin1Char('/'), to.folderKey, QString::fromUtf8(to.name)};
    const Answer<MoveReport> moved =
        fs.qtThread().run<MoveReport>(QStringLiteral("rename %1").arg(item.source), [client, item](CancelToken cancel) {
            return moveKeys(client, MoveJob{.items = {item}, .inFlight = copiesInFlight}, cancel);
        });
    if (!moved.value)
        return moved.error;
    if (moved.value->refusal) {
        qCWarning(driveLog).noquote() << "rename of" << item.source << "refused:" << *moved.value->refusal;
        return ENOTEMPTY;
    }
    if (moved.value->failure) {
        qCWarning(driveLog).noquote() << "rename of" << item.source << "left" << moved.value->left.size()
                                      << "keys behind:" << moved.value->failure->errorDescription();
        return errnoFor(*moved.value->failure);
    }
    fs.writing().staging.rename(item.source, item.destination());
    fs.nodes().rename(item.source, item.destination());
    return 0;
}

// A staged file goes on to its new key; what the bucket held under the old one goes. Nothing
// when no entry is staged under from, as when its upload was confirmed after the look-up.
std::optional<int> renameStaged(DriveFileSystem &fs, const QString &from, const QString &to)
{
    if (fs.writing().staging.rename(from, to).isEmpty())
        return std::nullopt;
    fs.nodes().rename(from, to);
    S3Client &client = fs.writing().client;
    const Answer<bool> removed = fs.qtThread().run<bool>(QStringLiteral("remove %1 after its rename").arg(from),
                                                         [&client, from](CancelToken cancel) -> QCoro::Task<bool> {
                                                             const QStringList keys{from};
                                                             co_await client.deleteKeys(keys, cancel);
                                                             co_return true;
                                                         });
    return removed.value ? 0 : removed.error;
}

int renameObject(DriveFileSystem &fs, const RemoteItem &item, const QString &to)
{
    S3Client &client = fs.writing().client;
    const QString from = item.key;
    const qint64 size = item.size;
    const Answer<bool> moved = fs.qtThread().run<bool>(
        QStringLiteral("rename %1").arg(from), [&client, from, size, to](CancelToken cancel) -> QCoro::Task<bool> {
            co_await copyObject(client, from, size, to, CopySizing{}, cancel);
            const QStringList keys{from};
            co_await client.deleteKeys(keys, cancel);
            co_return true;
        });
    if (!moved.value)
        return moved.error;
    // What was staged under the new name is replaced, as on a local disk.
    fs.writing().staging.discard(to);
    fs.nodes().rename(from, to);
    return 0;
}

int renameItem(DriveFileSystem &fs, const Place &from, const Place &to, unsigned int flags)
{
    if (flags & RENAME_EXCHANGE)
        return EINVAL;
    const Answer<std::optional<RemoteItem>> source = itemAt(fs, from);
    if (!source.value)
        return source.error;
    if (!*source.value)
        return ENOENT;
    const Answer<std::optional<RemoteItem>> target = itemAt(fs, to);
    if (!target.value)
        return target.error;
    const RemoteItem &item = **source.value;
    const std::optional<RemoteItem> &replaced = *target.value;
    if (replaced && (flags & RENAME_NOREPLACE))
        return EEXIST;
    if (item.isFolder)
        return replaced && !replaced->isFolder ? ENOTDIR : renameFolder(fs, from, to);
    if (replaced && replaced->isFolder)
        return EISDIR;
    if (const std::optional<int> staged = renameStaged(fs, from.key(), to.key()))
        return *staged;
    // Not staged, or its upload was confirmed since the look-up: the object moves.
    return renameObject(fs, item, to.key());
}

void onRename(fuse_req_t request, fuse_ino_t parent, const char *name, fuse_ino_t newParent, const char *newName,
              unsigned int flags)
{
    DriveFileSystem &fs = DriveFileSystem::of(request);
    const Answer<Place> from = placeOf(fs, parent, name);
    const Answer<Place> to = placeOf(fs, newParent, newName);
    if (!from.value || !to.value)
        return void(fuse_reply_err(request, from.value ? to.error : from.error));
    if (from.value->key() == to.value->key())
        return void(fuse_reply_err(request, 0));
    const int error = renameItem(fs, *from.value, *to.value, flags);
    // Both folders, and a moved folder's own listing, are listed again.
    DirectoryCache &directories = fs.directories();
    const QStringList changed = {from.value->folderKey, to.value->folderKey, from.value->key() + QLatin1Char('/'),
                                 to.value->key() + QLatin1Char('/')};
    QMetaObject::invokeMethod(
        &fs.writing().uploads,
        [&directories, changed] {
            for (const QString &folderKey : changed)
                directories.forget(folderKey);
        },
        Qt::QueuedConnection);
    fuse_reply_err(request, error);
}

} // namespace

void addRenameCall(fuse_lowlevel_ops &ops)
{
    ops.rename = onRename;
}

} // namespace brisquel
