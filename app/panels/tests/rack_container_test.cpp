// The rack container as the program makes it: the main window's form
// manager with the program's panels on the headless window layer, form 142
// of the program's resources. The quick-load height rule, the separator's
// drag, the sections the header's keys show and hide, the rack's width
// against its sections' forms, the sections' ticks, and the size the rack
// asks for in the normal and the mini view.
#include "app/panels/rack_container.h"

#include "app/panels/multi.h"

#include "app/program/program_panels.h"
#include "app/tests/app_test_support.h"

#include "engine/model/engine.h"

#include "ui/mainwindow/master_module.h"

#include "ui/controls/draggable_separator.h"
#include "ui/toolkit/factories.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/window_events.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t kF1 = 65537;
constexpr int32_t kCtrl = 0x20000000;
constexpr int32_t kMasterHeight = 55;
constexpr int32_t kKeyboardHeight = 74;
constexpr int32_t kOutputHeight = 285;

class RackContainerTest : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        gPreferences.quickloadHeight = 0;
        // The full view, whatever an earlier test left.
        gPreferences.z2PMiniView = false;
        make(true, true, makeProgramPanels);
        rack = dynamic_cast<RackContainerForm*>(manager->rack());
        ASSERT_NE(rack, nullptr);
        setFlags(false, false, false, false);
    }
    // The header's four section settings, then the relayout it asks for.
    void setFlags(bool master, bool outputs, bool keyboard, bool quickload)
    {
        manager->masterVisible = master;
        manager->outputsVisible = outputs;
        manager->keyboardVisible = keyboard;
        manager->quickloadVisible = quickload;
        manager->requestRelayout(true);
    }
    void key(int32_t word)
    {
        QV::UIA::KeyEventData event{word, -1, true};
        manager->header()->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&event));
    }
    QV::GP::Rect at(int32_t id) const { return rack->section(id)->rect(); }
    bool shown(int32_t id) const
    {
        const QV::QGL::Control* c = id == RackContainerForm::kSeparatorId
                                        ? static_cast<const QV::QGL::Control*>(rack->separator())
                                        : rack->section(id);
        return c->isVisible() && c->isEnabled();
    }
    // A mouse event at a point of the rack, through the window's manager.
    void mouse(int32_t code, int32_t x, int32_t y, int32_t action = 0)
    {
        const int32_t wx = rack->x() + x;
        const int32_t wy = rack->y() + y;
        if (code == QV::UIA::kMouseMoveEvent) {
            qgl_test::moveTo(*manager, wx, wy);
            return;
        }
        auto event = qgl_test::button(wx, wy, action);
        manager->handleEvent(code, reinterpret_cast<intptr_t>(&event));
    }

    RackContainerForm* rack = nullptr;
};

TEST_F(RackContainerTest, TheProgramsRackHostsItsSectionsFromForm142)
{
    EXPECT_EQ(rack->resourceId(), RackContainerForm::kFormId);
    for (int32_t id = RackContainerForm::kMultiId; id <= RackContainerForm::kQuickLoadId; ++id)
        EXPECT_NE(rack->section(id), nullptr) << id;
    ASSERT_NE(rack->separator(), nullptr);
    ASSERT_NE(rack->quickLoadForm(), nullptr);
    EXPECT_EQ(rack->quickLoadForm(), rack->section(RackContainerForm::kQuickLoadId)->embeddedForm());
    // A section's typed field is set exactly when its class is registered;
    // until then an empty sub-form holds its place at the form's height.
    const std::pair<QV::QGL::SubFormControl*, const char*> typed[] = {
        {rack->outputSection(), "OutputModuleSubFormControl"},
        {rack->masterSection(), "MasterModuleSubFormControl"},
        {rack->keyboardSection(), "KeyboardModuleSubFormControl"}};
    for (const auto& [section, name] : typed)
        EXPECT_EQ(section != nullptr, QV::QGL::hasControlFactory(name)) << name;
    EXPECT_EQ(rack->multi() != nullptr, QV::QGL::hasControlFactory("MultiSubFormControl"));
    EXPECT_EQ(at(RackContainerForm::kOutputId).height(), kOutputHeight);
    EXPECT_EQ(at(RackContainerForm::kMasterId).height(), kMasterHeight);
    EXPECT_EQ(at(RackContainerForm::kKeyboardId).height(), kKeyboardHeight);
    // With no section set to show, the multi view fills the rack.
    EXPECT_EQ(at(RackContainerForm::kMultiId), (QV::GP::Rect{0, 0, rack->width(), rack->height()}));
    for (int32_t id : {2, 3, 4, 5, 6})
        EXPECT_FALSE(shown(id)) << id;
}

