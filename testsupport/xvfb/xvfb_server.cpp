#include "xvfb_server.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zt {

namespace {
constexpr int kStartTimeoutMs = 10'000;
}

XvfbServer::XvfbServer(const std::string& screen)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        reason_ = "no pipe for Xvfb's display number";
        return;
    }
    // The child gets the pipe's write end as descriptor 3 (dup2 clears
    // close-on-exec there); everything else of ours stays closed.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset",
                          "-screen", "0", screen.c_str(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        // posix_spawnp reports a failed exec too: ENOENT is a missing program.
        reason_ = spawned == ENOENT ? "Xvfb is not installed" : "Xvfb could not be started";
        return;
    }
    pid_ = pid;

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char c = 0;
        const ssize_t n = read(fds[0], &c, 1);
        if (n <= 0 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        reason_ = "Xvfb did not report a display (it may lack its keyboard data or fonts)";
        stop();
        return;
    }
    display_ = ":" + number;
}

XvfbServer::~XvfbServer() { stop(); }

void XvfbServer::stop()
{
    if (pid_ <= 0)
        return;
    // A terminate signal that lands just before the server goes back to
    // waiting for clients is seen only when that wait times out, minutes
    // later: it is sent again until the server has gone, and after five
    // seconds the server is killed.
    // The wait between the signals ends as soon as the server exits (it
    // takes a few milliseconds): a test starts and stops one per case.
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    for (;;) {
        kill(pid_, std::chrono::steady_clock::now() < deadline ? SIGTERM : SIGKILL);
        const pid_t ended = waitpid(pid_, &status, WNOHANG);
        if (ended == pid_ || (ended < 0 && errno != EINTR))
            break;
        if (exited >= 0) {
            pollfd p{exited, POLLIN, 0};
            poll(&p, 1, 100);
        } else {
            poll(nullptr, 0, 100);
        }
    }
    if (exited >= 0)
        close(exited);
    pid_ = -1;
    display_.clear();
}

} // namespace zt
