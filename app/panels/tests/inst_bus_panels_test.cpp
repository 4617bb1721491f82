// The bus, aux and separator panels on a real instrument, hosted like the
// edit view's on the program's compiled forms: the bus menu's texts, an
// unfinished bus name kept on the bus it was typed for, the bus buttons'
// frames under the pointer, the meters of the buses in use, the bus
// amplifier's output menu, the aux strip's address and names, the section
// headings' fold bytes; and the limiter's and bus compressor's meter ticks.
#include "modulator_panels_support.h"

#include "app/panels/effect_dynamics.h"
#include "app/panels/inst_bus_panels.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_fader.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/smart_control.h"
#include "ui/controls/level_meter.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/window/window_events.h"

#include "engine/files/undo_store.h"
#include "engine/model/output_configuration.h"
#include "engine/render/fx_data_collector.h"
#include "engine/render/meter_attach.h"
#include "engine/serialisation/blocks/par_fx.h"

#include <string>

// A named namespace: the unity build joins this file with the other panel
// tests, whose helpers have the same names.
namespace busauxtest {

using modpanelstest::ModulatorPanelsTest;

// The result is null both when the form has no control with that id and when the control is of
// another type, so one ASSERT_NE against null checks both. Where a test uses the result without
// such a check, a missing control ends in a null dereference, not in a failed expectation.
template <class T>
T* child(QV::QGL::Form& form, int32_t id)
{
    return dynamic_cast<T*>(form.findControl(id));
}

// The fixture adds shortcuts for the bus panels to the shared panel fixture, which supplies the
// engine, the tone instrument at kAddress and the panel host. The tests drive a panel through its
// events and then read the fields of tone directly, so what they check is the model and not just
// the controls.
class InstBusPanelsTest : public ModulatorPanelsTest {
protected:
    // Each call asks the host for a panel, so a test calls this once and keeps the pointer. Engine
    // state that the first fill must show is set before the call.
    InstBusSectionModule* section()
    {
        return panel<InstBusSectionModule>(InstBusSectionModule::className(), InstBusSectionModule::kFormId, -1);
    }
    // Selecting the item in the menu's model and telling the panel are two separate steps, and the
    // event is sent by hand. The id is the item's id and not its position or text. A failed ASSERT
    // here leaves this helper alone: the calling test goes on and fails at its own expectations.
    void choose(Module& p, int32_t menuId, int64_t id)
    {
        auto* menu = child<ButtonMenuControlWrapper>(p, menuId);
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(menu->model().selectItemById(id));
        p.onControlEvent(menuId, QV::QGL::kValueChangedEvent, 0);
    }
    // A BString can hold a null text, and building a std::string from null is undefined, so null
    // is read as the empty string.
    static std::string text(const BString& s) { return s.text() ? s.text() : ""; }
};

TEST_F(InstBusPanelsTest, TheBusMenuNamesTheBusesAndTheButtonsFollowSelectionAndPointer)
{
    // The name is set before the panel exists, so the texts below come from the panel's first
    // fill, with no refresh() in between.
    engine->setBusName(kAddress, 0, "Drums");
    InstBusSectionModule* p = section();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->column(), InstEditModule::kFirstBusColumn) << "bus 0 is selected";
    auto* menu = child<ButtonMenuControlWrapper>(*p, InstBusSectionModule::kBusMenu);
    ASSERT_NE(menu, nullptr);
    // The menu has an item for each of the 16 buses, in use or not. The texts count from one while
    // the bus index counts from zero: item 15 is bus 15 and reads "16 - Bus 16", where "Bus 16" is
    // the name of a bus nobody has renamed.
    ASSERT_EQ(menu->model().itemCount(), 16);
    EXPECT_EQ(menu->model().item(0)->text, "1 - Drums");
    EXPECT_EQ(menu->model().item(15)->text, "16 - Bus 16");
    EXPECT_EQ(menu->text(), "1 - Drums") << "the button shows the selected bus";
    EXPECT_EQ(child<QV::QGL::TextEditControl>(*p, InstBusSectionModule::kNameEdit)->text(), "Drums");
    EXPECT_EQ(p->meterMode(), InstBusSectionModule::kStereoMode) << "the tone instrument is stereo";

