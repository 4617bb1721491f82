// The pages of the option dialogs on the headless window layer: the undo
// and redo lists over a real undo store (rows, texts, the signed step
// counts their clicks give, Cancel), the surround panner options over an
// instrument's effect blocks (captions, values shown and written through
// the engine's parameter door, the routing button). Each page is kept as a
// screenshot of its dialog as the shell runs it.
#include "app/option_pages.h"
#include "app/option_dialogs.h"

#include "app/control_parameter_table.h"
#include "app/module.h"
#include "app/tests/app_test_support.h"

#include "engine/files/undo_store.h"
#include "engine/edit/undo_history.h"
#include "engine/effects/speaker_layouts.h"
#include "engine/model/group.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include "ui/toolkit/list_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/value_edit_control.h"
#include "ui/window/timer_manager.h"
#include "ui/window/window_events.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <utility>
#include <vector>

namespace {

// Runs `step` once on the first tick that finds an option dialog showing.
class OnceShown : public QV::UIA::EventTarget {
public:
    explicit OnceShown(std::function<void(OptionDialog&)> step) : step_(std::move(step))
    {
        node_ = QV::UIA::startTimer(this, 40);
    }
    ~OnceShown() override { QV::UIA::cancelTimer(this, node_); }
    bool handleEvent(int32_t code, intptr_t) override
    {
        OptionDialog* dialog = OptionDialog::running();
        if (code == QV::UIA::kTimerTickEvent && dialog && dialog->content() && step_)
            std::exchange(step_, nullptr)(*dialog);
        return code == QV::UIA::kTimerTickEvent;
    }
    bool ran() const noexcept { return !step_; }

private:
    QV::UIA::TimerNode* node_ = nullptr;
    std::function<void(OptionDialog&)> step_;
};

class OptionPagesTest : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        setOptionPagesMaker(nullptr);
        buildControlParameterIndex();
        store = std::make_unique<BUndoStore>(posixPath((folder / "undo").string() + "/"));
    }
    void TearDown() override
    {
        if (engine)
            engine->setUndoStore(nullptr);
        store.reset();
        clearPresetFolderTable();
        FormManagerTest::TearDown();
    }
    // A history for `address` of the step kinds (values for kind 0: a knob
    // of form 105, control 14, or the i-th of `controls` for the i-th step),
    // at `position`.
    void record(int32_t address, const std::vector<int32_t>& kinds, int32_t position,
                const std::vector<std::pair<int32_t, int32_t>>& controls = {})
    {
        engine->setUndoStore(store.get());
        const auto snapshot = [this](int32_t n) {
            const std::filesystem::path file = folder / ("snapshot" + std::to_string(n) + ".zqi");
            std::ofstream(file) << "snapshot " << n;
            return posixPath(file.string());
        };
        store->startHistory(address, snapshot(0));
        ASSERT_TRUE(store->hasHistory(address));
        int32_t n = 1;
        for (int32_t kind : kinds) {
            // Distinct values so that no two steps merge.
            const std::size_t i = std::size_t(n - 1);
            const std::pair<int32_t, int32_t> knob = i < controls.size() ? controls[i] : std::pair{105, 14};
            store->recordStep(snapshot(n), kind, kind == 0 ? knob.first : n, kind == 0 ? knob.second : 0, address);
            ++n;
        }
        ASSERT_EQ(store->undoStepCount(address), int32_t(kinds.size()));
        ASSERT_TRUE(position == int32_t(kinds.size()) || store->setPosition(address, position));
    }
    // Clicks a control's centre on the dialog.
    static void press(OptionDialog& dialog, int32_t id)
    {
        const QV::GP::Rect at = dialog.form().findControl(id)->rect();
        qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    }
    void screenshot(const char* name)
    {
        const auto& frame = backend.queue().lastFrame();
        qgl_test::writePng(qgl_test::artefactFolder() / name, frame.pixels.data(), frame.width, frame.height);
    }

    zt::TempDir folder;
    std::unique_ptr<BUndoStore> store;
};

namespace {

// The look every dialog list shares (styleDialogList).
void expectDialogListLook(const QV::QGL::ListControl& list, bool focus, uint32_t colour)
{
    using Pane = QV::QGL::ListControl;
    EXPECT_EQ(list.takesFocus(), focus);
    EXPECT_EQ(list.paneBackgroundColour(), colour);
    EXPECT_EQ(list.scrollbarTrackColour(), colour);
    EXPECT_EQ(list.scrollbarCornerColour(), colour);
    EXPECT_EQ(list.verticalScrollbarPolicy(), Pane::kWhenNeeded);
    EXPECT_EQ(list.horizontalScrollbarPolicy(), Pane::kWhenNeeded);
}

} // namespace

