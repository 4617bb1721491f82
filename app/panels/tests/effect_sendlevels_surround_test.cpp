// The send levels and surround panner panels on a real instrument: the send
// rows assigned by destination and place (bus side chains, the insert
// chain's, the send effects; at most the form's rows), no destination
// forcing the modulation off, a row's knob writing the destination it
// shows, the meters reading the collector at the row tag's index, the
// collectors kept once and released; the surround panel's menus, source
// writes by edit kind, letter labels and meters held to 16 channels.
#include "effect_panels_support.h"

#include "app/panels/effect_dynamics.h"
#include "app/panels/effect_sendlevels_surround.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/level_meter.h"
#include "ui/controls/surround_editor.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/window_events.h"

#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/render/fx_data_collector.h"
#include "engine/render/meter_attach.h"
#include "engine/effects/speaker_layouts.h"
#include "engine/serialisation/blocks/par_fx.h"

#include <string>
#include <vector>

// A named namespace: the unity build joins this file with the other panel
// tests, whose helpers have the same names.
namespace fxsendsurrtest {

using fxpanelstest::EffectPanelsTest;


class SendSurroundTest : public EffectPanelsTest {
protected:
    // Bus b's chain is column 3 + b.
    static constexpr int32_t kBusColumn = 3;

    // A feedback compressor in slot 0 of bus `bus` (-1 the insert chain)
    // with its side chain switched on through the engine's parameter.
    void sideChainCompressor(int32_t bus)
    {
        const bool placed = bus < 0 ? engine->setInstrumentEffectType(kAddress, 0, BParFX::kFBComp, 0)
                                    : engine->setBusEffectType(kAddress, 0, BParFX::kFBComp, 0, bus);
        ASSERT_TRUE(placed);
        const BParValue on = BParValue::ofInt(1);
        SetEngineParameter(*engine, kAddress, 440, BParValueRequest::kPhysical, &on, 0, -1,
                           bus < 0 ? kInsertColumn : kBusColumn + bus, false, false, true);
        const BParFX* fx =
            bus < 0 ? tone->insertBus.effectBlocks.slot(0) : tone->buses[bus].effectBlocks.slot(0);
        ASSERT_NE(fx, nullptr);
        ASSERT_TRUE(fx->fbComp.switch3);
    }
    void sendEffect(int32_t slot, int32_t type)
    {
        engine->setFxSlotEffectType(kAddress, slot, type);
        ASSERT_NE(tone->sendBlocks.slot(slot), nullptr);
        ASSERT_EQ(tone->sendBlocks.slot(slot)->type, type);
    }
    // The captions and tags of the shown rows.
    static std::vector<std::string> captions(SendLevelsModuleBase& p)
    {
        std::vector<std::string> out;
        for (int32_t r = 0; r < p.assignedRows(); ++r)
            out.push_back(p.rowCaption(r)->text());
        return out;
    }
    static std::vector<int32_t> tags(SendLevelsModuleBase& p)
    {
        std::vector<int32_t> out;
        for (int32_t r = 0; r < p.assignedRows(); ++r)
            out.push_back(p.rowKnob(r)->parameterTag());
        return out;
    }
};

// A feedback compressor with its side chain on in bus 3 and two send
// effects: the group panel shows the bus (by its name), then the two
// effects; the insert chain's panel only the effects. A side chain in the
// insert chain adds "InsertFx" for the group, after the bus.
TEST_F(SendSurroundTest, RowsFollowTheDestinationsThatExistForThePanelsPlace)
{
    ASSERT_NO_FATAL_FAILURE(sideChainCompressor(3));
    tone->buses[3].name = "Drums";
    ASSERT_NO_FATAL_FAILURE(sendEffect(0, BParFX::kReverb));
    ASSERT_NO_FATAL_FAILURE(sendEffect(2, BParFX::kDelay));
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 0, BParFX::kSendLevels, 0, 0));
    ASSERT_TRUE(engine->setInstrumentEffectType(kAddress, 1, BParFX::kSendLevels, 0));

    auto* group = panel<SendLevelsModuleBase>(SendLevelsModuleGroup::className(), SendLevelsModuleBase::kFormId, 0, 0);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(captions(*group), (std::vector<std::string>{"Drums", "Reverb", "Delay"}));
    EXPECT_EQ(tags(*group), (std::vector<int32_t>{224, 204, 206}));
    EXPECT_TRUE(group->rowKnob(2)->isVisible());
    // The knobs' labels name the parameter they now edit.
    EXPECT_EQ(group->rowKnob(0)->labelText(), "SC Level 4");
    EXPECT_EQ(group->rowKnob(2)->labelText(), "Level 3");
    for (QV::QGL::Control* c : {static_cast<QV::QGL::Control*>(group->rowKnob(3)),
                                static_cast<QV::QGL::Control*>(group->rowMeter(3)),
                                static_cast<QV::QGL::Control*>(group->rowCaption(3))}) {
        EXPECT_FALSE(c->isVisible());
        EXPECT_FALSE(c->isEnabled());
    }
    auto* mod = fxpanelstest::child<QV::QGL::SwitchControl>(*group, EffectBaseModule::kModSwitch);
    ASSERT_NE(mod, nullptr);
    EXPECT_TRUE(mod->isEnabled());
    EXPECT_EQ(mod->text(), "Mod");

    auto* insert =
        panel<SendLevelsModuleBase>(SendLevelsModuleInst::className(), SendLevelsModuleBase::kFormId, 1, kInsertColumn);
    ASSERT_NE(insert, nullptr);
    EXPECT_EQ(captions(*insert), (std::vector<std::string>{"Reverb", "Delay"}));
    // The instrument variant keeps form 12's edges.
    EXPECT_NE(insert->frameControl(0), nullptr);

    // A side chain in the insert chain (its slot 0) follows the buses.
    ASSERT_NO_FATAL_FAILURE(sideChainCompressor(-1));
    group->refresh();
    EXPECT_EQ(captions(*group), (std::vector<std::string>{"Drums", "InsertFx", "Reverb", "Delay"}));
    EXPECT_EQ(tags(*group), (std::vector<int32_t>{224, 237, 204, 206}));
    insert->refresh();
    EXPECT_EQ(captions(*insert), (std::vector<std::string>{"Reverb", "Delay"}));
    // A bus panel (following the selected bus, 5) takes the insert chain's
    // side chain but no bus's.
    ASSERT_TRUE(engine->setBusEffectType(kAddress, 1, BParFX::kSendLevels, 0, 5));
    tone->storedEditor.selectedBus = 5;
    auto* bus =
        panel<SendLevelsModuleBase>(SendLevelsModuleInst::className(), SendLevelsModuleBase::kFormId, 1, kBusColumn);
    ASSERT_NE(bus, nullptr);
    bus->setFollowSelectedBus(true);
    bus->refresh();
    ASSERT_TRUE(bus->showsOwnEffect());
    EXPECT_EQ(captions(*bus), (std::vector<std::string>{"InsertFx", "Reverb", "Delay"}));

    // A row's knob writes the level of the destination it shows.
    ComboKnob* drums = group->rowKnob(0);
    drums->setValue(0.25f);
    fxpanelstest::Release release(drums, true);
    EXPECT_TRUE(group->onControlEvent(SendLevelsModuleBase::kKnobIds[0], QV::QGL::kValueChangedEvent, release.data()));
    EXPECT_NEAR(GetEngineParameter(*engine, kAddress, 224, BParValueRequest::kNormalised, 0, 0, 0).asFloat(), 0.25f,
                1e-4f);
}

