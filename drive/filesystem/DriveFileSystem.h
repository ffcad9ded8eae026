#pragma once

#include "drive/cache/ReadCache.h"
#include "drive/filesystem/NodeTable.h"
#include "drive/filesystem/OnQtThread.h"
#include "drive/filesystem/OpenStagedFiles.h"

#include <fuse_lowlevel.h>

#include <chrono>
#include <memory>

namespace brisquel {

class DirectoryCache;
class KeyChanges;
class S3Client;
class StagedUploads;
class StagingArea;

// The file system calls of one mounted bucket: folders from the listing cache, file bytes from
// the read cache, and files being written from the staging area. Calls come on FUSE threads;
// what needs the storage client goes to the Qt thread, so these calls may wait but never run
// on that thread.
class DriveFileSystem {
public:
    // What the calls that write use; all of it lives on the Qt thread but the staging area.
    // Every change of a key in the bucket goes through changes. The client is shared with the
    // folder moves, which may outlive the mount.
    struct Writing {
        std::shared_ptr<S3Client> client;
        StagingArea &staging;
        StagedUploads &uploads;
        KeyChanges &changes;
    };

    DriveFileSystem(DirectoryCache &directories, ReadCache &reads, Writing writing, const OnQtThread &qtThread,
                    std::chrono::milliseconds keepFor);

    // The table to hand to fuse_session_new, with this object as its user data.
    static const fuse_lowlevel_ops &operations();
    static DriveFileSystem &of(fuse_req *request);
    // What stat shows of item as inode; an unlinked inode has no links.
    struct stat attributes(NodeTable::Inode inode, const RemoteItem &item) const;

    // The entry the kernel is told about, counting one lookup of it.
    fuse_entry_param entry(const RemoteItem &item);
    // The key of name in the folder of inode parent, or the errno to answer with: ENAMETOOLONG
    // for a name longer than NAME_MAX bytes or a key longer than the 1,024 bytes S3 takes.
    Answer<QString> keyIn(NodeTable::Inode parent, const char *name) const;
    // The folder of inode, or the errno to answer with.
    Answer<RemoteItem> folder(NodeTable::Inode inode) const;
    // Removes key from the bucket once the changes of it that came first have ended, so that an
    // upload of it still under way cannot bring it back; 0 or the errno. what names the call in
    // the log, with the key as %1.
    int removeInTurn(const QString &key, const QString &what);

    NodeTable &nodes() { return m_nodes; }
    OpenStagedFiles &openStaged() { return m_openStaged; }
    DirectoryCache &directories() { return m_directories; }
    ReadCache &reads() { return m_reads; }
    const Writing &writing() const { return m_writing; }
    const OnQtThread &qtThread() const { return m_qtThread; }
    double keepForSeconds() const { return std::chrono::duration<double>(m_keepFor).count(); }

private:
    NodeTable m_nodes;
    OpenStagedFiles m_openStaged;
    DirectoryCache &m_directories;
    ReadCache &m_reads;
    Writing m_writing;
    const OnQtThread &m_qtThread;
    std::chrono::milliseconds m_keepFor;
};

} // namespace brisquel
