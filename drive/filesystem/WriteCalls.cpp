#include "drive/filesystem/WriteCalls.h"

#include "core/s3/S3Client.h"
#include "drive/filesystem/DriveFileSystem.h"
#include "drive/staging/StagedUploads.h"
#include "drive/staging/StagingArea.h"

#include <fuse_lowlevel.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brisquel {

namespace {

// The calls addWriteCalls wraps, for what is not staged.
fuse_lowlevel_ops unstaged = {};

// A file opened on its staged copy. Its handle has the low bit set, which the read-only calls'
// handles (pointers to aligned objects, or 0) never have.
struct StagedHandle {
    int fd = -1;
    QUuid id;
    bool writes = false;
    fuse_ino_t inode = 0;
};

StagedHandle *stagedHandle(const fuse_file_info *info)
{
    return info && (info->fh & 1) ? reinterpret_cast<StagedHandle *>(info->fh & ~uint64_t(1)) : nullptr;
}

void setHandle(DriveFileSystem &fs, fuse_file_info *info, fuse_ino_t inode, StagedHandle *handle)
{
    handle->inode = inode;
    fs.openStaged().opened(inode, handle->fd);
    info->fh = reinterpret_cast<uint64_t>(handle) | 1;
}

StagingArea &staging(DriveFileSystem &fs)
{
    return fs.writing().staging;
}

void scheduleUpload(DriveFileSystem &fs, const QUuid &id)
{
    StagedUploads &uploads = fs.writing().uploads;
    QMetaObject::invokeMethod(
        &uploads, [&uploads, id] { uploads.schedule(id); }, Qt::QueuedConnection);
}

// Fills path with the object's bytes, for a file opened to be changed rather than replaced.
int fetchInto(DriveFileSystem &fs, const QString &key, const QString &path)
{
    S3Client &client = *fs.writing().client;
    const Answer<S3Client::GetResult> got = fs.qtThread().run<S3Client::GetResult>(
        QStringLiteral("fetch %1 to change it").arg(key),
        [&client, key, path](CancelToken cancel) { return client.get(key, std::nullopt, path, {}, cancel); });
    return got.value ? 0 : got.error;
}

Answer<StagingArea::Staged> beginWrite(DriveFileSystem &fs, const QString &key, bool truncate)
{
    return staging(fs).beginWrite(key, truncate, [&fs, key](const QString &path) { return fetchInto(fs, key, path); });
}

// The staged bytes of id are not what the writer meant: they stay out of the bucket, which keeps
// what it has, until the user decides. The error goes back to the writer at once.
int failWrite(DriveFileSystem &fs, const QUuid &id, const QString &what, int error)
{
    staging(fs).failWrite(id, QStringLiteral("%1 failed: %2").arg(what, QString::fromLocal8Bit(std::strerror(error))));
    return error;
}

void endWrite(DriveFileSystem &fs, const QUuid &id)
{
    if (staging(fs).endWrite(id))
        scheduleUpload(fs, id);
}

// Opens the staged copy for one handle; the writer it counts is given back when it fails.
Answer<StagedHandle *> openStaged(DriveFileSystem &fs, const QString &key, int flags)
{
    const bool writes = (flags & O_ACCMODE) != O_RDONLY;
    std::optional<StagingArea::Staged> staged;
    if (writes) {
        Answer<StagingArea::Staged> begun = beginWrite(fs, key, flags & O_TRUNC);
        if (!begun.value)
            return {std::nullopt, begun.error};
        staged = begun.value;
    } else {
        staged = staging(fs).find(key);
        if (!staged)
            return {std::nullopt, ENOENT};
    }
    const int fd = ::open(QFile::encodeName(staged->file).constData(),
                          (writes ? O_RDWR | (flags & O_APPEND) : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (writes)
            endWrite(fs, staged->id);
        return {std::nullopt, error};
    }
    return {new StagedHandle{fd, staged->id, writes}, 0};
}

void closeStaged(DriveFileSystem &fs, StagedHandle *handle)
{
    if (handle->inode)
        fs.openStaged().closing(handle->inode, handle->fd);
    ::close(handle->fd);
    if (handle->writes)
        endWrite(fs, handle->id);
    delete handle;
}

void replyAttributes(fuse_req_t request, fuse_ino_t inode, const RemoteItem &item)
{
    DriveFileSystem &fs = DriveFileSystem::of(request);
    const struct stat st = fs.attributes(inode, item);
    fuse_reply_attr(request, &st, fs.keepForSeconds());
}

// The staged file inode stands for, as its open descriptors have it: one unlinked while open has
// no staged copy under its key any more. Nothing for an object of the bucket.
std::optional<RemoteItem> stagedItem(DriveFileSystem &fs, fuse_ino_t inode, const RemoteItem &item,
                                     const fuse_file_info *info)
{
    struct stat st = {};
    if (const StagedHandle *handle = stagedHandle(info); handle && ::fstat(handle->fd, &st) == 0)
        return StagingArea::itemFrom(item.key, st);
    if (!fs.nodes().unlinked(inode))
        return staging(fs).item(item.key);
    if (const std::optional<struct stat> open = fs.openStaged().stat(inode))
        return StagingArea::itemFrom(item.key, *open);
    return std::nullopt;
}

void onLookup(fuse_req_t request, fuse_ino_t parent, const char *name)
{
    DriveFileSystem &fs = DriveFileSystem::of(request);
    const Answer<QString> key = fs.keyIn(parent, name);
    const std::optional<RemoteItem> staged = key.value ? staging(fs).item(*key.value) : std::nullopt;
    if (!staged)
        return unstaged.lookup(request, parent, name);
    const fuse_entry_param entry = fs.entry(*staged);
    fuse_reply_entry(request, &entry);
}

void onGetattr(fuse_req_t request, fuse_ino_t inode, fuse_file_info *info)
{
    DriveFileSystem &fs = DriveFileSystem::of(request);
    const std::optional<RemoteItem> item = fs.nodes().item(inode);
    const std::optional<RemoteItem> staged = item ? stagedItem(fs, inode, *item, info) : std::nullopt;
    if (!staged)
        return unstaged.getattr(request, inode, info);
    replyAttributes(request, inode, *staged);
}

void onCreate(fuse_req_t request, fuse_ino_t parent, const char *name, mode_t mode, fuse_file_info *info)
{
    DriveFileSystem &fs = DriveFileSystem::of(request);
    if (!S_ISREG(mode))
        return void(fuse_reply_err(request, EPERM));
    const Answer<QString> key = fs.keyIn(parent, name);
    if (!key.value)
        return void(fuse_reply_err(request, key.error));
    const Answer<StagedHandle *> handle = openStaged(fs, *key.value, (info->flags & ~O_ACCMODE) | O_RDWR | O_TRUNC);
    if (!handle.value)
        return void(fuse_reply_err(request, handle.error));
    const std::optional<RemoteItem> staged = staging(fs).item(*key.value);
    if (!staged) {
        closeStaged(fs, *handle.value);
        return void(fuse_reply_err(request, EIO));
    }
    const fuse_entry_param entry = fs.entry(*staged);
    setHandle(fs, info, entry.ino, *handle.value);
    if (fuse_reply_create(request, &entry, info) != 0)
        closeStaged(fs, *handle.value); // the caller was interrupted
}

void onOpen(fuse_req_t request, fuse_ino_t inode, fuse_file_info *info)
{
    DriveFileSystem &fs = DriveFileSystem::of(request);
    const std::optional<RemoteItem> item = fs.nodes().item(inode);
    const bool writes = (info->flags & O_ACCMODE) != O_RDONLY;
    if (!item || item->isFolder || (!writes && !staging(fs).find(item->key)))
        return unstaged.open(request, inode, info);
    const Answer<StagedHandle *> handle = openStaged(fs, item->key, info->flags);
    if (!handle.value && !writes && handle.error == ENOENT)
        return unstaged.open(request, inode, info); // its upload was confirmed since
    if (!handle.value)
        return void(fuse_reply_err(request, handle.error));
    setHandle(fs, info, inode, *handle.value);
    if (fuse_reply_open(request, info) != 0)
        closeStaged(fs, *handle.value);
}

void onRead(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info *info)
{
    const StagedHandle *handle = stagedHandle(info);
    if (!handle)
        return unstaged.read(request, inode, size, offset, info);
    std::vector<char> buffer(size);
    const ssize_t read = ::pread(handle->fd, buffer.data(), size, offset);
    if (read < 0)
        return void(fuse_reply_err(request, errno));
    fuse_reply_buf(request, buffer.data(), size_t(read));
}

void onWrite(fuse_req_t request, fuse_ino_t, const char *bytes, size_t size, off_t offset, fuse_file_info *info)
{
    const StagedHandle *handle = stagedHandle(info);
    if (!handle || !handle->writes)
        return void(fuse_reply_err(request, EBADF));
    DriveFileSystem &fs = DriveFileSystem::of(request);
    const ssize_t written = ::pwrite(handle->fd, bytes, size, offset);
    if (written < 0)
        return void(fuse_reply_err(request, failWrite(fs, handle->id, QStringLiteral("Writing it"), errno)));
    staging(fs).changed(handle->id);
    fuse_reply_write(request, size_t(written));
}

// The staged bytes and their journal entry on disk, so a kill after close() loses nothing.
int makeDurable(DriveFileSystem &fs, const StagedHandle &handle)
{
    if (::fdatasync(handle.fd) != 0)
        return failWrite(fs, handle.id, QStringLiteral("Saving it"), errno);
    if (const int error = staging(fs).saveClosed(handle.id))
        return failWrite(fs, handle.id, QStringLiteral("Recording it in the drive's journal"), error);
    return 0;
}

void onFlush(fuse_req_t request, fuse_ino_t, fuse_file_info *info)
{
    const StagedHandle *handle = stagedHandle(info);
    fuse_reply_err(request, handle && handle->writes ? makeDurable(DriveFileSystem::of(request), *handle) : 0);
}

void onRelease(fuse_req_t request, fuse_ino_t inode, fuse_file_info *info)
{
    StagedHandle *handle = stagedHandle(info);
    if (!handle) {
        if (unstaged.release)
            return unstaged.release(request, inode, info);
        return void(fuse_reply_err(request, 0));
    }
    closeStaged(DriveFileSystem::of(request), handle);
    fuse_reply_err(request, 0);
}

// Waits for the upload too: after fsync the bucket holds the bytes, or the caller hears why not.
void onFsync(fuse_req_t request, fuse_ino_t, int, fuse_file_info *info)
{
    DriveFileSystem &fs = DriveFileSystem::of(request);
    const StagedHandle *handle = stagedHandle(info);
    if (!handle || !handle->writes)
        return void(fuse_reply_err(request, 0));
    if (const int error = makeDurable(fs, *handle))
        return void(fuse_reply_err(request, error));
    StagedUploads &uploads = fs.writing().uploads;
    const QUuid id = handle->id;
    const Answer<bool> sent = fs.qtThread().run<bool>(QStringLiteral("upload %1").arg(id.toString()),
                                                      [&uploads, id](CancelToken) -> QCoro::Task<bool> {
                                                          co_await uploads.uploadNow(id);
                                                          co_return true;
                                                      });
    fuse_reply_err(request, sent.value ? 0 : sent.error);
}

int truncateTo(DriveFileSystem &fs, const RemoteItem &item, off_t size, const StagedHandle *handle)
{
    if (handle && handle->writes) {
        if (::ftruncate(handle->fd, size) != 0)
            return failWrite(fs, handle->id, QStringLiteral("Resizing it"), errno);
        staging(fs).changed(handle->id);
        return 0;
    }
    const Answer<StagingArea::Staged> staged = beginWrite(fs, item.key, size == 0);
    if (!staged.value)
        return staged.error;
    int error = 0;
    if (::truncate(QFile::encodeName(staged.value->file).constData(), size) != 0)
        error = failWrite(fs, staged.value->id, QStringLiteral("Resizing it"), errno);
    staging(fs).changed(staged.value->id);
    endWrite(fs, staged.value->id);
    return error;
}

// Only a staged file can keep a time: the bucket sets its own when the object arrives.
int setTimes(DriveFileSystem &fs, const RemoteItem &item, const struct stat &attributes, int toSet)
{
    const std::optional<StagingArea::Staged> staged = staging(fs).find(item.key);
    if (!staged)
        return 0;
    timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    if (toSet & FUSE_SET_ATTR_ATIME_NOW)
        times[0].tv_nsec = UTIME_NOW;
    else if (toSet & FUSE_SET_ATTR_ATIME)
        times[0] = attributes.st_atim;
    if (toSet & FUSE_SET_ATTR_MTIME_NOW)
        times[1].tv_nsec = UTIME_NOW;
    else if (toSet & FUSE_SET_ATTR_MTIME)
        times[1] = attributes.st_mtim;
    return ::utimensat(AT_FDCWD, QFile::encodeName(staged->file).constData(), times, 0) == 0 ? 0 : errno;
}

// A bucket keeps no owners or modes. As vfat's "quiet" does, a change of the permission bits is
// accepted and not kept, so rsync -a and mkstemp work; special bits and another owner are refused.
bool keepsOwnerAndMode(const DriveFileSystem &fs, fuse_ino_t inode, const RemoteItem &item, const struct stat &wanted,
                       int toSet)
{
    const struct stat shown = fs.attributes(inode, item);
    return (!(toSet & FUSE_SET_ATTR_MODE) || (wanted.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) == 0)
        && (!(toSet & FUSE_SET_ATTR_UID) || wanted.st_uid == shown.st_uid)
        && (!(toSet & FUSE_SET_ATTR_GID) || wanted.st_gid == shown.st_gid);
}

void onSetattr(fuse_req_t request, fuse_ino_t inode, struct stat *attributes, int toSet, fuse_file_info *info)
{
    DriveFileSystem &fs = DriveFileSystem::of(request);
    const std::optional<RemoteItem> item = fs.nodes().item(inode);
    if (!item)
        return void(fuse_reply_err(request, ENOENT));
    if (!keepsOwnerAndMode(fs, inode, *item, *attributes, toSet))
        return void(fuse_reply_err(request, EPERM)); // a bucket keeps no owners or modes
    if (item->isFolder)
        return replyAttributes(request, inode, *item);
    int error = 0;
    if (toSet & FUSE_SET_ATTR_SIZE)
        error = truncateTo(fs, *item, attributes->st_size, stagedHandle(info));
    const int times = FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME | FUSE_SET_ATTR_ATIME_NOW | FUSE_SET_ATTR_MTIME_NOW;
    if (!error && (toSet & times))
        error = setTimes(fs, *item, *attributes, toSet);
    if (error)
        return void(fuse_reply_err(request, error));
    replyAttributes(request, inode, stagedItem(fs, inode, *item, info).value_or(*item));
}

// A staged file goes with its staging entry, and from the bucket if an upload reached it.
void onUnlink(fuse_req_t request, fuse_ino_t parent, const char *name)
{
    DriveFileSystem &fs = DriveFileSystem::of(request);
    const Answer<QString> key = fs.keyIn(parent, name);
    if (!key.value || !staging(fs).find(*key.value)) {
        if (unstaged.unlink)
            return unstaged.unlink(request, parent, name);
        return void(fuse_reply_err(request, key.value ? ENOENT : key.error));
    }
    staging(fs).discard(*key.value);
    // Its open descriptors keep the staged bytes, which nothing uploads any more.
    fs.nodes().unlink(*key.value);
    fuse_reply_err(request, fs.removeInTurn(*key.value, QStringLiteral("remove %1")));
}

} // namespace

void addWriteCalls(fuse_lowlevel_ops &ops)
{
    unstaged = ops;
    ops.lookup = onLookup;
    ops.getattr = onGetattr;
    ops.create = onCreate;
    ops.open = onOpen;
    ops.read = onRead;
    ops.write = onWrite;
    ops.flush = onFlush;
    ops.release = onRelease;
    ops.fsync = onFsync;
    ops.setattr = onSetattr;
    ops.unlink = onUnlink;
}

} // namespace brisquel
