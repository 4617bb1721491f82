// The automation tab in a real main window on a private Xvfb server. The
// user loads an instrument whose MIDI controller 1 drives its tune while
// another tab shows, then clicks "Automation": the source list names the
// assignment in controller 1's row, drawn there (its letters differ from
// the "not assigned" of the rows around it). The tab used to keep the rows
// it had before the load. Kept as build/artefacts/browser_automation_after_load.png.
#include "ui/browser/browser_view_automation.h"
#include "ui/browser/browser_view_libraries.h"

#include "ui/browser/browser_container.h"

#include "app/program/program_panels.h"
#include "ui/browser/tests/x11_browser_window_test.h"

#include "engine/base/gui_calls.h"
#include "engine/model/automation_object.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/settings/preferences.h"

#include "ui/controls/file_list.h"
#include "ui/controls/value_edit.h"
#include "ui/toolkit/label_control.h"

#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

namespace {

using X11BrowserAutomationTest = browsertest::X11BrowserWindowTest;

// The tab buttons' plate.
constexpr uint32_t kPlateOfTabs = 0xFF2A3036u;
// The plate of a value edit's number field.
constexpr uint32_t kFieldPlate = 0x1C1E21u;
// The instrument's tune parameter.
constexpr int32_t kInstrumentTuneTag = 296;

TEST_F(X11BrowserAutomationTest, AnInstrumentLoadedWhileAnotherTabShowsListsItsAssignmentsInTheAutomationTab)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(startGuiQueue());
    zt::startProgramServices();
    gPreferences.lastBrowserView = BrowserContainerForm::kLibraries;
    gPreferences.loadSamplesInBackground = false;
    const std::filesystem::path file = temp / "Grand.zqi";
    ASSERT_NO_FATAL_FAILURE(makeEngine());
    {
        makeManager();
        {
            // The instrument as the user saved it after learning controller 1.
            constexpr int32_t kSaved = 20;
            BProgram* program = engine->rack().createInstrument(kSaved * 128);
            ASSERT_NE(program, nullptr);
            program->name = BString("Grand");
            ASSERT_TRUE(engine->addAutomationAssignment(kSaved * 128, -1, -1, -1, kInstrumentTuneTag,
                                                        BAutomationObject::kModeMidiController, 1));
            ASSERT_EQ(engine->savePatchFile(kSaved, BPath::fromFileName(QV::GP::FileName(file.string())), BPath(), 0, false, -1, false, false, nullptr), 0);
            engine->rack().removeBank(kSaved);
            engine->rebuildAutomationMaps(kSaved);
            ASSERT_EQ(engine->nextAutomationAssignment(nullptr, 1, BAutomationObject::kModeMidiController), nullptr);
        }
        ASSERT_NO_FATAL_FAILURE(openBrowser());
        auto* libraries = dynamic_cast<BrowserViewLibraries*>(container->view(BrowserContainerForm::kLibraries));
        auto* automation = dynamic_cast<BrowserViewAutomation*>(container->view(BrowserContainerForm::kAutomation));
        ASSERT_NE(libraries, nullptr);
        ASSERT_NE(automation, nullptr);
        const QV::GP::Rect filesTab = container->toWindow(container->tabButton(BrowserContainerForm::kFiles)->rect());
        waitUntilShown(*manager, *frame, [&] { return QV::UIA::Point{filesTab.left + 3, filesTab.top + 3}; },
                       kPlateOfTabs);
        // The tab was filled once, before the load, when the window opened.
        container->initTabs(-1);
        ASSERT_NE(automation->sourceList(), nullptr);

        // The load, as a file chosen in a library banner runs it.
        ASSERT_TRUE(libraries->openFile(BPath::fromFileName(QV::GP::FileName(file.string()))));
        uia_test::pumpUntil(*session.application, backend, [&] {
            if (InvokeInGuiThread* q = guiThreadQueue())
                q->queue().runAll();
            return engine->nextAutomationAssignment(nullptr, 1, BAutomationObject::kModeMidiController) != nullptr;
        }, 5);
        ASSERT_NE(engine->nextAutomationAssignment(nullptr, 1, BAutomationObject::kModeMidiController), nullptr);

        // The user clicks the Automation tab.
        const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
        const QV::GP::Rect tab = container->toWindow(container->tabButton(BrowserContainerForm::kAutomation)->rect());
        ASSERT_EQ(run("xdotool mousemove --window " + id + " " + std::to_string((tab.left + tab.right) / 2) + " " +
                      std::to_string((tab.top + tab.bottom) / 2) + " click 1")
                      .exitCode,
                  0);
        uia_test::pumpUntil(*session.application, backend,
                            [&] { return container->currentTab() == BrowserContainerForm::kAutomation; });
        ASSERT_EQ(container->currentTab(), BrowserContainerForm::kAutomation);
        frame->update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);

