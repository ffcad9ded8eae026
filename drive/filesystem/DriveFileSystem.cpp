/*
 * Answers the drive's FUSE low-level calls: lookups and folder reads ask DirectoryCache on the Qt
 * thread and wait for its answer, file reads go to ReadCache, and inodes come from NodeTable. Each
 * handler finds the DriveFileSystem through the request's user data and sends one reply. An open
 * folder holds a snapshot of its entries and an open file the version it was opened on, each a
 * heap object whose pointer rides in fh until release. Namespace, write and rename calls are
 * registered by their own add functions.
 */
#include "drive/filesystem/DriveFileSystem.h"

#include "core/s3/S3Client.h"
#include "drive/cache/DirectoryCache.h"
#include "drive/filesystem/KeyNames.h"
#include "drive/filesystem/NamespaceCalls.h"
#include "drive/filesystem/RenameCall.h"
#include "drive/filesystem/WriteCalls.h"
#include "drive/staging/KeyChanges.h"
#include "drive/staging/StagingArea.h"

#include <fuse_lowlevel.h>

#include <QDateTime>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace brisquel {

namespace {

// Entries are read before they are looked up; some programs skip an entry of inode 0, so they get
// what libfuse's high-level API sends in that case.
constexpr ino_t unknownInode = 0xffffffff;

// Folders carry no time in a listing; they show the time the drive started.
const qint64 startSeconds = QDateTime::currentSecsSinceEpoch();

// The folder's listing as it was when it was opened, so that offsets stay valid while it is read.
struct OpenFolder {
    QList<DirectoryEntry> entries;
};

// Files being written show as they are on disk, those not yet in the bucket too.
QList<DirectoryEntry> withStaged(QList<DirectoryEntry> entries, const DriveFileSystem &fs, const QString &folderKey)
{
    // Staged items are matched by the key's remainder after folderKey; a staged item replaces a
    // listed file of that name, never a listed folder, and an unlisted name is appended.
    for (RemoteItem &staged : fs.writing().staging.itemsIn(folderKey)) {
        const QByteArray name = staged.key.mid(folderKey.size()).toUtf8();
        auto listed =
            std::find_if(entries.begin(), entries.end(), [&](const auto &entry) { return entry.name == name; });
        if (listed == entries.end())
            entries.append({name, std::move(staged)});
        else if (!listed->item.isFolder)
            listed->item = std::move(staged);
    }
    return entries;
}

void onLookup(fuse_req_t request, fuse_ino_t parent, const char *name)
{
    DriveFileSystem &fs = DriveFileSystem::of(request);
    // keyIn checks that parent is a folder and that the name and the resulting key fit the length
    // limits.
    const Answer<QString> key = fs.keyIn(parent, name);
    if (!key.value)
        return void(fuse_reply_err(request, key.error));
    DirectoryCache &directories = fs.directories();
    const QByteArray wanted(name);
    // The parent's key is what remains after the name: "a/b/" plus "c.txt" gives "a/b/c.txt", and
    // chopping five characters gives back "a/b/".
    const QString folderKey = key.value->chopped(QString::fromUtf8(wanted).size());
    Answer<std::optional<RemoteItem>> found = fs.qtThread().run<std::optional<RemoteItem>>(
        QStringLiteral("look up %1").arg(*key.value),
        [&directories, folderKey, wanted](CancelToken cancel) { return directories.find(folderKey, wanted, cancel); });
    if (!found.value)
        return void(fuse_reply_err(request, found.error));
    if (const std::optional<RemoteItem> &item = *found.value) {
        // entry gives the item an inode through NodeTable and attributes valid for the keep time.
        const fuse_entry_param entry = fs.entry(*item);
        return void(fuse_reply_entry(request, &entry));
    }
    // Inode 0: the kernel keeps the miss for the entry time-out.
    fuse_entry_param missing = {};
    missing.entry_timeout = fs.keepForSeconds();
    fuse_reply_entry(request, &missing);
}

void onForget(fuse_req_t request, fuse_ino_t inode, uint64_t lookups)
{
    // The kernel gives back lookups of this inode; NodeTable keeps the count.
    DriveFileSystem::of(request).nodes().forget(inode, lookups);
    fuse_reply_none(request);
}

void onForgetMany(fuse_req_t request, size_t count, fuse_forget_data *forgets)
{
    NodeTable &nodes = DriveFileSystem::of(request).nodes();
    for (size_t i = 0; i < count; ++i)
        nodes.forget(forgets[i].ino, forgets[i].nlookup);
    fuse_reply_none(request);
}

void onGetattr(fuse_req_t request, fuse_ino_t inode, fuse_file_info *)
{
    DriveFileSystem &fs = DriveFileSystem::of(request);
    // Attributes come from the item NodeTable holds for the inode, with no request to the service.
    const std::optional<RemoteItem> item = fs.nodes().item(inode);
    if (!item)
        return void(fuse_reply_err(request, ENOENT));
    const struct stat st = fs.attributes(inode, *item);
    fuse_reply_attr(request, &st, fs.keepForSeconds());
}

void onOpendir(fuse_req_t request, fuse_ino_t inode, fuse_file_info *info)
{
    DriveFileSystem &fs = DriveFileSystem::of(request);
    const Answer<RemoteItem> folder = fs.folder(inode);
    if (!folder.value)
        return void(fuse_reply_err(request, folder.error));
    DirectoryCache &directories = fs.directories();
    const QString folderKey = folder.value->key;
    Answer<QList<DirectoryEntry>> listed = fs.qtThread().run<QList<DirectoryEntry>>(
        QStringLiteral("list %1").arg(folderKey),
        [&directories, folderKey](CancelToken cancel) { return directories.entries(folderKey, cancel); });
    if (!listed.value)
        return void(fuse_reply_err(request, listed.error));
    // The folder's entries are copied once here, staged files included, and readdir serves offsets
    // from this copy until releasedir.
    info->fh = reinterpret_cast<uint64_t>(new OpenFolder{withStaged(*listed.value, fs, folderKey)});
    if (fuse_reply_open(request, info) != 0)
        delete reinterpret_cast<OpenFolder *>(info->fh); // the caller was interrupted
}

void onReaddir(fuse_req_t request, fuse_ino_t, size_t size, off_t offset, fuse_file_info *info)
{
    const auto *folder = reinterpret_cast<const OpenFolder *>(info->fh);
    std::vector<char> buffer(size);
    size_t used = 0;
    // Offsets 0 and 1 are "." and "..", then the entries in listing order.
    for (off_t at = offset; at < folder->entries.size() + 2; ++at) {
        struct stat st = {};
        const char *name = at == 0 ? "." : at == 1 ? ".." : nullptr;
        if (name) {
            st.st_mode = S_IFDIR;
        } else {
            const DirectoryEntry &entry = folder->entries.at(at - 2);
            name = entry.name.constData();
            st.st_mode = entry.item.isFolder ? S_IFDIR : S_IFREG;
        }
        st.st_ino = unknownInode;
        // fuse_add_direntry returns the size the entry needs even when it does not fit, and writes
        // nothing then; at + 1 is the offset the next call resumes from.
        const size_t needed = fuse_add_direntry(request, buffer.data() + used, size - used, name, &st, at + 1);
        // A later readdir asks again from offset at, so the entry left out comes first then.
        if (needed > size - used)
            break;
        used += needed;
    }
    fuse_reply_buf(request, buffer.data(), used);
}

// With each entry's attributes, so that ls -l asks for nothing more; the kernel counts a lookup
// of each entry it takes.
void onReaddirplus(fuse_req_t request, fuse_ino_t, size_t size, off_t offset, fuse_file_info *info)
{
    DriveFileSystem &fs = DriveFileSystem::of(request);
    const auto *folder = reinterpret_cast<const OpenFolder *>(info->fh);
    std::vector<char> buffer(size);
    size_t used = 0;
    for (off_t at = offset; at < folder->entries.size() + 2; ++at) {
        fuse_entry_param entry = {};
        const char *name = at == 0 ? "." : at == 1 ? ".." : nullptr;
        if (name) {
            // The kernel takes no attributes for these.
            entry.attr.st_ino = unknownInode;
            entry.attr.st_mode = S_IFDIR;
        } else {
            const DirectoryEntry &listed = folder->entries.at(at - 2);
            name = listed.name.constData();
            // entry remembers the item in NodeTable, counting the lookup the kernel takes for it.
            entry = fs.entry(listed.item);
        }
        const size_t needed = fuse_add_direntry_plus(request, buffer.data() + used, size - used, name, &entry, at + 1);
        if (needed > size - used) {
            // An entry that did not fit is not taken by the kernel, so its counted lookup is given
            // back; . and .. have inode 0 and were never counted.
            if (entry.ino)
                fs.nodes().forget(entry.ino, 1);
            break;
        }
        used += needed;
    }
    fuse_reply_buf(request, buffer.data(), used);
}

void onReleasedir(fuse_req_t request, fuse_ino_t, fuse_file_info *info)
{
    // Frees the snapshot opendir made.
    delete reinterpret_cast<OpenFolder *>(info->fh);
    fuse_reply_err(request, 0);
}

void onOpen(fuse_req_t request, fuse_ino_t inode, fuse_file_info *info)
{
    const std::optional<RemoteItem> item = DriveFileSystem::of(request).nodes().item(inode);
    if (!item)
        return void(fuse_reply_err(request, ENOENT));
    if (item->isFolder)
        return void(fuse_reply_err(request, EISDIR));
    // Any open asking for write access is refused here with EROFS.
    if ((info->flags & O_ACCMODE) != O_RDONLY)
        return void(fuse_reply_err(request, EROFS));
    // Its reads stay on the version it was opened on.
    info->fh = reinterpret_cast<uint64_t>(new OpenObject{*item});
    // A failed reply means the open was interrupted, so the object is freed here.
    if (fuse_reply_open(request, info) != 0)
        delete reinterpret_cast<OpenObject *>(info->fh);
}

void onRead(fuse_req_t request, fuse_ino_t, size_t size, off_t offset, fuse_file_info *info)
{
    DriveFileSystem &fs = DriveFileSystem::of(request);
    auto *file = reinterpret_cast<OpenObject *>(info->fh);
    const Answer<QByteArray> bytes = fs.reads().read(*file, offset, static_cast<qint64>(size));
    if (!bytes.value) {
        if (bytes.error == ESTALE) {
            // The next lookup sees the object as it is now.
            DirectoryCache &directories = fs.directories();
            // The forget is posted to the Qt thread, where DirectoryCache lives; the parent key is
            // copied into the task, which may run after the file is released.
            fs.qtThread().post([&directories, folderKey = file->item.parentKey()] { directories.forget(folderKey); });
        }
        return void(fuse_reply_err(request, bytes.error));
    }
    fuse_reply_buf(request, bytes.value->constData(), bytes.value->size());
}

void onRelease(fuse_req_t request, fuse_ino_t, fuse_file_info *info)
{
    delete reinterpret_cast<OpenObject *>(info->fh);
    fuse_reply_err(request, 0);
}

// Buckets have no size: plenty of room, and names as long as a folder entry may be.
void onStatfs(fuse_req_t request, fuse_ino_t)
{
    struct statvfs st = {};
    st.f_bsize = ReadCache::blockSize;
    st.f_frsize = 4096;
    // 1 << 50 bytes in 4096-byte fragments gives 2^38 blocks, all shown free.
    st.f_blocks = st.f_bfree = st.f_bavail = (1ULL << 50) / st.f_frsize;
    st.f_files = st.f_ffree = st.f_favail = 1ULL << 32;
    st.f_namemax = KeyNames::nameMax;
    fuse_reply_statfs(request, &st);
}

fuse_lowlevel_ops makeOperations()
{
    fuse_lowlevel_ops ops = {};
    ops.lookup = onLookup;
    ops.forget = onForget;
    ops.forget_multi = onForgetMany;
    ops.getattr = onGetattr;
    ops.opendir = onOpendir;
    ops.readdir = onReaddir;
    ops.readdirplus = onReaddirplus;
    ops.releasedir = onReleasedir;
    ops.open = onOpen;
    ops.read = onRead;
    ops.release = onRelease;
    ops.statfs = onStatfs;
    // The namespace, write and rename calls fill their own members of ops after these.
    addNamespaceCalls(ops);
    addWriteCalls(ops);
    addRenameCall(ops);
    return ops;
}

} // namespace

