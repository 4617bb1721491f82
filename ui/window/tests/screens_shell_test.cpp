// Screens, system facts, cursors and shell services on the headless back end.
#include "window_test_support.h"

#include "ui/window/cursors.h"
#include "ui/window/screens.h"
#include "ui/window/shell.h"

#include "platform/window/shell_launcher.h"

#include "test_support.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace uia_test {
namespace {

using QV::UIA::Rect;
using QV::UIA::ScreenRecord;

// Runs on the headless back end, where a test states which monitors and desktop exist and then
// reads the screen list built from them.
class ScreensTest : public WindowLayerTest {
protected:
    platform::headless::HeadlessScreens& screens() { return backend.headlessScreens(); }
    // Changing the back end's monitors does not touch the list already built, so this helper
    // rebuilds it at once. Tests about staleness call screens().setMonitors directly for that
    // reason.
    void setMonitors(std::vector<pw::MonitorInfo> monitors)
    {
        screens().setMonitors(std::move(monitors));
        QV::UIA::rebuildScreenList();
    }
};

TEST_F(ScreensTest, ArrangementOrderAndLookups)
{
    // Side by side, the right one listed first (the primary).
    setMonitors({{{1920, 0, 3840, 1080}, {1920, 0, 3840, 1040}}, {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
    ASSERT_EQ(QV::UIA::screenList().size(), 2u);
    EXPECT_FALSE(QV::UIA::screensStackedVertically());
    EXPECT_EQ(QV::UIA::screenList()[0].monitor, (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(QV::UIA::screenList()[1].monitor, (Rect{1920, 0, 3840, 1080}));
    // The right edge is exclusive: x = 1920 belongs to the right screen, and x = 3840 to none,
    // which gives a default record.
    EXPECT_EQ(QV::UIA::findMonitorAt(1920, 5).monitor.left, 1920);
    EXPECT_EQ(QV::UIA::findMonitorAt(3840, 5), ScreenRecord{});
    // Left of every monitor: no screen, and the first as the nearest.
    EXPECT_EQ(QV::UIA::findMonitorAt(-100, 500).found, 0);
    EXPECT_EQ(QV::UIA::findNearestMonitor(-100, 500).monitor.left, 0);
    // The point lies far below both screens, yet its x falls within the right one, and that
    // decides.
    EXPECT_EQ(QV::UIA::findNearestMonitor(2000, 5000).monitor.left, 1920);
    EXPECT_EQ(QV::UIA::findNearestMonitor(9000, 5).monitor.left, 1920);

    // The full-screen choice follows the foreground window's centre.
    screens().setForegroundWindowRect(Rect{2000, 100, 2400, 300});
    EXPECT_EQ(QV::UIA::screenForFullScreen().monitor.left, 1920);
    screens().setForegroundWindowRect(std::nullopt);
    EXPECT_EQ(QV::UIA::screenForFullScreen().monitor.left, 0);

    // Stacked: the flag is set, top to bottom.
    setMonitors({{{0, 1080, 1920, 2160}, {0, 1080, 1920, 2160}}, {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}});
    EXPECT_TRUE(QV::UIA::screensStackedVertically());
    EXPECT_EQ(QV::UIA::screenList()[0].monitor.top, 0);
    EXPECT_EQ(QV::UIA::screenList()[1].monitor.top, 1080);
    // When stacked, the row decides: y = 1500 falls within the lower screen although x is far to
    // its right.
    EXPECT_EQ(QV::UIA::findNearestMonitor(5000, 1500).monitor.top, 1080);
}

TEST_F(ScreensTest, AWindowPastAWorkAreasEdgesMovesBackInsideItsTopLeftFirst)
{
    // Two screens side by side, the right one's work area without its
    // bottom 40 pixels.
    setMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}, {{1920, 0, 3200, 800}, {1920, 0, 3200, 760}}});
    struct Case {
        const char* name;
        pw::Point corner, size, expected;
    };
    // A corner is first pulled back from the far edges: 1920 - 990 = 930 and 1080 - 660 = 420. The
    // near edges are applied last and win. For the window of 1400 x 900, 3200 - 1400 = 1800 is
    // raised to 1920 and 760 - 900 = -140 to 0, so its top left stays visible.
    const Case cases[] = {
        {"inside: unchanged", {100, 100}, {990, 660}, {100, 100}},
        {"past the right and bottom edges", {1500, 900}, {990, 660}, {930, 420}},
        {"on the second screen, past its work area", {2800, 500}, {990, 660}, {2210, 100}},
        {"larger than the work area: its top left", {2000, 300}, {1400, 900}, {1920, 0}},
        {"above and left of the screens", {-50, -20}, {300, 200}, {0, 0}},
    };
    for (const Case& c : cases) {
        const pw::Point at = QV::UIA::cornerInsideWorkArea(c.corner, c.size);
        EXPECT_EQ(at.x, c.expected.x) << c.name;
        EXPECT_EQ(at.y, c.expected.y) << c.name;
    }
}

// With no monitors reported, one screen is made up from the desktop's size, and its work area from
// whichever bar or work area is known.
TEST_F(ScreensTest, DesktopFallbackTakesTheTaskBarOff)
{
    struct Case {
        const char* name;
        std::optional<Rect> taskBar;
        std::optional<Rect> appBar;
        std::optional<Rect> workArea;
        Rect expected;
    };
    // A task bar is taken off only when it reaches past the desktop: the one from -2 to 1082 is,
    // the one from 0 to 1080 is not. An app bar is taken off even when it lies exactly within the
    // desktop.
    const Case cases[] = {
        {"bar taller than the desktop, left", Rect{-2, -2, 40, 1082}, {}, {}, {40, 0, 1920, 1080}},
        {"bar inside the desktop", Rect{0, 0, 40, 1080}, {}, {}, {0, 0, 1920, 1080}},
        {"bar taller, right", Rect{1880, -2, 1922, 1082}, {}, {}, {0, 0, 1880, 1080}},
        {"bar wider, bottom", Rect{-2, 1040, 1922, 1082}, {}, {}, {0, 0, 1920, 1040}},
        {"bar wider, top", Rect{-2, -2, 1922, 30}, {}, {}, {0, 30, 1920, 1080}},
        {"app bar left", {}, Rect{0, 0, 50, 1080}, {}, {50, 0, 1920, 1080}},
        {"app bar top", {}, Rect{0, 0, 1920, 25}, {}, {0, 25, 1920, 1080}},
        {"app bar bottom", {}, Rect{0, 1040, 1920, 1080}, {}, {0, 0, 1920, 1040}},
        {"app bar right", {}, Rect{1900, 0, 1920, 1080}, {}, {0, 0, 1900, 1080}},
        {"work area", {}, {}, Rect{0, 0, 1920, 1000}, {0, 0, 1920, 1000}},
        {"nothing known", {}, {}, {}, {0, 0, 1920, 1080}},
    };
    for (const Case& c : cases) {
        pw::DesktopInfo desktop;
        desktop.width = 1920;
        desktop.height = 1080;
        desktop.maximizedWidth = 1928;
        desktop.maximizedHeight = 1088;
        desktop.taskBarRect = c.taskBar;
        desktop.appBarRect = c.appBar;
        desktop.workArea = c.workArea;
        // The desktop must be set before setMonitors, since that helper rebuilds the list from it.
        // The maximized size, 8 pixels larger each way, must not appear in the monitor rectangle.
        screens().setDesktop(desktop);
        setMonitors({});
        ASSERT_EQ(QV::UIA::screenList().size(), 1u) << c.name;
        EXPECT_EQ(QV::UIA::screenList()[0].monitor, (Rect{0, 0, 1920, 1080})) << c.name;
        EXPECT_EQ(QV::UIA::screenList()[0].workArea, c.expected) << c.name;
        EXPECT_EQ(QV::UIA::screenList()[0].found, 1) << c.name;
    }
}

TEST_F(ScreensTest, SystemFactsAndRefresh)
{
    screens().setMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}});
    QV::UIA::markScreenListStale();
    EXPECT_TRUE(QV::UIA::refreshScreens());
    // Built once: a change is seen only after the list went stale.
    screens().setMonitors({});
    // Refreshing again reports success but keeps the list, because nothing has marked it stale
    // since the last build.
    EXPECT_TRUE(QV::UIA::refreshScreens());
    EXPECT_EQ(QV::UIA::screenList().size(), 1u);

