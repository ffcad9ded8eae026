/*
 * Turns chosen remote items into queued downloads. plan() expands each folder into its files and
 * local folders by listing it flat; downloadTo() then checks the disk off the UI thread, asks
 * about each local clash, makes the folders and hands the accepted files to the transfer queue.
 * After each await it returns an empty list if the model or the asking widget is gone; otherwise
 * it returns the problems met along the way.
 */
#include "app/commands/DownloadCommand.h"

#include "app/browser/FolderPrefix.h"
#include "app/commands/LocalPaths.h"
#include "app/commands/RemoteTree.h"
#include "app/commands/TransferQuestions.h"
#include "app/format/ErrorText.h"
#include "app/model/AppModel.h"
#include "app/transfers/TransferQueue.h"
#include "core/s3/S3Client.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <QtConcurrent>

namespace brisquel {

namespace {

struct Plan {
    QList<DownloadItem> files;
    QStringList folders; // local folders to make, for folders that may hold nothing
    QStringList problems;
};

DownloadItem itemFor(const RemoteItem &object, const QString &localPath)
{
    return {object.key, object.size, object.etag.value_or(QString()), localPath};
}

QCoro::Task<Plan> plan(S3Client &client, QList<RemoteItem> items, DownloadTarget target)
{
    Plan plan;
    for (const RemoteItem &item : std::as_const(items)) {
        if (!item.isFolder) {
            plan.files.append(
                itemFor(item, target.isFolder ? LocalPaths::below(target.path, item.name()) : target.path));
            continue;
        }
        const QString parent = FolderPrefix::parent(item.key);
        // Keys are cut below the item's parent: for folder "a/b/" the part kept is "b/", and
        // "a/b/c.txt" gives "b/c.txt", each placed below the target.
        plan.folders.append(LocalPaths::below(target.path, item.key.mid(parent.size())));
        try {
            const QList<RemoteItem> inside = co_await RemoteTree::list(client, item.key, true);
            for (const RemoteItem &entry : inside) {
                const QString local = LocalPaths::below(target.path, entry.key.mid(parent.size()));
                if (entry.isFolder)
                    plan.folders.append(local);
                else
                    plan.files.append(itemFor(entry, local));
            }
        } catch (const std::exception &failure) {
            // A folder that cannot be listed is reported and skipped; the other items are still
            // planned.
            plan.problems.append(QStringLiteral("Could not list “%1”: ").arg(item.name()) + userMessage(failure));
        }
    }
    co_return plan;
}

} // namespace

QCoro::Task<QStringList> downloadTo(AppModel &model, QUuid connectionID, QList<RemoteItem> items, DownloadTarget target,
                                    QWidget *asker)
{
    const QPointer<AppModel> alive(&model);
    const QPointer<QWidget> askerAlive(asker);
    const std::shared_ptr<S3Client> client = co_await model.client(connectionID);
    if (!alive || !askerAlive || !client)
        co_return {};
    Plan planned = co_await plan(*client, items, target);
    if (!alive || !askerAlive)
        co_return {};

    // Two objects may map to one local name too (keys that differ only where a name is made
    // safe); the later one is then in the way of the earlier like a file on disk. The disk is
    // looked at once, off the UI thread, for every planned path.
    const auto findOnDisk = [paths = planned.files] {
        QSet<QString> found;
        for (const DownloadItem &file : paths) {
            if (QFileInfo::exists(file.localPath))
                found.insert(file.localPath);
        }
        return found;
    };
    const QSet<QString> onDisk = co_await QtConcurrent::run(findOnDisk);
    if (!alive || !askerAlive)
        co_return {};
    QSet<QString> taken;
    // A name made for "Keep both" is new to the plan, so it is looked for on disk then.
    const auto inTheWay = [&](const QString &path) {
        // A path counts as in the way if this plan already took it, it was found on disk, or it
        // exists now.
        return taken.contains(path) || onDisk.contains(path) || QFileInfo::exists(path);
    };
    int conflicts = 0;
    {
        QSet<QString> seen;
        for (const DownloadItem &file : std::as_const(planned.files)) {
            if (seen.contains(file.localPath) || onDisk.contains(file.localPath))
                ++conflicts;
            seen.insert(file.localPath);
        }
    }
    std::optional<TransferQuestions::LocalFile> forAll;
    QList<DownloadItem> accepted;
    for (DownloadItem file : std::as_const(planned.files)) {
        if (taken.contains(file.localPath) || onDisk.contains(file.localPath)) {
            // After this decrement, conflicts holds the clashes still to come after this one.
            --conflicts;
            TransferQuestions::LocalFile choice;
            // An answer given with apply-to-all is reused for every later clash without asking.
            if (forAll) {
                choice = *forAll;
            } else {
                const TransferQuestions::LocalFileAnswer answer =
                    co_await TransferQuestions::askLocalFile(asker, file.localPath, conflicts);
                if (!alive || !askerAlive)
                    co_return {};
                choice = answer.choice;
                if (answer.applyToAll)
                    forAll = choice;
            }
            if (choice == TransferQuestions::LocalFile::skip)
                continue;
            if (choice == TransferQuestions::LocalFile::keepBoth)
                file.localPath = LocalPaths::keepBoth(file.localPath, inTheWay);
        }
        // Recorded so a later object mapping to the same path is treated as a clash.
        taken.insert(file.localPath);
        accepted.append(file);
    }

    const auto makeFolders = [folders = planned.folders] {
        QStringList problems;
        for (const QString &folder : folders) {
            if (!QDir().mkpath(folder))
                problems.append(
                    QStringLiteral("Could not make the folder “%1”.").arg(QDir::toNativeSeparators(folder)));
        }
        return problems;
    };
    // Folders, including ones that hold nothing, are made off the UI thread before anything is
    // queued.
    planned.problems.append(co_await QtConcurrent::run(makeFolders));
    // Only the model is checked here, since the asker is not used again.
    if (!alive)
        co_return {};
    if (!accepted.isEmpty())
        model.queue().enqueueDownloads(accepted);
    co_return planned.problems;
}

} // namespace brisquel
