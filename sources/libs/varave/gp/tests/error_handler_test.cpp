/*
 * Checks what a failed assertion does in its two modes: report in a box and exit with code 1, or
 * throw an exception. Reporting ends the process, so it runs in death-test children that write
 * boxes and hook calls to standard error. The expected text is mostly anchored at both ends, so an
 * extra box fails the test as much as a missing one. Throwing mode, the hooks and the box
 * replacement are settings of the whole process, and the fixture resets them after each test.
 */
#include "varave/gp/error_handler.h"
#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using QV::GP::assertionFailed;
namespace Assertion = QV::GP::Assertion;

void writeErr(const std::string& s)
{
    std::fwrite(s.data(), 1, s.size(), stderr);
    // Flushed at once, so the text is out before the process can end.
    std::fflush(stderr);
}

// In a death-test child: every box is written as one line
// "box[<text>] <buttons>,<default>,<icon>,<title>" on standard error.
void boxesToStderr()
{
    QV::GP::setMessageBoxReplacement([](std::string_view text, int buttons, int def, int icon, const char* title) {
        // A null title is written as "default", which lets the expected text demand that none was
        // given.
        writeErr("box[" + std::string(text) + "] " + std::to_string(buttons) + "," + std::to_string(def) + "," +
                 std::to_string(icon) + "," + (title ? title : "default") + "\n");
        return 0;
    });
}