TEST_F(RackContainerTest, TheQuickLoadHeightIsAtLeast110AndLeaves80PixelsAboveTheMaster)
{
    struct Case {
        int32_t rackHeight;
        bool master;
        int32_t requested;
        int32_t expected;
    };
    const Case cases[] = {
        {460, true, 50, 110},   // below the minimum
        {460, true, 110, 110},
        {460, true, 200, 200},  // fits
        {460, true, 460, 325},  // H: H - m - 80
        {460, false, 460, 380}, // no master: H - 80
        {150, true, 50, 15},    // H - m - 80 is the smaller
        {700, true, 50, 110},
        {700, true, 700, 565},
    };
    for (const Case& c : cases) {
        setFlags(c.master, false, false, true);
        rack->setSize(rack->width(), c.rackHeight);
        EXPECT_EQ(rack->clampQuickLoadHeight(c.requested), c.expected) << c.rackHeight << " " << c.requested;
        // The pane follows the remembered height at the bottom, the separator
        // on its top edge, the multi view ends above it.
        gPreferences.quickloadHeight = c.requested;
        rack->layout();
        const int32_t h = c.rackHeight;
        EXPECT_EQ(at(RackContainerForm::kQuickLoadId), (QV::GP::Rect{0, h - c.expected, rack->width(), h}));
        EXPECT_EQ(rack->separator()->rect().top, h - c.expected);
        EXPECT_EQ(rack->separator()->rect().width(), rack->width());
        EXPECT_EQ(at(RackContainerForm::kMultiId).top, c.master ? kMasterHeight : 0);
        EXPECT_EQ(at(RackContainerForm::kMultiId).bottom, h - c.expected);
        EXPECT_TRUE(shown(RackContainerForm::kQuickLoadId));
        EXPECT_TRUE(shown(RackContainerForm::kSeparatorId));
    }
}

TEST_F(RackContainerTest, DraggingTheSeparatorResizesThePaneWithinItsLimits)
{
    setFlags(true, false, false, true);
    rack->setSize(rack->width(), 460);
    gPreferences.quickloadHeight = 150;
    rack->layout();
    ASSERT_EQ(at(RackContainerForm::kQuickLoadId).top, 310);
    const int32_t x = 100;
    // Up by 40: the pane grows to 190, and the setting remembers it.
    mouse(QV::UIA::kMouseButtonEvent, x, 312, QV::UIA::kMousePress);
    mouse(QV::UIA::kMouseMoveEvent, x, 272);
    EXPECT_EQ(at(RackContainerForm::kQuickLoadId), (QV::GP::Rect{0, 270, rack->width(), 460}));
    EXPECT_EQ(gPreferences.quickloadHeight, 190);
    EXPECT_EQ(at(RackContainerForm::kMultiId).bottom, 270);
    // Far up: no higher than H - m - 80.
    mouse(QV::UIA::kMouseMoveEvent, x, 0);
    EXPECT_EQ(at(RackContainerForm::kQuickLoadId).height(), 460 - kMasterHeight - 80);
    // Far down, released: no lower than 110.
    mouse(QV::UIA::kMouseButtonEvent, x, 455, QV::UIA::kMouseRelease);
    EXPECT_EQ(at(RackContainerForm::kQuickLoadId).height(), 110);
    EXPECT_EQ(gPreferences.quickloadHeight, 110);
    // A move without a press changes nothing.
    mouse(QV::UIA::kMouseMoveEvent, x, 200);
    EXPECT_EQ(at(RackContainerForm::kQuickLoadId).height(), 110);
}