TEST(DialogListLook, TakesTheFocusFlagTheColourAndBarsWhenNeededAndKeepsTheThumb)
{
    using Pane = QV::QGL::ListControl;
    const struct {
        bool focus;
        uint32_t colour;
    } cases[] = {{true, kDialogListColour}, {false, kDialogListColour}, {true, 0xFF1A1A1Au}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        Pane list;
        list.setTakesFocus(!c.focus);
        list.setVerticalScrollbarPolicy(Pane::kAlways);
        list.setHorizontalScrollbarPolicy(Pane::kNever);
        list.setScrollbarColours(0xFF123456u, 0xFF000000u, 0xFF000000u);
        styleDialogList(&list, c.focus, c.colour);
        expectDialogListLook(list, c.focus, c.colour);
        EXPECT_EQ(list.scrollbarThumbColour(), 0xFF123456u);
    }
    styleDialogList(nullptr, true, kDialogListColour); // no list: nothing happens
}

TEST_F(OptionPagesTest, TheUndoListShowsTheUndoableStepsAndEachRowGivesTheStepsToIt)
{

    make();
    addInstrument(3);
    // Kind 10 and an unknown kind still take their rows.
    record(3, {0, 13, 10, 99, 21, 1, 2}, 5);
    UndoRedoPage undo(engine.get(), 3, false);
    EXPECT_EQ(undo.hint(), "click on an item to undo until that particular action");
    EXPECT_EQ(undo.rows(), (std::vector<std::string>{"value changed (Speed)", "zone(s) modified", "", "",
                                                     "script applied"}));
    EXPECT_EQ(undo.list()->headerText(0), "action");
    expectDialogListLook(*undo.list(), true, kDialogListColour);
    const struct {
        int32_t row, steps;
    } undoRows[] = {{0, -5}, {2, -3}, {4, -1}};
    for (const auto& c : undoRows) {
        UndoRedoPage page(engine.get(), 3, false);
        page.list()->selectRow(c.row);
        EXPECT_EQ(page.result(), c.steps) << c.row;
    }

    UndoRedoPage redo(engine.get(), 3, true);
    EXPECT_EQ(redo.hint(), "click on an item to redo until that particular action");
    EXPECT_EQ(redo.rows(), (std::vector<std::string>{"loop start modified", "loop end modified"}));
    const struct {
        int32_t row, steps;
    } redoRows[] = {{0, 1}, {1, 2}};
    for (const auto& c : redoRows) {
        UndoRedoPage page(engine.get(), 3, true);
        page.list()->selectRow(c.row);
        EXPECT_EQ(page.result(), c.steps) << c.row;
    }
}

// A switch or menu whose parameter has no label (the source's tracking
// switch, tag 374) and a control without a parameter still name their row.
TEST_F(OptionPagesTest, AValueChangeWithoutAParameterLabelReadsUnknown)
{
    make();
    addInstrument(3);
    record(3, {0, 0, 0}, 3, {{105, 14}, {13, 17}, {137, 61}});
    EXPECT_EQ(UndoRedoPage(engine.get(), 3, false).rows(),
              (std::vector<std::string>{"value changed (Speed)", "value changed (unknown)", "value changed (unknown)"}));
}

TEST_F(OptionPagesTest, AnEmptyHistoryListsNothingAndCancelGivesNoSteps)
{
    make();
    addInstrument(3);
    record(3, {13, 14}, 0);
    EXPECT_TRUE(UndoRedoPage(engine.get(), 3, false).rows().empty()) << "nothing to undo at position 0";
    EXPECT_TRUE(UndoRedoPage(engine.get(), 5, true).rows().empty()) << "no history at all";

    // The shell's own path: the redo list, shown, kept, then cancelled.
    std::vector<std::string> shown;
    int32_t countWhileShown = -1;
    OnceShown script([&](OptionDialog& dialog) {
        countWhileShown = modalDialogCount();
        shown = static_cast<UndoRedoPage&>(dialog.form()).rows();
        screenshot("redo_list_dialog.png");
        press(dialog, UndoRedoPage::kCancelId);
    });
    EXPECT_EQ(openUndoRedoList(*manager, 3, true), 0);
    EXPECT_TRUE(script.ran());
    EXPECT_EQ(shown, (std::vector<std::string>{"zone(s) modified", "zone(s) deleted"}));
    EXPECT_EQ(countWhileShown, 0) << "the lists are not counted as open dialogs";
    EXPECT_EQ(OptionDialog::running(), nullptr);
    EXPECT_EQ(modalDialogCount(), 0);
}

