#pragma once

#include "core/records/RemoteItem.h"

#include <QHash>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>

namespace brisquel {

// The inode numbers the kernel holds, each for one key ("" is the top folder, folders end in
// "/"), with the attributes last seen for it. An inode lives while the kernel counts lookups
// of it; numbers are never reused, so the generation can stay 0. Safe from any thread.
class NodeTable {
public:
    using Inode = std::uint64_t;
    static constexpr Inode rootInode = 1; // FUSE_ROOT_ID

    NodeTable();

    // The inode of item.key, counting one lookup of it; its attributes become item's.
    Inode remember(const RemoteItem &item);
    std::optional<RemoteItem> item(Inode inode) const;
    // The attributes of item.key become item's, if the kernel holds an inode of it.
    void refresh(const RemoteItem &item);
    // The inodes of from, and for a folder ("/" at the end) of everything under it, now stand
    // for to; the inode that stood for to is unlinked.
    void rename(const QString &from, const QString &to);
    // The inode of key stands for no name any more, while the kernel holds it for its open
    // files; the next lookup of key gets an inode of its own.
    void unlink(const QString &key);
    bool unlinked(Inode inode) const;
    void forget(Inode inode, std::uint64_t lookups);
    qsizetype size() const;

private:
    struct Node {
        RemoteItem item;
        std::uint64_t lookups = 0;
        bool unlinked = false;
    };

    void unlinkLocked(const QString &key);

    mutable std::mutex m_mutex;
    QHash<Inode, Node> m_nodes;
    QHash<QString, Inode> m_inodes;
    Inode m_next = rootInode + 1;
};

} // namespace brisquel
