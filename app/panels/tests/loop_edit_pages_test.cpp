// The loop editor's pages on a real engine: the wave editor panel
// (SampleEditorModule) made by its class name for the edited instrument,
// whose zone plays a two-second sox tone, and the program's forms of the
// loop editor (208) and its pages (202 to 205).
// - Refresh: time and beat machine groups show the crossfade undefined and
//   the alternating entries "[disabled]"; without a current loop the mode
//   menu holds "-     " only; a zone with a tempo of its own keeps its
//   length edits disabled; the undo menu lists the newest step first.
// - Edits, each undone through the undo history with the saved instrument
//   as it was: the grid width's limits and the numerator's, the zone length
//   (a coarser unit resets the finer ones).
// - Refusals: a pen tool without a grid, "Copy current sample loop" on a
//   one-shot loop, a slice drag without markers, the sample editor tab in a
//   beat machine group, tempo 0.
// - The slice MIDI file: a fresh name in the local application data
//   folder, listed for deferred deletion; a file there is never written
//   over.
#include "panels_test_support.h"

#include "app/option_pages.h"
#include "app/panels/loop_edit_pages.h"
#include "app/panels/sample_editor_module.h"
#include "app/panels/wave_form_form.h"

#include "engine/edit/engine_clipboard_access.h"
#include "engine/files/patch_header.h"
#include "engine/patchio/tests/container_test_support.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/patch_saving.h"
#include "engine/patchio/sound_items.h"
#include "engine/patchio/zone_file_steps.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/paths/program_folders.h"
#include "engine/samples/deferred_deletion_list.h"
#include "engine/settings/preferences.h"

#include "sound/qvsound/chunk_items.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/value_edit.h"
#include "ui/controls/zone_envelope_editor.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/window_events.h"

#include "testsupport/test_support.h"

#include "varave/gp/clock.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Where two saves first differ, for the failure message.
std::string firstDifference(const std::string& a, const std::string& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    if (i == a.size() && i == b.size())
        return "equal";
    char text[160];
    std::snprintf(text, sizeof text, "sizes %zu and %zu differ first at byte %zu", a.size(), b.size(), i);
    std::string out = text;
    for (size_t k = i; k < i + 12 && k < std::min(a.size(), b.size()); ++k) {
        std::snprintf(text, sizeof text, " %02x/%02x", unsigned(uint8_t(a[k])), unsigned(uint8_t(b[k])));
        out += text;
    }
    return out;
}

class LoopEditPagesTest : public panelstest::PanelsTest {
protected:
    void SetUp() override
    {
        PanelsTest::SetUp();
        if (HasFatalFailure())
            return;
        silenceMultiView();
        if (!zt::haveProgram("sox"))
            GTEST_SKIP() << "sox is not installed";
        const fs::path wav = temp.path() / "loop tone.wav";
        ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 2 sine 440").exitCode, 0);
        zt::InstrumentRecipe recipe;
        recipe.name = "Loops";
        recipe.zones.push_back({wav});
        recipe.zones.back().lowKey = 60;
        recipe.zones.back().highKey = 60;
        std::string error;
        program = zt::buildInstrument(*engine, recipe, 0, error);
        ASSERT_NE(program, nullptr) << error;
        // What an instrument read back from its undo snapshot carries.
        program->loadingFlags |= kPatchFlagLibraryIdHex;
        engine->rack().setCurrentInstrument(0);
        program->editor.masterZoneIdx = 0;
        auto* host = addToHost<InstEditSubFormCtrl>(InstEditSubFormCtrl::className(), "SampleEditorModule",
                                                    SampleEditorModule::kFormId, 1, {0, 0, 633, 467});
        ASSERT_NE(host, nullptr);
        panel = dynamic_cast<SampleEditorModule*>(host->panel());
        ASSERT_NE(panel, nullptr);
        // The loop editor of the panel's own form, which the panel owns.
        editorHost = dynamic_cast<LoopEditSubFormCtrl*>(panel->Form::findControl(SampleEditorModule::kLoopEditor));
        ASSERT_NE(editorHost, nullptr);
        editor = editorHost->loopEditor();
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(editor->owner(), panel);
        boxesBefore = presenter->shown().size();
    }

    BZone& zone() { return *program->zone(0); }
    BGroup& group() { return *program->group(zone().groupIndex); }
    int32_t frames() const { return program->zone(0)->sample->playback.frameCount; }

    // The page the loop editor shows, typed.
    template <class Page>
    Page* page(int32_t tab)
    {
        zone().editorState.curEditorTab = int8_t(tab);
        editor->refreshTab();
        return dynamic_cast<Page*>(editor->page());
    }

