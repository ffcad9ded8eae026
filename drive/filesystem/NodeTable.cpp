/*
 * Keeps the two-way map between bucket keys and inode numbers given to the kernel, with a lookup
 * count per inode, each call holding m_mutex. An unlinked or renamed-over inode leaves the key map
 * but keeps its node and item until forget brings its lookups to zero.
 */
#include "drive/filesystem/NodeTable.h"

namespace brisquel {

NodeTable::NodeTable()
{
    RemoteItem top;
    top.isFolder = true;
    // The top folder has the empty key and starts with one lookup, and forget never removes it.
    m_nodes.insert(rootInode, Node{top, 1});
    m_inodes.insert(QString(), rootInode);
}

NodeTable::Inode NodeTable::remember(const RemoteItem &item)
{
    std::lock_guard lock(m_mutex);
    auto known = m_inodes.constFind(item.key);
    // A known key keeps its inode and takes the newest item; a new key takes the next number, so
    // numbers are not handed out twice.
    const Inode inode = known != m_inodes.cend() ? *known : m_next++;
    Node &node = m_nodes[inode];
    node.item = item;
    ++node.lookups;
    m_inodes.insert(item.key, inode);
    return inode;
}

std::optional<RemoteItem> NodeTable::item(Inode inode) const
{
    std::lock_guard lock(m_mutex);
    auto node = m_nodes.constFind(inode);
    if (node == m_nodes.cend())
        return std::nullopt;
    return node->item;
}

void NodeTable::refresh(const RemoteItem &item)
{
    std::lock_guard lock(m_mutex);
    auto known = m_inodes.constFind(item.key);
    if (known != m_inodes.cend())
        m_nodes[*known].item = item;
}

void NodeTable::rename(const QString &from, const QString &to)
{
    std::lock_guard lock(m_mutex);
    // A node already at the destination is marked unlinked first, so it keeps its item but no
    // longer answers for the key the moved node takes.
    unlinkLocked(to);
    const bool folder = from.endsWith(QLatin1Char('/'));
    for (auto node = m_nodes.begin(); node != m_nodes.end(); ++node) {
        QString &key = node->item.key;
        if (!node->unlinked && (key == from || (folder && key.startsWith(from)))) {
            if (m_inodes.value(key) == node.key())
                m_inodes.remove(key);
            // Renaming folder "a/" to "b/" turns "a/x" into "b/x"; a file key matches only itself.
            key = to + key.mid(from.size());
            m_inodes.insert(key, node.key());
        }
    }
}

void NodeTable::unlink(const QString &key)
{
    std::lock_guard lock(m_mutex);
    unlinkLocked(key);
}

bool NodeTable::unlinked(Inode inode) const
{
    std::lock_guard lock(m_mutex);
    auto node = m_nodes.constFind(inode);
    return node != m_nodes.cend() && node->unlinked;
}

void NodeTable::unlinkLocked(const QString &key)
{
    if (key.isEmpty())
        return; // the top folder
    if (auto node = m_nodes.find(m_inodes.take(key)); node != m_nodes.end())
        node->unlinked = true;
}

void NodeTable::forget(Inode inode, std::uint64_t lookups)
{
    std::lock_guard lock(m_mutex);
    auto node = m_nodes.find(inode);
    if (node == m_nodes.end() || inode == rootInode)
        return;
    // Clamped so a count larger than the node's own drops it to zero instead of wrapping.
    node->lookups -= std::min(lookups, node->lookups);
    if (node->lookups == 0) {
        if (m_inodes.value(node->item.key) == inode) // not a key renamed over since
            m_inodes.remove(node->item.key);
        m_nodes.erase(node);
    }
}

qsizetype NodeTable::size() const
{
    std::lock_guard lock(m_mutex);
    return m_nodes.size();
}

} // namespace brisquel
