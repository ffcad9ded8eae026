#include "drive/filesystem/NamespaceCalls.h"

#include "core/s3/S3Client.h"
#include "drive/cache/DirectoryCache.h"
#include "drive/filesystem/DriveFileSystem.h"
#include "drive/filesystem/KeyNames.h"
#include "drive/staging/KeyChanges.h"
#include "drive/staging/StagingArea.h"

#include <fuse_lowlevel.h>

#include <algorithm>
#include <cerrno>

namespace brisquel {

namespace {

// What a change inside a folder needs: the folder's key and the key of the named entry, or the
// errno to answer with.
struct Target {
    QString folderKey;
    QString key;
    int error = 0;
};

Target target(DriveFileSystem &fs, fuse_ino_t parent, const char *name, bool isFolder)
{
    const Answer<QString> named = fs.keyIn(parent, name);
    if (!named.value)
        return {{}, {}, named.error};
    const QString folderKey = named.value->chopped(QString::fromUtf8(name).size());
    // A folder's key has one byte more, its "/".
    const QString key = *named.value + (isFolder ? QStringLiteral("/") : QString());
    if (key.toUtf8().size() > KeyNames::keyMax)
        return {{}, {}, ENAMETOOLONG};
    return {folderKey, key, 0};
}

// The changes run on by themselves and may outlive the mount: after each co_await they ask the
// listing cache's lifetime before they touch the cache or the client.
QCoro::Task<int> makeFolder(S3Client &client, DirectoryCache &directories, Target made, QByteArray name,
                            KeyChanges::Turn &turn, CancelToken cancel)
{
    const Lifetime::Watch cache = directories.lifetime().watch();
    const std::optional<RemoteItem> existing = co_await directories.find(made.folderKey, name, cancel);
    if (existing)
        co_return EEXIST;
    RemoteItem folder;
    folder.key = made.key;
    folder.isFolder = true;
    turn.leaves(made.key, folder);
    co_await client.createFolder(made.key, cancel);
    cache.check();
    directories.made(folder);
    co_return 0;
}

// Only a folder with no key below its marker goes; keys the mount leaves out count too.
QCoro::Task<int> removeFolder(S3Client &client, DirectoryCache &directories, Target removed, QByteArray name,
                              KeyChanges::Turn &turn, CancelToken cancel)
{
    const Lifetime::Watch cache = directories.lifetime().watch();
    const std::optional<RemoteItem> found = co_await directories.find(removed.folderKey, name, cancel);
    if (!found)
        co_return ENOENT;
    if (!found->isFolder)
        co_return ENOTDIR;
    const S3XML::ListPage inside = co_await client.list(removed.key, std::nullopt, std::nullopt, 2, cancel);
    cache.check();
    for (const RemoteItem &item : inside.items) {
        if (item.key != removed.key)
            co_return ENOTEMPTY;
    }
    turn.leaves(removed.key, std::nullopt);
    co_await client.deleteKeys(QStringList(removed.key), cancel);
    cache.check();
    directories.removed(removed.key);
    directories.forget(removed.key);
    co_return 0;
}

QCoro::Task<int> removeFile(S3Client &client, DirectoryCache &directories, Target removed, QByteArray name,
                            KeyChanges::Turn &turn, CancelToken cancel)
{
    const Lifetime::Watch cache = directories.lifetime().watch();
    const std::optional<RemoteItem> found = co_await directories.find(removed.folderKey, name, cancel);
    if (!found)
        co_return ENOENT;
    if (found->isFolder)
        co_return EISDIR;
    turn.leaves(removed.key, std::nullopt);
    co_await client.deleteKeys(QStringList(removed.key), cancel);
    cache.check();
    directories.removed(removed.key);
    co_return 0;
}

using Change = QCoro::Task<int> (*)(S3Client &, DirectoryCache &, Target, QByteArray, KeyChanges::Turn &, CancelToken);

// 0 once the change is made in the bucket, else its errno. It runs in its turn among the changes
// of the key, and of everything under it for a folder.
int change(DriveFileSystem &fs, const Target &changed, const char *name, const QString &what, Change work)
{
    if (changed.error)
        return changed.error;
    S3Client &client = *fs.writing().client;
    KeyChanges &changes = fs.writing().changes;
    DirectoryCache &directories = fs.directories();
    const Answer<int> done =
        fs.qtThread().run<int>(what.arg(changed.key),
                               [&client, &changes, &directories, changed, entry = QByteArray(name),
                                work](CancelToken cancel) -> QCoro::Task<int> {
                                   const QStringList keys{changed.key};
                                   KeyChanges::Turn turn = co_await changes.turn(keys);
                                   co_return co_await work(client, directories, changed, entry, turn, cancel);
                               });
    return done.value.value_or(done.error);
}

void onMkdir(fuse_req_t request, fuse_ino_t parent, const char *name, mode_t)
{
    DriveFileSystem &fs = DriveFileSystem::of(request);
    const Target made = target(fs, parent, name, true);
    if (const int error = change(fs, made, name, QStringLiteral("make folder %1"), makeFolder))
        return void(fuse_reply_err(request, error));
    RemoteItem folder;
    folder.key = made.key;
    folder.isFolder = true;
    const fuse_entry_param entry = fs.entry(folder);
    fuse_reply_entry(request, &entry);
}

// Whether a file written into the folder, or one of its folders, waits for the bucket.
bool holdsStaged(const StagingArea &staging, const QString &folderKey)
{
    const QList<StagingArea::Staged> staged = staging.entries();
    return std::any_of(staged.cbegin(), staged.cend(),
                       [&](const auto &file) { return file.key.startsWith(folderKey); });
}

void onRmdir(fuse_req_t request, fuse_ino_t parent, const char *name)
{
    DriveFileSystem &fs = DriveFileSystem::of(request);
    const Target removed = target(fs, parent, name, true);
    if (!removed.error && holdsStaged(fs.writing().staging, removed.key))
        return void(fuse_reply_err(request, ENOTEMPTY));
    const int error = change(fs, removed, name, QStringLiteral("remove folder %1"), removeFolder);
    if (!error)
        fs.nodes().unlink(removed.key);
    fuse_reply_err(request, error);
}

void onUnlink(fuse_req_t request, fuse_ino_t parent, const char *name)
{
    DriveFileSystem &fs = DriveFileSystem::of(request);
    const Target removed = target(fs, parent, name, false);
    const int error = change(fs, removed, name, QStringLiteral("remove %1"), removeFile);
    // The kernel may still hold the inode for open files; a new file of that name gets another.
    if (!error)
        fs.nodes().unlink(removed.key);
    fuse_reply_err(request, error);
}

// A bucket keeps no links.
void onLink(fuse_req_t request, fuse_ino_t, fuse_ino_t, const char *)
{
    fuse_reply_err(request, EPERM);
}

void onSymlink(fuse_req_t request, const char *, fuse_ino_t, const char *)
{
    fuse_reply_err(request, EPERM);
}

} // namespace

void addNamespaceCalls(fuse_lowlevel_ops &ops)
{
    ops.mkdir = onMkdir;
    ops.rmdir = onRmdir;
    ops.unlink = onUnlink;
    ops.link = onLink;
    ops.symlink = onSymlink;
}

} // namespace brisquel