// More destinations than rows: form 12 fills its four rows and never looks
// at rows 4 to 7; form 97 fills eight, in the fixed order (all bus side
// chains first), and the rest are not shown.
TEST_F(SendSurroundTest, RowsStopAtTheFormsRows)
{
    for (int32_t bus = 0; bus < 10; ++bus)
        ASSERT_NO_FATAL_FAILURE(sideChainCompressor(bus));
    for (int32_t s = 0; s < 6; ++s)
        ASSERT_NO_FATAL_FAILURE(sendEffect(s, BParFX::kChorus));
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 0, BParFX::kSendLevels, 0, 0));

    auto* narrow = panel<SendLevelsModuleBase>(SendLevelsModuleGroup::className(), SendLevelsModuleBase::kFormId, 0, 0);
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(narrow->formRows(), 4);
    EXPECT_EQ(tags(*narrow), (std::vector<int32_t>{221, 222, 223, 224}));
    for (int32_t r = 4; r < SendLevelsModuleBase::kRows; ++r) {
        EXPECT_EQ(narrow->rowKnob(r), nullptr);
        EXPECT_EQ(narrow->rowMeter(r), nullptr);
        EXPECT_EQ(narrow->rowCaption(r), nullptr);
    }

    auto* wide = panel<SendLevelsModuleBase>(SendLevelsModuleGroup::className(), SendLevelsModuleBase::kWideFormId, 0, 0);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->formRows(), 8);
    EXPECT_EQ(tags(*wide), (std::vector<int32_t>{221, 222, 223, 224, 225, 226, 227, 228}));
    EXPECT_EQ(wide->rowCaption(7)->text(), "Bus 8");
    // The wide form's rows 6 and 7 caption with ids a narrow form's edges
    // use: they stay captions.
    EXPECT_EQ(wide->frameControl(0), nullptr);
    EXPECT_TRUE(wide->rowCaption(7)->isVisible());
}

