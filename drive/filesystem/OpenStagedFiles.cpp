/*
 * Keeps, under one mutex, the descriptors open on each inode's staged copy, so that stat can still
 * read a file whose name is gone.
 */
#include "drive/filesystem/OpenStagedFiles.h"

namespace brisquel {

void OpenStagedFiles::opened(std::uint64_t inode, int fd)
{
    std::lock_guard lock(m_mutex);
    m_fds.insert(inode, fd);
}

void OpenStagedFiles::closing(std::uint64_t inode, int fd)
{
    std::lock_guard lock(m_mutex);
    // Drops only this descriptor, so the inode's other open descriptors stay findable.
    m_fds.remove(inode, fd);
}

std::optional<struct stat> OpenStagedFiles::stat(std::uint64_t inode) const
{
    // Under the lock: the descriptor is not closed meanwhile.
    std::lock_guard lock(m_mutex);
    const auto fd = m_fds.constFind(inode);
    struct stat st = {};
    // Whichever descriptor the hash finds first serves; a failed fstat counts as none open.
    if (fd == m_fds.cend() || ::fstat(*fd, &st) != 0)
        return std::nullopt;
    return st;
}

} // namespace brisquel
