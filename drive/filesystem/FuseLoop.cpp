#include "drive/filesystem/FuseLoop.h"

#include "drive/filesystem/DriveFileSystem.h"
#include "drive/service/DriveLog.h"

#include <fuse_lowlevel.h>

#include <QFile>

namespace brisquel {

FuseLoop::FuseLoop(DriveFileSystem &fileSystem) : m_fileSystem(fileSystem)
{
}

FuseLoop::~FuseLoop()
{
    stop();
}

bool FuseLoop::mount(const QString &mountPoint, const QString &sourceName)
{
    // fsname is a comma-separated option: a name with a comma would end it early.
    const QByteArray options = "default_permissions,subtype=brisquel,fsname=" + sourceName.toUtf8().replace(',', '_');
    const char *argv[] = {"brisquel-drive", "-o", options.constData()};
    fuse_args args = FUSE_ARGS_INIT(3, const_cast<char **>(argv));
    m_session = fuse_session_new(&args, &DriveFileSystem::operations(), sizeof(fuse_lowlevel_ops), &m_fileSystem);
    if (!m_session) {
        qCCritical(driveLog) << "libfuse refused the mount options" << options;
        return false;
    }
    if (fuse_session_mount(m_session, QFile::encodeName(mountPoint).constData()) != 0) {
        qCCritical(driveLog).noquote() << "cannot mount on" << mountPoint;
        fuse_session_destroy(m_session);
        m_session = nullptr;
        return false;
    }
    return true;
}

void FuseLoop::start(std::function<void()> onEnd)
{
    m_thread = std::thread([this, onEnd = std::move(onEnd)]() {
        fuse_loop_config *config = fuse_loop_cfg_create();
        const int result = fuse_session_loop_mt(m_session, config);
        fuse_loop_cfg_destroy(config);
        if (result != 0)
            qCWarning(driveLog) << "the FUSE loop ended with" << result;
        onEnd();
    });
}

void FuseLoop::stop()
{
    if (!m_session)
        return;
    fuse_session_exit(m_session);
    // Unmounting wakes the threads that wait for the kernel's next request.
    fuse_session_unmount(m_session);
    if (m_thread.joinable())
        m_thread.join();
    fuse_session_destroy(m_session);
    m_session = nullptr;
}

} // namespace brisquel