DriveFileSystem::DriveFileSystem(DirectoryCache &directories, ReadCache &reads, Writing writing,
                                 const OnQtThread &qtThread, std::chrono::milliseconds keepFor)
    : m_directories(directories), m_reads(reads), m_writing(writing), m_qtThread(qtThread), m_keepFor(keepFor)
{
}

DriveFileSystem &DriveFileSystem::of(fuse_req_t request)
{
    // The request's user data is cast back to the DriveFileSystem the session was given.
    return *static_cast<DriveFileSystem *>(fuse_req_userdata(request));
}

struct stat DriveFileSystem::attributes(NodeTable::Inode inode, const RemoteItem &item) const
{
    struct stat st = {};
    st.st_ino = inode;
    st.st_mode = item.isFolder ? S_IFDIR | 0755 : S_IFREG | 0644;
    // No links once NodeTable marks the inode unlinked; otherwise 2 for a folder and 1 for a file.
    st.st_nlink = m_nodes.unlinked(inode) ? 0 : item.isFolder ? 2 : 1;
    st.st_uid = getuid();
    st.st_gid = getgid();
    st.st_size = item.isFolder ? 0 : item.size;
    st.st_blksize = ReadCache::blockSize;
    // st_blocks counts 512-byte units, rounded up: 1000 bytes give 2.
    st.st_blocks = (st.st_size + 511) / 512;
    // Items without a modified time, folders among them, show the drive's start time.
    const qint64 seconds = item.modified ? item.modified->toSecsSinceEpoch() : startSeconds;
    st.st_mtim.tv_sec = st.st_ctim.tv_sec = st.st_atim.tv_sec = seconds;
    return st;
}