// Puts a backslash before each character special to regular expressions, so "a.cpp" becomes
// "a\.cpp" and "(null)" matches its own parentheses.
std::string escapeRegex(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (std::string_view(".[]{}()\\*+?^$|").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

// The whole of standard error: exactly one box with this text, an OK box
// without default button, icon or title.
std::string onlyBox(const std::string& text)
{
    return "^box\\[" + escapeRegex(text) + "\\] 0,7,0,default\n$";
}

class ErrorHandler : public testing::Test {
protected:
    // Also needed for memory reasons: some hooks capture locals of the test body, which are gone
    // once it returns.
    void TearDown() override
    {
        Assertion::setThrowing(false);
        Assertion::setBeforeReportHook({});
        Assertion::setAfterReportHook({});
        QV::GP::setMessageBoxReplacement({});
    }
};

using ErrorHandlerDeathTest = ErrorHandler;

TEST_F(ErrorHandlerDeathTest, ShowsTheReportAndExitsWithCodeOne)
{
    const std::string exact1023(1023, 'm');
    const std::string over1023(2000, 'm');
    // At 1024 characters the file name is too long and shows as "(null)", just as a null pointer
    // does.
    const std::string longFile(1024, 'f');
    struct Case {
        const char* file;
        int line;
        const char* message;
        std::string shown;
    };
    // An empty message still adds the two newlines; a null one does not. In the row at the limit,
    // "Error a.cpp:12" and the newlines take 16 characters, so 1007 of the 1023 letters remain.
    const Case cases[] = {
        {"a.cpp", 12, nullptr, "Error a.cpp:12"},
        {"a.cpp", 12, "x", "Error a.cpp:12\n\nx"},
        {"a.cpp", 12, "", "Error a.cpp:12\n\n"},
        {"a.cpp", -3, "x", "Error a.cpp:-3\n\nx"},
        // A message over the limit counts as no message; one at the limit is
        // kept and the report is cut at 1023 characters.
        {"a.cpp", 12, over1023.c_str(), "Error a.cpp:12"},
        {"a.cpp", 12, exact1023.c_str(), ("Error a.cpp:12\n\n" + exact1023).substr(0, 1023)},
        {longFile.c_str(), 7, "x", "Error (null):7\n\nx"},
        {nullptr, 7, nullptr, "Error (null):7"},
    };
    for (const auto& c : cases) {
        // Cut to 40 characters, so that the long cases do not flood a failure message.
        SCOPED_TRACE(c.shown.substr(0, 40));
        EXPECT_EXIT(
            {
                boxesToStderr();
                assertionFailed(c.file, c.line, c.message);
            },
            testing::ExitedWithCode(1), onlyBox(c.shown));
    }
}

TEST_F(ErrorHandlerDeathTest, DefaultPresenterGetsTheMakersNameAsTitle)
{
    // No replacement is installed here, so the text comes from the built-in presenter.
    EXPECT_EXIT(assertionFailed("a.cpp", 12, "x"), testing::ExitedWithCode(1),
                "^\\[message box\\] Quorvane\nError a\\.cpp:12\n\nx\n\\[buttons\\] <OK>\n$");
}

TEST_F(ErrorHandlerDeathTest, HooksRunAroundTheBoxAndCannotStopTheExit)
{
    EXPECT_EXIT(
        {
            boxesToStderr();
            Assertion::setBeforeReportHook([] { writeErr("before\n"); });
            Assertion::setAfterReportHook([] { writeErr("after\n"); });
            assertionFailed("a.cpp", 12, "x");
        },
        testing::ExitedWithCode(1), "^before\nbox\\[Error a\\.cpp:12\n\nx\\] 0,7,0,default\nafter\n$");

    // An exception from a hook must not get out: the box still appears after the first hook fails,
    // and the exit code stays 1.
    EXPECT_EXIT(
        {
            boxesToStderr();
            Assertion::setBeforeReportHook([] { throw std::runtime_error("hook failed"); });
            Assertion::setAfterReportHook([] { throw std::runtime_error("hook failed"); });
            assertionFailed("a.cpp", 12, "x");
        },
        testing::ExitedWithCode(1), onlyBox("Error a.cpp:12\n\nx"));
}

// A nested failure cannot wait for the first report, because it runs on the same thread and would
// wait for itself. In both cases the process exits with code 1 and the text of the second report
// never appears.
TEST_F(ErrorHandlerDeathTest, SecondReportOnTheReportingThreadFinishesTheFirst)
{
    // From the before-report hook, the box of the first report is still due.
    EXPECT_EXIT(
        {
            boxesToStderr();
            Assertion::setBeforeReportHook([] { assertionFailed("b.cpp", 2, "second"); });
            assertionFailed("a.cpp", 12, "first");
        },
        testing::ExitedWithCode(1), onlyBox("Error a.cpp:12\n\nfirst"));

    // From inside the box, the first report has been shown.
    EXPECT_EXIT(
        {
            QV::GP::setMessageBoxReplacement([](std::string_view text, int, int, int, const char*) {
                writeErr("box[" + std::string(text) + "]\n");
                // Does not come back: this call ends the process, so the box function never
                // returns to the first report.
                assertionFailed("b.cpp", 2, "second");
                return 0;
            });
            assertionFailed("a.cpp", 12, "first");
        },
        testing::ExitedWithCode(1), "^box\\[Error a\\.cpp:12\n\nfirst\\]\n$");
}

TEST_F(ErrorHandlerDeathTest, SecondReportFromAnotherThreadIsHeld)
{
    EXPECT_EXIT(
        {
            static std::mutex mutex;
            static std::condition_variable secondShown;
            static bool second = false;
            QV::GP::setMessageBoxReplacement([](std::string_view text, int, int, int, const char*) {
                writeErr("box[" + std::string(text) + "]\n");
                // Reached only if the second report was not held back. It then ends the wait below
                // early, and its extra line breaks the anchored pattern.
                if (text.find("b.cpp") != std::string_view::npos) {
                    std::lock_guard lock(mutex);
                    second = true;
                    secondShown.notify_all();
                    return 0;
                }
                // While the first box is open, another thread fails too. Had
                // it not been held, its box would show up here.
                std::thread([] { assertionFailed("b.cpp", 2, "second"); }).detach();
                std::unique_lock lock(mutex);
                // A held second report never sets the flag, so the passing case takes the full 300
                // ms. The flag is written and read under the same mutex, so a notification sent
                // before the wait begins is not lost.
                secondShown.wait_for(lock, std::chrono::milliseconds(300), [] { return second; });
                return 0;
            });
            assertionFailed("a.cpp", 12, "first");
        },
        testing::ExitedWithCode(1), "^box\\[Error a\\.cpp:12\n\nfirst\\]\n$");
}

TEST_F(ErrorHandlerDeathTest, ThrowingModeLeavesTheReportGuardAlone)
{
    EXPECT_EXIT(
        {
            boxesToStderr();
            Assertion::setThrowing(true);
            for (int i = 0; i < 3; ++i) {
                // If a throw used up the guard that lets only one report through, the real failure
                // after the loop would count as a second report and its box would be missing.
                try {
                    assertionFailed("t.cpp", i, "thrown");
                } catch (const Assertion::exception&) {
                }
            }
            Assertion::setThrowing(false);
            assertionFailed("a.cpp", 12, "x");
        },
        testing::ExitedWithCode(1), onlyBox("Error a.cpp:12\n\nx"));
}

TEST_F(ErrorHandler, ThrowingModeThrowsInsteadOfReporting)
{
    bool hookRan = false;
    bool boxShown = false;
    Assertion::setBeforeReportHook([&] { hookRan = true; });
    QV::GP::setMessageBoxReplacement([&](std::string_view, int, int, int, const char*) {
        boxShown = true;
        return 0;
    });
    Assertion::setThrowing(true);

    const std::string exact1023(1023, 'm');
    const std::string over1023(2000, 'm');
    struct Case {
        const char* message;
        std::string what;
        const char* keptMessage;
    };
    // A message over the limit is dropped from both the text and `message()`. For the one at the
    // limit, "Assertion in a.cpp:12 " takes 22 characters, so what() keeps 1001 of its letters,
    // while `message()` still gives all 1023.
    const Case cases[] = {
        {"x", "Assertion in a.cpp:12 x", "x"},
        {nullptr, "Assertion in a.cpp:12", nullptr},
        {over1023.c_str(), "Assertion in a.cpp:12", nullptr},
        {exact1023.c_str(), ("Assertion in a.cpp:12 " + exact1023).substr(0, 1023), exact1023.c_str()},
    };
    const char* const file = "a.cpp";
    for (const auto& c : cases) {
        try {
            assertionFailed(file, 12, c.message);
            ADD_FAILURE() << "assertionFailed returned";
        } catch (const Assertion::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.what);
            // Compares pointers, not text: the exception hands back the caller's own file and
            // message pointers, so those strings must live as long as they are used.
            EXPECT_EQ(e.file(), file);
            EXPECT_EQ(e.line(), 12);
            EXPECT_EQ(e.message(), c.keptMessage);
        }
    }
    EXPECT_FALSE(hookRan);
    EXPECT_FALSE(boxShown);
}

TEST_F(ErrorHandler, EachExceptionKeepsItsOwnText)
{
    const Assertion::exception one("a.cpp", 1, "one");
    // Taken before the second exception exists. If the texts shared one buffer, building the
    // second would change what this pointer shows.
    const char* firstText = one.what();
    const Assertion::exception two("b.cpp", 2, "two");
    EXPECT_STREQ(two.what(), "Assertion in b.cpp:2 two");
    EXPECT_STREQ(firstText, "Assertion in a.cpp:1 one");

    std::string fromThread;
    // The temporary exception lives until the end of the statement, long enough for its text to be
    // copied into the string.
    std::thread([&] { fromThread = Assertion::exception("c.cpp", 3, nullptr).what(); }).join();
    EXPECT_EQ(fromThread, "Assertion in c.cpp:3");
    EXPECT_STREQ(one.what(), "Assertion in a.cpp:1 one");
}

} // namespace