    // A left press on bus button 4 selects bus 3; the pointer on it shows
    // frame 3 (hovered and selected), the others stay plain.
    auto* button = child<QV::QGL::LabelControl>(*p, InstBusSectionModule::kFirstBusButton + 3);
    ASSERT_NE(button, nullptr);
    const QV::GP::Rect r = button->rect();
    // The press lies two units inside the button's rectangle and goes to the panel, not to the
    // button, so the panel itself finds the bus under the pointer. The event data travels as an
    // address in an integer and has to outlive the call, hence a named local.
    QV::UIA::MouseButtonEventData press{r.left + 2, r.top + 2, 0, 1, QV::UIA::kMousePress};
    EXPECT_TRUE(p->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press)));
    EXPECT_EQ(tone->storedEditor.selectedBus, 3);
    EXPECT_EQ(p->column(), InstEditModule::kFirstBusColumn + 3);
    QV::UIA::MouseEventData move{r.left + 2, r.top + 2, 0};
    p->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&move));
    EXPECT_EQ(p->hoveredBus(), 3);
    // The hovered bus can be read straight after the move, whereas the frames are read after a
    // timer tick. A check of the frames needs that tick first.
    p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    // The frame is a sum: 1 for the selected bus plus 2 for the hovered one. Bus 3 is both here,
    // so 1 + 2 = 3, and bus 0 is neither, so 0. Once the pointer moves to bus 0, that button shows
    // 2 and bus 3 falls back to 1.
    EXPECT_EQ(button->frame(), 3);
    EXPECT_EQ(child<QV::QGL::LabelControl>(*p, InstBusSectionModule::kFirstBusButton)->frame(), 0);
    // Hovering bus 0 instead: frame 2 there, frame 1 on the selected bus.
    const QV::GP::Rect first = p->Form::findControl(InstBusSectionModule::kFirstBusButton)->rect();
    move = {first.left + 1, first.top + 1, 0};
    p->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&move));
    p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(child<QV::QGL::LabelControl>(*p, InstBusSectionModule::kFirstBusButton)->frame(), 2);
    EXPECT_EQ(button->frame(), 1);
    p->handleEvent(QV::UIA::kMouseLeaveEvent, reinterpret_cast<intptr_t>(&move));
    EXPECT_EQ(p->hoveredBus(), -1);

    // A release selects nothing; neither does a press beside the buttons.
    QV::UIA::MouseButtonEventData release{first.left + 1, first.top + 1, 0, 1, QV::UIA::kMouseRelease};
    p->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
    // Three units left of the first button is outside it. Bus 3 is still selected from the press
    // above, so had either this press or the release before it counted for bus 0, the selection
    // would now read 0.
    QV::UIA::MouseButtonEventData beside{first.left - 3, first.top + 1, 0, 1, QV::UIA::kMousePress};
    p->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&beside));
    EXPECT_EQ(tone->storedEditor.selectedBus, 3);
}