// No destination: every row hidden, and the group's modulation flag
// cleared with the Mod button off, disabled and without its caption.
TEST_F(SendSurroundTest, NoDestinationHidesTheRowsAndForcesModulationOff)
{
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 0, BParFX::kSendLevels, 0, 0));
    BParFX* fx = group().insertEffects.slot(0);
    ASSERT_NE(fx, nullptr);
    fx->routersOpen = true;
    auto* p = panel<SendLevelsModuleBase>(SendLevelsModuleGroup::className(), SendLevelsModuleBase::kFormId, 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->assignedRows(), 0);
    for (int32_t r = 0; r < p->formRows(); ++r)
        EXPECT_FALSE(p->rowKnob(r)->isVisible()) << r;
    EXPECT_FALSE(fx->routersOpen);
    auto* mod = fxpanelstest::child<QV::QGL::SwitchControl>(*p, EffectBaseModule::kModSwitch);
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(mod->value(), 0);
    EXPECT_FALSE(mod->isEnabled());
    EXPECT_EQ(mod->text(), "");
}

TEST(SendLevelMeterIndex, TheRowsTagNamesTheReading)
{
    const struct {
        int32_t tag, index;
    } cases[] = {{204, 0}, {205, 1}, {211, 7}, {212, 0}, {220, 0}, {221, 8},
                 {230, 17}, {236, 23}, {237, 24}, {238, 0}, {0, 0}, {-5, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(sendLevelMeterIndex(c.tag), c.index) << c.tag;
}

// One collector for the panel's place, released when the panel goes; the
// tick shows in each row the reading its tag names (bus 9's side chain,
// tag 230, reads 17; the send row 0).
TEST_F(SendSurroundTest, SendLevelMetersReadTheCollectorAtTheRowsIndex)
{
    ASSERT_NO_FATAL_FAILURE(sideChainCompressor(9));
    ASSERT_NO_FATAL_FAILURE(sendEffect(0, BParFX::kReverb));
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 0, BParFX::kSendLevels, 0, 0));
    const int32_t hostId = nextId;
    auto* p = panel<SendLevelsModuleBase>(SendLevelsModuleGroup::className(), SendLevelsModuleBase::kFormId, 0, 0);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(tags(*p), (std::vector<int32_t>{230, 204}));
    EXPECT_EQ(users(0, -1, 0, kFXTypeSendLevels), 1);
    p->refresh();
    EXPECT_EQ(users(0, -1, 0, kFXTypeSendLevels), 1) << "a refresh at the same place keeps one registration";

    auto* collector =
        dynamic_cast<BFXDataCollSendLevels*>(findMeterCollector(*engine, kAddress, 0, -1, 0, kFXTypeSendLevels));
    ASSERT_NE(collector, nullptr);
    collector->meters[17].heldPeak = 1.0f;
    collector->meters[17].peakTaken = 0;
    p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_GT(p->rowMeter(0)->target(), 0.9f);
    EXPECT_EQ(p->rowMeter(1)->target(), 0.0f);

    destroy(hostId);
    EXPECT_EQ(users(0, -1, 0, kFXTypeSendLevels), 0);
}

// --- The surround panner ------------------------------------------------------------------------

class SurroundTest : public SendSurroundTest {
protected:
    void SetUp() override
    {
        SendSurroundTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(engine->setGroupEffectType(kAddress, 0, BParFX::kSurroundPanner, 0, 0));
        fx = group().insertEffects.slot(0);
        ASSERT_NE(fx, nullptr);
        ASSERT_EQ(fx->type, BParFX::kSurroundPanner);
        // Three sources apart.
        SurroundPointList& sources = fx->surroundPanner.sources;
        sources.count = 3;
        for (int32_t i = 0; i < 3; ++i)
            sources.points[i] = {0.1f * float(i + 1), 0.2f, 0};
    }
    float source(int32_t i, int32_t tag)
    {
        return GetEngineParameter(*engine, kAddress, tag, BParValueRequest::kPhysical, 0, 0, i << 16).asFloat();
    }
    BParFX* fx = nullptr;
};

