#include "services/operations/installer_process.h"

#include <cerrno>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace QV::Pelvar {
namespace {
// Two seconds of retries while the installer file is busy.
constexpr int kTextBusyAttempts = 200;
} // namespace

InstallerProcessResult runInstallerProcess(const std::filesystem::path& executable, const std::atomic<bool>& stop,
                                           const InstallerProcessOptions& options) {
    InstallerProcessResult result;
    std::error_code error;
    std::filesystem::permissions(executable, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add,
                                 error);
    if (error)
        return result;

    std::string program = executable.string();
    std::string silentSwitch = "/s";
    std::vector<char*> argv{program.data()};
    if (options.silent)
        argv.push_back(silentSwitch.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    // The installer was written a moment ago. A child that any thread of
    // this program starts in the meantime (another installation's installer)
    // holds a copy of every descriptor open at that instant, close-on-exec
    // ones too, until its own exec; a file still open for writing then
    // cannot be run ("text file busy"). That passes within milliseconds.
    for (int attempt = 0; spawned == ETXTBSY && attempt < kTextBusyAttempts && !stop.load(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        spawned = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    }
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return result;
    result.started = true;

    bool terminated = false;
    std::chrono::steady_clock::time_point killAt{};
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status) && !terminated)
                result.exitCode = static_cast<std::uint32_t>(WEXITSTATUS(status));
            else
                result.stopped = true;
            break;
        }
        if (done < 0 && errno != EINTR) {
            result.stopped = terminated;
            break;
        }
        if (stop.load() && !terminated) {
            terminated = true;
            killAt = options.now() + options.grace;
            kill(-pid, SIGTERM);
        }
        if (terminated && options.now() >= killAt)
            kill(-pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Children the installer left behind in its group go with it.
    if (terminated)
        kill(-pid, SIGKILL);
    return result;
}

std::uint32_t isProcessRunning(const std::string& executableName) {
    std::error_code error;
    std::filesystem::directory_iterator it("/proc", error);
    if (error)
        return 1;
    for (std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return 1;
        const std::string pid = it->path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string comm;
        std::getline(std::ifstream(it->path() / "comm"), comm);
        if (comm == executableName)
            return 6;
        std::error_code linkError;
        const std::filesystem::path exe = std::filesystem::read_symlink(it->path() / "exe", linkError);
        if (!linkError && exe.filename().string() == executableName)
            return 6;
    }
    return 0;
}

} // namespace QV::Pelvar