        FileList& sources = *automation->sourceList();
        ASSERT_GE(sources.rowCount(), 3);
        EXPECT_EQ(sources.cellText(1, 1), "Tune - Grand");
        EXPECT_EQ(sources.cellText(2, 1), "not assigned");
        // Column 1 of a row, as the window shows it: the pixels of the
        // list's own colour there, fewer where more letters are drawn.
        const QV::GP::Rect client = automation->toWindow(sources.clientRect());
        const auto background = [&](int32_t row) {
            const int32_t top = client.top + sources.headerHeight() + sources.scrollOffset().y + row * sources.rowHeight();
            const int32_t left = client.left + sources.columnWidth(0);
            return pixelsOf(id, FileList::kListColour & 0xFFFFFFu, left, top, client.right - left - 2,
                            sources.rowHeight());
        };
        const int32_t controller0 = background(0);
        const int32_t controller1 = background(1);
        const int32_t controller2 = background(2);
        EXPECT_GT(controller0, 0);
        EXPECT_EQ(controller0, controller2) << "two rows reading \"not assigned\"";
        EXPECT_NE(controller1, controller2) << "controller 1's row names its assignment";
        keepScreenshot(id, "browser_automation_after_load.png");

        // The user selects controller 1: its assignment is listed and the
        // range edits open, each captioned in full. "From %: " is wider
        // than the edit's resource label, and the number field used to
        // paint over its colon.
        const int32_t rowTop = client.top + sources.headerHeight() + sources.scrollOffset().y + sources.rowHeight();
        ASSERT_EQ(run("xdotool mousemove --window " + id + " " + std::to_string(client.left + 20) + " " +
                      std::to_string(rowTop + sources.rowHeight() / 2) + " click 1")
                      .exitCode,
                  0);
        uia_test::pumpUntil(*session.application, backend, [&] { return automation->selectedSource() == 1; });
        ASSERT_EQ(automation->selectedSource(), 1);
        frame->update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
        ASSERT_EQ(automation->assignmentList()->rowCount(), 1);
        for (BasicValueEdit* edit : {automation->fromEdit(), automation->toEdit()}) {
            ASSERT_NE(edit, nullptr);
            ASSERT_TRUE(edit->isEnabled());
            BasicValueEditSubForm& form = *edit->editForm();
            QV::QGL::LabelControl& caption = *form.labelField();
            const std::string text = caption.text();
            ASSERT_GE(text.size(), 2u);
            ASSERT_EQ(text.substr(text.size() - 2), ": ");
            // The stretch of the caption between its last letter before the
            // colon and its end, as the window shows it: no pixel of the
            // number field's plate.
            const QV::GP::Rect at = form.toWindow(caption.rect());
            const int32_t colon = at.left + caption.textWidth(text.substr(0, text.size() - 2));
            const int32_t end = at.left + caption.textWidth(text);
            EXPECT_LE(end, form.toWindow(form.valueField()->rect()).left) << text;
            EXPECT_EQ(pixelsOf(id, kFieldPlate, colon, at.top, end - colon, at.bottom - at.top), 0) << text;
        }
        keepScreenshot(id, "browser_automation_range_edits.png");
    }
}