TEST_F(InstBusPanelsTest, ChoosingABusStoresAnUnfinishedNameOnTheOldBusAndTheSwitchesWriteTheFlags)
{
    InstBusSectionModule* p = section();
    ASSERT_NE(p, nullptr);
    auto* name = child<QV::QGL::TextEditControl>(*p, InstBusSectionModule::kNameEdit);
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(name->beginEdit());
    // Selecting the whole text first makes the insertion replace the old name; without it "Keys"
    // would be joined to what the edit already held.
    name->setSelection(0, name->editText().size());
    ASSERT_TRUE(name->insertText("Keys"));
    // The edit is still open when the menu changes. The panel has to end it and store the text
    // before the selection moves, or "Keys" would land on bus 5. The menu's ids are zero-based bus
    // indexes, so id 5 is the item "6 - Bus 6".
    choose(*p, InstBusSectionModule::kBusMenu, 5);
    EXPECT_FALSE(name->isEditing());
    EXPECT_EQ(text(tone->buses[0].name), "Keys") << "the name belongs to the bus it was typed for";
    EXPECT_EQ(text(tone->buses[5].name), "Bus 6");
    EXPECT_EQ(tone->storedEditor.selectedBus, 5);
    // The stored values above are right at once; the name edit and the menu's text are compared
    // after a refresh.
    p->refresh();
    EXPECT_EQ(name->text(), "Bus 6");
    EXPECT_EQ(child<ButtonMenuControlWrapper>(*p, InstBusSectionModule::kBusMenu)->text(), "6 - Bus 6");

    // A committed name goes to the selected bus.
    ASSERT_TRUE(name->beginEdit());
    name->setSelection(0, name->editText().size());
    ASSERT_TRUE(name->insertText("Pads"));
    // Passing true commits the text. No refresh() follows, so the menu's new text must come from
    // the commit itself.
    name->endEdit(true);
    EXPECT_EQ(text(tone->buses[5].name), "Pads");
    EXPECT_EQ(child<ButtonMenuControlWrapper>(*p, InstBusSectionModule::kBusMenu)->text(), "6 - Pads")
        << "the bus menu shows the new name at once";

    for (int32_t id : {InstBusSectionModule::kEditAllSwitch, InstBusSectionModule::kBusSoloSwitch}) {
        auto* s = child<QV::QGL::SwitchControl>(*p, id);
        ASSERT_NE(s, nullptr) << id;
        // Setting the value and sending the event are separate, as in choose(): the panel reads
        // the switch when the event arrives, so the value has to be in place first.
        s->setValue(1);
        p->onControlEvent(id, QV::QGL::kValueChangedEvent, 0);
    }
    EXPECT_TRUE(tone->editAllBuses);
    EXPECT_TRUE(tone->busSolo);
    // Clearing one switch while the other stays on shows that each writes its own flag: busSolo
    // goes back to false and editAllBuses keeps its true.
    child<QV::QGL::SwitchControl>(*p, InstBusSectionModule::kBusSoloSwitch)->setValue(0);
    p->onControlEvent(InstBusSectionModule::kBusSoloSwitch, QV::QGL::kValueChangedEvent, 0);
    EXPECT_FALSE(tone->busSolo);
    EXPECT_TRUE(tone->editAllBuses);
}

// A bus's new name is an edit of the instrument, however the name is
// finished: the instrument is marked changed (closing it asks first) and
// each name is one step of its undo history, which takes it back.
TEST_F(InstBusPanelsTest, RenamingABusMarksTheInstrumentChangedAsOneUndoStep)
{
    InstBusSectionModule* p = section();
    ASSERT_NE(p, nullptr);
    auto* name = child<QV::QGL::TextEditControl>(*p, InstBusSectionModule::kNameEdit);
    ASSERT_NE(name, nullptr);
    // The store has to exist before the history is started, and it keeps its data under the test's
    // temporary directory.
    panelstest::TestUndoStore undo(*engine, temp.path());
    engine->startUndoHistory(kAddress);
    engine->setInstrumentChanged(kAddress, true, false);
    // The lambda leaves the edit open on purpose, so the caller picks how the name is finished: by
    // endEdit(true) or by a bus choice. Its ASSERTs return from the lambda and not from the test.
    auto type = [&](const char* text) {
        ASSERT_TRUE(name->beginEdit());
        name->setSelection(0, name->editText().size());
        ASSERT_TRUE(name->insertText(text));
    };
    type("Keys");
    name->endEdit(true);
    EXPECT_TRUE(engine->isAnyInstrumentModified(kAddress)) << "a committed name";

    // The mark is set back before the second name; otherwise the one left by "Keys" would satisfy
    // the check that follows "Pads".
    engine->setInstrumentChanged(kAddress, true, false);
    type("Pads");
    choose(*p, InstBusSectionModule::kBusMenu, 4);
    EXPECT_EQ(text(tone->buses[0].name), "Pads");
    EXPECT_TRUE(engine->isAnyInstrumentModified(kAddress)) << "a name left unfinished by a bus choice";
    // Two names in a row are one step, as two edits of one value.
    ASSERT_EQ(engine->undoStore()->undoStepCount(kAddress), 1);
    const auto step = engine->undoStore()->undoStep(kAddress, 0);
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->value1, InstBusSectionModule::kFormId) << "the step names the panel's form";
    EXPECT_EQ(step->value2, InstBusSectionModule::kNameEdit) << "and its name edit";

    // One step back skips "Keys" and lands on the name from before both edits, "Bus 1". The
    // program is fetched from the rack again, so the check does not depend on the step having kept
    // the object that tone points to.
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
    EXPECT_EQ(text(engine->rack().program(kAddress)->buses[0].name), "Bus 1");
}

