/*
 * Stores a RemoteSelection as a compact JSON object under the application's own MIME type and
 * reads it back. write only adds this format to existing QMimeData, so a drag can carry other
 * formats beside it. put builds fresh data, adds the keys as plain text and hands it to the system
 * clipboard. read rejects anything that does not read back whole.
 */
#include "app/moves/RemoteClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

namespace brisquel::RemoteClipboard {

namespace {
const QString connectionField = QStringLiteral("connection");
const QString keysField = QStringLiteral("keys");
const QString cutField = QStringLiteral("cut");
} // namespace

QString mimeType()
{
    return QStringLiteral("application/x-brisquel-remote-items");
}

void write(const RemoteSelection &selection, QMimeData &data)
{
    // The ID is written without braces; QUuid::fromString accepts that form when reading back.
    const QJsonObject json{{connectionField, selection.connectionID.toString(QUuid::WithoutBraces)},
                           {keysField, QJsonArray::fromStringList(selection.keys)},
                           {cutField, selection.cut}};
    data.setData(mimeType(), QJsonDocument(json).toJson(QJsonDocument::Compact));
}

std::optional<RemoteSelection> read(const QMimeData *data)
{
    if (!data || !data->hasFormat(mimeType()))
        return std::nullopt;
    // Malformed JSON gives an empty object, so the ID reads null and the check below rejects it.
    const QJsonObject json = QJsonDocument::fromJson(data->data(mimeType())).object();
    const QUuid connectionID = QUuid::fromString(json.value(connectionField).toString());
    const QJsonArray keys = json.value(keysField).toArray();
    if (connectionID.isNull() || keys.isEmpty())
        return std::nullopt;
    // A missing or non-boolean "cut" reads as false.
    RemoteSelection selection{connectionID, {}, json.value(cutField).toBool()};
    for (const QJsonValue &key : keys) {
        // A single non-string or empty key rejects the whole selection rather than dropping that
        // key.
        if (!key.isString() || key.toString().isEmpty())
            return std::nullopt;
        selection.keys.append(key.toString());
    }
    return selection;
}

void put(const RemoteSelection &selection)
{
    auto *data = new QMimeData;
    write(selection, *data);
    data->setText(selection.keys.join(QLatin1Char('\n')));
    // The clipboard takes ownership of the data, which is why it is allocated with new and not
    // deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace brisquel::RemoteClipboard