// A group deleted before the groups whose volume controller 1 drives: the
// user clicks controller 1's row and the assignment list names each
// assignment's own group, "Lead" on the first row and "Strings and Brass"
// on the second (fewer plate pixels where longer text is drawn). The
// assignments kept their old group numbers, so the first row named the
// group after its own and the second "-". Kept as
// build/artefacts/browser_automation_after_group_delete.png. Then a drag
// on a header edge widens a column (its edges used to do nothing), kept as
// build/artefacts/browser_automation_column_widened.png.
TEST_F(X11BrowserAutomationTest, AfterAGroupIsDeletedEachAssignmentNamesItsOwnGroupInColumnsTheUserWidens)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(startGuiQueue());
    zt::startProgramServices();
    gPreferences.lastBrowserView = BrowserContainerForm::kAutomation;
    ASSERT_NO_FATAL_FAILURE(makeEngine());
    makeManager();
    constexpr int32_t kGroupVolumeTag = 294;
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    program->name = BString("Grand");
    while (program->groupCount() < 3)
        ASSERT_GE(program->addGroup(-1, nullptr, false), 0);
    program->group(0)->name = "Pad";
    program->group(1)->name = "Lead";
    program->group(2)->name = "Strings and Brass";
    for (int32_t g : {1, 2})
        ASSERT_TRUE(engine->addAutomationAssignment(0, g, -1, -1, kGroupVolumeTag,
                                                    BAutomationObject::kModeMidiController, 1));
    // "Delete selected group(s)" on "Pad".
    engine->removeGroups(0, true, 0);
    ASSERT_EQ(program->groupCount(), 2);

    ASSERT_NO_FATAL_FAILURE(openBrowser());
    auto* automation = dynamic_cast<BrowserViewAutomation*>(container->view(BrowserContainerForm::kAutomation));
    ASSERT_NE(automation, nullptr);
    ASSERT_NE(automation->sourceList(), nullptr);
    ASSERT_NE(automation->assignmentList(), nullptr);
    FileList& sources = *automation->sourceList();
    FileList& rows = *automation->assignmentList();
    const QV::GP::Rect sourcesAt = automation->toWindow(sources.clientRect());
    // The list's ground right of the rows' names (the tree's rows reach its
    // bottom, their text at its left).
    waitUntilShown(*manager, *frame, [&] { return QV::UIA::Point{sourcesAt.right - 10, sourcesAt.bottom - 3}; },
                   FileList::kListColour);
    automation->refresh();

    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    const int32_t rowTop = sourcesAt.top + sources.headerHeight() + sources.scrollOffset().y + sources.rowHeight();
    ASSERT_EQ(run("xdotool mousemove --window " + id + " " + std::to_string(sourcesAt.left + 20) + " " +
                  std::to_string(rowTop + sources.rowHeight() / 2) + " click 1")
                  .exitCode,
              0);
    uia_test::pumpUntil(*session.application, backend, [&] { return automation->selectedSource() == 1; });
    ASSERT_EQ(automation->selectedSource(), 1);
    frame->update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.cellText(0, 2), "Lead");
    EXPECT_EQ(rows.cellText(1, 2), "Strings and Brass");

    // Column 2 of the second row as the window shows it: its text's
    // pixels are those that differ from the list's plate, counted against
    // the empty row below it.
    const QV::GP::Rect client = automation->toWindow(rows.clientRect());
    const int32_t left = client.left + rows.columnWidth(0) + rows.columnWidth(1) + 4;
    const auto plate = [&](int32_t row) {
        const int32_t top = client.top + rows.headerHeight() + rows.scrollOffset().y + row * rows.rowHeight();
        return pixelsOf(id, FileList::kListColour & 0xFFFFFFu, left, top + 1, 110, rows.rowHeight() - 2);
    };
    const int32_t empty = plate(2);
    ASSERT_GT(empty, 0);
    EXPECT_GT(empty - plate(1), 60) << "\"Strings and Brass\" is drawn in the second row, not \"-\"";
    keepScreenshot(id, "browser_automation_after_group_delete.png");

    // The user drags the edge after "parameter" 30 pixels right: the
    // instrument names move with it, so where "Grand" began in the second
    // row only the plate is left, and the width is kept for the next start.
    const int32_t widthBefore = rows.columnWidth(0);
    const int32_t headerY = client.top + rows.headerHeight() / 2;
    const int32_t edgeX = client.left + widthBefore - rows.scrollOffset().x;
    const int32_t secondTop = client.top + rows.headerHeight() + rows.scrollOffset().y + rows.rowHeight();
    const auto nameStart = [&] {
        return pixelsOf(id, FileList::kListColour & 0xFFFFFFu, edgeX + rows.columnGap() + 2, secondTop + 1, 20,
                        rows.rowHeight() - 2);
    };
    const int32_t plateBefore = nameStart();
    ASSERT_LT(plateBefore, 20 * (rows.rowHeight() - 2)) << "\"Grand\" is drawn after the edge";
    const std::string edge = std::to_string(edgeX) + " " + std::to_string(headerY);
    const std::string moved = std::to_string(edgeX + 30) + " " + std::to_string(headerY);
    ASSERT_EQ(run("xdotool mousemove --window " + id + " " + edge + " mousedown 1 mousemove --window " + id + " " +
                  std::to_string(edgeX + 15) + " " + std::to_string(headerY) + " mousemove --window " + id + " " +
                  moved + " mouseup 1")
                  .exitCode,
              0);
    uia_test::pumpUntil(*session.application, backend, [&] { return rows.columnWidth(0) == widthBefore + 30; });
    EXPECT_EQ(rows.columnWidth(0), widthBefore + 30);
    EXPECT_EQ(gPreferences.browserAuto_widthParameter2, widthBefore + 30);
    frame->update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    EXPECT_EQ(nameStart(), 20 * (rows.rowHeight() - 2)) << "\"Grand\" moved right with the edge";
    keepScreenshot(id, "browser_automation_column_widened.png");
}

} // namespace
