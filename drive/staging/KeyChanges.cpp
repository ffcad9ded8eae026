/*
 * Orders key changes with one list of pending entries, each holding its keys, its outcomes and a
 * promise that finishes when it ends. turn awaits the promises of earlier overlapping entries, and
 * the Turn it returns ends its own entry when destroyed. pendingIn reads the outcomes of the
 * entries still listed.
 */
#include "drive/staging/KeyChanges.h"

#include "core/move/MoveRules.h"

#include <QCoroFuture>

namespace brisquel {

namespace {

bool contains(const QString &outer, const QString &key)
{
    // A key contains another when the two are equal, or when it ends in "/" and is a prefix of the
    // other: "a/" contains "a/b", but "a" does not.
    return outer == key || (outer.endsWith(QLatin1Char('/')) && key.startsWith(outer));
}

} // namespace

KeyChanges::Turn::Turn(KeyChanges *owner, quint64 id) : m_owner(owner), m_line(owner->m_lifetime.watch()), m_id(id)
{
}

KeyChanges::Turn::Turn(Turn &&other) noexcept
    : m_owner(other.m_owner), m_line(other.m_line), m_id(std::exchange(other.m_id, 0))
{
}

KeyChanges::Turn::~Turn()
{
    // Nothing is ended for a moved-from turn, or once the owner is destroyed, since m_owner would
    // then point to a destroyed object.
    if (m_id && !m_line.ended())
        m_owner->end(m_id);
}

void KeyChanges::Turn::leaves(const QString &key, const Outcome &outcome)
{
    if (!m_id || m_line.ended())
        return;
    for (Pending &pending : m_owner->m_pending) {
        if (pending.id == m_id)
            pending.outcomes.insert(key, outcome);
    }
}

KeyChanges::~KeyChanges()
{
    // Whoever waits for a turn is resumed (through a queued call) and finds this object gone.
    for (const Pending &pending : std::as_const(m_pending))
        pending.ended->finish();
}

QCoro::Task<KeyChanges::Turn> KeyChanges::turn(QStringList keys, Outcomes outcomes)
{
    QList<QFuture<void>> earlier;
    // Gathered before this change is appended, so it never waits for itself. Every earlier
    // overlapping change is waited for, not only the last one.
    for (const Pending &pending : std::as_const(m_pending)) {
        if (overlaps(pending.keys, keys))
            earlier.append(pending.ended->future());
    }
    auto ended = std::make_shared<QPromise<void>>();
    ended->start();
    m_pending.append(Pending{++m_lastId, std::move(keys), std::move(outcomes), ended});
    // Made now, so that the place in line is given back however this wait ends.
    Turn turn(this, m_lastId);
    const Lifetime::Watch line = m_lifetime.watch();
    for (const QFuture<void> &change : std::as_const(earlier)) {
        co_await change;
        line.check(); // the mount went: the change is not made
    }
    co_return turn;
}

KeyChanges::Outcomes KeyChanges::pendingIn(const QString &folderKey) const
{
    Outcomes shown;
    for (const Pending &pending : m_pending) {
        for (auto outcome = pending.outcomes.cbegin(); outcome != pending.outcomes.cend(); ++outcome) {
            // Entries are kept in the order they asked and insert overwrites, so a later change's
            // outcome wins. An empty key is skipped.
            if (!outcome.key().isEmpty() && MoveRules::folderOf(outcome.key()) == folderKey)
                shown.insert(outcome.key(), outcome.value());
        }
    }
    return shown;
}

bool KeyChanges::overlaps(const QStringList &some, const QStringList &others)
{
    for (const QString &key : some) {
        for (const QString &other : others) {
            if (contains(key, other) || contains(other, key))
                return true;
        }
    }
    return false;
}

void KeyChanges::end(quint64 id)
{
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        if (m_pending.at(i).id == id) {
            // Taken out of the list before its promise finishes, so neither a new turn nor
            // pendingIn sees it any more. An unknown id changes nothing.
            const std::shared_ptr<QPromise<void>> ended = m_pending.takeAt(i).ended;
            ended->finish();
            return;
        }
    }
}

} // namespace brisquel