    void press(SESubFormBase* form, int32_t id, int32_t value = -1)
    {
        if (auto* s = dynamic_cast<QV::QGL::SwitchControl*>(form->findControl(id)); s && value >= 0)
            s->setValue(value);
        form->onControlEvent(id, QV::QGL::kValueChangedEvent, 0);
    }
    void type(SESubFormBase* form, int32_t id, double value)
    {
        auto* edit = dynamic_cast<ValueEditEx*>(form->findControl(id));
        ASSERT_NE(edit, nullptr) << id;
        edit->setValue(value);
        ValueEditNotice notice;
        notice.final = true;
        form->onControlEvent(id, QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
    }
    static bool undefined(QV::QGL::Form* form, int32_t id)
    {
        auto* edit = dynamic_cast<ValueEditEx*>(form->findControl(id));
        return edit && edit->valueField() && edit->valueField()->isUndefined();
    }
    static std::vector<std::pair<std::string, int64_t>> entries(QV::QGL::Form* form, int32_t id)
    {
        std::vector<std::pair<std::string, int64_t>> out;
        auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(form->findControl(id));
        if (!menu)
            return out;
        for (int32_t i = 0; i < menu->model().itemCount(); ++i)
            if (const QV::QGL::PopupMenuItem* item = menu->model().item(i))
                out.emplace_back(item->text, item->id);
        return out;
    }

    // Saves the instrument and answers what the file holds of it.
    std::string save()
    {
        const fs::path target = temp.path() / "Loops.zqi";
        fs::remove(target);
        EXPECT_EQ(engine->savePatchFile(0, BPath(target.string().c_str()), BPath(), 0, true, -1, false, false,
                                        nullptr),
                  PatchSaveResult::kSaved);
        return containertest::savedInstrumentBytes(target);
    }

    // The texts of the boxes shown since the set-up.
    std::vector<std::string> newBoxes() const
    {
        std::vector<std::string> texts = boxTexts();
        texts.erase(texts.begin(), texts.begin() + std::ptrdiff_t(std::min(boxesBefore, texts.size())));
        return texts;
    }

    std::size_t boxesBefore = 0;
    BProgram* program = nullptr;
    SampleEditorModule* panel = nullptr;
    LoopEditSubFormCtrl* editorHost = nullptr;
    LoopEditSubForm* editor = nullptr;
};

TEST_F(LoopEditPagesTest, TheLoopPageShowsTheCrossfadeAndTheAlternatingModesByTheGroupsSourceMode)
{
    zone().loops[0].mode = BLoop::kModeUntilEnd;
    zone().loops[0].loopStart = 1000;
    zone().loops[0].loopLength = 5000;
    zone().loops[0].xfadeLength = 300;
    zone().editorState.selectedLoopIdx = 0;
    struct Case {
        int32_t mode;
        bool crossfade;
        bool alternating;
    };
    // Sampler and DFD keep the crossfade and the alternating loops; the
    // time machines, the beat machine and the tone machine do not.
    for (const Case& c : {Case{0, true, true}, Case{3, true, true}, Case{1, false, false}, Case{2, false, false},
                          Case{4, false, false}, Case{8, false, false}}) {
        SCOPED_TRACE(c.mode);
        group().sourceMode.type = c.mode;
        auto* loops = page<SESampleLoop>(0);
        ASSERT_NE(loops, nullptr);
        EXPECT_EQ(undefined(loops, SESampleLoop::kCrossfadeEdit), !c.crossfade);
        EXPECT_FALSE(undefined(loops, SESampleLoop::kStartEdit));
        EXPECT_EQ(dynamic_cast<ValueEditEx*>(loops->findControl(SESampleLoop::kEndEdit))->value(), 6000.0);
        const auto menu = entries(loops, SESampleLoop::kModeMenu);
        ASSERT_EQ(menu.size(), 5u);
        EXPECT_EQ(menu[1].second, 259);
        EXPECT_EQ(menu[1].first, c.alternating ? "until end  <->  " : "[disabled] until end  <->  ");
        EXPECT_EQ(menu[3].first, c.alternating ? "until release  <->  " : "[disabled] until release  <->  ");
        EXPECT_EQ(dynamic_cast<ButtonMenuControlWrapper*>(loops->findControl(SESampleLoop::kModeMenu))
                      ->model()
                      .selectedId(),
                  3);
        // The current loop's button shows state 3, the activate switch is on.
        EXPECT_EQ(loops->switchAt(SESampleLoop::kLoopButtons[0])->value(), SESampleLoop::kCurrent);
        EXPECT_TRUE(loops->switchOn(SESampleLoop::kActivateSwitch));
    }
}

TEST_F(LoopEditPagesTest, WithoutACurrentLoopTheModeMenuHoldsOnlyTheDashAndTheEditsAreUndefined)
{
    zone().loops[2].mode = BLoop::kModeOneShot;
    zone().editorState.selectedLoopIdx = -1;
    auto* loops = page<SESampleLoop>(0);
    ASSERT_NE(loops, nullptr);
    const auto menu = entries(loops, SESampleLoop::kModeMenu);
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].first, "-     ");
    EXPECT_EQ(menu[0].second, 0);
    for (int32_t id : {SESampleLoop::kStartEdit, SESampleLoop::kEndEdit, SESampleLoop::kCountEdit,
                       SESampleLoop::kCrossfadeEdit, SESampleLoop::kTuneEdit})
        EXPECT_TRUE(undefined(loops, id)) << id;
    EXPECT_EQ(loops->labelAt(SESampleLoop::kModePicture)->frame(), 5);
    // An active loop that is not current shows state 1; the mode menu waits
    // for a current loop.
    EXPECT_EQ(loops->switchAt(SESampleLoop::kLoopButtons[2])->value(), SESampleLoop::kActive);
    EXPECT_FALSE(loops->findControl(SESampleLoop::kModeMenu)->isEnabled());
}

TEST_F(LoopEditPagesTest, TheLoopPicturesFollowTheModeAndTheAlternation)
{
    struct Case {
        int32_t mode;
        bool alternating;
        int32_t frame;
    };
    for (const Case& c : {Case{1, false, 4}, Case{3, false, 0}, Case{3, true, 1}, Case{4, false, 2},
                          Case{4, true, 3}, Case{0, false, 5}, Case{2, true, 5}})
        EXPECT_EQ(SESubFormBase::modeIconFrame(c.mode, c.alternating), c.frame) << c.mode << c.alternating;
}

TEST_F(LoopEditPagesTest, AZoneWithATempoOfItsOwnKeepsItsLengthEditsDisabled)
{
    for (float own : {-1.0f, 140.0f}) {
        zone().gridValue = own;
        auto* sync = page<SETempoSync>(1);
        ASSERT_NE(sync, nullptr);
        for (int32_t id : {SETempoSync::kBarsEdit, SETempoSync::kBeatsEdit, SETempoSync::kTicksEdit})
            EXPECT_EQ(sync->findControl(id)->isEnabled(), own <= 0.0f) << own << " " << id;
    }
}

TEST_F(LoopEditPagesTest, TheUndoMenuListsTheNewestStepFirst)
{
    zone().editorState.selectionStart = 100;
    zone().editorState.selectionLength = 2000;
    ASSERT_EQ(engine->processSampleRange(0, 0, 0), 0);
    zone().editorState.selectionStart = 100;
    zone().editorState.selectionLength = 2000;
    ASSERT_EQ(engine->processSampleRange(0, 0, 1), 0);
    std::vector<std::string> names;
    ASSERT_EQ(engine->listZoneEditHistory(0, 0, names), 2);
    ASSERT_EQ(names.size(), 2u);

    zone().editorState.curEditorTab = SESubFormBase::kSampleEditPage;
    auto* host = addToHost<SESubFormBaseCtrl>(SESubFormBaseCtrl::className(), SEWaveEdit::className(),
                                              SEWaveEdit::kFormId, 3, {0, 580, 397, 665});
    ASSERT_NE(host, nullptr);
    host->setOwner(panel);
    auto* edit = dynamic_cast<SEWaveEdit*>(host->page());
    ASSERT_NE(edit, nullptr);
    edit->refreshTab();
    const auto undo = entries(edit, SEWaveEdit::kUndoMenu);
    ASSERT_EQ(undo.size(), 2u);
    EXPECT_EQ(undo[0], std::make_pair(names[1], int64_t(-1)));
    EXPECT_EQ(undo[1], std::make_pair(names[0], int64_t(-2)));
    EXPECT_EQ(entries(edit, SEWaveEdit::kRedoMenu),
              (std::vector<std::pair<std::string, int64_t>>{{SEWaveEdit::kNothingText, 0}}));
    // One step back: the older step is the only undo, the newer the redo 1.
    engine->stepZoneEditHistory(0, 0, -1);
    edit->refreshTab();
    EXPECT_EQ(entries(edit, SEWaveEdit::kUndoMenu),
              (std::vector<std::pair<std::string, int64_t>>{{names[0], -1}}));
    EXPECT_EQ(entries(edit, SEWaveEdit::kRedoMenu),
              (std::vector<std::pair<std::string, int64_t>>{{names[1], 1}}));
    // The selection edits show frames and their bars-and-beats twins hide.
    EXPECT_FALSE(undefined(edit, SEWaveEdit::kStartEdit));
    EXPECT_EQ(dynamic_cast<ValueEditEx*>(edit->findControl(SEWaveEdit::kEndEdit))->value(), 2100.0);
    EXPECT_FALSE(edit->findControl(SEWaveEdit::kStartBars)->isVisible());
}