TEST_F(InstBusPanelsTest, TheTickShowsTheMetersOfTheBusesInUseOnlyForInstruments)
{
    InstBusSectionModule* p = section();
    ASSERT_NE(p, nullptr);
    // Bus 2 is in use and bus 3 is not, yet both get a level. The 0.7 on bus 3 makes its target of
    // 0 below meaningful: the level was there and was not passed on.
    tone->buses[2].inUse = 1;
    tone->busMeterValues[2][0] = 0.5f;
    tone->busMeterValues[2][1] = 1.0f;
    tone->busMeterValues[3][0] = 0.7f;
    p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    auto* left = child<LevelMeter2>(*p, InstBusSectionModule::stereoMeterId(2, 0));
    auto* right = child<LevelMeter2>(*p, InstBusSectionModule::stereoMeterId(2, 1));
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_TRUE(left->isVisible());
    EXPECT_FLOAT_EQ(left->target(), 0.5f);
    EXPECT_FLOAT_EQ(right->target(), 1.0f);
    // The clip counter is loaded with the hold time when the level is full. The left channel at
    // 0.5 leaves it at 0, and the right channel at 1.0 sets it to clipHoldTicks().
    EXPECT_EQ(left->clipCounter(), 0);
    EXPECT_EQ(right->clipCounter(), right->clipHoldTicks()) << "a full level shows the clip mark";
    EXPECT_FALSE(child<LevelMeter2>(*p, InstBusSectionModule::monoMeterId(2))->isVisible()) << "stereo mode";
    EXPECT_FALSE(child<LevelMeter2>(*p, InstBusSectionModule::channelMeterId(2, 0))->isVisible());
    auto* unused = child<LevelMeter2>(*p, InstBusSectionModule::stereoMeterId(3, 0));
    EXPECT_FALSE(unused->isVisible()) << "a bus not in use hides its meters";
    EXPECT_FLOAT_EQ(unused->target(), 0.0f);
    EXPECT_EQ(child<QV::QGL::LabelControl>(*p, InstBusSectionModule::kMeterFrame)->frame(),
              InstBusSectionModule::kStereoMode);
    // The channel meters' ids: bus 0 starts at 66 and skips the frame's 68,
    // bus 1 as the form lays it out.
    EXPECT_EQ(InstBusSectionModule::channelMeterId(0, 2), 69);
    EXPECT_EQ(InstBusSectionModule::channelMeterId(1, 0), 99);
    EXPECT_EQ(InstBusSectionModule::channelMeterId(1, 9), 100);
    EXPECT_EQ(InstBusSectionModule::channelMeterId(16, 0), -1);

    // From address 8192 on (the output section) no meter moves.
    tone->busMeterValues[2][0] = 0.25f;
    engine->rack().setCurrentInstrument(8192);
    p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_FLOAT_EQ(left->target(), 0.5f);
    engine->rack().setCurrentInstrument(kAddress);
    p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_FLOAT_EQ(left->target(), 0.25f);
}

