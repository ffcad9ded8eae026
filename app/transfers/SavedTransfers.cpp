/*
 * Persists the unfinished transfer queue as one compact JSON document holding a version and a list
 * of entries. changed() marks the queue dirty and schedules writeNext for the next event loop
 * turn. writeNext takes a snapshot on the UI thread and writes it on a pool thread, and a change
 * that arrives during that write schedules another once it finishes. load reads the file on a pool
 * thread. decode rejects the whole file if any entry is malformed, and readFile then renames the
 * file aside.
 */
#include "app/transfers/SavedTransfers.h"

#include "core/records/UuidText.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>
#include <QtConcurrent>

namespace brisquel {

using namespace Qt::StringLiterals;

namespace {

// Any other version, including a missing one that reads as 0, makes decode reject the file.
constexpr int formatVersion = 1;

QString directionName(Transfer::Direction direction)
{
    return direction == Transfer::Direction::upload ? u"upload"_s : u"download"_s;
}

void writeFile(const QString &file, const QByteArray &json)
{
    // Like the progress files: a queue that cannot be saved is not resumed, and nothing else fails.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    // Commits only when every byte was written; otherwise the uncommitted QSaveFile leaves the
    // previous queue file as it was.
    if (out.open(QIODevice::WriteOnly) && out.write(json) == json.size())
        out.commit();
}

QList<SavedTransfer> readFile(const QString &file)
{
    QFile in(file);
    // A missing file reads as an empty queue without a warning.
    if (!in.open(QIODevice::ReadOnly))
        return {};
    if (std::optional<QList<SavedTransfer>> entries = SavedTransfers::decode(in.readAll()))
        return *entries;
    // Closed before the rename, so the file is no longer held open while it moves.
    in.close();
    // Kept for a look, out of the way of the next save.
    const QString aside = file + u".corrupt"_s;
    // QFile::rename does not overwrite, so an older aside copy is removed first.
    QFile::remove(aside);
    QFile::rename(file, aside);
    qWarning("The saved transfer queue could not be read; it was moved to %s", qPrintable(aside));
    return {};
}

std::optional<SavedTransfer> entryOf(const QJsonObject &object)
{
    const std::optional<QUuid> id = uuidFromText(object.value(u"id"_s).toString());
    const std::optional<QUuid> connectionID = uuidFromText(object.value(u"connectionID"_s).toString());
    // An entry without both ids is rejected, and through decode so is the whole file.
    if (!id || !connectionID)
        return std::nullopt;
    SavedTransfer entry;
    entry.id = *id;
    entry.connectionID = *connectionID;
    const QString direction = object.value(u"direction"_s).toString();
    entry.localURL = QUrl::fromEncoded(object.value(u"local"_s).toString().toUtf8(), QUrl::StrictMode);
    entry.key = object.value(u"key"_s).toString();
    entry.size = object.value(u"size"_s).toInteger(-1);
    entry.etag = object.value(u"etag"_s).toString();
    // A missing size reads as -1 and is rejected, as are an empty key and a URL that is invalid or
    // empty.
    if (!entry.localURL.isValid() || entry.localURL.isEmpty() || entry.key.isEmpty() || entry.size < 0)
        return std::nullopt;
    // Only a download must point at a local file; an unknown direction string rejects the entry.
    if (direction == directionName(Transfer::Direction::upload))
        entry.direction = Transfer::Direction::upload;
    else if (direction == directionName(Transfer::Direction::download) && entry.localURL.isLocalFile())
        entry.direction = Transfer::Direction::download;
    else
        return std::nullopt;
    return entry;
}

} // namespace

SavedTransfer SavedTransfer::of(const Transfer &transfer)
{
    return {transfer.id(),  transfer.direction(),  transfer.connectionID(), transfer.localURL(),
            transfer.key(), transfer.totalBytes(), transfer.etag()};
}

SavedTransfers::SavedTransfers(QString file, Snapshot snapshot, QObject *parent)
    : QObject(parent), m_file(std::move(file)), m_snapshot(std::move(snapshot))
{
}

SavedTransfers::~SavedTransfers()
{
    m_writing.waitForFinished();
    if (m_dirty)
        writeFile(m_file, encode(m_snapshot()));
}

QCoro::Task<QList<SavedTransfer>> SavedTransfers::load() const
{
    // Named: GCC 12 destroys a temporary closure inside a co_await twice.
    const auto read = [file = m_file] { return readFile(file); };
    co_return co_await QtConcurrent::run(read);
}

void SavedTransfers::changed()
{
    m_dirty = true;
    // For example, three changes in one turn set m_dirty three times but schedule one writeNext. A
    // change during a write only marks the queue dirty, and the continuation in writeNext
    // reschedules.
    if (m_scheduled || !m_writing.isFinished())
        return; // the write under way is followed by another
    m_scheduled = true;
    QTimer::singleShot(0, this, &SavedTransfers::writeNext);
}

void SavedTransfers::writeNext()
{
    m_scheduled = false;
    // Already written by an earlier pass.
    if (!m_dirty)
        return;
    // Cleared before the snapshot, so any change made while the write runs marks the queue dirty
    // again.
    m_dirty = false;
    m_writing = QtConcurrent::run([file = m_file, entries = m_snapshot()] { writeFile(file, encode(entries)); });
    m_writing.then(this, [this] {
        if (m_dirty)
            changed();
    });
}

QByteArray SavedTransfers::encode(const QList<SavedTransfer> &entries)
{
    QJsonArray list;
    for (const SavedTransfer &entry : entries) {
        QJsonObject object{{u"id"_s, uuidText(entry.id)},
                           {u"direction"_s, directionName(entry.direction)},
                           {u"connectionID"_s, uuidText(entry.connectionID)},
                           {u"local"_s, QString::fromUtf8(entry.localURL.toEncoded())},
                           {u"key"_s, entry.key},
                           {u"size"_s, entry.size}};
        // An empty tag is left out; entryOf reads a missing tag back as an empty string.
        if (!entry.etag.isEmpty())
            object.insert(u"etag"_s, entry.etag);
        list.append(object);
    }
    return QJsonDocument(QJsonObject{{u"version"_s, formatVersion}, {u"transfers"_s, list}})
        .toJson(QJsonDocument::Compact);
}

std::optional<QList<SavedTransfer>> SavedTransfers::decode(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    const QJsonObject root = document.object();
    if (!document.isObject() || root.value(u"version"_s).toInt() != formatVersion
        || !root.value(u"transfers"_s).isArray())
        return std::nullopt;
    QList<SavedTransfer> entries;
    for (const QJsonValue &value : root.value(u"transfers"_s).toArray()) {
        const std::optional<SavedTransfer> entry = entryOf(value.toObject());
        // One bad entry fails the whole file.
        if (!entry)
            return std::nullopt;
        entries.append(*entry);
    }
    return entries;
}

} // namespace brisquel