TEST_F(LoopEditPagesTest, TheGridWidthKeepsItsLimitsAndEachChangeIsUndoneToTheSavedInstrument)
{
    engine->setGridMode(0, 0, BZone::kGridModeFixed);
    struct Case {
        const char* what;
        int32_t numerator, denominator;
        int32_t control;
        double typed;
        int32_t wantNumerator, wantDenominator;
    };
    const Case cases[] = {
        {"halving 1", 1, 1, LoopEditSubForm::kWidthHalve, -1, 1, 1},
        {"halving 16", 1, 16, LoopEditSubForm::kWidthHalve, -1, 1, 8},
        {"doubling 64", 1, 64, LoopEditSubForm::kWidthDouble, -1, 1, 64},
        {"doubling 32", 3, 32, LoopEditSubForm::kWidthDouble, -1, 3, 64},
        {"numerator 100", 1, 16, LoopEditSubForm::kWidthNumerator, 100, 99, 16},
        {"numerator 0", 5, 16, LoopEditSubForm::kWidthNumerator, 0, 1, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(engine->setFixedGridUnit(0, 0, c.numerator, c.denominator), 0);
        editor->refreshTab();
        panelstest::TestUndoStore undo(*engine, temp.path() / c.what);
        // The saves store their time: both read the same one.
        BManualClock clock{1'000'000};
        ScopedClock useClock{clock};
        engine->startUndoHistory(0);
        const std::string before = save();
        if (c.typed >= 0) {
            // The edit's own range stops at 99: the value arrives as typed.
            auto* edit = dynamic_cast<ValueEditEx*>(editor->findControl(c.control));
            ASSERT_NE(edit, nullptr);
            edit->setRange(0.0, 1000.0);
            type(editor, c.control, c.typed);
        } else {
            press(editor, c.control);
        }
        int32_t numerator = 0, denominator = 0;
        ASSERT_EQ(engine->zoneFixedGrid(0, 0, numerator, denominator), 0);
        EXPECT_EQ(numerator, c.wantNumerator);
        EXPECT_EQ(denominator, c.wantDenominator);
        ASSERT_TRUE(engine->stepUndoHistory(0, -1));
        program = engine->instrumentAt(0);
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(firstDifference(save(), before), "equal") << "the undone instrument saves as it did before";
    }
}

TEST_F(LoopEditPagesTest, ChangingTheBarsResetsBeatsAndTicksAndTheUndoBringsTheRangeBack)
{
    // The whole sample is four bars and two beats of 4/4 at the zone's
    // tempo: 18 beats.
    zone().measureNum = 4;
    zone().measureDenom = 4;
    zone().tempoScaling = 4.5f;
    auto* sync = page<SETempoSync>(1);
    ASSERT_NE(sync, nullptr);
    ASSERT_EQ(sync->shownLength(), (std::array<int32_t, 3>{4, 2, 0}));
    struct Case {
        std::array<int32_t, 3> typed;
        double playedShare; // of the sample
        std::array<int32_t, 3> shown;
    };
    // Bars changed: beats and ticks start at 0; beats changed: ticks do.
    // The page then shows the zone's new length.
    for (const Case& c : {Case{{2, 3, 250}, 8.0 / 18.0, {2, 0, 0}}, Case{{4, 1, 500}, 17.0 / 18.0, {4, 1, 0}}}) {
        SCOPED_TRACE(c.typed[0] * 10000 + c.typed[1] * 1000 + c.typed[2]);
        panelstest::TestUndoStore undo(*engine, temp.path() / std::to_string(c.typed[1]));
        BManualClock clock{1'000'000};
        ScopedClock useClock{clock};
        engine->startUndoHistory(0);
        const std::string before = save();
        auto edit = [&](int32_t id) { return dynamic_cast<ValueEditEx*>(sync->findControl(id)); };
        edit(SETempoSync::kBarsEdit)->setValue(c.typed[0]);
        edit(SETempoSync::kBeatsEdit)->setValue(c.typed[1]);
        edit(SETempoSync::kTicksEdit)->setValue(c.typed[2]);
        sync->applyZoneLength();
        const double played = double(frames() + zone().sampleEnd - zone().sampleStart);
        EXPECT_NEAR(played / frames(), c.playedShare, 0.002);
        EXPECT_EQ(sync->shownLength(), c.shown);
        ASSERT_TRUE(engine->stepUndoHistory(0, -1));
        program = engine->instrumentAt(0);
        EXPECT_EQ(firstDifference(save(), before), "equal") << "the undone instrument saves as it did before";
        sync = page<SETempoSync>(1);
        ASSERT_NE(sync, nullptr);
        // Each case starts from the whole sample again.
        ASSERT_EQ(sync->shownLength(), (std::array<int32_t, 3>{4, 2, 0}));
    }
}

// Random levels go one per slice of the grid: without a grid "Randomize
// Env" did nothing at all, unexplained, and still marked the instrument
// changed. It says to turn the grid on, as the pen does.
TEST_F(LoopEditPagesTest, RandomizeWithoutAGridSaysToTurnItOnAndChangesNothing)
{
    ASSERT_EQ(engine->addZoneEnvelope(0, 0, 0), 0);
    auto* envelopes = page<SEZoneEnvelopes>(2);
    ASSERT_NE(envelopes, nullptr);
    ASSERT_GE(envelopes->currentEnvelope(), 0);
    program->unsavedChanges = false;
    press(envelopes, SEZoneEnvelopes::kRandomize, 1);
    EXPECT_EQ(newBoxes(), std::vector<std::string>{SEZoneEnvelopes::kNoGridText});
    EXPECT_FALSE(program->unsavedChanges);
    engine->setGridMode(0, 0, BZone::kGridModeFixed);
    press(envelopes, SEZoneEnvelopes::kRandomize, 1);
    EXPECT_EQ(newBoxes().size(), 1u) << "with a grid the slices give the levels";
}

// Copy only fills the clipboard: it marked the instrument changed, so closing
// an instrument nobody changed asked whether to lose its changes. Cut does
// change it.
TEST_F(LoopEditPagesTest, CopyingAnEnvelopeSelectionLeavesTheInstrumentUnchangedWhereCutChangesIt)
{
    ASSERT_EQ(engine->addZoneEnvelope(0, 0, 0), 0);
    auto* envelopes = page<SEZoneEnvelopes>(2);
    ASSERT_NE(envelopes, nullptr);
    ASSERT_GE(envelopes->currentEnvelope(), 0);
    // A point inside the selection, for the cut to take.
    ASSERT_EQ(engine->insertZoneEnvelopePoint(0, 0, envelopes->currentEnvelope(), frames() / 4, 0.5f, false), 0);
    zone().editorState.selectionStart = 0;
    zone().editorState.selectionLength = frames() / 2;
    program->unsavedChanges = false;
    press(envelopes, SEZoneEnvelopes::kCopy, 1);
    EXPECT_FALSE(program->unsavedChanges);
    EXPECT_TRUE(newBoxes().empty());
    press(envelopes, SEZoneEnvelopes::kCut, 1);
    EXPECT_TRUE(program->unsavedChanges);
}

// Cut and Paste that leave the points as they were marked the instrument
// changed, so closing an instrument nobody changed asked whether to lose
// its changes; a cut or paste that moves points still marks it.
TEST_F(LoopEditPagesTest, CutAndPasteThatChangeNoPointLeaveTheInstrumentUnchanged)
{
    BMemoryEngineClipboard memory;
    setEngineClipboard(&memory);
    struct Restore {
        ~Restore() { setEngineClipboard(nullptr); }
    } restore;
    engine->zoneEnvelopeClipboard = nullptr;
    ASSERT_EQ(engine->addZoneEnvelope(0, 0, 0), 0);
    auto* envelopes = page<SEZoneEnvelopes>(2);
    ASSERT_NE(envelopes, nullptr);
    const int32_t current = envelopes->currentEnvelope();
    ASSERT_GE(current, 0);
    const int32_t quarter = frames() / 4;
    ASSERT_EQ(engine->insertZoneEnvelopePoint(0, 0, current, quarter, 0.5f, false), 0);
    const int32_t points = zone().envelopes[current].pointCount();
    ASSERT_GE(points, 2);

    const struct {
        const char* what;
        int32_t start;
        int32_t length;
        int32_t control;
    } idle[] = {
        {"cut without a selection", 0, 0, SEZoneEnvelopes::kCut},
        {"cut of a selection holding no point", 2 * quarter, quarter, SEZoneEnvelopes::kCut},
        {"paste with an empty clipboard", 0, 0, SEZoneEnvelopes::kPaste},
        {"paste with an empty clipboard over a selection", quarter / 2, quarter, SEZoneEnvelopes::kPaste},
    };
    for (const auto& c : idle) {
        zone().editorState.selectionStart = c.start;
        zone().editorState.selectionLength = c.length;
        program->unsavedChanges = false;
        press(envelopes, c.control, 1);
        EXPECT_FALSE(program->unsavedChanges) << c.what;
        EXPECT_EQ(zone().envelopes[current].pointCount(), points) << c.what;
    }

    zone().editorState.selectionStart = quarter / 2;
    zone().editorState.selectionLength = quarter;
    program->unsavedChanges = false;
    press(envelopes, SEZoneEnvelopes::kCut, 1);
    EXPECT_TRUE(program->unsavedChanges) << "the cut took the point inside the selection";
    EXPECT_EQ(zone().envelopes[current].pointCount(), points - 1);
    program->unsavedChanges = false;
    press(envelopes, SEZoneEnvelopes::kPaste, 1);
    EXPECT_TRUE(program->unsavedChanges) << "the paste brought the points back";
    EXPECT_GT(zone().envelopes[current].pointCount(), points - 1);
    EXPECT_TRUE(newBoxes().empty());
}

TEST_F(LoopEditPagesTest, APenToolWithoutAGridWarnsAndLeavesTheBitClear)
{
    ASSERT_EQ(engine->addZoneEnvelope(0, 0, 0), 0);
    auto* envelopes = page<SEZoneEnvelopes>(2);
    ASSERT_NE(envelopes, nullptr);
    const int32_t slot = envelopes->currentEnvelope();
    ASSERT_GE(slot, 0);
    press(envelopes, SEZoneEnvelopes::kPenTool, 1);
    EXPECT_EQ(newBoxes(), std::vector<std::string>{SEZoneEnvelopes::kNoGridText});
    EXPECT_EQ(zone().editorState.penToolMask, 0);
    EXPECT_FALSE(envelopes->switchOn(SEZoneEnvelopes::kPenTool));
    // With a grid the bit is set, and switching off clears it again.
    engine->setGridMode(0, 0, BZone::kGridModeFixed);
    press(envelopes, SEZoneEnvelopes::kPenTool, 1);
    EXPECT_EQ(zone().editorState.penToolMask, 1u << slot);
    press(envelopes, SEZoneEnvelopes::kPenTool, 0);
    EXPECT_EQ(zone().editorState.penToolMask, 0);
    EXPECT_EQ(newBoxes().size(), 1u);
    // The menu names the envelope by its target.
    const auto menu = entries(envelopes, SEZoneEnvelopes::kEnvelopeMenu);
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].second, slot);
}