TEST_F(OptionPagesTest, TheUndoListsClickedRowEndsTheDialogWithItsSteps)
{
    make();
    addInstrument(3);
    record(3, {13, 14, 15}, 3);
    OnceShown script([&](OptionDialog& dialog) {
        auto& page = static_cast<UndoRedoPage&>(dialog.form());
        const QV::GP::Rect cell = page.list()->cellRect(1, 0);
        const QV::GP::Rect list = page.list()->rect();
        // Cell rectangles are the list's content coordinates, below its header.
        qgl_test::click(dialog.formManager(), list.left + (cell.left + cell.right) / 2,
                        list.top + page.list()->headerHeight() + (cell.top + cell.bottom) / 2);
    });
    EXPECT_EQ(openUndoRedoList(*manager, 3, false), -2);
    EXPECT_TRUE(script.ran());
}

// A history longer than the list opens scrolled to its end; a click on a
// row still ends with that row's steps.
TEST_F(OptionPagesTest, AScrolledUndoListsClickedRowGivesItsOwnSteps)
{
    make();
    addInstrument(3);
    record(3, std::vector<int32_t>(14, 17), 14);
    for (const int32_t row : {13, 9, 6}) {
        OnceShown script([&](OptionDialog& dialog) {
            auto& page = static_cast<UndoRedoPage&>(dialog.form());
            EXPECT_EQ(page.list()->rowCount(), 14);
            EXPECT_LT(page.list()->scrollOffset().y, 0) << "scrolled to the most recent step";
            const QV::GP::Rect cell = page.list()->cellRect(row, 0);
            const QV::GP::Rect list = page.list()->clientRect();
            qgl_test::click(dialog.formManager(), list.left + (cell.left + cell.right) / 2,
                            list.top + page.list()->headerHeight() + page.list()->scrollOffset().y +
                                (cell.top + cell.bottom) / 2);
            // A click beside the rows leaves the dialog open.
            if (page.result() == 0)
                press(dialog, UndoRedoPage::kCancelId);
        });
        EXPECT_EQ(openUndoRedoList(*manager, 3, false), row - 14) << row;
        EXPECT_TRUE(script.ran());
    }
}

class SurroundPageTest : public OptionPagesTest {
protected:
    // An instrument at 3 with a group of `channels` channels whose insert
    // slot 2 holds a surround panner's block, one in bus 4's slot 1 and one
    // in the instrument's insert chain at slot 0.
    void build(int32_t channels)
    {
        make();
        BProgram* program = addInstrument(3);
        program->channelCount = 6;
        const int32_t index = program->addGroup(-1, nullptr, true);
        ASSERT_GE(index, 0);
        group = index;
        program->group(index)->channelCount = channels;
        for (BParFX* block : {program->group(index)->insertEffects.resetSlot(2), program->buses[4].effectBlocks.resetSlot(1),
                              program->insertBus.effectBlocks.resetSlot(0)}) {
            ASSERT_NE(block, nullptr);
            block->type = BParFX::kSurroundPanner;
            block->surroundPanner.lfeXOverFreq = 120.0f;
            block->surroundPanner.amountAir = 0.25f;
            block->surroundPanner.amountDoppler = 0.5f;
            block->surroundPanner.amountDelay = 0.75f;
        }
    }
    OptionDialogArguments at(int32_t groupIndex, int32_t bus, int32_t slot, bool routing)
    {
        return OptionDialogArguments{engine.get(), 3, groupIndex, bus, slot, routing};
    }
    BParFXSurroundPanner& groupPanner()
    {
        return engine->rack().program(3)->group(group)->insertEffects.slot(2)->surroundPanner;
    }
    int32_t group = -1;
};

