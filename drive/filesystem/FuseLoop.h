#pragma once

#include <QString>
#include <functional>
#include <future>
#include <thread>

struct fuse_session;

namespace brisquel {

class DriveFileSystem;

// One FUSE mount served by libfuse's multi-threaded loop on threads of its own, never on the Qt
// thread. stop() or an unmount from outside (fusermount3 -u) ends the loop.
class FuseLoop {
public:
    explicit FuseLoop(DriveFileSystem &fileSystem);
    ~FuseLoop();
    FuseLoop(const FuseLoop &) = delete;
    FuseLoop &operator=(const FuseLoop &) = delete;

    // False, with the reason logged, when the mount fails.
    bool mount(const QString &mountPoint, const QString &sourceName);
    // onEnd is called on the loop's thread once it stops serving.
    void start(std::function<void()> onEnd);
    // Ends the loop if it still runs, unmounts and waits for its threads, which answer the calls
    // they hold first; calls the kernel has not handed over yet end with the connection.
    void stop();

private:
    DriveFileSystem &m_fileSystem;
    fuse_session *m_session = nullptr;
    std::thread m_thread;
    std::future<void> m_ended; // once the loop has stopped serving
};

} // namespace brisquel