TEST_F(LoopEditPagesTest, TheEnvelopePageAddsShowsAndLoopsTheZonesEnvelopesByKind)
{
    auto* envelopes = page<SEZoneEnvelopes>(2);
    ASSERT_NE(envelopes, nullptr);
    auto* addLast = envelopes->switchAt(SEZoneEnvelopes::kAddPitch);
    ASSERT_NE(addLast, nullptr);
    EXPECT_EQ(addLast->text(), SEZoneEnvelopes::kAddLastTouchedText);
    // Nothing touched: the last-touched envelope cannot be added.
    engine->lastTouchedParameter.valid = 0;
    press(envelopes, SEZoneEnvelopes::kAddPitch);
    EXPECT_EQ(newBoxes(), std::vector<std::string>{SEZoneEnvelopes::kAddFailedText});
    EXPECT_EQ(envelopes->currentEnvelope(), -1);
    EXPECT_EQ(envelopes->showEnvelopeOfKind(2), -1);

    press(envelopes, SEZoneEnvelopes::kAddVolume);
    const int32_t volume = zone().editorState.zleIdxDisplayed;
    press(envelopes, SEZoneEnvelopes::kAddPan);
    const int32_t pan = zone().editorState.zleIdxDisplayed;
    ASSERT_GE(volume, 0);
    ASSERT_GE(pan, 0);
    EXPECT_NE(pan, volume);
    EXPECT_EQ(entries(envelopes, SEZoneEnvelopes::kEnvelopeMenu).size(), 2u);
    EXPECT_EQ(envelopes->showEnvelopeOfKind(0), 0);
    EXPECT_EQ(zone().editorState.zleIdxDisplayed, volume);
    EXPECT_EQ(envelopes->showEnvelopeOfKind(1), 0);
    EXPECT_EQ(zone().editorState.zleIdxDisplayed, pan);

    // The loop switch on an envelope without a loop range loops the whole
    // sample.
    press(envelopes, SEZoneEnvelopes::kEnvelopeLoop, 1);
    int32_t start = -1, length = -1;
    engine->zoneEnvelopeLoop(0, 0, pan, start, length);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(length, frames());
    EXPECT_TRUE(engine->zoneEnvelopeLoopActive(0, 0, pan));
    press(envelopes, SEZoneEnvelopes::kFollowSpeed, 1);
    EXPECT_TRUE(engine->zoneEnvelopeSpeedLock(0, 0, pan));

    // A parameter of the zone's group touched last: its label on the button.
    int32_t tag = -1;
    for (int32_t t = 1; t < 2000 && tag < 0; ++t)
        if (const BParDescriptor* d = describedParameter(t); d && d->destination != 0 && d->label && *d->label)
            tag = t;
    ASSERT_GE(tag, 0);
    engine->lastTouchedParameter.valid = 1;
    engine->lastTouchedParameter.address = 0;
    engine->lastTouchedParameter.groupIndex = zone().groupIndex;
    engine->lastTouchedParameter.tag = tag;
    envelopes->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(addLast->text(), std::string("add: ") + describedParameter(tag)->label);
    engine->lastTouchedParameter.valid = 0;
}