TEST_F(SurroundPageTest, TheCaptionsAndValuesFollowThePannersPlace)
{
    build(4);
    const struct {
        int32_t group, bus, slot;
        const char *input, *output, *inputCount, *lfe, *air;
    } cases[] = {
        {0, -1, 2, "Input Channels (from Samples)", "Output Channels (to Group Output)", "4", "120", " 25"},
        {-1, 4, 1, "Input Channels (from Group)", "Output Channels (to Instrument Output)", "6", "120", " 25"},
        // Bus -1 is the instrument's insert chain.
        {-1, -1, 0, "Input Channels (from Group)", "Output Channels (to Instrument Output)", "6", "120", " 25"},
        // The instrument's insert chain holds no block at slot 1.
        {-1, -1, 1, "Input Channels (from Group)", "Output Channels (to Instrument Output)", "6", "???", "???"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> shown;
        OnceShown script([&](OptionDialog& dialog) {
            auto& page = static_cast<SurroundPage&>(dialog.form());
            for (int32_t id : {SurroundPage::kInputCaptionId, SurroundPage::kOutputCaptionId,
                               SurroundPage::kInputCountId, SurroundPage::kOutputCountId, SurroundPage::kLfeCutoffId,
                               SurroundPage::kAirAbsorptionId})
                shown.push_back(page.text(id));
            press(dialog, SurroundPage::kCloseButtonId);
        });
        EXPECT_EQ(openSurroundPannerOptions(*manager, *engine, 3, c.group, c.bus, c.slot, false), 1);
        ASSERT_TRUE(script.ran());
        // No live effect object: the output count is unknown.
        EXPECT_EQ(shown, (std::vector<std::string>{c.input, c.output, c.inputCount, "???", c.lfe, c.air}));
    }
    OnceShown script([&](OptionDialog& dialog) {
        auto& page = static_cast<SurroundPage&>(dialog.form());
        EXPECT_EQ(page.text(SurroundPage::kDopplerId), " 50") << "the dialogs' value edits show \"%3d\"";
        EXPECT_EQ(page.text(SurroundPage::kDelayPanningId), " 75");
        EXPECT_EQ(page.edit(SurroundPage::kLfeCutoffId)->minimum(), 20);
        EXPECT_EQ(page.edit(SurroundPage::kLfeCutoffId)->maximum(), 2500);
        EXPECT_EQ(page.edit(SurroundPage::kAirAbsorptionId)->maximum(), 100);
        press(dialog, SurroundPage::kCloseButtonId);
    });
    openSurroundPannerOptions(*manager, *engine, 3, 0, -1, 2, false);
    EXPECT_TRUE(script.ran());
}

// A live panner, put in as the user puts one in, sends its layout's speakers
// on from the start: the count is the layout's, not the two channels its
// base keeps until audio runs through the chain.
TEST_F(SurroundPageTest, TheOutputCountIsTheLiveLayoutsSpeakerCount)
{
    // The layouts the program installs at start.
    installSpeakerLayouts(true);
    const std::unique_ptr<void, void (*)(void*)> uninstall(this, [](void*) { installSpeakerLayouts(false); });
    make();
    BProgram* program = addInstrument(3);
    ASSERT_NE(program, nullptr);
    ASSERT_GE(program->addGroup(-1, nullptr, true), 0);
    ASSERT_TRUE(engine->setGroupEffectType(3, 1, BParFX::kSurroundPanner, 0, 0));
    ASSERT_TRUE(engine->setInstrumentEffectType(3, 0, BParFX::kSurroundPanner, 0));
    const struct {
        int32_t group, slot;
        const BParFX* block;
    } cases[] = {
        {0, 1, program->group(0)->insertEffects.slot(1)},
        {-1, 0, program->insertBus.effectBlocks.slot(0)},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.block, nullptr);
        const int32_t speakers = c.block->surroundPanner.speakers.count;
        ASSERT_GT(speakers, 2) << "the default layout is wider than stereo, group " << c.group;
        std::string shown;
        OnceShown script([&](OptionDialog& dialog) {
            shown = static_cast<SurroundPage&>(dialog.form()).text(SurroundPage::kOutputCountId);
            press(dialog, SurroundPage::kCloseButtonId);
        });
        EXPECT_EQ(openSurroundPannerOptions(*manager, *engine, 3, c.group, -1, c.slot, false), 1);
        ASSERT_TRUE(script.ran());
        EXPECT_EQ(shown, std::to_string(speakers)) << "group " << c.group;
    }
}