fuse_entry_param DriveFileSystem::entry(const RemoteItem &item)
{
    fuse_entry_param entry = {};
    entry.ino = m_nodes.remember(item);
    entry.attr = attributes(entry.ino, item);
    // The kernel caches both the entry and its attributes for keepForSeconds.
    entry.entry_timeout = keepForSeconds();
    entry.attr_timeout = keepForSeconds();
    return entry;
}

Answer<QString> DriveFileSystem::keyIn(NodeTable::Inode parent, const char *name) const
{
    const Answer<RemoteItem> in = folder(parent);
    if (!in.value)
        return {std::nullopt, in.error};
    // A longer name would be made, then left out of every listing.
    if (qstrlen(name) > KeyNames::nameMax)
        return {std::nullopt, ENAMETOOLONG};
    const QString key = in.value->key + QString::fromUtf8(name);
    // The whole key, in UTF-8 bytes, must fit keyMax too.
    if (key.toUtf8().size() > KeyNames::keyMax)
        return {std::nullopt, ENAMETOOLONG};
    return {key, 0};
}

Answer<RemoteItem> DriveFileSystem::folder(NodeTable::Inode inode) const
{
    const std::optional<RemoteItem> item = m_nodes.item(inode);
    if (!item)
        return {std::nullopt, ENOENT};
    if (!item->isFolder)
        return {std::nullopt, ENOTDIR};
    return {item, 0};
}

