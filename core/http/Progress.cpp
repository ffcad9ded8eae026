/*
 * Tracks byte progress as atomic counters plus a list of running children, each weighted by a
 * share of the parent's units. fraction() adds each running child's partial progress. finish()
 * fills a progress to its total and hands its share to the parent exactly once, by removing the
 * child entry and adding its share.
 */
#include "core/http/Progress.h"

#include <algorithm>

namespace brisquel {

std::shared_ptr<Progress> Progress::create(qint64 total)
{
    std::shared_ptr<Progress> p(new Progress);
    p->m_total.store(total);
    return p;
}

double Progress::fraction() const
{
    const qint64 total = m_total.load();
    if (total <= 0)
        return m_finished.load() ? 1.0 : 0.0;
    double done = static_cast<double>(m_completed.load());
    {
        std::lock_guard lock(m_childrenMutex);
        for (const ChildEntry &entry : m_children)
            done += entry.child->fraction() * static_cast<double>(entry.share);
    }
    return std::clamp(done / static_cast<double>(total), 0.0, 1.0);
}

std::shared_ptr<Progress> Progress::addChild(qint64 childTotal, qint64 pendingShare)
{
    std::shared_ptr<Progress> child = create(childTotal);
    child->m_parent = weak_from_this();
    std::lock_guard lock(m_childrenMutex);
    m_children.push_back({child, pendingShare});
    return child;
}

void Progress::finish()
{
    // The exchange lets only the first call go on, so a repeated or concurrent finish cannot hand
    // the share to the parent twice.
    if (m_finished.exchange(true))
        return;
    const qint64 total = m_total.load();
    if (m_completed.load() < total)
        m_completed.store(total);
    if (std::shared_ptr<Progress> parent = m_parent.lock())
        parent->childFinished(this);
}

void Progress::childFinished(const Progress *child)
{
    qint64 share = 0;
    {
        std::lock_guard lock(m_childrenMutex);
        auto it = std::find_if(m_children.begin(), m_children.end(),
                               [child](const ChildEntry &e) { return e.child.get() == child; });
        // An entry that is already gone adds nothing, which keeps a share from counting twice.
        if (it == m_children.end())
            return;
        share = it->share;
        m_children.erase(it);
    }
    m_completed.fetch_add(share);
}

} // namespace brisquel