TEST_F(SurroundTest, TheControlsAreBoundAndTheMenusFilled)
{
    auto* p = panel<SurPanModuleBase>(SurPanModuleGroup::className(), SurPanModuleBase::kFormId, 0, 0);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->showsOwnEffect());
    const struct {
        int32_t id, tag;
    } knobs[] = {{3, 196}, {12, 195}, {14, 197}, {15, 198}, {24, 16}, {25, 200}, {26, 199}, {30, 201}};
    for (const auto& k : knobs) {
        auto* knob = fxpanelstest::child<ComboKnob>(*p, k.id);
        ASSERT_NE(knob, nullptr) << k.id;
        EXPECT_EQ(knob->parameterTag(), k.tag) << k.id;
    }
    // The units beside the values: the angle in degrees, the distance in
    // percent, the LFE level in decibels.
    const struct {
        int32_t id;
        const char* unit;
    } units[] = {{3, "\u00B0"}, {12, "%"}, {26, "dB"}};
    for (const auto& u : units)
        EXPECT_EQ(fxpanelstest::child<ComboKnob>(*p, u.id)->subForm()->unitButton()->text(), u.unit) << u.id;
    auto* layouts = fxpanelstest::child<ButtonMenuControlWrapper>(*p, SurPanModuleBase::kLayoutMenu);
    auto* algorithms = fxpanelstest::child<ButtonMenuControlWrapper>(*p, SurPanModuleBase::kAlgorithmMenu);
    auto* modes = fxpanelstest::child<ButtonMenuControlWrapper>(*p, SurPanModuleBase::kMouseModeMenu);
    ASSERT_NE(layouts, nullptr);
    ASSERT_NE(algorithms, nullptr);
    ASSERT_NE(modes, nullptr);
    ASSERT_EQ(layouts->model().itemCount(), 42);
    // Choosing a layout redraws the field with its speakers ("2.0": two).
    layouts->model().selectItemById(1);
    EXPECT_TRUE(p->onControlEvent(SurPanModuleBase::kLayoutMenu, QV::QGL::kValueChangedEvent, 0));
    EXPECT_EQ(p->editor()->speakerCount, 2);
    // The letters under the meters name the new layout's channels at once.
    for (int32_t c = 0; c < SurPanModuleBase::kChannels; ++c) {
        const std::string expected = c < 2 ? std::string(BSpeakerLayouts::instance().speakerName(1, c)) : "";
        EXPECT_EQ(p->letterLabel(c, 0)->text() + p->letterLabel(c, 1)->text(), expected) << c;
    }
    // The layout in use carries the tick in its menu, as the mouse mode and
    // the law do in theirs: the one chosen, and after a refresh the one the
    // panner holds.
    const auto onlyTicked = [&](int64_t id) {
        for (int32_t i = 0; i < layouts->model().itemCount(); ++i)
            EXPECT_EQ(layouts->model().itemCheckState(i), layouts->model().item(i)->id == id
                                                              ? QV::QGL::PopupMenuItem::kChecked
                                                              : QV::QGL::PopupMenuItem::kUnchecked)
                << "entry " << i << " with layout " << id;
    };
    onlyTicked(1);
    layouts->model().selectItemById(16);
    EXPECT_TRUE(p->onControlEvent(SurPanModuleBase::kLayoutMenu, QV::QGL::kValueChangedEvent, 0));
    onlyTicked(16);
    fx->surroundPanner.presetSpeakerSetup = 10;
    p->refresh();
    onlyTicked(10);
    EXPECT_EQ(layouts->model().item(0)->text, "1.1");
    EXPECT_EQ(layouts->model().item(16)->text, "5.1 cinema");
    EXPECT_EQ(layouts->model().item(41)->text, "16.0 theater surround");
    EXPECT_EQ(layouts->model().item(41)->id, 41);
    ASSERT_EQ(algorithms->model().itemCount(), 3);
    EXPECT_EQ(algorithms->model().item(0)->text, "constant power");
    ASSERT_EQ(modes->model().itemCount(), 7);
    EXPECT_EQ(modes->model().item(1)->text, "sync.   ");
    EXPECT_EQ(modes->model().item(6)->text, "individual   ");

    // The editor: the layout's speakers (the default 5.1 cinema), the
    // sources both current and reference, its pictures.
    SurroundEditor* editor = p->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->speakerCount, 6);
    EXPECT_EQ(editor->sourceCount, 3);
    EXPECT_FLOAT_EQ(editor->sourceX[2], 0.3f);
    EXPECT_FLOAT_EQ(editor->referenceX[2], 0.3f);
    EXPECT_EQ(editor->speakerPictureId(), 662);
    EXPECT_EQ(editor->referencePictureId(), 749);
    int32_t marked = 0;
    for (int32_t i = 0; i < editor->speakerCount; ++i)
        marked += editor->speakerVisible[i] ? 1 : 0;
    EXPECT_EQ(marked, 5) << "the low-frequency speaker is not marked";
}

