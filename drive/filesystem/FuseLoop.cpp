#include "drive/filesystem/FuseLoop.h"

#include "drive/filesystem/DriveFileSystem.h"
#include "drive/service/DriveLog.h"

#include <fuse_lowlevel.h>

#include <QFile>
#include <csignal>
#include <pthread.h>

namespace brisquel {

namespace {

using namespace std::chrono_literals;

void interruptWait(int)
{
}

// A signal whose only effect is to end the wait it interrupts; handled in every thread, sent to
// the loop's thread alone.
int wakeSignal()
{
    static const int signal = [] {
        struct sigaction action = {};
        action.sa_handler = interruptWait;
        sigemptyset(&action.sa_mask);
        sigaction(SIGRTMIN, &action, nullptr);
        return SIGRTMIN;
    }();
    return signal;
}

} // namespace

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
    wakeSignal();
    std::promise<void> ended;
    m_ended = ended.get_future();
    m_thread = std::thread([this, onEnd = std::move(onEnd), ended = std::move(ended)]() mutable {
        fuse_loop_config *config = fuse_loop_cfg_create();
        // Each thread answers on a descriptor of its own, which the unmount in stop() leaves open: a
        // call answered while the mount stops still reaches its caller.
        fuse_loop_cfg_set_clone_fd(config, 1);
        const int result = fuse_session_loop_mt(m_session, config);
        fuse_loop_cfg_destroy(config);
        if (result != 0)
            qCWarning(driveLog) << "the FUSE loop ended with" << result;
        onEnd();
        ended.set_value();
    });
}

void FuseLoop::stop()
{
    if (!m_session)
        return;
    fuse_session_exit(m_session);
    // Unmounting wakes the threads that wait for the kernel's next request, unless a file is still
    // open in the mount: then the loop waits for a thread to end while they wait for the kernel.
    // Interrupted, the loop sees it should end and cancels them.
    fuse_session_unmount(m_session);
    if (m_thread.joinable()) {
        while (m_ended.wait_for(50ms) != std::future_status::ready)
            pthread_kill(m_thread.native_handle(), wakeSignal());
        m_thread.join();
    }
    fuse_session_destroy(m_session);
    m_session = nullptr;
}

} // namespace brisquel
