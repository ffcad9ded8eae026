#pragma once

#include <QDBusConnection>
#include <QString>

namespace brisquel {

// Shows path selected in the desktop's file manager (org.freedesktop.FileManager1.ShowItems);
// when no file manager answers, opens the folder that holds it instead. Returns at once.
void revealInFileManager(const QString &path, QDBusConnection bus = QDBusConnection::sessionBus());

} // namespace brisquel
