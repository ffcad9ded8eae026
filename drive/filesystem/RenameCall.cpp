#include "drive/filesystem/RenameCall.h"

#include "core/move/KeyMover.h"
#include "core/move/ObjectCopy.h"
#include "core/s3/S3Client.h"
#include "drive/cache/DirectoryCache.h"
#include "drive/filesystem/DriveFileSystem.h"
#include "drive/filesystem/KeyNames.h"
#include "drive/staging/KeyChanges.h"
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

int renameFolder(DriveFileSystem &fs, const Place &from, const Place &to)
{
    const std::shared_ptr<S3Client> client = fs.writing().client;
    const MoveItem item{from.key() + QLatin1Char('/'), to.folderKey, QString::fromUtf8(to.name)};
    if (item.destination().toUtf8().size() > KeyNames::keyMax)
        return ENAMETOOLONG; // a folder's key has one byte more, its "/"
    RemoteItem moved;
    moved.key = item.destination();
    moved.isFolder = true;
    KeyChanges &changes = fs.writing().changes;
    StagingArea &staging = fs.writing().staging;
    DirectoryCache &directories = fs.directories();
    const Answer<MoveReport> report = fs.qtThread().run<MoveReport>(
        QStringLiteral("rename %1").arg(item.source),
        [client, item, moved, &changes, &staging, &directories](CancelToken cancel) -> QCoro::Task<MoveReport> {
            // After the uploads into either folder that came first, so that their files move too.
            const QStringList keys{item.source, moved.key};
            const KeyChanges::Outcomes outcomes{{item.source, std::nullopt}, {moved.key, moved}};
            const Lifetime::Watch cache = directories.lifetime().watch();
            const KeyChanges::Turn turn = co_await changes.turn(keys, outcomes);
            const MoveJob job{.items = {item}, .inFlight = copiesInFlight};
            MoveReport done = co_await moveKeys(client, job, cancel);
            cache.check();
            if (!done.refusal && !done.failure) {
                // Files still staged in it go with it, before an upload of theirs can start.
                staging.rename(item.source, moved.key);
                directories.removed(item.source);
                directories.put(moved);
            }
            co_return done;
        });
    if (!report.value)
        return report.error;
    if (report.value->refusal) {
        qCWarning(driveLog).noquote() << "rename of" << item.source << "refused:" << *report.value->refusal;
        return ENOTEMPTY;
    }
    if (report.value->failure) {
        qCWarning(driveLog).noquote() << "rename of" << item.source << "left" << report.value->left.size()
                                      << "keys behind:" << report.value->failure->errorDescription();
        return errnoFor(*report.value->failure);
    }
    fs.nodes().rename(item.source, moved.key);
    return 0;
}

// A staged file goes on to its new key and is uploaded there; what the bucket held, or an
// upload under way brings, under the old one goes. Nothing when no entry is staged under from,
// as when its upload was confirmed after the look-up.
std::optional<int> renameStaged(DriveFileSystem &fs, const QString &from, const QString &to)
{
    if (fs.writing().staging.rename(from, to).isEmpty())
        return std::nullopt;
    fs.nodes().rename(from, to);
    return fs.removeInTurn(from, QStringLiteral("remove %1 after its rename"));
}

int renameObject(DriveFileSystem &fs, const RemoteItem &item, const QString &to)
{
    // Its own share: the copy may end after the mount went.
    const std::shared_ptr<S3Client> client = fs.writing().client;
    KeyChanges &changes = fs.writing().changes;
    StagingArea &staging = fs.writing().staging;
    DirectoryCache &directories = fs.directories();
    const QString from = item.key;
    const qint64 size = item.size;
    const Answer<bool> moved = fs.qtThread().run<bool>(
        QStringLiteral("rename %1").arg(from),
        [client, &changes, &staging, &directories, from, size, to](CancelToken cancel) -> QCoro::Task<bool> {
            const Lifetime::Watch cache = directories.lifetime().watch();
            const QStringList keys{from, to};
            const KeyChanges::Outcomes outcomes{{from, std::nullopt}};
            const KeyChanges::Turn turn = co_await changes.turn(keys, outcomes);
            co_await copyObject(*client, from, size, to, CopySizing{}, cancel);
            cache.check();
            const QStringList removed{from};
            co_await client->deleteKeys(removed, cancel);
            cache.check();
            directories.removed(from);
            // What was staged under the new name is replaced, as on a local disk.
            staging.discard(to);
            co_return true;
        });
    if (!moved.value)
        return moved.error;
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