TEST_F(InstBusPanelsTest, TheMeterSetFollowsTheInstrumentsChannelCount)
{
    InstBusSectionModule* p = section();
    ASSERT_NE(p, nullptr);
    // Bus 7 is in use and its neighbour 6 is not, so each pass can check one bus that shows its
    // meters and one that hides them.
    tone->buses[7].inUse = 1;
    struct Case {
        int32_t channels;
        int32_t mode;
    };
    // One channel gives the mono set, two the stereo set, and the two larger counts the channel
    // set. Six and sixteen share a mode, so the set depends on the kind of layout and not on the
    // exact count.
    for (const Case c : {Case{1, InstBusSectionModule::kMonoMode}, Case{2, InstBusSectionModule::kStereoMode},
                         Case{6, InstBusSectionModule::kChannelMode}, Case{16, InstBusSectionModule::kChannelMode}}) {
        SCOPED_TRACE(c.channels);
        tone->channelCount = c.channels;
        // The mode follows the channel count on a refresh, and the tick then shows or hides the
        // meters, so the test runs them in this order.
        p->refresh();
        p->handleEvent(QV::QGL::kTimerTickEvent, 0);
        EXPECT_EQ(p->meterMode(), c.mode);
        EXPECT_EQ(child<LevelMeter2>(*p, InstBusSectionModule::monoMeterId(7))->isVisible(),
                  c.mode == InstBusSectionModule::kMonoMode);
        EXPECT_EQ(child<LevelMeter2>(*p, InstBusSectionModule::stereoMeterId(7, 1))->isVisible(),
                  c.mode == InstBusSectionModule::kStereoMode);
        // This meter stands for the sixteenth channel, and it is expected to be visible with 6
        // channels too: in channel mode the bus shows its whole set, not just the channels the
        // instrument has.
        EXPECT_EQ(child<LevelMeter2>(*p, InstBusSectionModule::channelMeterId(7, 15))->isVisible(),
                  c.mode == InstBusSectionModule::kChannelMode);
        EXPECT_FALSE(child<LevelMeter2>(*p, InstBusSectionModule::channelMeterId(6, 15))->isVisible())
            << "bus 6 is not in use";
        // The mode constants double as frame numbers of the meter background, so changing their
        // values would also change which frame is drawn.
        EXPECT_EQ(child<QV::QGL::LabelControl>(*p, InstBusSectionModule::kMeterFrame)->frame(), c.mode);
    }
}