// The multi script editor switched on from the header takes its height off
// what the pane may have: the rows keep their 80 pixels above the pane.
TEST_F(RackContainerTest, TheMultiScriptEditorShownLeavesThePaneNoHigherThanItsRoom)
{
    auto* multi = dynamic_cast<Multi*>(rack->multi());
    ASSERT_NE(multi, nullptr);
    setFlags(false, false, false, true);
    rack->setSize(rack->width(), 700);
    gPreferences.quickloadHeight = 700;
    rack->layout();
    ASSERT_EQ(at(RackContainerForm::kQuickLoadId).height(), 700 - 80);
    multi->setMultiScriptVisible(true);
    const QV::QGL::Control* editor = static_cast<QV::QGL::Form*>(multi)->findControl(Multi::kScriptEditorId);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isVisible());
    const int32_t pane = 700 - editor->rect().height() - 80;
    EXPECT_EQ(at(RackContainerForm::kQuickLoadId), (QV::GP::Rect{0, 700 - pane, rack->width(), 700}));
    EXPECT_EQ(rack->separator()->rect().top, 700 - pane);
    EXPECT_EQ(at(RackContainerForm::kMultiId).bottom, 700 - pane);
    // The slot's source editor opened: the editor grows, the pane gives way.
    const int32_t closed = editor->rect().height();
    engine->rack().multiScriptSlots[0].sourceEditorOpen = true;
    multi->refresh();
    ASSERT_GT(editor->rect().height(), closed);
    const int32_t opened = 700 - editor->rect().height() - 80;
    EXPECT_EQ(at(RackContainerForm::kQuickLoadId).height(), opened);
    EXPECT_EQ(at(RackContainerForm::kMultiId).bottom, 700 - opened);
    // In single-instrument mode the editor is not shown and takes no room.
    multi->setSingleInstrumentMode(true);
    rack->layout();
    EXPECT_EQ(at(RackContainerForm::kQuickLoadId).height(), 700 - 80);
    multi->setSingleInstrumentMode(false);
    rack->layout();
    EXPECT_EQ(at(RackContainerForm::kQuickLoadId).height(), opened);
    // Switched off again, the pane may take its remembered height again.
    multi->setMultiScriptVisible(false);
    rack->layout();
    EXPECT_EQ(at(RackContainerForm::kQuickLoadId).height(), 700 - 80);
}

TEST_F(RackContainerTest, TheHeadersKeysShowAndHideTheSections)
{
    // The window grows for some sections: the rack's size is read anew.
    int32_t w = rack->width();
    int32_t h = rack->height();
    key(kF1 + 2); // F3: the keyboard at the bottom
    ASSERT_TRUE(manager->keyboardVisible);
    EXPECT_TRUE(shown(RackContainerForm::kKeyboardId));
    EXPECT_EQ(at(RackContainerForm::kKeyboardId), (QV::GP::Rect{0, h - kKeyboardHeight, w, h}));
    EXPECT_EQ(at(RackContainerForm::kMultiId), (QV::GP::Rect{0, 0, w, h - kKeyboardHeight}));
    key(kF1 + 3); // F4: the master at the top
    EXPECT_TRUE(shown(RackContainerForm::kMasterId));
    EXPECT_EQ(at(RackContainerForm::kMasterId), (QV::GP::Rect{0, 0, w, kMasterHeight}));
    EXPECT_EQ(at(RackContainerForm::kMultiId).top, kMasterHeight);
    key(kF1 + 1); // F2: the outputs directly above the keyboard
    w = rack->width();
    h = rack->height();
    EXPECT_TRUE(shown(RackContainerForm::kOutputId));
    EXPECT_EQ(at(RackContainerForm::kOutputId),
              (QV::GP::Rect{0, h - kKeyboardHeight - kOutputHeight, w, h - kKeyboardHeight}));
    EXPECT_EQ(at(RackContainerForm::kMultiId), (QV::GP::Rect{0, kMasterHeight, w, h - kKeyboardHeight - kOutputHeight}));
    // Ctrl+F: the quick-load pane takes the bottom; keyboard and outputs go.
    key(kCtrl | 'F');
    EXPECT_TRUE(shown(RackContainerForm::kQuickLoadId));
    EXPECT_FALSE(shown(RackContainerForm::kKeyboardId));
    EXPECT_FALSE(shown(RackContainerForm::kOutputId));
    EXPECT_TRUE(shown(RackContainerForm::kMasterId));
    // While an instrument is edited the pane makes way for the keyboard.
    addInstrument(0);
    engine->rack().setCurrentInstrument(0);
    rack->layout();
    EXPECT_FALSE(shown(RackContainerForm::kQuickLoadId));
    EXPECT_FALSE(shown(RackContainerForm::kSeparatorId));
    EXPECT_TRUE(shown(RackContainerForm::kKeyboardId));
    EXPECT_TRUE(shown(RackContainerForm::kOutputId));
    // F4 and F3 again: the master and the keyboard go, the multi fills.
    engine->rack().setCurrentInstrument(-1);
    key(kCtrl | 'F');
    key(kF1 + 1);
    key(kF1 + 2);
    key(kF1 + 3);
    for (int32_t id : {2, 3, 4, 5, 6})
        EXPECT_FALSE(shown(id)) << id;
    EXPECT_EQ(at(RackContainerForm::kMultiId), (QV::GP::Rect{0, 0, rack->width(), rack->height()}));
}

