// The status bar as the program makes it: the engine's status message, the
// memory line of "memoryUsageDebug" and the resize grip, on the form
// manager's update tick and its mouse events.
#include "ui/mainwindow/memory_status.h"
#include "ui/mainwindow/status_bar.h"

#include "app/program/program_panels.h"
#include "app/tests/app_test_support.h"
#include "engine/model/bank.h"
#include "engine/patchio/patch_loading.h"
#include "testsupport/path_test_support.h"

#include "offline_instrument.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

class StatusBarTest : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        make(true, true, makeProgramPanels);
        bar = dynamic_cast<StatusBar*>(manager->statusBar());
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(bar->textLabel(), nullptr);
        ASSERT_NE(bar->grip(), nullptr);
    }
    std::string text() const { return bar->textLabel()->text(); }
    // The middle of the grip in the window.
    QV::UIA::Point gripMiddle() const
    {
        const QV::GP::Rect r = bar->grip()->rect();
        return {bar->x() + (r.left + r.right) / 2, bar->y() + (r.top + r.bottom) / 2};
    }
    void mouse(int32_t x, int32_t y, int32_t action)
    {
        auto event = qgl_test::button(x, y, action);
        manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&event));
    }

    StatusBar* bar = nullptr;
};

TEST_F(StatusBarTest, AMessageIsShownOnceAndTheMemoryLineTakesOverOnlyWithoutOne)
{
    EXPECT_EQ(text(), "Help Text");
    engine->setStatusMessage("3 samples loaded");
    manager->tick(40);
    EXPECT_EQ(text(), "3 samples loaded");
    bar->textLabel()->setText("left alone");
    manager->tick(40);
    EXPECT_EQ(text(), "left alone");

    gPreferences.memoryUsageDebug = true;
    manager->tick(40);
    // The machine's memory as the C library counts it, in MiB.
    const long long total = (static_cast<long long>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE)) >> 20;
    int load = -1;
    long long shownTotal = -1;
    ASSERT_EQ(std::sscanf(text().c_str(), "MemoryLoad:%d, TotalPhys:%lld, AvailPhys:", &load, &shownTotal), 2) << text();
    EXPECT_GE(load, 0);
    EXPECT_LE(load, 100);
    EXPECT_NEAR(double(shownTotal), double(total), 1.0);
    engine->setStatusMessage("saved");
    manager->tick(40);
    EXPECT_EQ(text(), "saved");
    manager->tick(40);
    EXPECT_EQ(text().rfind("MemoryLoad:", 0), 0u);
}

// A message the bar shows (a script's warning, the form's own text before
// the first one) gives way to an empty line once the user creates an
// instrument or a bank or loads a patch: the bar does not go on showing
// what no longer applies.
TEST_F(StatusBarTest, ANewInstrumentABankOrALoadClearsTheMessage)
{
    zt::startProgramServices();
    zt::TempDir temp;
    ASSERT_NE(addInstrument(40 * BProgramContainer::kPrograms), nullptr);
    const BPath file = diskPath(temp / "Kept.zqi");
    ASSERT_EQ(engine->savePatchFile(40, file, BPath(), 0, false, -1, false, false, nullptr), 0);
    engine->rack().removeBank(40);
    const std::pair<const char*, std::function<void()>> actions[] = {
        {"new instrument", [&] { EXPECT_GE(engine->newInstrument(), 0); }},
        {"new bank", [&] { EXPECT_GE(engine->newBank(), 0); }},
        {"load", [&] { EXPECT_EQ(LoadPatchFileInteractive(*engine, 20 * BProgramContainer::kPrograms, false, file,
                                                          true),
                                 PatchLoadResult::kLoaded); }},
    };
    for (const auto& [name, act] : actions) {
        SCOPED_TRACE(name);
        engine->setStatusMessage("SCRIPT WARNING: no such group");
        manager->tick(40);
        EXPECT_EQ(text(), "SCRIPT WARNING: no such group");
        act();
        manager->tick(40);
        EXPECT_EQ(text(), "");
    }
}

TEST_F(StatusBarTest, DraggingTheGripResizesTheContentAndAMoveWithoutAPressDoesNothing)
{
    const int32_t height = manager->computedHeight();
    const int32_t width = manager->computedWidth();
    const int32_t barTop = bar->y();
    const QV::UIA::Point at = gripMiddle();
    qgl_test::moveTo(*manager, at.x, at.y + 40);
    EXPECT_EQ(manager->computedHeight(), height);
    EXPECT_EQ(bar->y(), barTop);

    mouse(at.x, at.y, QV::UIA::kMousePress);
    EXPECT_TRUE(bar->grip()->hasCapture());
    qgl_test::moveTo(*manager, at.x, at.y + 40);
    EXPECT_EQ(manager->computedHeight(), height + 40);
    EXPECT_EQ(manager->totalGUIHeight, height + 40);
    EXPECT_EQ(bar->y(), barTop + 40);
    EXPECT_EQ(manager->computedWidth(), width);

    mouse(at.x, at.y + 40, QV::UIA::kMouseRelease);
    EXPECT_FALSE(bar->grip()->hasCapture());
    qgl_test::moveTo(*manager, at.x, at.y + 90);
    EXPECT_EQ(manager->computedHeight(), height + 40);

    // A press that the window layer reports as a double click (it follows
    // a click closely) starts a drag from where the grip now is.
    mouse(at.x, at.y + 40, QV::UIA::kMouseDoubleClick);
    EXPECT_TRUE(bar->grip()->hasCapture());
    qgl_test::moveTo(*manager, at.x, at.y + 70);
    EXPECT_EQ(manager->computedHeight(), height + 70);
    EXPECT_EQ(bar->y(), barTop + 70);
    mouse(at.x, at.y + 70, QV::UIA::kMouseRelease);
    EXPECT_FALSE(bar->grip()->hasCapture());
}

TEST(MemoryStatusTest, TheFiguresComeFromTheKernelsLinesAndBadLinesCountAsZero)
{
    const MemoryStatus s = parseMemoryStatus("MemTotal:       8388608 kB\nMemFree: 1 kB\nMemAvailable:   2097152 kB\n"
                                             "SwapTotal:      1048576 kB\nSwapFree:       4194304 kB\n",
                                             "Name:\tzantrel\nVmPeak:\t  3145728 kB\nVmSize:\t  1048576 kB\n");
    EXPECT_EQ(memoryStatusLine(s), "MemoryLoad:75, TotalPhys:8192, AvailPhys:2048, TotalPageFile:9216, "
                                   "AvailPageFile:3072, TotalVirtual:3072, AvailVirtual:2048, AvailExtendedVirtual:0");
    // Cut, missing, not a number, too large for 64 bits.
    const MemoryStatus bad =
        parseMemoryStatus("MemTotal: abc kB\nMemAvailable", "VmPeak: 99999999999999999999999 kB\nVmSize:");
    EXPECT_EQ(memoryStatusLine(bad), "MemoryLoad:0, TotalPhys:0, AvailPhys:0, TotalPageFile:0, AvailPageFile:0, "
                                     "TotalVirtual:0, AvailVirtual:0, AvailExtendedVirtual:0");
}

} // namespace
