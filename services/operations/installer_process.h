#pragma once
// The installer program as a child process: started in a process group of
// its own and waited for, and stopped (SIGTERM to the group, SIGKILL after a
// grace) when the installation is aborted or the service shuts down.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace QV::Pelvar {

struct InstallerProcessOptions {
    // "/s" is passed when silent.
    bool silent = true;
    // How long a stopped installer may take after SIGTERM before SIGKILL.
    std::chrono::milliseconds grace{30000};
    // The clock the grace is measured on (tests inject their own).
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

struct InstallerProcessResult {
    bool started = false;
    // Ended by a stop request.
    bool stopped = false;
    // The exit status when the program ended by itself.
    std::uint32_t exitCode = 0;
};

// Makes the file executable for its owner, starts it and waits until it
// ends or, once `stop` is set, until its group is terminated.
InstallerProcessResult runInstallerProcess(const std::filesystem::path& executable, const std::atomic<bool>& stop,
                                           const InstallerProcessOptions& options = {});

// 6 when a running process has exactly this executable file name (its
// command name or the name its executable link points to), 0 when none, 1
// when the process list cannot be read.
std::uint32_t isProcessRunning(const std::string& executableName);

} // namespace QV::Pelvar