// One source moved writes that source's 480 and 481 only; all moved
// together writes the same point to every source; a source number out of
// range writes nothing.
TEST_F(SurroundTest, EditorEditsWriteTheSourcesTheyName)
{
    auto* p = panel<SurPanModuleBase>(SurPanModuleGroup::className(), SurPanModuleBase::kFormId, 0, 0);
    ASSERT_NE(p, nullptr);
    SurroundEditNotice one{0, 0, SurPanModuleBase::kOneSourceMoved, 1, 0.7f, 0.8f};
    EXPECT_TRUE(p->onControlEvent(SurPanModuleBase::kEditor, QV::QGL::kValueChangedEvent,
                                  reinterpret_cast<intptr_t>(&one)));
    EXPECT_FLOAT_EQ(source(1, 480), 0.7f);
    EXPECT_FLOAT_EQ(source(1, 481), 0.8f);
    EXPECT_FLOAT_EQ(source(0, 480), 0.1f);
    EXPECT_FLOAT_EQ(source(2, 480), 0.3f);
    EXPECT_FLOAT_EQ(source(2, 481), 0.2f);

    SurroundEditNotice outside{0, 0, SurPanModuleBase::kOneSourceMoved, 16, 0.9f, 0.9f};
    EXPECT_TRUE(p->onEditorEdit(outside));
    SurroundEditNotice all{0, 0, SurPanModuleBase::kAllSourcesMoved, 3, 0.4f, 0.6f};
    EXPECT_TRUE(p->onEditorEdit(all));
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(source(i, 480), 0.4f) << i;
        EXPECT_FLOAT_EQ(source(i, 481), 0.6f) << i;
    }
}

// A drag in the editor itself, in the sync mode: every source follows and
// the engine has each one's new place.
TEST_F(SurroundTest, ASyncDragInTheEditorWritesEverySource)
{
    auto* p = panel<SurPanModuleBase>(SurPanModuleGroup::className(), SurPanModuleBase::kFormId, 0, 0);
    ASSERT_NE(p, nullptr);
    auto* modes = fxpanelstest::child<ButtonMenuControlWrapper>(*p, SurPanModuleBase::kMouseModeMenu);
    ASSERT_NE(modes, nullptr);
    modes->model().selectItemById(SurroundEditor::kLinkSync);
    EXPECT_TRUE(p->onControlEvent(SurPanModuleBase::kMouseModeMenu, QV::QGL::kValueChangedEvent, 0));
    SurroundEditor* editor = p->editor();
    ASSERT_EQ(editor->linkMode, SurroundEditor::kLinkSync) << "the refresh gave the editor the mode";
    // The chosen mode and the panner's law carry the tick in their menus,
    // the other entries none.
    auto* algorithms = fxpanelstest::child<ButtonMenuControlWrapper>(*p, SurPanModuleBase::kAlgorithmMenu);
    ASSERT_NE(algorithms, nullptr);
    for (auto [menu, ticked] : {std::pair{modes, int64_t(SurroundEditor::kLinkSync)},
                                std::pair{algorithms, int64_t(fx->surroundPanner.volumeAlgorithm)}})
        for (int32_t i = 0; i < menu->model().itemCount(); ++i)
            EXPECT_EQ(menu->model().itemCheckState(i), menu->model().item(i)->id == ticked
                                                           ? QV::QGL::PopupMenuItem::kChecked
                                                           : QV::QGL::PopupMenuItem::kUnchecked)
                << i;
    const QV::GP::Rect r = editor->sourceRect(0);
    editor->beginDrag((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ASSERT_EQ(editor->draggedSource(), 0);
    editor->dragTo((r.left + r.right) / 2 + 20, (r.top + r.bottom) / 2 + 10);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(source(i, 480), editor->sourceX[i]) << i;
        EXPECT_FLOAT_EQ(source(i, 481), editor->sourceY[i]) << i;
    }
    EXPECT_GT(source(2, 480), 0.3f);
    EXPECT_NEAR(source(2, 480) - source(0, 480), 0.2f, 1e-4f) << "the sources keep their spacing";
}

// A drag with the mouse, press to release, is one undo step, taken when the
// button goes up: the undo puts every source back. The references follow
// the drag's end, so no marker is left where the sources were.
TEST_F(SurroundTest, AMouseDragIsOneUndoStepAndItsEndMovesTheReferences)
{
    const panelstest::TestUndoStore undo(*engine, temp.path());
    engine->startUndoHistory(kAddress);
    auto* p = panel<SurPanModuleBase>(SurPanModuleGroup::className(), SurPanModuleBase::kFormId, 0, 0);
    ASSERT_NE(p, nullptr);
    SurroundEditor* editor = p->editor();
    ASSERT_NE(editor, nullptr);
    const int32_t steps = engine->undoStore()->undoStepCount(kAddress);
    const QV::GP::Rect r = editor->sourceRect(0);
    const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    auto pressed = qgl_test::button(x, y, QV::UIA::kMousePress);
    manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&pressed));
    ASSERT_EQ(editor->draggedSource(), 0);
    qgl_test::moveTo(*manager, x + 30, y + 20);
    qgl_test::moveTo(*manager, x + 60, y + 40);
    const float movedX = source(0, 480), movedY = source(0, 481);
    ASSERT_GT(movedX, 0.2f) << "the drag reached the engine";
    EXPECT_EQ(engine->undoStore()->undoStepCount(kAddress), steps) << "no step while the button is down";
    auto released = qgl_test::button(x + 60, y + 40, QV::UIA::kMouseRelease);
    manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&released));
    EXPECT_EQ(editor->draggedSource(), -1);
    EXPECT_EQ(engine->undoStore()->undoStepCount(kAddress), steps + 1);
    EXPECT_FLOAT_EQ(source(0, 480), movedX) << "the release keeps the place";
    EXPECT_FLOAT_EQ(source(0, 481), movedY);
    for (int32_t i = 0; i < editor->sourceCount; ++i) {
        EXPECT_FLOAT_EQ(editor->referenceX[i], editor->sourceX[i]) << i;
        EXPECT_FLOAT_EQ(editor->referenceY[i], editor->sourceY[i]) << i;
    }

    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(source(i, 480), 0.1f * float(i + 1)) << i;
        EXPECT_FLOAT_EQ(source(i, 481), 0.2f) << i;
    }
}

