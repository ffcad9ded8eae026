#pragma once

#include "core/records/RemoteItem.h"

#include <QString>

namespace brisquel {

// How one bucket entry presents itself: its kind label and the symbolic name of its icon.
// Both depend only on whether the entry is a folder and on its name.
namespace ItemPresentation {

// The part of the name after its last ".", or empty. A dotfile such as ".env" has none:
// on this desktop a leading dot hides a file, it names no type.
QString extension(const QString &name);

// "Folder", "File" for a file without extension, else the extension in upper case.
QString kind(const RemoteItem &item);

// A symbolic icon name: "folder.fill", "photo", "film", "waveform", "doc.richtext",
// "doc.zipper", "doc.text" or "doc". SystemIcon draws it.
QString systemImage(const RemoteItem &item);

// The name as a screen shows it: an entry whose key has an empty last segment (the key "/")
// would otherwise be a blank row.
QString displayName(const QString &name);

} // namespace ItemPresentation

} // namespace brisquel
