#pragma once

#include <QString>
#include <optional>

namespace brisquel {

// One file or folder to move or copy: its key, the folder it goes into ("" is the bucket's
// root) and the name it has there. Folder keys end in "/" and stand for everything under them.
struct MoveItem {
    QString source;
    QString folder;
    QString name;

    QString destination() const;
    bool operator==(const MoveItem &) const = default;
};

// What a move or copy may ask for, checked before anything is sent.
namespace MoveRules {

// The last piece of a key, without a folder's slash.
QString nameOf(const QString &key);
// The folder the key is in: "" for the bucket's root, else a key ending in "/".
QString folderOf(const QString &key);
// Why a name typed for an item cannot be used; nothing when it can.
std::optional<QString> nameProblem(const QString &name);
// The item under a new name in its own folder.
MoveItem renamed(const QString &key, const QString &name);
// The item by the same name in another folder ("" is the bucket's root).
MoveItem placedIn(const QString &key, const QString &folderKey);
// Why the item cannot go where it asks: a name that is no name, or a folder into itself or one
// of its own subfolders.
std::optional<QString> placementProblem(const MoveItem &item);

} // namespace MoveRules
} // namespace brisquel