// An undo reads the instrument back from its snapshot, and the collectors
// the panels registered go with the instrument it replaces. The next
// refresh registers again: the meters keep showing the effect.
TEST_F(SurroundTest, MeterPanelsRegisterAgainWhenAnUndoReadsTheInstrumentBack)
{
    const panelstest::TestUndoStore undo(*engine, temp.path());
    engine->startUndoHistory(kAddress);
    ASSERT_TRUE(engine->setInstrumentEffectType(kAddress, 1, BParFX::kLimiter, 0));
    auto* p = panel<SurPanModuleBase>(SurPanModuleGroup::className(), SurPanModuleBase::kFormId, 0, 0);
    auto* limiter =
        panel<MeterEffectModule>(LimiterModuleInst::className(), LimiterModuleBase::kFormId, 1, kInsertColumn);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(limiter, nullptr);
    ASSERT_EQ(users(0, -1, 0, kFXTypeSurroundPanner), 1);
    ASSERT_EQ(users(-1, -1, 1, kFXTypeLimiter), 1);
    // A drag's end is an undo step; the undo goes back before it.
    SurroundEditNotice ended{QV::UIA::kMouseButtonEvent, 0, SurPanModuleBase::kOneSourceMoved, 0, 0.5f, 0.5f};
    p->onEditorEdit(ended);
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
    tone = engine->rack().program(kAddress);
    p->refresh();
    limiter->refresh();
    EXPECT_EQ(users(0, -1, 0, kFXTypeSurroundPanner), 1);
    EXPECT_EQ(users(-1, -1, 1, kFXTypeLimiter), 1);

    auto* collector = dynamic_cast<BFXDataCollSurroundPanner*>(
        findMeterCollector(*engine, kAddress, 0, -1, 0, kFXTypeSurroundPanner));
    ASSERT_NE(collector, nullptr);
    collector->meters[0].heldPeak = 1.0f;
    collector->meters[0].peakTaken = 0;
    p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_GT(p->channelMeter(0)->target(), 0.9f);
    p->refresh();
    EXPECT_EQ(users(0, -1, 0, kFXTypeSurroundPanner), 1) << "a collector still held is kept";
}