TEST_F(LoopEditPagesTest, CopyCurrentSampleLoopOnlyTakesALoopThatRepeats)
{
    ASSERT_EQ(engine->addZoneEnvelope(0, 0, 0), 0);
    auto* envelopes = page<SEZoneEnvelopes>(2);
    ASSERT_NE(envelopes, nullptr);
    const int32_t slot = envelopes->currentEnvelope();
    ASSERT_GE(slot, 0);
    zone().loops[0].loopStart = 4000;
    zone().loops[0].loopLength = 8000;
    zone().editorState.selectedLoopIdx = 0;
    for (int32_t mode : {BLoop::kModeOneShot, BLoop::kModeOff}) {
        zone().loops[0].mode = mode;
        press(envelopes, SEZoneEnvelopes::kCopyLoop);
        int32_t start = -1, length = -1;
        engine->zoneEnvelopeLoop(0, 0, slot, start, length);
        EXPECT_NE(start, 4000) << mode;
        EXPECT_FALSE(engine->zoneEnvelopeLoopActive(0, 0, slot)) << mode;
    }
    zone().loops[0].mode = BLoop::kModeUntilRelease;
    press(envelopes, SEZoneEnvelopes::kCopyLoop);
    int32_t start = -1, length = -1;
    engine->zoneEnvelopeLoop(0, 0, slot, start, length);
    EXPECT_EQ(start, 4000);
    EXPECT_EQ(length, 8000);
    EXPECT_TRUE(engine->zoneEnvelopeLoopActive(0, 0, slot));
}

TEST_F(LoopEditPagesTest, ASliceDragWithoutMarkersShowsTheMessageAndWritesNoFile)
{
    auto* sync = page<SETempoSync>(1);
    ASSERT_NE(sync, nullptr);
    std::string folder;
    localAppDataFolder().toStdString(folder, BPath::kNativeStyle);
    auto midiFiles = [&] {
        int32_t n = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            n += entry.path().extension() == ".mid";
        return n;
    };
    const int32_t before = midiFiles();
    EXPECT_EQ(sync->startMidiDrag(), "");
    EXPECT_EQ(newBoxes(), std::vector<std::string>{SETempoSync::kNoGridText});
    EXPECT_EQ(midiFiles(), before);
}

TEST_F(LoopEditPagesTest, TheSliceMidiFileTakesAFreshNameListedForDeletionAndNeverOverwrites)
{
    engine->setGridMode(0, 0, BZone::kGridModeFixed);
    ASSERT_GT(engine->zoneSliceCount(0, 0), 2);
    auto* sync = page<SETempoSync>(1);
    ASSERT_NE(sync, nullptr);
    std::string folder;
    localAppDataFolder().toStdString(folder, BPath::kNativeStyle);
    fs::create_directories(folder);
    // A file of the first name is there already: it stays as it is.
    const fs::path taken = fs::path(folder) / "loop tone.mid";
    std::ofstream(taken) << "not ours";
    const std::string path = sync->startMidiDrag();
    ASSERT_FALSE(path.empty());
    EXPECT_NE(fs::path(path), taken);
    EXPECT_TRUE(fs::equivalent(fs::path(path).parent_path(), fs::path(folder)));
    EXPECT_EQ(fs::path(path).extension(), ".mid");
    std::ifstream kept(taken);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not ours");
    // A Standard MIDI file, and the list names it for the next start.
    std::ifstream written(path, std::ios::binary);
    char magic[4] = {};
    written.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), "MThd");
    EXPECT_TRUE(BDeferredDeletionList::standard().remove(BPath(path.c_str())));
    // The slices were mapped to keys from the base key up.
    EXPECT_GT(program->zoneCount(), 1);
    fs::remove(taken);
    fs::remove(path);
}

