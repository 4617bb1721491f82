// tools/tsan_reports.py, which tools/tsan prints the distinct
// ThreadSanitizer reports with: logs as the sanitizer writes them (one file
// per process, the program's name in it), where one race seen from both
// sides in two programs counts once and another race once more, and logs
// without a report.
#include "testsupport/test_support.h"
#include "tools_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using toolstest::python;
using toolstest::quoted;

// One data race report in ThreadSanitizer's layout: `first` written by a
// thread while `second` read it, each stack led by a frame of the sanitizer
// or the standard library and then our own.
std::string race(int pid, const std::string& first, const std::string& second)
{
    const std::string sanitizer = "../../../../src/libsanitizer/";
    return "==================\n"
           "WARNING: ThreadSanitizer: data race (pid=" + std::to_string(pid) + ")\n"
           "  Write of size 4 at 0x7b0400000010 by thread T" + std::to_string(pid % 7) + ":\n"
           "    #0 memset " + sanitizer + "sanitizer_common/sanitizer_common_interceptors.inc:799"
           " (libtsan.so.2+0x61c7c)\n"
           "    #1 " + first + " (engine_tests+0x1234)\n"
           "    #2 main ../../testsupport/test_main.cpp:12 (engine_tests+0x99)\n"
           "\n"
           "  Previous read of size 4 at 0x7b0400000010 by main thread:\n"
           "    #0 " + second + " (engine_tests+0x5678)\n"
           "\n"
           "  Location is heap block of size 16 at 0x7b0400000010 allocated by main thread:\n"
           "    #0 malloc " + sanitizer + "tsan/tsan_interceptors_posix.cpp:647 (libtsan.so.2+0x3ebb8)\n"
           "\n"
           "SUMMARY: ThreadSanitizer: data race x\n"
           "==================\n";
}

// tools/tsan_reports.py on the logs, its output and exit status.
zt::CommandResult reportsOf(const std::vector<std::filesystem::path>& logs)
{
    std::string command = python() + " " + quoted(zt::sourceDir() / "tools" / "tsan_reports.py");
    for (const std::filesystem::path& log : logs)
        command += " " + quoted(log);
    return zt::runCommandWithErrors(command);
}

bool has(const zt::CommandResult& r, const std::string& text)
{
    return r.output.find(text) != std::string::npos;
}

TEST(TsanReports, ARaceSeenFromEitherSideInTwoProgramsCountsOnce)
{
    zt::TempDir dir;
    const std::string loader = "BSample::loadData(BFileBase&) ../../engine/samples/sample_data.cpp:184";
    const std::string render = "fillVoiceWindow(VoiceStreamState&, int) ../../engine/voices/fill.cpp:66";
    const std::string meter = "updateThreadLoads ../../engine/render/engine_block_render.cpp:150";
    const std::filesystem::path samples = dir / "tsan.engine_samples_tests.101";
    const std::filesystem::path e2e = dir / "tsan.e2e_tests.202";
    zt::writeFile(samples, race(101, loader, render) + race(101, meter, render));
    zt::writeFile(e2e, race(202, render, loader));
    const zt::CommandResult r = reportsOf({samples, e2e});
    EXPECT_EQ(r.exitCode, 1) << r.transcript();
    EXPECT_TRUE(has(r, "tsan_reports: 2 distinct report(s), 3 in all")) << r.transcript();
    EXPECT_TRUE(has(r, "-- seen 2 time(s) in e2e_tests, engine_samples_tests"))
        << "the programs in name order\n" << r.transcript();
    EXPECT_TRUE(has(r, "-- seen 1 time(s) in engine_samples_tests")) << r.transcript();
    EXPECT_TRUE(has(r, "updateThreadLoads")) << "each report is printed\n" << r.transcript();
}

TEST(TsanReports, LogsWithoutAReportExitWithZero)
{
    zt::TempDir dir;
    zt::writeFile(dir / "tsan.host_tests.7", "ThreadSanitizer: thread T1 finished\n");
    const zt::CommandResult r = reportsOf({dir / "tsan.host_tests.7"});
    EXPECT_EQ(r.exitCode, 0) << r.transcript();
    EXPECT_TRUE(has(r, "0 distinct report(s), 0 in all")) << r.transcript();
}

} // namespace