    application->setHostKind(1);
    StatisticsPropertyValue::Map facts;
    QV::UIA::getSystemFacts(application, facts);
    ASSERT_EQ(facts.size(), 3u);
    EXPECT_EQ(facts.at("Screen count"), StatisticsPropertyValue(int64_t(1)));
    // Resolutions are a list of pairs, one pair per screen, so even a single screen is wrapped in
    // an outer list.
    const StatisticsPropertyValue::List pair{StatisticsPropertyValue(int64_t(1920)),
                                             StatisticsPropertyValue(int64_t(1080))};
    EXPECT_EQ(facts.at("Screen resolutions (x, y)"),
              StatisticsPropertyValue(StatisticsPropertyValue::List{StatisticsPropertyValue(pair)}));
    EXPECT_EQ(facts.at("PlugIn Type").asText(), "Standalone");

    // The application's exit marks the list stale; the next start rebuilds it.
    application->Application::onExit(true);
    screens().setMonitors({{{0, 0, 800, 600}, {0, 0, 800, 600}}, {{800, 0, 1600, 600}, {800, 0, 1600, 600}}});
    application->Application::onStart();
    EXPECT_EQ(QV::UIA::screenList().size(), 2u);
}

TEST_F(ScreensTest, CursorTable)
{
    // The headless cursors are numbered shape + 1.
    const std::pair<int32_t, pw::SystemCursor> shapes[] = {
        {0, pw::SystemCursor::Arrow},   {3, pw::SystemCursor::IBeam}, {11, pw::SystemCursor::Wait},
        {13, pw::SystemCursor::Hand},   {14, pw::SystemCursor::Hand}, {15, pw::SystemCursor::Arrow},
        {16, pw::SystemCursor::Arrow},  {9, pw::SystemCursor::SizeWE},
    };
    for (const auto& [kind, shape] : shapes)
        EXPECT_EQ(QV::UIA::getCursor(kind), pw::CursorHandle(std::uintptr_t(shape) + 1)) << kind;
    // Kind 12 is a gap inside the table, while 17 and -1 lie outside it. All three give no cursor
    // instead of falling back to the arrow.
    EXPECT_EQ(QV::UIA::getCursor(12), pw::kNoCursor);
    EXPECT_EQ(QV::UIA::getCursor(17), pw::kNoCursor);
    EXPECT_EQ(QV::UIA::getCursor(-1), pw::kNoCursor);
}