TEST_F(InstBusPanelsTest, TheBusAmplifierShowsAndWritesTheSelectedBussOutput)
{
    // The bus and its output are set before the panel is made, because the menu's check marks and
    // text are compared without a refresh.
    engine->setShownBus(kAddress, 4);
    tone->buses[4].output = InstBusAmpModule::kProgramOutput;
    auto* p = panel<InstBusAmpModule>(InstBusAmpModule::className(), InstBusAmpModule::kFormId, -1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->column(), InstEditModule::kFirstBusColumn + 4);
    // This panel belongs to the instrument's bus and to no group, so its group index stays at the
    // -1 it was created with.
    EXPECT_EQ(p->groupIndex(), -1);
    auto* output = child<ButtonMenuControlWrapper>(*p, InstBusAmpModule::kOutputMenu);
    ASSERT_NE(output, nullptr);
    const QV::QGL::PopupMenu& model = output->model();
    // The count has just a lower bound, since what follows the separator at position 2 is not part
    // of this test. The first two entries are fixed choices, and exactly one of them carries the
    // check mark.
    ASSERT_GE(model.itemCount(), 3);
    EXPECT_EQ(model.item(1)->text, "program out (bypass insertFX)");
    EXPECT_EQ(model.item(1)->checkState, QV::QGL::PopupMenuItem::kChecked);
    EXPECT_EQ(model.item(0)->checkState, QV::QGL::PopupMenuItem::kUnchecked);
    EXPECT_TRUE(model.item(2)->separator);
    EXPECT_EQ(output->text(), "Output: pgm");

    // The pan knob shows the selected bus's pan and a release writes it.
    tone->buses[4].pan = 0.25f;
    p->refresh();
    auto* pan = child<ComboKnob>(*p, InstBusAmpModule::kPanKnob);
    ASSERT_NE(pan, nullptr);
    EXPECT_EQ(pan->parameterTag(), 302);
    // The raw knob value for a pan of 0.25 is kept, so the last check can tell that the knob was
    // refilled from the newly written pan.
    const float shown = pan->rawValue();
    pan->setValue(0.9f);
    ControlNotice notice;
    notice.sender = pan;
    // A final notice stands for the release of the knob. The panel gets it as an address in an
    // integer, and the notice names the knob as its sender.
    notice.final = true;
    p->onControlEvent(InstBusAmpModule::kPanKnob, QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
    // The knob's 0.9 is not compared with the stored pan directly; the test asks just that the old
    // 0.25 is gone.
    EXPECT_NE(tone->buses[4].pan, 0.25f);
    // This presumes that buses 0 and 1 start with equal pans: a write that also reached one of
    // them would part the two.
    EXPECT_FLOAT_EQ(tone->buses[0].pan, tone->buses[1].pan) << "another bus keeps its pan";
    p->refresh();
    EXPECT_NE(pan->rawValue(), shown);

    choose(*p, InstBusAmpModule::kOutputMenu, InstBusAmpModule::kInsertChainOutput);
    EXPECT_EQ(tone->buses[4].output, InstBusAmpModule::kInsertChainOutput);
    EXPECT_EQ(tone->buses[0].output, InstBusAmpModule::kInsertChainOutput) << "untouched";
    p->refresh();
    EXPECT_EQ(output->text(), "Output: inserts");
}

TEST_F(InstBusPanelsTest, TheAuxStripAddressesItsSlotAndNamesTheLaterReturnStrip)
{
    // The rack's own aux returns go: only these three strips return sends.
    BOutputConfiguration& outputs = engine->rack().outputs;
    for (BOutputConfiguration::OutputPartition& strip : outputs.strips)
        strip.auxIdx = -1;
    const auto returnStrip = [&](int32_t strip, int32_t aux, const char* name, int32_t channels) {
        outputs.strips[strip].auxIdx = int16_t(aux);
        outputs.strips[strip].name = name;
        outputs.strips[strip].numChannels = channels;
    };
    returnStrip(10, 1, "Verb A", 2);
    // Strips 10 and 11 both return aux 1. The later one wins, so label 1 reads "Verb B".
    returnStrip(11, 1, "Verb B", 2);
    returnStrip(12, 0, "Empty", 0);
    auto* strip = addToHost<InstAuxLevelsSubFormControl>(InstAuxLevelsSubFormControl::className(),
                                                         InstAuxLevelsModule::className(),
                                                         InstAuxLevelsModule::kFormId, 900, {0, 0, 633, 22});
    ASSERT_NE(strip, nullptr);
    InstAuxLevelsModule* p = strip->panel();
    ASSERT_NE(p, nullptr);
    // Until the strip gets a slot index its panel has no instrument, which the address -1
    // expresses.
    EXPECT_EQ(p->instrumentAddress(), -1);
    EXPECT_EQ(strip->anchor() & 0xFu, 1u) << "the strip stretches with the row";
    // Each slot spans 128 addresses, so slot 5 starts at 5 * 128 = 640. The chain id stays -1, as
    // the strip addresses the instrument as a whole.
    strip->setSlotIndex(5);
    EXPECT_EQ(p->instrumentAddress(), 640);
    EXPECT_EQ(p->chainId(), -1);
    strip->setSlotIndex(0);
    const auto label = [&](int32_t i) { return child<QV::QGL::LabelControl>(*p, InstAuxLevelsModule::kFirstLabel + i); };
    // Aux 0 has a return strip, but with 0 channels it does not count. Aux 3 has no strip at all
    // and gets the same text.
    EXPECT_EQ(label(0)->text(), "???") << "a strip without channels returns nothing";
    EXPECT_EQ(label(1)->text(), "Verb B");
    EXPECT_EQ(label(3)->text(), "???");
    EXPECT_NE(child<ComboFader>(*p, InstAuxLevelsModule::kFirstFader + 3), nullptr);
}

TEST_F(InstBusPanelsTest, EachHeadingFoldsItsOwnSectionByte)
{
    struct Case {
        int32_t form;
        bool BProgramEditorRecord::*byte;
    };
    // Each form is paired with a pointer to the member it must fold, so one loop can both check
    // that byte and compare the other three.
    const Case cases[] = {{InstSeparatorModule::kBusesForm, &BProgramEditorRecord::busesVisible},
                          {InstSeparatorModule::kInsertForm, &BProgramEditorRecord::ifxVisible},
                          {InstSeparatorModule::kSendForm, &BProgramEditorRecord::sfxVisible},
                          {InstSeparatorModule::kModulationForm, &BProgramEditorRecord::modVisible}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        auto* p = panel<InstSeparatorModule>(InstSeparatorModule::className(), c.form, -1);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->section(), InstSeparatorModule::sectionOfForm(c.form));
        // Of the four headings, the modulation one alone has the jump switch.
        EXPECT_EQ(p->Form::findControl(InstSeparatorModule::kJumpSwitch) != nullptr,
                  c.form == InstSeparatorModule::kModulationForm);
        auto* fold = child<QV::QGL::SwitchControl>(*p, InstSeparatorModule::kFoldSwitch);
        ASSERT_NE(fold, nullptr);
        for (bool open : {false, true}) {
            // All four bytes are copied before the event, and the three foreign ones are compared
            // after it. A heading wired to the wrong section would fail here even if its own byte
            // came out right.
            bool before[4] = {};
            for (std::size_t i = 0; i < 4; ++i)
                before[i] = tone->editor.*cases[i].byte;
            fold->setValue(open ? 1 : 0);
            p->onControlEvent(InstSeparatorModule::kFoldSwitch, QV::QGL::kValueChangedEvent, 0);
            EXPECT_EQ(tone->editor.*c.byte, open);
            for (std::size_t i = 0; i < 4; ++i)
                if (cases[i].byte != c.byte)
                    EXPECT_EQ(tone->editor.*cases[i].byte, before[i]);
            // The switch is turned against the stored byte without an event, so the byte stays as
            // it was and refresh() has to turn the switch back.
            fold->setValue(open ? 0 : 1);
            p->refresh();
            EXPECT_EQ(fold->value(), open ? 1 : 0) << "the switch shows the byte";
        }
    }
}

