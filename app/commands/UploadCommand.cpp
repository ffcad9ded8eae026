/*
 * Uploads a local selection in stages. The files are walked on a worker thread, the connection's
 * client is fetched, and existing keys may be checked with one question. Then empty folder markers
 * are created and the files are handed to the transfer queue. After every await, QPointers to the
 * model and the asker are checked, since either may be destroyed while the coroutine is suspended.
 */
#include "app/commands/UploadCommand.h"

#include "app/commands/LocalTree.h"
#include "app/commands/RemoteTree.h"
#include "app/commands/TransferQuestions.h"
#include "app/format/ErrorText.h"
#include "app/model/AppModel.h"
#include "app/transfers/TransferQueue.h"
#include "core/s3/S3Client.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

namespace brisquel {

namespace {

// Example: "a/b/c.txt" gives "c.txt"; a key with no "/" has index -1 and is returned whole.
QString lastSegment(const QString &key)
{
    return key.mid(key.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QCoro::Task<QStringList> uploadInto(AppModel &model, QUuid connectionID, QList<QUrl> chosen, QString prefix,
                                    QWidget *asker)
{
    const QPointer<AppModel> alive(&model);
    const QPointer<QWidget> askerAlive(asker);
    LocalTree tree = co_await LocalTree::walk(chosen, prefix);
    // A null asker means a drop, so only an asker that was given and is now gone ends the task.
    if (!alive || (asker && !askerAlive))
        co_return {};
    QStringList problems = tree.problems;
    const std::shared_ptr<S3Client> client = co_await model.client(connectionID);
    if (!alive || !client || (asker && !askerAlive))
        co_return problems;

    if (asker && !tree.files.isEmpty()) {
        QSet<QString> keys;
        for (const UploadItem &file : std::as_const(tree.files))
            keys.insert(file.key);
        QSet<QString> existing;
        try {
            existing = co_await RemoteTree::existing(*client, keys, tree.flatPrefixes, tree.deepPrefixes);
        } catch (const std::exception &failure) {
            // A failed check ends the batch: no markers are made and nothing is queued.
            problems.append(QStringLiteral("Could not check which files are in the bucket already: ")
                            + userMessage(failure));
            co_return problems;
        }
        if (!alive || !askerAlive)
            co_return problems;
        if (!existing.isEmpty()) {
            // existing holds only keys collected from tree.files, so a match is always found. It
            // is the first in walking order.
            const auto first = std::find_if(tree.files.cbegin(), tree.files.cend(),
                                            [&](const UploadItem &file) { return existing.contains(file.key); });
            const TransferQuestions::ExistingKeys answer =
                co_await TransferQuestions::askExistingKeys(asker, int(existing.size()), lastSegment(first->key));
            // Cancelling returns no messages, not even the walk's problems.
            if (answer == TransferQuestions::ExistingKeys::cancel || !alive)
                co_return {};
            if (answer == TransferQuestions::ExistingKeys::skipExisting)
                tree.files.removeIf([&](const UploadItem &file) { return existing.contains(file.key); });
        }
    }

    // The empty folders first: they are few, and the listing's refresh after the files shows them too.
    for (const QString &marker : std::as_const(tree.folderMarkers)) {
        // A marker that fails is reported and the loop goes on with the next one.
        try {
            co_await client->createFolder(marker);
        } catch (const std::exception &failure) {
            problems.append(QStringLiteral("Could not create the folder “%1”: ").arg(marker) + userMessage(failure));
        }
        if (!alive)
            co_return problems;
    }
    // After skipping, nothing may be left to queue.
    if (!tree.files.isEmpty())
        model.queue().enqueueUploads(tree.files);
    co_return problems;
}

} // namespace brisquel