// Letter labels: one-letter names fill the first label only, two-letter
// names both. A list of 20 speakers (a block no layout makes) labels and
// meters the first 16 only.
TEST_F(SurroundTest, ChannelLettersAndMetersStopAtSixteen)
{
    const int32_t hostId = nextId;
    auto* p = panel<SurPanModuleBase>(SurPanModuleGroup::className(), SurPanModuleBase::kFormId, 0, 0);
    ASSERT_NE(p, nullptr);
    // 5.1 cinema: L R C LF LS RS (roles by the engine's table).
    std::string first, second;
    for (int32_t c = 0; c < 6; ++c) {
        first += p->letterLabel(c, 0)->text() + ",";
        second += p->letterLabel(c, 1)->text() + ",";
    }
    std::string expectedFirst, expectedSecond;
    for (int32_t c = 0; c < 6; ++c) {
        const std::string name = BSpeakerLayouts::instance().speakerName(16, c);
        expectedFirst += name.substr(0, 1) + ",";
        expectedSecond += (name.size() > 1 ? name.substr(1, 1) : std::string()) + ",";
    }
    EXPECT_EQ(first, expectedFirst);
    EXPECT_EQ(second, expectedSecond);
    EXPECT_NE(second, ",,,,,,") << "the layout has two-letter names";
    EXPECT_EQ(p->letterLabel(6, 0)->text(), "");

    SurroundPointList& speakers = fx->surroundPanner.speakers;
    for (int32_t i = 0; i < SurroundPointList::kCapacity; ++i)
        speakers.points[i] = {0.5f, 0.5f, 6};
    speakers.count = 20;
    p->refresh();
    EXPECT_EQ(p->editor()->speakerCount, 16);
    EXPECT_EQ(p->letterLabel(15, 0)->text(), "L");
    EXPECT_EQ(p->letterLabel(15, 1)->text(), "S");

    auto* collector = dynamic_cast<BFXDataCollSurroundPanner*>(
        findMeterCollector(*engine, kAddress, 0, -1, 0, kFXTypeSurroundPanner));
    ASSERT_NE(collector, nullptr);
    for (BPeakMeter& m : collector->meters) {
        m.heldPeak = 1.0f;
        m.peakTaken = 0;
    }
    p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    for (int32_t c = 0; c < SurPanModuleBase::kChannels; ++c)
        EXPECT_GT(p->channelMeter(c)->target(), 0.9f) << c;
    EXPECT_EQ(users(0, -1, 0, kFXTypeSurroundPanner), 1);
    destroy(hostId);
    EXPECT_EQ(users(0, -1, 0, kFXTypeSurroundPanner), 0);
}

} // namespace fxsendsurrtest

namespace fxsendsurrtest {

// The instrument variant in the insert chain: its reads and writes carry
// column 1 with the source number; the tick refreshes the panel when the
// panner flagged a change, and lights the mismatch lamp while the layout's
// channel count differs from the instrument's output strip.
TEST_F(SendSurroundTest, TheInsertPannerFollowsItsChainAndFlagsAMismatch)
{
    ASSERT_TRUE(engine->setInstrumentEffectType(kAddress, 2, BParFX::kSurroundPanner, 0));
    BParFX* fx = tone->insertBus.effectBlocks.slot(2);
    ASSERT_NE(fx, nullptr);
    fx->surroundPanner.sources.count = 2;
    fx->surroundPanner.sources.points[1] = {0.6f, 0.4f, 0};
    auto* p = panel<SurPanModuleBase>(SurPanModuleInst::className(), SurPanModuleBase::kFormId, 2, kInsertColumn);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->frameControl(0), nullptr) << "the instrument variant keeps its edges";
    EXPECT_EQ(p->channelColumn(1), kInsertColumn | 1 << 16);
    EXPECT_EQ(p->editor()->sourceCount, 2);
    EXPECT_FLOAT_EQ(p->editor()->referenceX[1], 0.6f);
    SurroundEditNotice one{0, 0, SurPanModuleBase::kOneSourceMoved, 1, 0.3f, 0.9f};
    p->onEditorEdit(one);
    EXPECT_FLOAT_EQ(fx->surroundPanner.sources.points[1].x, 0.3f);
    EXPECT_FLOAT_EQ(fx->surroundPanner.sources.points[1].y, 0.9f);

    // A change the panel did not make shows on the next tick.
    fx->surroundPanner.sources.count = 3;
    fx->surroundPanner.changed = 1;
    p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(p->editor()->sourceCount, 3);
    EXPECT_EQ(fx->surroundPanner.changed, 0) << "the read took the flag";

    // 5.1 (six speakers) into a stereo strip: the lamp is lit; a layout
    // of the strip's width puts it out.
    QV::QGL::Control* lamp = p->Form::findControl(SurPanModuleBase::kMismatchLamp);
    ASSERT_NE(lamp, nullptr);
    const int32_t strip = engine->rack().slot(0)->outputStrip;
    ASSERT_GE(strip, 0);
    const int32_t width = engine->rack().outputs.strips[strip].numChannels;
    EXPECT_EQ(lamp->isVisible(), width != 6);
    fx->surroundPanner.speakers.count = width;
    p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_FALSE(lamp->isVisible());
}

