// tools/fuzz-target, the part of tools/fuzz that runs one target and judges
// the run: a stand-in for a libFuzzer program (a shell script that writes
// what a fork-mode run writes) shows that a finding saved in the crash
// folder fails the run whatever the exit status, and that an old finding
// left there from an earlier run does not.
#include "testsupport/test_support.h"
#include "tools_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using toolstest::quoted;

struct TargetRun {
    zt::CommandResult result;
    std::string summary; // the last line of the output
};

// tools/fuzz-target over a stand-in fuzzer that prints a progress line,
// runs `action` (with $PREFIX the artifact prefix it was given) and exits
// with `exitCode`.
TargetRun runTarget(const fs::path& dir, const std::string& action, int exitCode)
{
    const fs::path fuzzer = dir / "fuzz_stand_in";
    zt::writeFile(fuzzer, "#!/bin/sh\n"
                          "for a in \"$@\"; do case \"$a\" in -artifact_prefix=*) PREFIX=${a#-artifact_prefix=};; esac; done\n"
                          "echo '#4096: cov: 120 ft: 340 corp: 12/2Kb exec/s: 2048 oom/timeout/crash: 0/0/0 time: 2s job: 3 dft_time: 0'\n" +
                              action + "\nexit " + std::to_string(exitCode) + "\n");
    fs::permissions(fuzzer, fs::perms::owner_all);
    const std::string command = quoted(zt::sourceDir() / "tools" / "fuzz-target") + " stand_in " + quoted(fuzzer) +
                                " 1024 1 1 " + quoted(dir / "corpus") + " " + quoted(dir / "seeds") + " " +
                                quoted(dir / "crashes") + " " + quoted(dir / "logs" / "stand_in.log") + " 2>/dev/null";
    TargetRun run{zt::runCommand(command), {}};
    std::string out = run.result.output;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    run.summary = out.substr(out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
    return run;
}

TEST(FuzzTarget, ANewFindingFailsTheRunWhateverTheExitStatus)
{
    struct Case {
        const char* what;
        const char* action;
        int exitCode;
        bool failed;
    };
    const Case cases[] = {
        {"a clean run", "", 0, false},
        {"a crash saved in the last second, status 0", "echo x > \"${PREFIX}crash-5ea1\"", 0, true},
        {"a crash the status reports", "echo x > \"${PREFIX}crash-5ea2\"", 1, true},
        {"a failing status without a file", "", 77, true},
        {"another target's finding", "echo x > \"${PREFIX%stand_in-}other-crash-1\"", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zt::TempDir dir;
        const TargetRun run = runTarget(dir.path(), c.action, c.exitCode);
        EXPECT_EQ(run.result.exitCode, c.failed ? 1 : 0) << run.result.output;
        EXPECT_EQ(run.summary.find("stand_in"), 0u) << run.result.output;
        EXPECT_NE(run.summary.find(c.failed ? "FAILED" : "  ok"), std::string::npos) << run.summary;
        EXPECT_NE(run.summary.find(" 2048 "), std::string::npos) << "4096 executions in 2 s\n" << run.summary;
    }
}

TEST(FuzzTarget, AFindingOfAnEarlierRunIsNotThisRunsAndANewOneIsNamed)
{
    zt::TempDir dir;
    fs::create_directories(dir / "crashes");
    zt::writeFile(dir / "crashes" / "stand_in-crash-0ld", "old");
    TargetRun run = runTarget(dir.path(), "", 0);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.output;

    run = runTarget(dir.path(), "echo x > \"${PREFIX}leak-ne3\"", 0);
    EXPECT_EQ(run.result.exitCode, 1) << run.result.output;
    EXPECT_NE(run.summary.find("stand_in-leak-ne3"), std::string::npos) << run.summary;
    EXPECT_EQ(run.summary.find("crash-0ld"), std::string::npos) << run.summary;
}

} // namespace
