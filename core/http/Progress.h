#pragma once

#include <QtGlobal>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace brisquel {

// Byte progress of a transfer, shared between the transfer (any thread) and the screens.
// A child carries a share of its parent's units: while it runs the parent counts
// child.fraction() * share, and when it finishes the share is added to the parent's count.
class Progress : public std::enable_shared_from_this<Progress> {
public:
    static std::shared_ptr<Progress> create(qint64 total = 0);

    qint64 total() const { return m_total.load(); }
    qint64 completed() const { return m_completed.load(); }
    void setTotal(qint64 total) { m_total.store(total); }
    void setCompleted(qint64 completed) { m_completed.store(completed); }

    // Completed share of the total, counting running children; 0 when the total is unknown.
    double fraction() const;

    // A child progress of childTotal units that stands for pendingShare units of this one.
    std::shared_ptr<Progress> addChild(qint64 childTotal, qint64 pendingShare);
    // Marks this progress complete and hands its share to the parent.
    void finish();

private:
    Progress() = default;

    struct ChildEntry {
        std::shared_ptr<Progress> child;
        qint64 share;
    };

    std::atomic<qint64> m_total{0};
    std::atomic<qint64> m_completed{0};
    std::atomic<bool> m_finished{false};
    std::weak_ptr<Progress> m_parent;
    mutable std::mutex m_childrenMutex; // children are added and finished from different threads
    std::vector<ChildEntry> m_children;

    void childFinished(const Progress *child);
};

using ProgressPtr = std::shared_ptr<Progress>;

} // namespace brisquel
