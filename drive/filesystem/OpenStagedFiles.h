#pragma once

#include <QMultiHash>
#include <cstdint>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace brisquel {

// The descriptors of staged files open through the mount, by inode: a file unlinked while open
// has no name left to find it by, yet stat shows what its descriptors read and write. Safe from
// any thread.
class OpenStagedFiles {
public:
    void opened(std::uint64_t inode, int fd);
    // Before fd is closed.
    void closing(std::uint64_t inode, int fd);
    // What one of inode's open descriptors shows; nothing when none is open.
    std::optional<struct stat> stat(std::uint64_t inode) const;

private:
    mutable std::mutex m_mutex;
    QMultiHash<std::uint64_t, int> m_fds;
};

} // namespace brisquel
