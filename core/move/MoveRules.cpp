/*
 * Splits "/"-separated keys into folder and name, builds the MoveItem for a rename or for a move
 * to another folder, and reports the first reason a typed name or a placement can't be used, all
 * before any request is sent.
 */
#include "core/move/MoveRules.h"

namespace brisquel {

namespace {
bool isFolderKey(const QString &key)
{
    return key.endsWith(QLatin1Char('/'));
}

QString withoutSlash(const QString &key)
{
    return isFolderKey(key) ? key.chopped(1) : key;
}
} // namespace

QString MoveItem::destination() const
{
    // A folder source keeps its trailing slash at the destination: source "a/b/", folder "c/",
    // name "d" gives "c/d/".
    return folder + name + (isFolderKey(source) ? QStringLiteral("/") : QString());
}

namespace MoveRules {

QString nameOf(const QString &key)
{
    const QString path = withoutSlash(key);
    // With no slash lastIndexOf gives -1, so mid(0) keeps the whole path: "a/b/" gives "b", and
    // "b" stays "b".
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString folderOf(const QString &key)
{
    const QString path = withoutSlash(key);
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

std::optional<QString> nameProblem(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("A name can’t be empty.");
    if (name.contains(QLatin1Char('/')))
        return QStringLiteral("A name can’t contain “/”: it would put the item in a folder.");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("“%1” can’t be used as a name.").arg(name);
    return std::nullopt;
}

MoveItem renamed(const QString &key, const QString &name)
{
    return {key, folderOf(key), name};
}

MoveItem placedIn(const QString &key, const QString &folderKey)
{
    return {key, folderKey, nameOf(key)};
}

std::optional<QString> placementProblem(const MoveItem &item)
{
    if (std::optional<QString> problem = nameProblem(item.name))
        return problem;
    // The prefix test covers the folder itself and its subfolders: "a/" placed in "a/x/" gives
    // "a/x/a/", which starts with "a/".
    if (isFolderKey(item.source) && item.destination().startsWith(item.source))
        return QStringLiteral("“%1” can’t go into itself or one of its own folders.").arg(nameOf(item.source));
    return std::nullopt;
}

} // namespace MoveRules
} // namespace brisquel