TEST_F(SurroundPageTest, EditsWriteTheEngineAtOnce)
{
    build(2);
    BProgram* program = engine->rack().program(3);
    program->unsavedChanges = false;
    const struct {
        int32_t id;
        double typed;
        float BParFXSurroundPanner::*field;
        float written;
    } cases[] = {
        {SurroundPage::kAirAbsorptionId, 100, &BParFXSurroundPanner::amountAir, 1.0f},
        {SurroundPage::kDopplerId, 30, &BParFXSurroundPanner::amountDoppler, 0.3f},
        {SurroundPage::kDelayPanningId, 0, &BParFXSurroundPanner::amountDelay, 0.0f},
        {SurroundPage::kLfeCutoffId, 2500, &BParFXSurroundPanner::lfeXOverFreq, 2500.0f},
        {SurroundPage::kLfeCutoffId, 5, &BParFXSurroundPanner::lfeXOverFreq, 20.0f}, // held to the edit's range
    };
    // Each page is the dialog's, its edits the form resource's value edits.
    const auto edit = [&](int32_t group, int32_t bus, int32_t slot, std::function<void(SurroundPage&)> step) {
        OnceShown script([&](OptionDialog& dialog) {
            step(static_cast<SurroundPage&>(dialog.form()));
            press(dialog, SurroundPage::kCloseButtonId);
        });
        openSurroundPannerOptions(*manager, *engine, 3, group, bus, slot, false);
        EXPECT_TRUE(script.ran());
    };
    edit(0, -1, 2, [&](SurroundPage& page) {
        for (const auto& c : cases) {
            page.edit(c.id)->setValue(c.typed, true);
            EXPECT_FLOAT_EQ(groupPanner().*c.field, c.written) << c.id;
        }
    });
    // Saved with the instrument: removing or quitting asks first.
    EXPECT_TRUE(program->unsavedChanges);
    // The bus panner is written through its own chain.
    edit(-1, 4, 1, [&](SurroundPage& page) { page.edit(SurroundPage::kAirAbsorptionId)->setValue(40, true); });
    EXPECT_FLOAT_EQ(engine->rack().program(3)->buses[4].effectBlocks.slot(1)->surroundPanner.amountAir, 0.4f);
    EXPECT_FLOAT_EQ(groupPanner().amountAir, 1.0f);
    // So is the instrument's insert chain (bus -1).
    edit(-1, -1, 0, [&](SurroundPage& page) {
        EXPECT_EQ(page.chainSelector(), 1);
        page.edit(SurroundPage::kDopplerId)->setValue(10, true);
    });
    EXPECT_FLOAT_EQ(engine->rack().program(3)->insertBus.effectBlocks.slot(0)->surroundPanner.amountDoppler, 0.1f);
    EXPECT_FLOAT_EQ(engine->rack().program(3)->buses[4].effectBlocks.slot(1)->surroundPanner.amountDoppler, 0.5f);
}

TEST_F(SurroundPageTest, TheButtonsEndTheDialogAndRoutingNeedsTheOpenersLeave)
{
    std::vector<std::string> shown;
    hooks.showSurroundPanner = [&](int32_t address, int32_t g) {
        shown.push_back(std::to_string(address) + " " + std::to_string(g));
    };
    build(2);
    bool& routingShown = engine->rack().program(3)->storedEditor.upDownMixOpen;
    routingShown = false;
    EXPECT_FALSE(SurroundPage(at(0, -1, 2, false)).findControl(SurroundPage::kRoutingButtonId)->isVisible());
    EXPECT_FALSE(SurroundPage(at(0, -1, 2, false)).findControl(SurroundPage::kRoutingButtonId)->isEnabled());
    {
        OnceShown script([&](OptionDialog& dialog) {
            screenshot("surround_panner_options_dialog.png");
            press(dialog, SurroundPage::kRoutingButtonId);
        });
        EXPECT_EQ(openSurroundPannerOptions(*manager, *engine, 3, group, -1, 2, true), 2);
        EXPECT_TRUE(script.ran());
    }
    EXPECT_EQ(shown, std::vector<std::string>{"3 0"});
    EXPECT_TRUE(routingShown) << "the instrument's editor shows the group's output routing";
    routingShown = false;
    {
        OnceShown script([&](OptionDialog& dialog) { press(dialog, SurroundPage::kCloseButtonId); });
        EXPECT_EQ(openSurroundPannerOptions(*manager, *engine, 3, group, -1, 2, true), 1);
    }
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_FALSE(routingShown) << "Close leaves the routing as it was";
    EXPECT_EQ(OptionDialog::running(), nullptr);
    EXPECT_EQ(modalDialogCount(), 0);
}

} // namespace
