/*
 * Readies a folder for mounting. A folder whose stat fails with ENOTCONN is first detached lazily,
 * then the folder and its parents are made. Only a failure to make the folder is reported; the
 * outcome of the detach is not checked.
 */
#include "drive/service/MountFolder.h"

#include "drive/service/DriveLog.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brisquel::MountFolder {

namespace {

bool isLeftOverMount(const QByteArray &path)
{
    struct stat st = {};
    // errno is read only when stat has failed, so an errno left over from an earlier call cannot
    // count.
    return stat(path.constData(), &st) != 0 && errno == ENOTCONN;
}

// A user detaches through fusermount3, which checks the mount is theirs; root may do it itself.
void detach(const QString &path)
{
    if (geteuid() == 0)
        umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    else
        QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), path});
}

} // namespace

bool prepare(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (isLeftOverMount(encoded)) {
        qCInfo(driveLog).noquote() << "clearing the mount a stopped drive left on" << path;
        detach(path);
    }
    // mkpath also succeeds when the folder already exists, so a folder kept from an earlier run
    // passes.
    if (!QDir().mkpath(path)) {
        qCWarning(driveLog).noquote() << "cannot make the folder" << path << ":" << strerror(errno);
        return false;
    }
    return true;
}

} // namespace brisquel::MountFolder