// The full view's rack takes a panel and the page lists' margins and scroll
// bar: every control of the sections' forms lies inside it, the keyboard's
// last key and the master's right-hand controls too.
TEST_F(RackContainerTest, TheFullViewsRackHoldsItsSectionsWholeAcrossItsWidth)
{
    setFlags(true, false, true, false);
    EXPECT_EQ(manager->rackWidth(), 664);
    EXPECT_EQ(rack->width(), 664);
    for (int32_t id : {RackContainerForm::kMasterId, RackContainerForm::kKeyboardId}) {
        ASSERT_TRUE(shown(id)) << id;
        const QV::QGL::Form* panel = rack->section(id)->embeddedForm();
        ASSERT_NE(panel, nullptr) << id;
        EXPECT_EQ(panel->width(), rack->width()) << id;
        int32_t right = 0;
        for (const auto& control : panel->controls())
            right = std::max(right, control->rect().right);
        EXPECT_GT(right, rack->width() - 20) << id << ": the form's controls reach its right-hand side";
        EXPECT_LE(right, rack->width()) << id;
    }
}

// The master panel hears the update tick through a timer of its own inside
// the rack, once per tick, and only while its section shows: the beat
// indicator lights and takes one count of the engine's blink per tick.
TEST_F(RackContainerTest, TheMasterSectionTicksOnItsOwnTimerOnlyWhileItShows)
{
    key(kF1 + 3);
    ASSERT_TRUE(shown(RackContainerForm::kMasterId));
    auto* master = dynamic_cast<MasterModule*>(rack->masterSection()->embeddedForm());
    ASSERT_NE(master, nullptr);
    // The user's click switches the metronome on.
    const QV::GP::Rect r =
        master->toWindow(master->QV::QGL::Form::findControl(MasterModule::kMetronome)->rect());
    qgl_test::click(*manager, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ASSERT_EQ(engine->metronomeOn, 1);
    const QV::QGL::SwitchControl* beat = master->switchControl(MasterModule::kBeatIndicator);
    ASSERT_NE(beat, nullptr);
    engine->beatBlink.store(BEngine::kBeatBlinkTicks);
    manager->tick(MasterModule::kTickMilliseconds);
    EXPECT_EQ(beat->value(), 1);
    EXPECT_EQ(engine->beatBlink.load(), BEngine::kBeatBlinkTicks - 1) << "one tick, one count";
    // Hidden (F4 again), the panel leaves the blink alone.
    key(kF1 + 3);
    ASSERT_FALSE(shown(RackContainerForm::kMasterId));
    manager->tick(MasterModule::kTickMilliseconds);
    EXPECT_EQ(engine->beatBlink.load(), BEngine::kBeatBlinkTicks - 1);
}

TEST_F(RackContainerTest, ThePreferredSizeFollowsTheInstrumentsAndTheSectionsShown)
{
    const int32_t margin = rack->resourceWidth() - ZantrelFormManager::kPanelWidth;
    // An empty rack: the panel width; the pane's fixed height when it shows,
    // else the keyboard's, else nothing.
    struct Case {
        bool keyboard;
        bool quickload;
        int32_t height;
    };
    for (const Case& c : {Case{false, false, 0}, Case{true, false, kKeyboardHeight}, Case{true, true, 270},
                          Case{false, true, 270}}) {
        setFlags(false, false, c.keyboard, c.quickload);
        // Below them, what the multi view's rows need (an empty list's
        // margins).
        const int32_t rows = rack->multi() ? rack->multi()->contentHeight() : 0;
        EXPECT_EQ(rack->preferredSize(false), (QV::UIA::Size{633 + margin, c.height + rows})) << c.keyboard << c.quickload;
    }
    // A wide instrument on the current page sets the width of the normal
    // view; the mini view asks for the selected slot's only.
    setFlags(false, false, false, false);
    BProgram* wide = addInstrument(5 * BProgramContainer::kPrograms);
    ASSERT_NE(wide, nullptr);
    wide->scriptUiWidths[1] = 812;
    wide->editor.perfViewScriptIdx = 1;
    BProgram* narrow = addInstrument(2 * BProgramContainer::kPrograms);
    ASSERT_NE(narrow, nullptr);
    narrow->scriptUiWidths[0] = 400; // never below the panel width
    narrow->editor.perfViewScriptIdx = 0;
    EXPECT_EQ(rack->preferredSize(false).x, 812 + margin);
    engine->guiState.currentSlot = 2;
    EXPECT_EQ(rack->preferredSize(true).x, 633 + margin);
    engine->guiState.currentSlot = 5;
    EXPECT_EQ(rack->preferredSize(true).x, 812 + margin);
    // Another page without instruments: the panel width again.
    engine->guiState.currentPage = 1;
    EXPECT_EQ(rack->preferredSize(false).x, 633 + margin);
    // A reduced view: no margin, no height of its own, and no section shows
    // whatever the settings say.
    setFlags(true, true, true, true);
    engine->guiState.currentPage = 0;
    manager->setRackViewMode(2);
    EXPECT_EQ(rack->preferredSize(false), (QV::UIA::Size{812, 0}));
    for (int32_t id : {2, 3, 4, 5, 6})
        EXPECT_FALSE(shown(id)) << id;
}

// The mini view's rack is a panel wide, but with the keyboard showing it
// takes the keyboard's width: its top keys stay on screen.
TEST_F(RackContainerTest, TheMiniViewsRackHoldsTheWholeKeyboard)
{
    setFlags(false, false, true, false);
    manager->setMiniView(true);
    ASSERT_TRUE(shown(RackContainerForm::kKeyboardId));
    const QV::QGL::Form* keyboard = rack->section(RackContainerForm::kKeyboardId)->embeddedForm();
    ASSERT_NE(keyboard, nullptr);
    int32_t right = 0;
    for (const auto& control : keyboard->controls())
        right = std::max(right, control->rect().right);
    EXPECT_LE(right, rack->width()) << "the keyboard's last key shows";
    EXPECT_EQ(rack->preferredSize(true).x, right);
    // The quick-load pane in the keyboard's place needs no more than a panel.
    setFlags(false, false, true, true);
    EXPECT_EQ(rack->preferredSize(true).x, rack->resourceWidth());
}

TEST_F(RackContainerTest, TheMiniViewShowsNoMasterNorOutputsAndAFixedPane)
{
    setFlags(true, true, false, true);
    manager->setMiniView(true);
    ASSERT_TRUE(rack->miniView());
    EXPECT_FALSE(shown(RackContainerForm::kMasterId));
    EXPECT_FALSE(shown(RackContainerForm::kOutputId));
    EXPECT_TRUE(shown(RackContainerForm::kQuickLoadId));
    // The separator does not show: the pane's height is fixed here.
    EXPECT_FALSE(shown(RackContainerForm::kSeparatorId));
    EXPECT_EQ(at(RackContainerForm::kQuickLoadId).height(), 270);
    EXPECT_EQ(at(RackContainerForm::kMultiId).top, 0);
    manager->setMiniView(false);
    EXPECT_TRUE(shown(RackContainerForm::kMasterId));
    EXPECT_TRUE(shown(RackContainerForm::kSeparatorId));
}

} // namespace
