// tools/start-program, the part of tools/run after the build: the program's
// exit code passes through, a private Xvfb stands in for a missing display
// with --xvfb, and without it one line says what is missing.
#include "tools_test_support.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace fs = std::filesystem;

fs::path program()
{
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "zantrel";
}

zt::CommandResult start(const std::string& environment, const std::string& arguments)
{
    return zt::runCommand(environment + " " + toolstest::quoted(zt::sourceDir() / "tools" / "start-program") + " " +
                          toolstest::quoted(program()) + " " + arguments + " 2>&1");
}

TEST(StartProgram, TheExitCodePassesThroughWithOrWithoutADisplay)
{
    if (!zt::haveProgram("Xvfb") || !zt::haveProgram("xdpyinfo"))
        GTEST_SKIP() << "Xvfb and xdpyinfo (x11-utils) run the private display";
    const zt::CommandResult version = start("env -u DISPLAY", "--xvfb --version");
    EXPECT_EQ(version.exitCode, 0) << version.output;
    EXPECT_EQ(version.output, "Zantrel 5 5.6.6.16\n");

    for (const char* environment : {"env -u DISPLAY", "DISPLAY=:4711"}) {
        SCOPED_TRACE(environment);
        const zt::CommandResult missing = start(environment, "--version");
        EXPECT_EQ(missing.exitCode, 1);
        EXPECT_EQ(std::count(missing.output.begin(), missing.output.end(), '\n'), 1) << missing.output;
        EXPECT_NE(missing.output.find("--xvfb"), std::string::npos) << missing.output;
    }
}

} // namespace
