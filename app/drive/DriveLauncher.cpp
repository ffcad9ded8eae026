/*
 * Finds the brisquel-drive program, builds an XDG autostart desktop entry for it and launches it.
 * follow() gets the registered domains: with none it removes the entry, otherwise it writes the
 * entry and starts the program.
 */
#include "app/drive/DriveLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace brisquel::DriveLauncher {

namespace {

// The quoting of an Exec key: the path is one argument whatever it holds.
QString quotedForExec(QString path)
{
    // Example: the path a"b becomes "a\"b".
    for (const QChar special : {u'\\', u'"', u'`', u'$'})
        path.replace(special, QStringLiteral("\\") + special);
    return u'"' + path + u'"';
}

} // namespace

QString executable()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/brisquel-drive");
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("brisquel-drive"));
    // When neither place has it, the path beside this program is still returned.
    return onPath.isEmpty() ? beside : onPath;
}

QString autostartFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/brisquel-drive.desktop");
}

QString desktopEntry(const QString &program)
{
    // The key of Exec escapes backslashes once more, as every string value does.
    QString exec = quotedForExec(program);
    // Continuing the example, "a\"b" becomes "a\\"b"; a path a\b ends as "a\\\\b".
    exec.replace(u'\\', QStringLiteral("\\\\"));
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Brisquel Drive\n"
                          "Comment=Your Brisquel buckets as folders\n"
                          "Exec=%1\n"
                          "Icon=com.pelmorasket.brisquel\n"
                          "NoDisplay=true\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(exec);
}

void follow(const QList<RegisteredDomain> &registered, const QString &program)
{
    const QString entry = autostartFile();
    if (registered.isEmpty()) {
        // A missing entry is fine; the result is not checked.
        QFile::remove(entry);
        return;
    }
    QDir().mkpath(QFileInfo(entry).absolutePath());
    QSaveFile file(entry);
    // When the entry cannot be written, the program is still started.
    if (file.open(QIODevice::WriteOnly)) {
        file.write(desktopEntry(program).toUtf8());
        file.commit();
    }
    // Detached, so the drive outlives this process.
    QProcess::startDetached(program, {});
}

} // namespace brisquel::DriveLauncher