TEST_F(LoopEditPagesTest, AutoFoundSliceKeysStayClearOfTheSlicedZoneAndMoveItOnlyWhenTheUserAgrees)
{
    using qv::platform::BoxButton;
    using qv::platform::HeadlessPresenter;
    engine->setGridMode(0, 0, BZone::kGridModeFixed);
    const int32_t slices = engine->zoneSliceCount(0, 0) - 1;
    ASSERT_GT(slices, 1);
    ASSERT_LT(slices, 40);
    auto* sync = page<SETempoSync>(1);
    ASSERT_NE(sync, nullptr);
    ASSERT_TRUE(sync->switchOn(SETempoSync::kAutoFindKeys));
    auto setRange = [&](int16_t low, int16_t root, int16_t high) {
        zone().lowKey = low;
        zone().rootKey = root;
        zone().highKey = high;
    };
    // The mapped zones' keys, lowest first.
    auto mappedKeys = [&] {
        std::vector<int32_t> keys;
        for (int32_t i = 1; i < program->zoneCount(); ++i)
            keys.push_back(program->zone(i)->lowKey);
        std::sort(keys.begin(), keys.end());
        return keys;
    };

    // Room below the sliced zone: the slices take the lowest free keys.
    setRange(50, 60, 70);
    std::string path = sync->startMidiDrag();
    ASSERT_FALSE(path.empty());
    std::vector<int32_t> expected;
    for (int32_t k = 0; k < slices; ++k)
        expected.push_back(k);
    EXPECT_EQ(mappedKeys(), expected);
    EXPECT_EQ(zone().lowKey, 50);
    fs::remove(path);
    while (program->zoneCount() > 1)
        engine->removeZone(0, program->zoneCount() - 1, true);

    // The sliced zone covers every key: its keys below the root key could
    // make room. "No" leaves it; "Yes" moves its low key above the slices,
    // no file is written either time, and the next drag maps them there.
    setRange(0, 60, 127);
    presenter->script(HeadlessPresenter::Action::press(BoxButton::no));
    EXPECT_EQ(sync->startMidiDrag(), "");
    EXPECT_EQ(zone().lowKey, 0);
    presenter->script(HeadlessPresenter::Action::press(BoxButton::yes));
    EXPECT_EQ(sync->startMidiDrag(), "");
    EXPECT_EQ(newBoxes(), (std::vector<std::string>{SETempoSync::kAdjustZonesText, SETempoSync::kAdjustZonesText}));
    EXPECT_EQ(zone().lowKey, slices);
    EXPECT_EQ(program->zoneCount(), 1);
    path = sync->startMidiDrag();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(mappedKeys(), expected);
    fs::remove(path);
    while (program->zoneCount() > 1)
        engine->removeZone(0, program->zoneCount() - 1, true);

    // Rooted at the lowest key nothing can move: the user is told so.
    setRange(0, 0, 127);
    EXPECT_EQ(sync->startMidiDrag(), "");
    EXPECT_EQ(newBoxes(), (std::vector<std::string>{SETempoSync::kAdjustZonesText, SETempoSync::kAdjustZonesText,
                                                    SETempoSync::kNoKeySpaceText}));
    EXPECT_EQ(zone().lowKey, 0);
    EXPECT_EQ(program->zoneCount(), 1);
}

// The undo list names each page edit by what it changed: a zone's length,
// source mode or envelope is a zone edit, switching the beat machine on is
// its own row, and the slices mapped to keys are a group added.
TEST_F(LoopEditPagesTest, TheUndoListNamesEachPageEditByWhatItChanged)
{
    panelstest::TestUndoStore undo(*engine, temp.path() / "names");
    engine->startUndoHistory(0);
    // The grid mode is the engine's own call and records nothing.
    engine->setGridMode(0, 0, BZone::kGridModeFixed);
    zone().lowKey = 50;
    zone().rootKey = 60;
    zone().highKey = 70;
    const std::string path = page<SETempoSync>(1)->startMidiDrag();
    ASSERT_FALSE(path.empty());
    fs::remove(path);
    zone().measureNum = 4;
    zone().measureDenom = 4;
    zone().tempoScaling = 4.5f;
    auto* sync = page<SETempoSync>(1);
    ASSERT_NE(sync, nullptr);
    dynamic_cast<ValueEditEx*>(sync->findControl(SETempoSync::kBarsEdit))->setValue(2);
    sync->applyZoneLength();
    press(sync, SETempoSync::kBeatMachine, 1);
    press(sync, SETempoSync::kBeatMachine, 0);
    press(sync, SETempoSync::kTimeMachinePro, 1);
    press(sync, SETempoSync::kTimeMachinePro, 0);
    auto* envelopes = page<SEZoneEnvelopes>(2);
    ASSERT_NE(envelopes, nullptr);
    press(envelopes, SEZoneEnvelopes::kAddVolume);
    press(envelopes, SEZoneEnvelopes::kEnvelopeLoop, 1);

    EXPECT_EQ(UndoRedoPage(engine.get(), 0, false).rows(),
              (std::vector<std::string>{"group(s) added", "zone(s) modified", "beat machine activated",
                                        "zone(s) modified", "zone(s) modified", "zone(s) modified",
                                        "zone(s) modified", "zone(s) modified"}));
}

// A point the zone envelope gains by a right click on the wave is an undo
// step of its own, listed as a zone edit; the undo takes the point back.
TEST_F(LoopEditPagesTest, APointAddedToTheZoneEnvelopeIsAnUndoStep)
{
    ASSERT_EQ(engine->addZoneEnvelope(0, 0, 0), 0);
    zone().editorState.curEditorTab = SampleEditorModule::kZoneEnvelopePage;
    zone().editorState.zleIdxDisplayed = 0;
    panel->refresh();
    auto* editor =
        dynamic_cast<ZLEnvEditor*>(panel->Form::findControl(SampleEditorModule::kZoneEnvelopeEditor));
    ASSERT_NE(editor, nullptr);
    panelstest::TestUndoStore undo(*engine, temp.path() / "envelope");
    engine->startUndoHistory(0);
    const int32_t points = engine->zoneEnvelopePointCount(0, 0, 0);
    const QV::QGL::Rect& r = editor->rect();
    QV::UIA::MouseButtonEventData mouse{(r.left + r.right) / 2, r.top + (r.bottom - r.top) / 4, 0, 2,
                                        QV::UIA::kMousePress};
    editor->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&mouse));
    mouse.action = QV::UIA::kMouseRelease;
    editor->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&mouse));
    ASSERT_EQ(engine->zoneEnvelopePointCount(0, 0, 0), points + 1);
    EXPECT_EQ(UndoRedoPage(engine.get(), 0, false).rows(), std::vector<std::string>{"zone(s) modified"});
    ASSERT_TRUE(engine->stepUndoHistory(0, -1));
    program = engine->instrumentAt(0);
    EXPECT_EQ(engine->zoneEnvelopePointCount(0, 0, 0), points);
}

TEST_F(LoopEditPagesTest, TheSampleEditorTabIsRefusedInABeatMachineGroupAndTheTabStays)
{
    group().sourceMode.type = SESubFormBase::kBeatMachineMode;
    zone().editorState.curEditorTab = 0;
    editor->refreshTab();
    ASSERT_EQ(editor->shownPage(), 0);
    press(editor, LoopEditSubForm::kSampleEditorTab);
    EXPECT_EQ(newBoxes(), std::vector<std::string>{SESubFormBase::kBeatMachineRefusal});
    EXPECT_EQ(editor->shownPage(), 0);
    EXPECT_EQ(zone().editorState.curEditorTab, 0);
    EXPECT_TRUE(editor->switchOn(LoopEditSubForm::kSampleLoopTab));
    EXPECT_FALSE(editor->switchOn(LoopEditSubForm::kSampleEditorTab));
    EXPECT_NE(dynamic_cast<SESampleLoop*>(editor->page()), nullptr);
    // Another page is taken, and the zone remembers it.
    press(editor, LoopEditSubForm::kSyncSliceTab);
    EXPECT_EQ(editor->shownPage(), 1);
    EXPECT_EQ(zone().editorState.curEditorTab, 1);
    EXPECT_NE(dynamic_cast<SETempoSync*>(editor->page()), nullptr);
    // A zone that reopens on the sample editor page in a beat machine
    // group keeps the page shown, and no message comes with the refresh.
    zone().editorState.curEditorTab = SESubFormBase::kSampleEditPage;
    editor->refreshTab();
    editor->refreshTab();
    EXPECT_EQ(editor->shownPage(), 1);
    EXPECT_EQ(zone().editorState.curEditorTab, 1);
    EXPECT_EQ(newBoxes().size(), 1u);
}

