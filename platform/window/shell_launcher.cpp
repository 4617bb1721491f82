#include "platform/window/shell_launcher.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace platform::window {

bool ShellLauncher::open(const std::string& target) const
{
    if (target.empty())
        return false;
    const char* argv[] = {program_.c_str(), target.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, program_.c_str(), nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace platform::window