// The limiter's tick shows 2^(dB / 6) and never restarts a peak hold; the
// bus compressor's shows its reading as it is.
TEST_F(InstBusPanelsTest, TheLimiterAndBusCompressorTicksShowTheirReadings)
{
    // Limiter and compressor sit in slot 0 of two different groups, 0 and 1. The panels and the
    // meter collectors below have to name the same groups, or a panel would be fed from the other
    // effect's reading.
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 0, BParFX::kLimiter, 0, 0));
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 1, BParFX::kSSLGBusComp, 0, 0));
    auto* limiter = panel<LimiterModuleGroup>(LimiterModuleGroup::className(), LimiterModuleBase::kFormId, 0, 0);
    auto* busComp =
        panel<SSLGBusCompModuleGroup>(SSLGBusCompModuleGroup::className(), SSLGBusCompModuleBase::kFormId, 1, 0);
    ASSERT_NE(limiter, nullptr);
    ASSERT_NE(busComp, nullptr);
    auto* reading = dynamic_cast<BFXDataCollFromFX*>(findMeterCollector(*engine, kAddress, 0, -1, 0, kFXTypeLimiter));
    ASSERT_NE(reading, nullptr);
    LevelMeter2* meter = limiter->meter();
    ASSERT_NE(meter, nullptr);
    struct Case {
        float db;
        float shown;
    };
    // Worked through: -6 dB gives 2^-1 = 0.5, 0 dB gives 2^0 = 1, and -18 dB gives 2^-3 = 0.125.
    for (const Case c : {Case{-6.0f, 0.5f}, Case{0.0f, 1.0f}, Case{-18.0f, 0.125f}}) {
        // The collector holds two values and the low bit of its index picks the current one, so
        // the reading is put where the tick will look for it.
        reading->values[reading->index & 1] = c.db;
        // The counter is taken anew before each tick, so the rise from 0.5 to 1.0 is covered as
        // well as the fall to 0.125; neither may restart the hold.
        const int32_t hold = meter->peakCounter();
        limiter->handleEvent(QV::QGL::kTimerTickEvent, 0);
        EXPECT_FLOAT_EQ(meter->target(), c.shown) << c.db;
        EXPECT_EQ(meter->peakCounter(), hold) << "the limiter meter has no hold rule";
    }
    auto* bus = dynamic_cast<BFXDataCollFromFX*>(findMeterCollector(*engine, kAddress, 0, -1, 1, kFXTypeBusCompressor));
    ASSERT_NE(bus, nullptr);
    // The compressor's reading is already in the meter's scale, so 0.35 arrives unchanged, with no
    // conversion from dB.
    bus->values[bus->index & 1] = 0.35f;
    busComp->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_FLOAT_EQ(busComp->meter()->target(), 0.35f);
}

