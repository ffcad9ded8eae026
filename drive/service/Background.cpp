/*
 * Puts the drive in the background before anything else starts. It works out the log folder, makes
 * it and its parents, and opens the log file and /dev/null. It then forks: the parent exits at
 * once with success, and the child starts a new session with stdin on /dev/null and stdout and
 * stderr on the log.
 */
#include "drive/service/Background.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace brisquel::Background {

namespace {

// Uses XDG_STATE_HOME only when it is an absolute path. Otherwise it falls back to
// HOME/.local/state, or /tmp/.local/state when HOME is unset; for example, HOME=/home/u gives
// /home/u/.local/state.
std::string logFolder()
{
    if (const char *state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return state;
    const char *home = std::getenv("HOME");
    return std::string(home ? home : "/tmp") + "/.local/state";
}

} // namespace

bool detach()
{
    const std::string folder = logFolder();
    // Makes each parent folder in turn: /home/u/.local/state makes /home, /home/u and
    // /home/u/.local. Results are not checked, because existing folders fail too; the open below
    // reports a folder that really could not be made.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        mkdir(folder.substr(0, slash).c_str(), 0700);
    mkdir(folder.c_str(), 0700);
    const std::string logFile = folder + "/brisquel-drive.log";
    // O_APPEND makes each run add to the log left by earlier runs.
    const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log < 0 || nothing < 0) {
        std::fprintf(stderr, "brisquel-drive: cannot open %s: %s\n", logFile.c_str(), std::strerror(errno));
        return false;
    }
    // Every failure before the fork returns false with the process still attached to the terminal.
    const pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "brisquel-drive: cannot start in the background: %s\n", std::strerror(errno));
        return false;
    }
    // The parent leaves through _exit with 0, so the shell or autostart sees success.
    if (child > 0)
        _exit(0);
    // The new session has no controlling terminal, so closing the terminal does not reach the
    // child.
    setsid();
    dup2(nothing, STDIN_FILENO);
    dup2(log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    close(nothing);
    close(log);
    return true;
}

} // namespace brisquel::Background
