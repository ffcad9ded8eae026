#pragma once

#include "core/records/RemoteItem.h"
#include "drive/service/Lifetime.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace brisquel {

// The one place every change of a key in the bucket goes through: the upload of a staged file,
// the copy and delete of a rename, an unlink, the moves of a folder. Changes that touch a same
// key run one after another in the order they asked, so a delete never overtakes an upload of
// its key; a folder key ("/" at the end) stands for every key under it. While a change waits or
// runs, what it will leave under a key is what the mount shows there, whatever a listing of the
// bucket says. Lives on the Qt thread.
class KeyChanges {
    struct Pending;

public:
    // What a change leaves under a key: the item, or nothing when the key goes.
    using Outcome = std::optional<RemoteItem>;
    using Outcomes = QHash<QString, Outcome>;

    // A change's place in line. The change has ended when its turn is destroyed.
    class Turn {
    public:
        Turn(Turn &&other) noexcept;
        Turn &operator=(Turn &&) = delete;
        ~Turn();

        // From now on the mount shows outcome under key (one of the turn's keys or under them).
        void leaves(const QString &key, const Outcome &outcome);

    private:
        friend class KeyChanges;
        Turn(KeyChanges *owner, quint64 id);

        KeyChanges *m_owner;
        Lifetime::Watch m_line;
        quint64 m_id; // 0 once moved from
    };

    KeyChanges() = default;
    KeyChanges(const KeyChanges &) = delete;
    KeyChanges &operator=(const KeyChanges &) = delete;
    ~KeyChanges();

    // Settles once every change that asked before and touches one of keys has ended. The place in
    // line is taken when this is called, not when it is awaited (QCoro tasks start at once).
    QCoro::Task<Turn> turn(QStringList keys, Outcomes outcomes = {});

    // What pending changes leave under keys directly inside folderKey ("" for the top, else
    // ending in "/"); a later change's outcome wins over an earlier one's.
    Outcomes pendingIn(const QString &folderKey) const;

private:
    struct Pending {
        quint64 id;
        QStringList keys;
        Outcomes outcomes;
        std::shared_ptr<QPromise<void>> ended;
    };

    static bool overlaps(const QStringList &some, const QStringList &others);
    void end(quint64 id);

    QList<Pending> m_pending; // in the order they asked
    quint64 m_lastId = 0;
    Lifetime m_lifetime; // turns and waits may outlive it
};

} // namespace brisquel