// With the image turned by the Angle knob, the field shows each source where
// it sounds, away from its stored place. A drag moves the stored places:
// in the individual mode the dragged source goes where the mouse is, and
// the others keep theirs rather than taking their turned places.
TEST_F(SendSurroundTest, ADragWithTheImageTurnedMovesTheStoredPlaces)
{
    ASSERT_TRUE(engine->setInstrumentEffectType(kAddress, 0, BParFX::kSurroundPanner, 0));
    BParFX* fx = tone->insertBus.effectBlocks.slot(0);
    ASSERT_NE(fx, nullptr);
    SurroundPointList& sources = fx->surroundPanner.sources;
    sources.count = 3;
    for (int32_t i = 0; i < 3; ++i)
        sources.points[i] = {0.2f * float(i + 1), 0.2f, 0};
    fx->surroundPanner.volumeAlgorithm = 1;
    auto* p = panel<SurPanModuleBase>(SurPanModuleInst::className(), SurPanModuleBase::kFormId, 0, kInsertColumn);
    ASSERT_NE(p, nullptr);
    const BParValue individual = BParValue::ofInt(SurroundEditor::kLinkIndividual);
    SetEngineParameter(*engine, kAddress, SurPanModuleBase::kMouseModeTag, BParValueRequest::kPhysical, &individual,
                       0, -1, kInsertColumn, false, false, true);
    // A quarter turn.
    const BParValue turned = BParValue::ofFloat(0.75f);
    SetEngineParameter(*engine, kAddress, 196, BParValueRequest::kNormalised, &turned, 0, -1, kInsertColumn, false,
                       false, true);
    p->refresh();
    p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    SurroundEditor* editor = p->editor();
    ASSERT_EQ(editor->linkMode, SurroundEditor::kLinkIndividual);
    ASSERT_GT(std::fabs(editor->sourceY[2] - 0.2f), 0.1f) << "the field shows the turned place";

    const QV::GP::Rect r = editor->sourceRect(0);
    const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    auto pressed = qgl_test::button(x, y, QV::UIA::kMousePress);
    manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&pressed));
    ASSERT_EQ(editor->draggedSource(), 0);
    p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    qgl_test::moveTo(*manager, x + 10, y + 10);
    p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    qgl_test::moveTo(*manager, x + 20, y + 20);
    auto released = qgl_test::button(x + 20, y + 20, QV::UIA::kMouseRelease);
    manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&released));
    for (int32_t i = 1; i < 3; ++i) {
        EXPECT_FLOAT_EQ(sources.points[i].x, 0.2f * float(i + 1)) << i;
        EXPECT_FLOAT_EQ(sources.points[i].y, 0.2f) << i;
    }
    // The mouse's place in the field, as the editor reads a point: from
    // the usable width's margin.
    const int32_t margin = (editor->width() - 4 - editor->usableWidth()) / 2 + 2;
    const float a = float(x + 20 - editor->rect().left - margin) / float(editor->usableWidth());
    EXPECT_NEAR(sources.points[0].x, a, 0.02f);
}

// The options button opens "Surround Panner Options" for the panel's
// place: a group slot with no bus.
TEST_F(SendSurroundTest, TheOptionsButtonOpensTheDialogForThePanelsPlace)
{
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 3, BParFX::kSurroundPanner, 0, 0));
    auto* p = panel<SurPanModuleBase>(SurPanModuleGroup::className(), SurPanModuleBase::kFormId, 3, 0);
    ASSERT_NE(p, nullptr);
    std::vector<OptionDialogKind> kinds;
    OptionDialogArguments seen;
    bool ran = false;
    setOptionPagesMaker([&](OptionDialogKind kind, const OptionDialogArguments& arguments) {
        kinds.push_back(kind);
        seen = arguments;
        return std::make_unique<panelstest::EndingPage>(ran);
    });
    auto* options = fxpanelstest::child<QV::QGL::SwitchControl>(*p, SurPanModuleBase::kOptionsSwitch);
    ASSERT_NE(options, nullptr);
    options->setValue(1);
    EXPECT_TRUE(p->onControlEvent(SurPanModuleBase::kOptionsSwitch, QV::QGL::kValueChangedEvent, 0));
    setOptionPagesMaker(nullptr);
    EXPECT_TRUE(ran);
    EXPECT_EQ(kinds, std::vector<OptionDialogKind>{OptionDialogKind::kSurroundPannerOptions});
    EXPECT_STREQ(optionDialogTitle(OptionDialogKind::kSurroundPannerOptions), "Surround Panner Options");
    EXPECT_EQ(seen.address, kAddress);
    EXPECT_EQ(seen.group, 0);
    EXPECT_EQ(seen.chainPosition, 3);
    EXPECT_LT(seen.bus, 0);
    EXPECT_EQ(options->value(), 0);
}

} // namespace fxsendsurrtest
