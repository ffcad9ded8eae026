#pragma once

#include <QStringList>
#include <QUuid>
#include <optional>

class QMimeData;

namespace brisquel {

// Items of one connection's bucket on the clipboard (Cut or Copy) or in a drag within the
// browser, in a format of this application's own; folder keys end in "/".
struct RemoteSelection {
    QUuid connectionID;
    QStringList keys;
    bool cut = false;

    bool operator==(const RemoteSelection &) const = default;
};

namespace RemoteClipboard {

QString mimeType();
// Adds the selection to data beside what it already holds (a drag's local files, say).
void write(const RemoteSelection &selection, QMimeData &data);
// The selection data carries, if it carries one that reads back whole.
std::optional<RemoteSelection> read(const QMimeData *data);
// Puts the selection on the system clipboard, with the keys as text for other programs.
void put(const RemoteSelection &selection);

} // namespace RemoteClipboard
} // namespace brisquel