int DriveFileSystem::removeInTurn(const QString &key, const QString &what)
{
    S3Client &client = *m_writing.client;
    KeyChanges &changes = m_writing.changes;
    DirectoryCache &directories = m_directories;
    const Answer<bool> removed = m_qtThread.run<bool>(
        what.arg(key), [&client, &changes, &directories, key](CancelToken cancel) -> QCoro::Task<bool> {
            const QStringList keys{key};
            const KeyChanges::Outcomes outcomes{{key, std::nullopt}};
            const Lifetime::Watch cache = directories.lifetime().watch();
            // Waits for this key's turn among changes, declaring that it ends up removed; the turn
            // stays held until the lambda's frame ends.
            const KeyChanges::Turn turn = co_await changes.turn(keys, outcomes);
            co_await client.deleteKeys(keys, cancel);
            // The cache may have ended during the delete; check runs before it is touched.
            cache.check();
            // Only a delete that did not throw removes the key from its folder's listing.
            directories.removed(key);
            co_return true;
        });
    // 0 on success, otherwise the errno the Qt-thread task answered with.
    return removed.value ? 0 : removed.error;
}

const fuse_lowlevel_ops &DriveFileSystem::operations()
{
    // Built once, on first use; C++ makes this initialisation thread-safe.
    static const fuse_lowlevel_ops ops = makeOperations();
    return ops;
}

} // namespace brisquel