// A panel reads its instrument back from the last recorded state: what was
// changed since goes, the name stays, the panels hear of it.
TEST_F(InstBusPanelsTest, RestoringTheLastStateReadsTheInstrumentBackFromItsHistory)
{
    auto* p = panel<InstBusAmpModule>(InstBusAmpModule::className(), InstBusAmpModule::kFormId, -1);
    ASSERT_NE(p, nullptr);
    panelstest::TestUndoStore undo(*engine, temp.path());
    // The store alone is not enough: until a history is started for the instrument there is no
    // state to go back to, and the call reports false.
    EXPECT_FALSE(p->restoreLastState()) << "no history yet";
    // Starting the history records the instrument as it is now. The bus name, output and
    // instrument name changed below come after that state and are not recorded.
    engine->startUndoHistory(kAddress);
    engine->setBusName(kAddress, 2, "Unrecorded");
    tone->buses[2].output = InstBusAmpModule::kProgramOutput;
    tone->name = "Renamed";
    // The changes above may have queued notices. They are delivered first, so that a pending one
    // after the restore can be put down to the restore.
    while (manager->editContext().pendingCount() > 0)
        manager->editContext().deliverPending(true);
    ASSERT_TRUE(p->restoreLastState());
    EXPECT_GE(manager->editContext().pendingCount(), 1) << "a notice of the instrument";
    // The program is looked up again after the restore instead of being read through tone, so the
    // checks hold even if the rack now has another object at this address.
    const BProgram* restored = engine->rack().program(kAddress);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(text(restored->buses[2].name), "Bus 3");
    EXPECT_EQ(restored->buses[2].output, InstBusAmpModule::kInsertChainOutput);
    EXPECT_EQ(text(restored->name), "Renamed") << "the name stays";
    EXPECT_EQ(engine->undoStore()->undoPosition(kAddress), 0) << "the history stays where it was";
    // An address of -1 names no instrument, and the engine answers with false.
    EXPECT_FALSE(engine->restoreLastState(-1, -1));
}

} // namespace busauxtest
