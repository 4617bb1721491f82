#include "platform/window/shell_launcher.h"

#include "varave/gp/clock.h"

#include <cerrno>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform::window {

namespace {

bool waitForExit(pid_t pid, int& status)
{
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// Whether the opener ended within the wait; false when it still runs (or
// its end cannot be watched without blocking).
bool endedWithin(pid_t pid, int64_t micros)
{
    const int fd = int(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return true;
    pollfd watched{fd, POLLIN, 0};
    const int ready = currentClock().pollFor(&watched, 1, micros);
    close(fd);
    return ready != 0;
}

} // namespace

bool ShellLauncher::open(const std::string& target) const
{
    if (target.empty())
        return false;
    const char* argv[] = {program_.c_str(), target.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, program_.c_str(), nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return false;
    // Without a desktop environment the opener runs the associated program
    // in its own process and lasts as long as it does: one still running
    // has started it, and is reaped when it ends.
    if (!endedWithin(pid, kOpenerWaitMicros)) {
        std::thread([pid] {
            int status = 0;
            waitForExit(pid, status);
        }).detach();
        return true;
    }
    int status = 0;
    return waitForExit(pid, status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace platform::window
