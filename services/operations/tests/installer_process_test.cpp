#include "services/operations/installer_process.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace QV::Pelvar {
namespace {

namespace fs = std::filesystem;

fs::path writeScript(const zt::TempDir& dir, const std::string& body) {
    const fs::path script = dir / "setup.exe";
    zt::writeFile(script, "#!/bin/sh\n" + body);
    return script;
}

bool waitForFile(const fs::path& path) {
    for (int i = 0; i < 6000 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(path);
}

TEST(InstallerProcess, RunsTheInstallerSilentlyAndReadsItsExitCode) {
    zt::TempDir dir;
    const fs::path script = writeScript(dir, "echo \"$1\" > '" + (dir / "args").string() + "'\nexit 209\n");
    std::atomic<bool> stop{false};
    InstallerProcessResult result = runInstallerProcess(script, stop);
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.exitCode, 209u);
    const auto args = zt::readFile(dir / "args");
    EXPECT_EQ(std::string(args.begin(), args.end()), "/s\n");

    InstallerProcessOptions loud;
    loud.silent = false;
    result = runInstallerProcess(script, stop, loud);
    EXPECT_EQ(result.exitCode, 209u);
    const auto none = zt::readFile(dir / "args");
    EXPECT_EQ(std::string(none.begin(), none.end()), "\n");

    EXPECT_FALSE(runInstallerProcess(dir / "missing.exe", stop).started);
}

// A descriptor open for writing makes the file "text file busy" to exec: so
// it is for a moment when another thread starts a child just as the file is
// written. The installer starts once the writer has gone.
TEST(InstallerProcess, AnInstallerBusyForAMomentStillStarts) {
    zt::TempDir dir;
    const fs::path script = writeScript(dir, "exit 209\n");
    const int writer = ::open(script.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    std::atomic<bool> stop{false};
    InstallerProcessResult result;
    std::thread runner([&] { result = runInstallerProcess(script, stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(writer);
    runner.join();
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 209u);
}

TEST(InstallerProcess, StopTerminatesTheGroupAndKillsAfterTheGrace) {
    zt::TempDir dir;
    // Ignores SIGTERM: only SIGKILL ends it.
    const fs::path script = writeScript(dir, "trap '' TERM\ntouch '" + (dir / "ready").string() +
                                                 "'\nwhile :; do sleep 1; done\n");
    std::atomic<bool> stop{false};
    std::atomic<int> ticks{0};
    InstallerProcessOptions options;
    options.grace = std::chrono::hours(1);
    // Each reading of the clock is an hour later, so the grace runs out on
    // the second look, however slow the machine.
    options.now = [&] { return std::chrono::steady_clock::time_point{} + std::chrono::hours(++ticks); };
    InstallerProcessResult result;
    std::thread runner([&] { result = runInstallerProcess(script, stop, options); });
    ASSERT_TRUE(waitForFile(dir / "ready"));
    stop = true;
    runner.join();
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.stopped);
    EXPECT_GE(ticks.load(), 2);
}

TEST(InstallerProcess, FindsRunningProgramsByExactName) {
    const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
    EXPECT_EQ(isProcessRunning(self), 6u);
    EXPECT_EQ(isProcessRunning(self + "x"), 0u);
    EXPECT_EQ(isProcessRunning("no-such-program-zq"), 0u);
}

} // namespace
} // namespace QV::Pelvar