// "Use Beatmachine" and "Use Timemachine Pro" stay lit for a group that
// plays synced after the instrument is read back: an undo and redo, and a
// save that is opened again, give the group its mode and its sync flag, so
// the page and the loop editor's sync switch show it as before.
TEST_F(LoopEditPagesTest, ASyncedGroupStillShowsSyncedAfterRedoAndReopening)
{
    struct Case {
        int32_t control;
        int32_t mode;
    };
    for (const Case& c : {Case{SETempoSync::kBeatMachine, SESubFormBase::kBeatMachineMode},
                          Case{SETempoSync::kTimeMachinePro, 8}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(setZoneSyncedMode(*engine, 0, 0, 0), 0);
        panelstest::TestUndoStore undo(*engine, temp.path() / std::to_string(c.mode));
        engine->startUndoHistory(0);
        auto* sync = page<SETempoSync>(1);
        ASSERT_NE(sync, nullptr);
        press(sync, c.control, 1);
        ASSERT_EQ(group().sourceMode.type, c.mode);
        const auto lit = [&](const char* when) {
            program = engine->instrumentAt(0);
            ASSERT_NE(program, nullptr);
            sync = page<SETempoSync>(1);
            ASSERT_NE(sync, nullptr);
            EXPECT_EQ(group().sourceMode.type, c.mode) << when;
            EXPECT_TRUE(sync->switchOn(c.control)) << when;
            EXPECT_TRUE(editor->switchOn(LoopEditSubForm::kSyncActive)) << when;
        };
        lit("switched on");
        ASSERT_TRUE(engine->stepUndoHistory(0, -1));
        ASSERT_TRUE(engine->stepUndoHistory(0, 1));
        lit("redone");

        save();
        const fs::path file = temp.path() / "Loops.zqi";
        engine->rack().removeInstrument(0);
        ASSERT_EQ(engine->instrumentAt(0), nullptr);
        ASSERT_EQ(LoadPatchFile(*engine, 0, -1, BPath(file.string().c_str()), true, false, false, false, false,
                                nullptr),
                  0);
        engine->rack().setCurrentInstrument(0);
        ASSERT_NE(engine->instrumentAt(0), nullptr);
        engine->instrumentAt(0)->editor.masterZoneIdx = 0;
        lit("opened again");
    }
}

TEST_F(LoopEditPagesTest, ATempoOfZeroIsIgnored)
{
    const float scaling = zone().tempoScaling;
    editor->setZoneTempo(0.0f, false);
    editor->setZoneTempo(-5.0f, false);
    EXPECT_EQ(zone().tempoScaling, scaling);
    // Scaling by a factor that is not positive changes nothing either.
    editor->scaleTempo(0.0);
    EXPECT_EQ(zone().tempoScaling, scaling);
}

TEST_F(LoopEditPagesTest, TheLoopPageDrivesTheZonesLoopsThroughThePanelAndEachStepIsUndone)
{
    auto* loops = page<SESampleLoop>(0);
    ASSERT_NE(loops, nullptr);
    ASSERT_EQ(zone().editorState.selectedLoopIdx, -1);
    panelstest::TestUndoStore undo(*engine, temp.path() / "loops");
    BManualClock clock{1'000'000};
    ScopedClock useClock{clock};
    engine->startUndoHistory(0);
    const std::string before = save();

    // Loop 3's button: a loop over the played range, until end, current.
    press(loops, SESampleLoop::kLoopButtons[2]);
    loops = dynamic_cast<SESampleLoop*>(editor->page());
    ASSERT_NE(loops, nullptr);
    EXPECT_EQ(zone().editorState.selectedLoopIdx, 2);
    EXPECT_EQ(zone().loops[2].mode, BLoop::kModeUntilEnd);
    EXPECT_EQ(zone().loops[2].loopLength, frames());
    EXPECT_EQ(loops->switchAt(SESampleLoop::kLoopButtons[2])->value(), SESampleLoop::kCurrent);
    EXPECT_EQ(loops->rememberedLoop(), 2);
    // The mode menu's "one shot" entry.
    auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(loops->findControl(SESampleLoop::kModeMenu));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->model().selectItemById(BLoop::kModeOneShot));
    loops->onControlEvent(SESampleLoop::kModeMenu, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(zone().loops[2].mode, BLoop::kModeOneShot);
    // A typed start moves the start and keeps the end.
    const int32_t end = zone().loops[2].loopStart + zone().loops[2].loopLength;
    type(loops, SESampleLoop::kStartEdit, 1000);
    EXPECT_EQ(zone().loops[2].loopStart, 1000);
    EXPECT_EQ(zone().loops[2].loopStart + zone().loops[2].loopLength, end);

    ASSERT_TRUE(engine->stepUndoHistory(0, -3));
    program = engine->instrumentAt(0);
    EXPECT_EQ(firstDifference(save(), before), "equal") << "the three steps undone";
}

// A switch of the loop page hands on its mouse record, as a click does: the
// page reads it as no edit's notice (the record is aligned for its own
// fields only). The activate switch turns the first loop on and off again,
// the loop edit switch flips the loop's seam view meanwhile.
TEST_F(LoopEditPagesTest, TheLoopPagesSwitchesTakeTheirClickRecord)
{
    auto* loops = page<SESampleLoop>(0);
    ASSERT_NE(loops, nullptr);
    ASSERT_EQ(zone().editorState.selectedLoopIdx, -1);
    alignas(8) unsigned char raw[sizeof(QV::UIA::MouseButtonEventData) + 4] = {};
    auto* click = new (raw + 4) QV::UIA::MouseButtonEventData{};
    click->button = 1;
    const auto clickOn = [&](int32_t id, int32_t value) {
        auto* s = dynamic_cast<QV::QGL::SwitchControl*>(loops->findControl(id));
        ASSERT_NE(s, nullptr) << id;
        s->setValue(value);
        loops->onControlEvent(id, QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(click));
        loops = dynamic_cast<SESampleLoop*>(editor->page());
        ASSERT_NE(loops, nullptr);
    };
    ASSERT_NO_FATAL_FAILURE(clickOn(SESampleLoop::kActivateSwitch, 1));
    EXPECT_EQ(zone().editorState.selectedLoopIdx, 0) << "the first loop is current";
    EXPECT_NE(zone().loops[0].mode, BLoop::kModeOff);
    const bool seam = engine->instrumentAt(0)->editor.loopSeamView;
    ASSERT_NO_FATAL_FAILURE(clickOn(SESampleLoop::kLoopEditSwitch, 1));
    EXPECT_NE(engine->instrumentAt(0)->editor.loopSeamView, seam);
    ASSERT_NO_FATAL_FAILURE(clickOn(SESampleLoop::kActivateSwitch, 0));
    EXPECT_EQ(zone().loops[0].mode, BLoop::kModeOff);
}

TEST_F(LoopEditPagesTest, TheGridSwitchTurnsTheLastModeOnAndOffAndTheTempoEditsSetTheZoneTempo)
{
    editor->refreshTab();
    ASSERT_EQ(zone().gridMode, BZone::kGridModeNone);
    press(editor, LoopEditSubForm::kGridSwitch);
    EXPECT_EQ(zone().gridMode, BZone::kGridModeFixed);
    editor->refreshTab();
    EXPECT_TRUE(editor->findControl(LoopEditSubForm::kWidthNumerator)->isVisible());
    EXPECT_FALSE(editor->findControl(LoopEditSubForm::kSensitivitySlider)->isVisible());
    press(editor, LoopEditSubForm::kAutoTab);
    EXPECT_EQ(zone().gridMode, BZone::kGridModeAuto);
    auto* slider =
        dynamic_cast<QV::QGL::SelectorControl*>(editor->findControl(LoopEditSubForm::kSensitivitySlider));
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(slider->isVisible());
    // The slider and the bar show the zone's sensitivity.
    EXPECT_NEAR(slider->value(), zone().slicerSens, 1e-6);
    EXPECT_GT(zone().slicerSens, 0.0f);
    EXPECT_EQ(editor->findControl(LoopEditSubForm::kSensitivityBar)->rect().width(),
              LoopEditSubForm::sensitivityBarWidth(zone().slicerSens, slider->maximum()));
    EXPECT_FALSE(editor->findControl(LoopEditSubForm::kWidthNumerator)->isVisible());
    press(editor, LoopEditSubForm::kGridSwitch);
    EXPECT_EQ(zone().gridMode, BZone::kGridModeNone);
    // Back on: the mode chosen last.
    press(editor, LoopEditSubForm::kGridSwitch);
    EXPECT_EQ(zone().gridMode, BZone::kGridModeAuto);

    // The marker tools set the wave view's tool; a right click on the
    // delete tool removes the zone's slice markers but the first and last.
    WaveFormForm* wave = panel->waveForm();
    ASSERT_NE(wave, nullptr);
    press(editor, LoopEditSubForm::kAddMarkers, 1);
    EXPECT_EQ(wave->markerTool(), WaveFormForm::kAddTool);
    EXPECT_TRUE(editor->switchOn(LoopEditSubForm::kAddMarkers));
    press(editor, LoopEditSubForm::kLockMarkers, 1);
    EXPECT_EQ(wave->markerTool(), WaveFormForm::kLockTool);
    EXPECT_FALSE(editor->switchOn(LoopEditSubForm::kAddMarkers));
    press(editor, LoopEditSubForm::kLockMarkers, 0);
    EXPECT_EQ(wave->markerTool(), WaveFormForm::kNoTool);
    press(editor, LoopEditSubForm::kFixedTab);
    ASSERT_GT(engine->zoneSliceCount(0, 0), 2);
    QV::UIA::MouseButtonEventData rightRelease;
    rightRelease.button = 2;
    rightRelease.action = QV::UIA::kMouseRelease;
    editor->onControlEvent(LoopEditSubForm::kDeleteMarkers, QV::QGL::kValueChangedEvent,
                           reinterpret_cast<intptr_t>(&rightRelease));
    EXPECT_LE(engine->zoneSliceCount(0, 0), 2);

    float tempo = 0.0f;
    type(editor, LoopEditSubForm::kTempoEdit, 140.0);
    ASSERT_EQ(engine->zoneTempo(0, 0, tempo), 0);
    EXPECT_NEAR(tempo, 140.0f, 0.05f);
    press(editor, LoopEditSubForm::kTempoUp);
    ASSERT_EQ(engine->zoneTempo(0, 0, tempo), 0);
    EXPECT_NEAR(tempo, 280.0f, 0.1f);
    press(editor, LoopEditSubForm::kTempoDown);
    press(editor, LoopEditSubForm::kTempoDown);
    ASSERT_EQ(engine->zoneTempo(0, 0, tempo), 0);
    EXPECT_NEAR(tempo, 70.0f, 0.05f);
    // Tempo 0 typed: the zone keeps its tempo.
    editor->setZoneTempo(0.0f, false);
    ASSERT_EQ(engine->zoneTempo(0, 0, tempo), 0);
    EXPECT_NEAR(tempo, 70.0f, 0.05f);
}

TEST_F(LoopEditPagesTest, TheSampleEditorPagesButtonsEditTheSelectionAndTheUndoMenuFollows)
{
    zone().editorState.curEditorTab = 0;
    editor->refreshTab();
    press(editor, LoopEditSubForm::kSampleEditorTab);
    ASSERT_EQ(editor->shownPage(), SESubFormBase::kSampleEditPage);
    auto* edit = dynamic_cast<SEWaveEdit*>(editor->page());
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->built());
    zone().editorState.selectionStart = 100;
    zone().editorState.selectionLength = 2000;
    press(edit, SEWaveEdit::kFadeOut);
    std::vector<std::string> names;
    ASSERT_EQ(engine->listZoneEditHistory(0, 0, names), 1);
    const auto undo = entries(edit, SEWaveEdit::kUndoMenu);
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(undo[0], std::make_pair(names[0], int64_t(-1)));
    // The undo button steps back; the redo menu then offers the step.
    press(edit, SEWaveEdit::kUndo);
    EXPECT_EQ(engine->listZoneEditHistory(0, 0, names), 0);
    EXPECT_EQ(entries(edit, SEWaveEdit::kRedoMenu),
              (std::vector<std::pair<std::string, int64_t>>{{names[0], 1}}));
    // Leaving the page ends the sample edit mode.
    press(editor, LoopEditSubForm::kSampleLoopTab);
    EXPECT_EQ(editor->shownPage(), 0);
}

TEST_F(LoopEditPagesTest, TheSensitivityBarIsEightPixelsAndAShareOf133)
{
    struct Case {
        double value, maximum;
        int32_t width;
    };
    for (const Case& c : {Case{0.5, 1.0, 74}, Case{0.0, 1.0, 8}, Case{1.0, 1.0, 141}, Case{0.25, 1.0, 41},
                          Case{0.3, 0.0, 8}})
        EXPECT_EQ(LoopEditSubForm::sensitivityBarWidth(c.value, c.maximum), c.width) << c.value;
}

} // namespace
