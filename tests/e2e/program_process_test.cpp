// The test side of a started program: a child that has ended is seen as
// ended at once (and reaped, so no zombie is waited for), how it ended is
// told, and the crash reports it left are kept beside the artefacts.
#include "program_process.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(ProgramProcess, AnEndedChildIsSeenAtOnceWithHowItEnded)
{
    zt::TempDir dir;
    const struct {
        const char* script;
        int code;
        const char* ended;
    } cases[] = {
        {"exit 3", 3, "exited with code 3"},
        {"kill -SEGV $$", 128 + SIGSEGV, "killed by signal 11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        e2e::Program program({"/bin/sh", "-c", c.script}, {"PATH=/usr/bin:/bin"}, dir.path(), dir / "stderr.txt");
        // The tests poll running() in their loops and wait for minutes
        // while it answers true.
        bool ended = false;
        for (int i = 0; i < 200 && !ended; ++i) {
            ended = !program.running();
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(ended);
        EXPECT_EQ(program.wait(0), c.code);
        EXPECT_EQ(program.howItEnded().rfind(c.ended, 0), 0u) << program.howItEnded();
    }
    e2e::Program sleeper({"/bin/sleep", "30"}, {}, dir.path(), dir / "stderr.txt");
    EXPECT_TRUE(sleeper.running());
    EXPECT_EQ(sleeper.howItEnded(), "still running");
}

TEST(ProgramProcess, ACrashReportIsToldAndKept)
{
    zt::TempDir home;
    EXPECT_EQ(e2e::keptCrashReports(home.path()), "");
    const fs::path logs = home / "Documents/Quorvane/Zantrel 5/Crashlogs";
    fs::create_directories(logs);
    zt::writeFile(logs / "2026-12-28 - Zantrel 5.qvcrash", "signal 11 at 0x10\n");
    const std::string told = e2e::keptCrashReports(home.path());
    EXPECT_NE(told.find("signal 11 at 0x10"), std::string::npos) << told;
    const fs::path kept = zt::sourceDir() / "build/artefacts/crashlogs" /
                          "ProgramProcess.ACrashReportIsToldAndKept" / "2026-12-28 - Zantrel 5.qvcrash";
    EXPECT_EQ(zt::readTextFile(kept), "signal 11 at 0x10\n");
    fs::remove_all(kept.parent_path());
}

} // namespace