// A recording "xdg-open" first on PATH for the test's time.
class ShellTest : public WindowLayerTest {
protected:
    void SetUp() override
    {
        WindowLayerTest::SetUp();
        // The opener is a real process: its answer takes real time.
        setCurrentClock(nullptr);
        record_ = folder_ / "record.txt";
        exitCode_ = folder_ / "exit-code";
        hold_ = folder_ / "hold";
        // The script appends the number of its arguments and then each one in brackets on its own
        // line, so a name split at a space would show. It ends with the number in the exit-code
        // file, or 0 if there is none.
        const auto script = folder_ / "xdg-open";
        // While the hold file exists the opener stays, as it does when it
        // runs the associated program itself.
        zt::writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" >> '" + record_.string() +
                                  "'\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + record_.string() +
                                  "'; done\nif [ -e '" + hold_.string() + "' ]; then\n  echo held >> '" + record_.string() + "'\n  while [ -e '" + hold_.string() +
                                  "' ]; do sleep 0.02; done\n  echo released >> '" + record_.string() +
                                  "'\nfi\nexit $(cat '" +
                                  exitCode_.string() + "' 2>/dev/null || echo 0)\n");
        // Without the execute permission the search through PATH would pass the script over and
        // might start the machine's real opener.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // PATH may be unset, and building a std::string from a null pointer is undefined.
        oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The folder goes in front so that this xdg-open is found first. The old entries stay
        // because the script itself needs cat and sleep.
        setenv("PATH", (folder_.path().string() + ":" + oldPath_).c_str(), 1);
    }
    void TearDown() override
    {
        // PATH is restored before the temporary folder is destroyed along with the fixture, so
        // later tests do not search a folder that is gone.
        setenv("PATH", oldPath_.c_str(), 1);
        WindowLayerTest::TearDown();
    }
    // Gives an empty string while the record does not exist yet, which lets a caller poll it
    // before the script has written.
    std::string recorded() const
    {
        std::ifstream in(record_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    zt::TempDir folder_;
    std::filesystem::path record_;
    std::filesystem::path exitCode_;
    std::filesystem::path hold_;
    std::string oldPath_;
};

TEST_F(ShellTest, TheOpenerGetsTheNameAsOneArgument)
{
    // The space, semicolon and $( ) would be split or run if the name passed through a shell
    // command line. The file itself is never created, as only the argument matters.
    const std::string path = (folder_ / "a b;$(x).wav").string();
    EXPECT_TRUE(QV::UIA::openFile(QV::GP::FileName(path)));
    EXPECT_EQ(recorded(), "1\n[" + path + "]\n");
    // The module forwards both calls.
    EXPECT_TRUE(module.openDocument("https://127.0.0.1/a b"));
    EXPECT_EQ(recorded(), "1\n[" + path + "]\n1\n[https://127.0.0.1/a b]\n");

    // An empty name or text runs nothing.
    std::filesystem::remove(record_);
    EXPECT_FALSE(module.openFile(QV::GP::FileName()));
    EXPECT_FALSE(QV::UIA::openDocument(nullptr));
    EXPECT_FALSE(QV::UIA::openDocument(""));
    EXPECT_FALSE(std::filesystem::exists(record_));

    // The opener's failure (no program for the file's kind) is false.
    zt::writeFile(exitCode_, "3\n");
    EXPECT_FALSE(QV::UIA::openFile(QV::GP::FileName(path)));
    // The opener did run and got the name; the false result comes from its exit code of 3.
    EXPECT_EQ(recorded(), "1\n[" + path + "]\n");
}

TEST_F(ShellTest, AnOpenerThatStaysHasStartedTheProgram)
{
    // Without a desktop environment the opener lasts as long as the program
    // it runs; the GUI thread waits for it only so long.
    zt::writeFile(exitCode_, "3\n");
    zt::writeFile(hold_, std::string());
    BManualClock clock(0);
    {
        // The manual clock is installed for this call only. It starts at 0 and has moved at least
        // the full waiting time afterwards, so the wait is measured on this clock and costs the
        // test little real time.
        ScopedClock installed(clock);
        EXPECT_TRUE(QV::UIA::openFile(QV::GP::FileName((folder_ / "a.wav").string())));
    }
    EXPECT_GE(clock.nowMicros(), platform::window::ShellLauncher::kOpenerWaitMicros);
    // The opener ends once the program would have.
    auto waitFor = [this](const char* word) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (recorded().find(word) == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return recorded().find(word) != std::string::npos;
    };
    // The hold file may go only after the script has seen it. Removed earlier, the script would
    // skip its waiting branch and write neither word.
    ASSERT_TRUE(waitFor("held"));
    std::filesystem::remove(hold_);
    // Waiting for this word also lets the script leave its loop before the folder is cleaned up.
    EXPECT_TRUE(waitFor("released"));
}

TEST(ShellLibraryTest, LoadLibraryResolvesATestModule)
{
    // The test module is looked up next to the running test program, so the working directory does
    // not matter. /proc/self/exe exists on Linux.
    const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::string path = (folder / "shell_test_module.so").string();
    QV::UIA::LibraryHandle library = QV::UIA::loadLibrary(path.c_str());
    ASSERT_NE(library, nullptr);
    // The symbol comes back without a type, so the cast must match the exported function's real
    // signature; the compiler cannot check it.
    auto answer = reinterpret_cast<int (*)()>(QV::UIA::getLibrarySymbol(library, "zantrelShellTestAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(QV::UIA::getLibrarySymbol(library, "noSuchExport"), nullptr);
    // The answer pointer leads into the library and must not be called after this.
    QV::UIA::freeLibrary(library);
    EXPECT_EQ(QV::UIA::loadLibrary((folder / "no_such_module.so").string().c_str()), nullptr);
    EXPECT_EQ(QV::UIA::loadLibrary(nullptr), nullptr);
    // Null is accepted as a library by both calls, so a caller may pass on the result of a failed
    // load without testing it first.
    EXPECT_EQ(QV::UIA::getLibrarySymbol(nullptr, "x"), nullptr);
    QV::UIA::freeLibrary(nullptr);
}

} // namespace
} // namespace uia_test
