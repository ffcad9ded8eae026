#pragma once

#include "drive/cache/ReadCache.h"
#include "drive/filesystem/NodeTable.h"
#include "drive/filesystem/OnQtThread.h"

#include <chrono>

struct fuse_lowlevel_ops;

namespace brisquel {

class DirectoryCache;

// The file system calls of one mounted bucket, read-only: folders from the listing cache, file
// bytes from the read cache. Calls come on FUSE threads; what needs the storage client goes to
// the Qt thread, so these calls may wait but never run on that thread.
class DriveFileSystem {
public:
    DriveFileSystem(DirectoryCache &directories, ReadCache &reads, const OnQtThread &qtThread,
                    std::chrono::milliseconds keepFor);

    // The table to hand to fuse_session_new, with this object as its user data.
    static const fuse_lowlevel_ops &operations();

    NodeTable &nodes() { return m_nodes; }
    DirectoryCache &directories() { return m_directories; }
    ReadCache &reads() { return m_reads; }
    const OnQtThread &qtThread() const { return m_qtThread; }
    double keepForSeconds() const { return std::chrono::duration<double>(m_keepFor).count(); }

private:
    NodeTable m_nodes;
    DirectoryCache &m_directories;
    ReadCache &m_reads;
    const OnQtThread &m_qtThread;
    std::chrono::milliseconds m_keepFor;
};

} // namespace brisquel
