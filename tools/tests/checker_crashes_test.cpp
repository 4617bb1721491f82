// tools/checker_crashes.py, which names the failed tests tools/test runs
// once more: those whose only fault was the leak checker's own crash at a
// clean exit. Logs in ctest's LastTest.log layout, each case one failed
// (or passed) test among others.
#include "testsupport/test_support.h"
#include "tools_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using toolstest::python;
using toolstest::quoted;

// The checker's report of its own failure. It differs from a report of leaks, which the SampleTest
// case puts in front of it.
const std::string kCrash = "Tracer caught signal 11: addr=0xbea8 pc=0x7f2852448b0a sp=0x7f2842f27d40\n"
                           "==18778==LeakSanitizer has encountered a fatal error.\n"
                           "==18778==HINT: For debugging, try setting environment variable "
                           "LSAN_OPTIONS=verbosity=1:log_threads=1\n";
// This summary names FilesTabTest in whichever record it is used, so the name the script prints
// for another record has to come from that record's own lines.
const std::string kAllPassed = "[----------] 26 tests from FilesTabTest (10871 ms total)\n"
                               "[  PASSED  ] 26 tests.\n";

// One test's record as ctest writes it.
std::string entry(int number, const std::string& name, const std::string& output, bool failed)
{
    const std::string n = std::to_string(number) + "/9";
    return n + " Testing: " + name + "\n" + n + " Test: " + name + "\n" +
           "Command: \"/build/app/app_tests\" \"--gtest_filter=" + name + "\"\n"
           "Directory: /build/app\n"
           "\"" + name + "\" start time: Jan 02 11:34 UTC\n"
           "Output:\n"
           "----------------------------------------------------------\n" +
           output + "<end of output>\n"
           "Test time =   11.03 sec\n"
           "----------------------------------------------------------\n" +
           (failed ? "Test Failed.\n" : "Test Passed.\n") +
           "\"" + name + "\" end time: Jan 02 11:34 UTC\n"
           "\"" + name + "\" time elapsed: 00:00:11\n"
           "----------------------------------------------------------\n\n";
}

// All cases go into one log, so the script must also keep the records apart: a crash or a summary
// in one must not count for its neighbour.
TEST(CheckerCrashes, OnlyAFailedTestWhoseTestsAllPassedBeforeTheCheckerCrashedIsNamed)
{
    // `failed` picks the verdict line that entry() writes; `named` says whether the script should
    // print the test's name.
    struct Case {
        const char* name;
        std::string output;
        bool failed;
        bool named;
    };
    // The first two cases meet every condition, the second with a slash in its name. Each later
    // one breaks a condition: a failed test in place of the summary, a real leak report, a runtime
    // error, a crash before any summary, a crash that is not the checker's, and a record that
    // passed. HostTest has the same output as the Versions case, so only the verdict tells them
    // apart.
    const Case cases[] = {
        {"FilesTabTest.*", "[ RUN      ] FilesTabTest.A\n[       OK ] FilesTabTest.A (3 ms)\n" + kAllPassed + kCrash,
         true, true},
        {"Versions/LibgigRoundTrip.*", kAllPassed + kCrash, true, true},
        {"X11RackViewTest.*", "[  FAILED  ] X11RackViewTest.AllRowsShow (9 ms)\n" + kCrash, true, false},
        {"SampleTest.*", kAllPassed + "==1==ERROR: LeakSanitizer: detected memory leaks\n" + kCrash, true, false},
        {"MapTest.*", kAllPassed + "map.cpp:12:3: runtime error: shift exponent 40\n" + kCrash, true, false},
        {"TreeTest.*", "[ RUN      ] TreeTest.A\n" + kCrash, true, false},
        {"ListTest.*", kAllPassed + "Segmentation fault\n", true, false},
        {"HostTest.*", kAllPassed + kCrash, false, false},
    };
    std::string log = "Start testing: Jan 02 11:31 UTC\n----------------------------------------------------------\n";
    std::string expected;
    int number = 1;
    for (const Case& c : cases) {
        log += entry(number++, c.name, c.output, c.failed);
        // Names are expected in log order, one to a line: "FilesTabTest.*", then
        // "Versions/LibgigRoundTrip.*".
        if (c.named)
            expected += std::string(c.name) + "\n";
    }
    log += "End testing: Jan 02 11:34 UTC\n";
    zt::TempDir dir;
    zt::writeFile(dir / "LastTest.log", log);
    const zt::CommandResult r = zt::runCommandWithErrors(
        python() + " " + quoted(zt::sourceDir() / "tools" / "checker_crashes.py") + " " + quoted(dir / "LastTest.log"));
    // The script succeeds even though the log holds failed tests that it does not name.
    EXPECT_EQ(r.exitCode, 0) << r.transcript();
    // Comparing the whole output catches a missing name, an extra one and a changed order alike.
    EXPECT_EQ(r.output, expected) << "only the checker's own crash after every test passed\n" << r.transcript();
}

} // namespace
