// The header panels' control events on a real engine, the notices made
// by hand: volume reaches the engine and one undo step, the MIDI menu's
// ports, the delete flow and its question, a bank's next program and its
// Delete key, the edit button in the multi view, and the output strip made
// for a slot.
#include "inst_header_support.h"

#include "app/file_dialog.h"

#include "ui/controls/combo_knob.h"

#include "app/option_dialogs.h"
#include "app/tests/file_dialog_script.h"

#include "engine/edit/undo_history.h"
#include "engine/settings/preferences.h"

#include "testsupport/path_test_support.h"
#include "engine/parameters/get_engine_parameter.h"

#include "ui/window/key_codes.h"
#include "ui/window/timer_manager.h"
#include "ui/window/window_events.h"

namespace {

using panelstest::EndingPage;
using panelstest::HeaderTest;
using qv::platform::BoxButton;
using qv::platform::HeadlessPresenter;

// A fader's notice as the fader sends it during a drag.
ControlNotice faderNotice(ComboFader& fader, QV::UIA::MouseButtonEventData& mouse, int32_t action)
{
    // The notice keeps only the addresses of mouse and fader, so both must outlive the send; the
    // caller can reuse one mouse struct for a whole drag because its action is rewritten here each
    // time.
    mouse.action = action;
    mouse.button = 1;
    ControlNotice notice;
    notice.code = QV::UIA::kMouseButtonEvent;
    notice.data = reinterpret_cast<intptr_t>(&mouse);
    notice.sender = &fader;
    notice.kind = ControlNotice::kValueChanged;
    // Only the release ends the gesture. A press or a plain move (action 0) gives final == false,
    // which is how the header can tell a value in passing from the one to keep.
    notice.final = action == QV::UIA::kMouseRelease;
    notice.fromMouse = true;
    return notice;
}

// Calls the header's handler directly, as if the control had sent the notice. Setting a control's
// value is not relied on to notify the header, so tests set the value first and then call this.
// The result tells whether the header took the event, which is not the same as having acted on it:
// the volume fader's change is applied and still returns false.
bool send(InstHeaderBase& header, int32_t id, int32_t code = QV::QGL::kValueChangedEvent, intptr_t data = 0)
{
    return header.onControlEvent(id, code, data);
}

// Reads parameter 294 from the engine and not from the fader, so a check can't pass merely because
// the control holds the number. The normalised form is on the fader's own scale, so the two
// compare directly.
float volumeOf(BEngine& engine, int32_t address)
{
    return GetEngineParameter(engine, address, 294, BParValueRequest::kNormalised, -1, -1, -1).asFloat();
}

// Adds scripted file dialogs to the header fixture and clears the process-wide hooks that its
// tests install, so that no test sees the hooks of the one before.
class HeaderEventsTest : public HeaderTest {
protected:
    void SetUp() override
    {
        // The base builds the engine, manager and presenter that the tests use. A fatal failure or
        // a skip in there only returns from the base's function, so it has to be asked for before
        // going on.
        HeaderTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // The factory captures this fixture, and its back ends refer to the member dialogs, so it
        // must not stay installed once the fixture is gone.
        setFileDialogBackEndFactory([this] { return std::make_unique<apptest::ScriptedBackEnd>(dialogs); });
    }
    void TearDown() override
    {
        // googletest runs TearDown after a failed assertion too, so the hooks are dropped here and
        // not at the end of the tests. The pages maker of one test captures that test's locals by
        // reference and must not be called later.
        setFileDialogBackEndFactory(nullptr);
        setOptionPagesMaker(nullptr);
        setHostOutputChannelCountProvider(nullptr);
        HeaderTest::TearDown();
    }
    // Its runs list gains an entry for each dialog opened. The tests here script no answer, so an
    // opened save dialog counts as cancelled and nothing is written.
    apptest::ScriptedFileDialogs dialogs;
};

TEST_F(HeaderEventsTest, DraggingTheVolumeReachesTheEngineAndOneUndoStepBringsTheOldValueBack)
{
    // The store has to be in place before startUndoHistory, and the history has to start before
    // the drag, or there is no state to step back to.
    panelstest::TestUndoStore undo(*engine, temp.path());
    engine->startUndoHistory(0);
    ASSERT_TRUE(undo.store().hasHistory(0));
    InstHeaderBig* big = bigHeader();
    ASSERT_NE(big, nullptr);
    auto* volume = dynamic_cast<ComboFader*>(big->QV::QGL::Form::findControl(InstHeaderBase::kVolumeFader));
    ASSERT_NE(volume, nullptr);
    // Taken before the first notice; this is the value that one undo must bring back.
    const float before = volumeOf(*engine, 0);
    EXPECT_NEAR(volume->value(), before, 1e-4);
    EXPECT_FALSE(tone->unsavedChanges);

    QV::UIA::MouseButtonEventData mouse;
    // A whole gesture: press at 0.2, move at 0.25, release at 0.3. The engine must follow each of
    // the three values, while the changed mark may appear only with the third.
    for (const auto& [value, action] : {std::pair{0.2f, QV::UIA::kMousePress}, std::pair{0.25f, 0},
                                        std::pair{0.3f, QV::UIA::kMouseRelease}}) {
        // The notice built by faderNotice carries no value, so the fader must already hold the new
        // one when the header handles it.
        volume->setValue(value);
        ControlNotice notice = faderNotice(*volume, mouse, action);
        // The header applies the volume but doesn't claim the event, hence the expected false.
        EXPECT_FALSE(send(*big, InstHeaderBase::kVolumeFader, QV::QGL::kValueChangedEvent,
                          reinterpret_cast<intptr_t>(&notice)));
        EXPECT_NEAR(volumeOf(*engine, 0), value, 1e-4);
        EXPECT_EQ(tone->unsavedChanges, action == QV::UIA::kMouseRelease) << "marked at the gesture's end";
    }
    // One step back: the value before the drag, shown at the next refresh.
    ASSERT_TRUE(engine->stepUndoHistory(0, -1));
    // The program is looked up in the rack again after the undo and tone is not used, so the check
    // holds even if the step puts another object in the slot.
    BProgram* restored = engine->rack().program(0);
    ASSERT_NE(restored, nullptr);
    EXPECT_NEAR(volumeOf(*engine, 0), before, 1e-4);
    // The undo changes the engine, not the control: the fader is compared only after a refresh has
    // fetched the value again.
    big->refresh();
    EXPECT_NEAR(volume->value(), before, 1e-4);
    // A second step back must find nothing. With one step per notice, two more would be left after
    // the first undo.
    EXPECT_FALSE(engine->stepUndoHistory(0, -1)) << "the drag made one step";
}

TEST_F(HeaderEventsTest, SoloMaximumVoicesAndTuneReachTheEngine)
{
    InstHeaderBig* big = bigHeader();
    // Slot 10 gets a bank holding program 0, which is also its current one, so that the same
    // control id can be tried on an instrument header and on a bank header.
    makeBank(10, {0}, 0);
    InstContainer* bank = bankHeader(10);
    ASSERT_NE(big, nullptr);
    ASSERT_NE(bank, nullptr);
    dynamic_cast<QV::QGL::SwitchControl*>(big->QV::QGL::Form::findControl(InstHeaderBase::kSoloSwitch))->setValue(1);
    send(*big, InstHeaderBase::kSoloSwitch);
    EXPECT_TRUE(engine->rack().solo[0]);

    // Maximum voices: the instrument's own limit, a bank slot's for a bank.
    for (InstHeaderBase* header : {static_cast<InstHeaderBase*>(big), static_cast<InstHeaderBase*>(bank)}) {
        // Both headers use the same id, but the value goes to different places: voiceLimits[0] of
        // the program for the instrument, voiceLimit of the slot for the bank.
        auto* voices = dynamic_cast<ValueEditEx*>(header->QV::QGL::Form::findControl(InstHeaderBase::kMaxVoicesEdit));
        ASSERT_NE(voices, nullptr);
        voices->setValue(123.0);
        send(*header, InstHeaderBase::kMaxVoicesEdit);
    }
    EXPECT_EQ(tone->voiceLimits[0].maxNumVoices, 123);
    EXPECT_EQ(engine->rack().slot(10)->voiceLimit.maxNumVoices, 123);
    // A fraction typed into the whole-number field is taken rounded.
    auto* voices = dynamic_cast<ValueEditEx*>(big->QV::QGL::Form::findControl(InstHeaderBase::kMaxVoicesEdit));
    // The typing goes through the inner field's own key and text events, because a value set with
    // setValue would not pass through the parsing of the text.
    QV::QGL::ValueEditControl* field = voices->valueField();
    ASSERT_NE(field, nullptr);
    // One text has a point and the other a comma as the decimal sign; both must be read as
    // fractions.
    for (const char* typed : {"12.6", "7,5"}) {
        ASSERT_TRUE(field->beginEdit());
        // Ctrl+A selects the old text so that the first typed character replaces it. Without it
        // the digits would be added to the number already shown.
        QV::UIA::KeyEventData selectAll{'A' | QV::UIA::KeyCode::ModCtrl, -1, true};
        field->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&selectAll));
        for (const char* c = typed; *c; ++c) {
            // The text event takes a null-terminated string, so each character is wrapped in a
            // small array of its own that lives until the call returns.
            const char one[2] = {*c, 0};
            field->handleEvent(QV::UIA::kTextEvent, reinterpret_cast<intptr_t>(one));
        }
        // Enter ends the edit and commits the text; no separate notice is sent to the header for
        // it here.
        QV::UIA::KeyEventData enter{QV::UIA::KeyCode::Enter, -1, true};
        field->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&enter));
    }
    // The second text decides the final state: 7,5 is read as 7.5 and stored as 8, neither cut
    // down to 7 nor read as 75.
    EXPECT_EQ(tone->voiceLimits[0].maxNumVoices, 8) << "7,5 rounds half away from zero";
    // The formatted text may be padded with blanks in front, so these are cut off before
    // comparing.
    EXPECT_EQ(field->formattedValue().substr(field->formattedValue().find_first_not_of(' ')), "8");

    // The tune knob writes the instrument's tune.
    auto* tune = dynamic_cast<ComboKnob*>(big->QV::QGL::Form::findControl(InstHeaderBase::kTuneKnob));
    ASSERT_NE(tune, nullptr);
    EXPECT_EQ(tune->parameterTag(), 296);
    const float before = tone->tune;
    tune->setValue(0.75f);
    // The fields are x, y, modifiers, button and action: a release of button 1, matching the
    // notice's final flag.
    QV::UIA::MouseButtonEventData mouse{0, 0, 0, 1, QV::UIA::kMouseRelease};
    ControlNotice notice;
    notice.code = QV::UIA::kMouseButtonEvent;
    notice.data = reinterpret_cast<intptr_t>(&mouse);
    notice.sender = tune;
    notice.final = true;
    send(*big, InstHeaderBase::kTuneKnob, QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
    // The knob's 0.75 is a position, not the tune itself, so only the direction is checked. This
    // relies on the tune starting below what 0.75 stands for.
    EXPECT_GT(tone->tune, before);
}

// The Max field is an edit as a drag of the volume is: a new limit is one
// undo step, which one undo takes back and a redo brings back.
TEST_F(HeaderEventsTest, ANewMaximumVoicesIsOneUndoStep)
{
    panelstest::TestUndoStore undo(*engine, temp.path());
    engine->startUndoHistory(0);
    InstHeaderBig* big = bigHeader();
    ASSERT_NE(big, nullptr);
    auto* voices = dynamic_cast<ValueEditEx*>(big->QV::QGL::Form::findControl(InstHeaderBase::kMaxVoicesEdit));
    ASSERT_NE(voices, nullptr);
    const int32_t before = tone->voiceLimits[0].maxNumVoices;
    // The limit must differ from 12 at the start. Setting the value it already has would change
    // nothing, and there would be no step to count.
    ASSERT_NE(before, 12);

    voices->setValue(12.0);
    send(*big, InstHeaderBase::kMaxVoicesEdit);
    // The limit is read through the rack each time, so the checks after undo and redo don't depend
    // on a program pointer taken before them.
    ASSERT_EQ(engine->rack().program(0)->voiceLimits[0].maxNumVoices, 12);
    ASSERT_EQ(undo.store().undoStepCount(0), 1);
    const std::optional<BUndoStore::Step> step = undo.store().undoStep(0, 0);
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->kind, UndoStepKind::kValueChanged);
    // The step carries the id of the control that made it, which ties the recorded change to the
    // Max field.
    EXPECT_EQ(step->value2, InstHeaderBase::kMaxVoicesEdit);

    ASSERT_TRUE(engine->stepUndoHistory(0, -1));
    EXPECT_EQ(engine->rack().program(0)->voiceLimits[0].maxNumVoices, before);
    ASSERT_TRUE(engine->stepUndoHistory(0, 1));
    EXPECT_EQ(engine->rack().program(0)->voiceLimits[0].maxNumVoices, 12) << "the redo keeps the limit";
}

// A new name or voice limit is saved with the instrument (or the bank), so
// quitting or removing it must ask; typing the same value again changes
// nothing and marks nothing.
TEST_F(HeaderEventsTest, ANewNameOrVoiceLimitMarksTheInstrumentChanged)
{
    InstHeaderBig* big = bigHeader();
    // Addresses are slot * 128 + program: 2 * 128 = 256 is program 0 of slot 2, and 6 * 128 + 3 =
    // 771 is program 3 of slot 6.
    ASSERT_NE(addInstrument(2 * 128), nullptr);
    InstHeaderSmall* small = smallHeader(2 * 128);
    makeBank(6, {0, 3}, 0);
    InstContainer* bank = bankHeader(6);
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(bank, nullptr);
    // The mark stays set until something clears it, so it is cleared on all four programs before a
    // check that must see the effect of one action alone.
    auto unmark = [&] {
        for (int32_t address : {0, 2 * 128, 6 * 128, 6 * 128 + 3})
            engine->rack().program(address)->unsavedChanges = false;
    };
    // Sets the text and then tells the header, as a finished edit would. A failed ASSERT leaves
    // only this lambda, not the test.
    auto rename = [&](InstHeaderBase& header, const char* name) {
        auto* edit = dynamic_cast<QV::QGL::TextEditControl*>(header.QV::QGL::Form::findControl(InstHeaderBase::kNameEdit));
        ASSERT_NE(edit, nullptr);
        edit->setTextString(name);
        send(header, InstHeaderBase::kNameEdit);
    };
    auto limit = [&](InstHeaderBase& header, double voices) {
        auto* edit = dynamic_cast<ValueEditEx*>(header.QV::QGL::Form::findControl(InstHeaderBase::kMaxVoicesEdit));
        ASSERT_NE(edit, nullptr);
        edit->setValue(voices);
        send(header, InstHeaderBase::kMaxVoicesEdit);
    };

    // The large and the small header must behave alike, so both go through the same steps, each
    // with the address of its own instrument.
    for (auto [header, address] : {std::pair<InstHeaderBase*, int32_t>{big, 0}, {small, 2 * 128}}) {
        unmark();
        const char* shown = engine->rack().program(address)->name.text();
        // The name's text may be null, which std::string can't be built from. The copy also keeps
        // the old name from pointing into the very string that the rename may write.
        const std::string before = shown ? shown : "";
        // Delivers what earlier calls left pending, so that hasPending below speaks of this rename
        // alone.
        manager->editContext().deliverPending(true);
        rename(*header, before.c_str());
        EXPECT_FALSE(engine->rack().program(address)->unsavedChanges) << "the same name again";
        EXPECT_FALSE(manager->editContext().hasPending({address, 0})) << "nothing to tell";
        rename(*header, "Renamed");
        EXPECT_STREQ(engine->rack().program(address)->name.text(), "Renamed");
        EXPECT_TRUE(engine->rack().program(address)->unsavedChanges) << address;
        // The other views that show the name are told.
        EXPECT_TRUE(manager->editContext().hasPending({address, 0})) << address;
        // Checks the other of the two instruments: slot 2's when the one at 0 was renamed, and the
        // one at 0 otherwise.
        EXPECT_FALSE(engine->rack().program(address == 0 ? 2 * 128 : 0)->unsavedChanges) << "only that one";
        // A blank name is refused: the instrument keeps its name, and the
        // field shows it again.
        for (const char* blank : {"", "   "}) {
            // The successful rename above, or the round before, may have left the mark set;
            // without clearing it the check for no change would fail.
            unmark();
            rename(*header, blank);
            EXPECT_STREQ(engine->rack().program(address)->name.text(), "Renamed") << '"' << blank << '"';
            EXPECT_FALSE(engine->rack().program(address)->unsavedChanges) << '"' << blank << '"';
            // No refresh is called in between, so the header itself must put the kept name back
            // into the field while handling the refused one.
            EXPECT_EQ(textOf(*header, InstHeaderBase::kNameEdit), "Renamed") << '"' << blank << '"';
        }
    }

    unmark();
    // The limit is read from the program and written back unchanged, whatever value the fixture
    // starts with.
    limit(*big, tone->voiceLimits[0].maxNumVoices);
    EXPECT_FALSE(tone->unsavedChanges) << "the same limit again";
    limit(*big, 77);
    EXPECT_EQ(tone->voiceLimits[0].maxNumVoices, 77);
    EXPECT_TRUE(tone->unsavedChanges);
    // A bank's limit belongs to the bank: each of its programs asks.
    limit(*bank, 55);
    EXPECT_EQ(engine->rack().slot(6)->voiceLimit.maxNumVoices, 55);
    // The marks were last cleared before the limits were set, so those found on the bank's two
    // programs come from the bank header's one edit.
    EXPECT_TRUE(engine->rack().program(6 * 128)->unsavedChanges);
    EXPECT_TRUE(engine->rack().program(6 * 128 + 3)->unsavedChanges);
    EXPECT_FALSE(engine->rack().program(2 * 128)->unsavedChanges);
}

// A bank's program opened for editing shows its own voice limit in its
// large header, the one its Max field edits; the bank header keeps the
// bank's.
TEST_F(HeaderEventsTest, AnEditedBankProgramsHeaderShowsAndEditsTheProgramsVoiceLimit)
{
    makeBank(6, {3}, 3);
    // The bank gets 40 and its program 12, so a header that reads the wrong one of the two limits
    // shows the wrong number.
    engine->rack().slot(6)->voiceLimit.maxNumVoices = 40;
    BProgram* program = engine->rack().program(6 * 128 + 3);
    ASSERT_NE(program, nullptr);
    program->voiceLimits[0].maxNumVoices = 12;
    // The large header is made for the program's address 6 * 128 + 3 = 771, the bank header for
    // slot number 6; they stand for different things in one slot.
    InstHeaderBig* big = bigHeader(6 * 128 + 3);
    InstContainer* bank = bankHeader(6);
    ASSERT_NE(big, nullptr);
    ASSERT_NE(bank, nullptr);
    const auto shownLimit = [](InstHeaderBase& header) {
        auto* edit = dynamic_cast<ValueEditEx*>(header.QV::QGL::Form::findControl(InstHeaderBase::kMaxVoicesEdit));
        // A missing field gives -1, which equals none of the expected limits, so the comparison
        // fails. ASSERT can't be used in a lambda that returns a value.
        return edit ? edit->value() : -1.0;
    };
    EXPECT_DOUBLE_EQ(shownLimit(*big), 12.0);
    EXPECT_DOUBLE_EQ(shownLimit(*bank), 40.0);

    auto* edit = dynamic_cast<ValueEditEx*>(big->QV::QGL::Form::findControl(InstHeaderBase::kMaxVoicesEdit));
    ASSERT_NE(edit, nullptr);
    edit->setValue(25.0);
    send(*big, InstHeaderBase::kMaxVoicesEdit);
    // Both headers fetch their values again, so the following checks show what the engine holds
    // and not just the number left in the field.
    big->refresh();
    bank->refresh();
    EXPECT_EQ(program->voiceLimits[0].maxNumVoices, 25);
    EXPECT_EQ(engine->rack().slot(6)->voiceLimit.maxNumVoices, 40);
    EXPECT_DOUBLE_EQ(shownLimit(*big), 25.0) << "the field keeps what was typed";
    EXPECT_DOUBLE_EQ(shownLimit(*bank), 40.0);
}

TEST_F(HeaderEventsTest, ThePortMenusChannelsBecomeTheSlotsChannel)
{
    InstHeaderBig* big = bigHeader();
    ASSERT_NE(big, nullptr);
    auto* midi = dynamic_cast<ButtonMenuControlWrapper*>(big->QV::QGL::Form::findControl(InstHeaderBase::kMidiMenu));
    ASSERT_NE(midi, nullptr);
    // "omni" and the four ports, no "default".
    QV::QGL::PopupMenu& model = midi->model();
    ASSERT_EQ(model.itemCount(), 5);
    EXPECT_EQ(model.item(0)->text, "omni");
    // Index 0 is "omni", so the ports start at index 1 and index 2 is the second port.
    QV::QGL::PopupMenu* portB = model.subMenu(2);
    ASSERT_NE(portB, nullptr);
    // A MIDI port has 16 channels and the ids count on from port to port: 16 + 3 = 19 is the third
    // channel of the second port. It sits at index 2 of that submenu, and the button's text shows
    // its 3.
    portB->selectItemById(19);
    EXPECT_EQ(portB->item(2)->id, 19);
    // Selecting an item only changes the menu; the slot's channel is set when the header is told.
    send(*big, InstHeaderBase::kMidiMenu);
    EXPECT_EQ(engine->slotMidiChannel(0), 19);
    EXPECT_TRUE(manager->editContext().hasPending({0, 0}));
    big->refresh();
    EXPECT_NE(midi->text().find("3"), std::string::npos) << midi->text();
    // About to open: the menu is filled again, the slot's channel ticked,
    // and the event is taken.
    EXPECT_TRUE(send(*big, InstHeaderBase::kMidiMenu, QV::QGL::PopupMenu::kChoiceMadeEvent));
    // The submenu is looked up afresh after the refill, as the earlier portB pointer need not
    // refer to the new menu.
    ASSERT_EQ(midi->model().itemCount(), 5);
    ASSERT_NE(midi->model().subMenu(2), nullptr);
    EXPECT_EQ(midi->model().subMenu(2)->itemCheckState(2), QV::QGL::PopupMenuItem::kChecked);
    EXPECT_NE(midi->model().itemCheckState(0), QV::QGL::PopupMenuItem::kChecked) << "omni is not the channel";
}

TEST_F(HeaderEventsTest, RemovingAsksOnlyForChangedProgramsOnceAndCancelKeepsTheSlot)
{
    // An unchanged instrument goes without a question.
    InstHeaderBig* big = bigHeader();
    ASSERT_NE(big, nullptr);
    // The instrument is made the current one so that its removal has to reset the current address
    // to -1, which means none.
    engine->setCurrentInstrument(0);
    big->removeModule();
    EXPECT_TRUE(presenter->shown().empty());
    EXPECT_FALSE(engine->hasInstrument(0));
    EXPECT_EQ(engine->rack().currentInstrument(), -1);
    EXPECT_TRUE(manager->editContext().hasPending({-1, 0}));

    // A bank with two changed programs: one question; Cancel keeps it all.
    makeBank(4, {0, 1}, 0);
    for (int32_t p : {0, 1})
        engine->rack().program(4 * 128 + p)->unsavedChanges = true;
    // Solo is set so that the checks can show Cancel leaving it alone and the real removal
    // clearing it.
    engine->setSlotSolo(4, true);
    InstContainer* bank = bankHeader(4);
    ASSERT_NE(bank, nullptr);
    // The answer must be queued before removeModule, which asks and acts on the reply within the
    // call.
    presenter->script(HeadlessPresenter::Action::press(BoxButton::cancel));
    bank->removeModule();
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Save changes to instrument?"});
    // Yes, No and Cancel: each is pressed in one of the three removals below, on the same header.
    EXPECT_EQ(presenter->shown().back().buttons.size(), 3u);
    EXPECT_EQ(presenter->shown().back().icon, qv::platform::BoxIcon::question);
    EXPECT_EQ(engine->rack().slot(4)->kind(), BProgramContainer::kBank);
    EXPECT_TRUE(engine->rack().solo[4]);

    // Yes with the save dialog cancelled: not saved, so nothing removed and
    // the marks stay.
    presenter->script(HeadlessPresenter::Action::press(BoxButton::yes));
    bank->removeModule();
    // Yes opens the save dialog, and the cancelled dialog has to stop the removal just as the
    // Cancel button does.
    EXPECT_EQ(dialogs.runs.size(), 1u);
    EXPECT_EQ(engine->rack().slot(4)->kind(), BProgramContainer::kBank);
    EXPECT_TRUE(engine->rack().program(4 * 128)->unsavedChanges);

    // No: removed without saving; the rack's current slot moves on.
    ASSERT_NE(addInstrument(9 * 128), nullptr);
    // The slot about to go is made the current one, with slot 9 filled above, so that there is an
    // occupied slot to move on to.
    engine->guiState.currentSlot = 4;
    presenter->script(HeadlessPresenter::Action::press(BoxButton::no));
    bank->removeModule();
    EXPECT_EQ(engine->rack().slot(4)->kind(), BProgramContainer::kEmpty);
    EXPECT_FALSE(engine->rack().solo[4]);
    EXPECT_EQ(engine->guiState.currentSlot, 9);
    // The header outlives its slot: events do nothing.
    bank->removeModule();
    send(*bank, InstHeaderBase::kNextSwitch);
    send(*bank, InstHeaderBase::kSoloSwitch);
    // The three boxes are those answered with Cancel, Yes and No; the calls on the emptied slot
    // have added none.
    EXPECT_EQ(presenter->shown().size(), 3u);
}

// With one solo at a time (the "in Place" solo mode), removing another
// instrument takes only its own solo and mute: the soloed instrument keeps
// playing alone and a muted one stays muted.
TEST_F(HeaderEventsTest, RemovingAnInstrumentLeavesTheSoloAndMuteOfTheOthers)
{
    const int32_t soloModeBefore = gPreferences.soloMode;
    gPreferences.soloMode = 0;
    for (int32_t slot : {3, 6})
        ASSERT_NE(addInstrument(slot * 128), nullptr);
    engine->setSlotSolo(3, true);
    engine->setSlotMute(6, true);
    // The header of slot 0 is neither soloed nor muted, so its removal has no reason to touch the
    // state of slots 3 and 6.
    InstHeaderSmall* small = smallHeader(0);
    ASSERT_NE(small, nullptr);
    send(*small, InstHeaderBase::kDeleteSwitch);
    BBank& rack = engine->rack();
    EXPECT_FALSE(engine->hasInstrument(0));
    EXPECT_TRUE(rack.solo[3]) << "the soloed instrument stays soloed";
    EXPECT_TRUE(rack.mute[6]);
    // The slot's own switches and the resulting mute are checked separately: solo on 3 keeps that
    // slot audible, while 6 stays silent by its own mute.
    EXPECT_FALSE(rack.effectiveMute[3]);
    EXPECT_TRUE(rack.effectiveMute[6]);
    gPreferences.soloMode = soloModeBefore;
}

TEST_F(HeaderEventsTest, NextAndPreviousStepToTheNearestProgramOfTheBank)
{
    // Programs 3, 7 and 9 with 7 current leave gaps on purpose. Next goes 7 to 9 past the empty 8
    // and stays there; previous goes 9 to 7 to 3 and stays there, with no wrap at either end.
    makeBank(5, {3, 7, 9}, 7);
    InstContainer* bank = bankHeader(5);
    ASSERT_NE(bank, nullptr);
    send(*bank, InstHeaderBase::kNextSwitch);
    EXPECT_EQ(engine->slotCurrentProgram(5), 9);
    EXPECT_TRUE(manager->editContext().hasPending({5 * 128, 0}));
    send(*bank, InstHeaderBase::kNextSwitch);
    EXPECT_EQ(engine->slotCurrentProgram(5), 9) << "nothing above 9";
    send(*bank, InstHeaderBase::kPreviousSwitch);
    EXPECT_EQ(engine->slotCurrentProgram(5), 7);
    // The small header is made while the bank stands at 7 and steps on from there, so the place
    // comes from the engine and not from the header that moved it last.
    InstContainerSmall* small = smallBankHeader(5);
    ASSERT_NE(small, nullptr);
    send(*small, InstHeaderBase::kPreviousSwitch);
    EXPECT_EQ(engine->slotCurrentProgram(5), 3);
    send(*small, InstHeaderBase::kPreviousSwitch);
    EXPECT_EQ(engine->slotCurrentProgram(5), 3);
}

TEST_F(HeaderEventsTest, DeleteRemovesTheCurrentProgramOfASelectedBankHeaderOnly)
{
    makeBank(6, {2, 4}, 4);
    InstContainer* bank = bankHeader(6);
    ASSERT_NE(bank, nullptr);
    QV::UIA::KeyEventData del{QV::UIA::KeyCode::Del};
    EXPECT_FALSE(bank->isSelected());
    // The header gets the key while unselected; program 4 must survive, or a Delete meant for
    // another panel would remove it.
    bank->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&del));
    EXPECT_TRUE(engine->hasInstrument(6 * 128 + 4)) << "not selected";
    bank->setSelected(true);
    ASSERT_TRUE(bank->isSelected());
    EXPECT_TRUE(bank->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&del)));
    // The key takes the bank's current program, 4, and leaves program 2 and the bank itself in
    // place.
    EXPECT_FALSE(engine->hasInstrument(6 * 128 + 4));
    EXPECT_TRUE(engine->hasInstrument(6 * 128 + 2));
    EXPECT_TRUE(manager->editContext().hasPending({6 * 128, 0}));
}

TEST_F(HeaderEventsTest, RemovingAnEditedBankProgramAsksFirstAndLeavesTheBankMarkedChanged)
{
    // Three programs are needed: 4 is removed with a question, 5 without one, and 2 stays to carry
    // the bank's mark.
    makeBank(6, {2, 4, 5}, 4);
    engine->rack().program(6 * 128 + 4)->unsavedChanges = true;
    InstContainer* bank = bankHeader(6);
    ASSERT_NE(bank, nullptr);
    bank->setSelected(true);
    QV::UIA::KeyEventData del{QV::UIA::KeyCode::Del};

    // The Delete key on the edited current program: Cancel keeps it.
    presenter->script(HeadlessPresenter::Action::press(BoxButton::cancel));
    // The event counts as taken even though Cancel then stops the removal.
    EXPECT_TRUE(bank->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&del)));
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Save changes to instrument?"});
    EXPECT_TRUE(engine->hasInstrument(6 * 128 + 4));
    EXPECT_TRUE(engine->rack().program(6 * 128 + 4)->unsavedChanges);

    // The table's "Delete" on it: No removes it unsaved, and the bank that
    // lost it counts as changed, so quitting asks.
    presenter->script(HeadlessPresenter::Action::press(BoxButton::no));
    // The table sends the program number, 4, as the event's data, so this path names its program
    // instead of taking the current one.
    EXPECT_TRUE(bank->onControlEvent(InstHeaderBase::kProgramTable, InstHeaderBase::kCellDeleteEvent, 4));
    EXPECT_EQ(presenter->shown().size(), 2u);
    EXPECT_FALSE(engine->hasInstrument(6 * 128 + 4));
    // Program 4's own mark went with it, so the loss has to be recorded on a program that is still
    // there.
    EXPECT_TRUE(engine->rack().program(6 * 128 + 2)->unsavedChanges);
    EXPECT_TRUE(engine->isAnyInstrumentModified(-1));
    presenter->script(HeadlessPresenter::Action::enter()); // No is the default
    EXPECT_FALSE(manager->confirmQuit());

    // An unedited program goes without a question, and the bank stays marked.
    engine->setInstrumentChanged(6, false, false);
    // The bank's marks were cleared just before, so the mark found on program 2 afterwards comes
    // from this deletion.
    EXPECT_TRUE(bank->onControlEvent(InstHeaderBase::kProgramTable, InstHeaderBase::kCellDeleteEvent, 5));
    EXPECT_EQ(presenter->shown().size(), 3u) << "only the quit question";
    EXPECT_FALSE(engine->hasInstrument(6 * 128 + 5));
    EXPECT_TRUE(engine->rack().program(6 * 128 + 2)->unsavedChanges);
}

// A bank whose last program was removed holds no program to carry the
// changed mark: the bank carries it itself, so quitting and removing the
// bank still ask, and a saved bank is unchanged again.
TEST_F(HeaderEventsTest, ABankThatLostItsLastProgramStillCountsAsChanged)
{
    makeBank(6, {2}, 2);
    InstContainer* bank = bankHeader(6);
    ASSERT_NE(bank, nullptr);
    // Nothing may be changed at the start, the fixture's own instrument included, as the check
    // after the deletion asks about the whole rack.
    ASSERT_FALSE(engine->isAnyInstrumentModified(-1));
    EXPECT_TRUE(bank->onControlEvent(InstHeaderBase::kProgramTable, InstHeaderBase::kCellDeleteEvent, 2));
    ASSERT_EQ(engine->rack().slot(6)->programCount(), 0);
    // With no program left to hold unsavedChanges, this is true only if the bank itself is asked
    // as well.
    EXPECT_TRUE(engine->isAnyInstrumentModified(-1));
    presenter->script(HeadlessPresenter::Action::enter()); // No is the default
    EXPECT_FALSE(manager->confirmQuit());
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Really quit? (changes will be lost)"});

    // Removing the bank asks too; Cancel keeps it.
    presenter->script(HeadlessPresenter::Action::press(BoxButton::cancel));
    // The bank has no programs now, but removing it must still ask, since its changed state isn't
    // saved.
    bank->removeModule();
    EXPECT_EQ(presenter->shown().size(), 2u);
    EXPECT_EQ(presenter->shown().back().text, "Save changes to instrument?");
    EXPECT_EQ(engine->rack().slot(6)->kind(), BProgramContainer::kBank);

    // Marked saved, the bank leaves quietly.
    engine->setInstrumentChanged(6, false, false);
    EXPECT_FALSE(engine->isAnyInstrumentModified(-1));
    // Quitting is agreed to at once; the box count checked next shows that no question was put.
    EXPECT_TRUE(manager->confirmQuit());
    EXPECT_EQ(presenter->shown().size(), 2u);
}

TEST_F(HeaderEventsTest, ACtrlRightPressOffersSavingTheInstrumentAndTheChoiceSavesIt)
{
    InstHeaderBig* big = bigHeader();
    makeBank(8, {0}, 0);
    InstContainer* bank = bankHeader(8);
    ASSERT_NE(big, nullptr);
    ASSERT_NE(bank, nullptr);
    auto menuOf = [](InstHeaderBase& header) {
        return dynamic_cast<ButtonMenuControlWrapper*>(header.QV::QGL::Form::findControl(InstHeaderBase::kContextMenu));
    };
    ASSERT_NE(menuOf(*big), nullptr);
    // Button 2 is the right button. The first press has no modifier and the second differs from it
    // only in Ctrl.
    QV::UIA::MouseButtonEventData plain{20, 20, 0, 2, QV::UIA::kMousePress};
    big->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&plain));
    EXPECT_EQ(menuOf(*big)->model().itemCount(), 0) << "no Ctrl: no menu";
    QV::UIA::MouseButtonEventData ctrl{20, 20, QV::UIA::KeyCode::ModCtrl, 2, QV::UIA::kMousePress};
    EXPECT_TRUE(big->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&ctrl)));
    ASSERT_EQ(menuOf(*big)->model().itemCount(), 1);
    EXPECT_EQ(menuOf(*big)->model().item(0)->text, "save instrument as...");
    // The same event as the one that filled the large header's menu must leave the bank header's
    // menu empty.
    bank->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&ctrl));
    EXPECT_EQ(menuOf(*bank)->model().itemCount(), 0) << "not on a bank header";

    // The only item has id 0. It is selected first and the header told afterwards, as with the
    // other menus.
    menuOf(*big)->model().selectItemById(0);
    send(*big, InstHeaderBase::kContextMenu);
    ASSERT_EQ(dialogs.runs.size(), 1u) << "the save dialog";
}

TEST_F(HeaderEventsTest, TheEditButtonOpensTheInstrumentOrInTheMultiViewItsOptions)
{
    silenceMultiView();
    InstHeaderBig* big = bigHeader();
    ASSERT_NE(big, nullptr);
    auto* edit = dynamic_cast<QV::QGL::SwitchControl*>(big->QV::QGL::Form::findControl(InstHeaderBase::kEditSwitch));
    ASSERT_NE(edit, nullptr);
    edit->setValue(1);
    send(*big, InstHeaderBase::kEditSwitch);
    EXPECT_EQ(engine->rack().currentInstrument(), 0);
    // The header puts the switch back to 0 after the click. Its lit state follows the engine's
    // current instrument and is set at the next refresh, so it can't disagree with what is really
    // open.
    EXPECT_EQ(edit->value(), 0) << "the refresh shows it on";
    big->refresh();
    EXPECT_EQ(edit->value(), 1);

    // With no instrument open, the last check can show that the button in the multi view opens the
    // options and leaves the current instrument at -1.
    engine->setCurrentInstrument(-1);
    std::vector<OptionDialogKind> kinds;
    bool ran = false;
    // The maker stands in for the real pages: it records which dialog was asked for and for which
    // address. It captures this test's locals by reference.
    setOptionPagesMaker([&](OptionDialogKind kind, const OptionDialogArguments& arguments) {
        kinds.push_back(kind);
        EXPECT_EQ(arguments.address, 0);
        return std::make_unique<EndingPage>(ran);
    });
    manager->setRackViewMode(2);
    // The header takes over the rack's new mode only when told to, so this must come between the
    // mode change and the click.
    big->applyViewMode();
    EXPECT_EQ(edit->pictureId(), 885);
    edit->setValue(1);
    send(*big, InstHeaderBase::kEditSwitch);
    EXPECT_EQ(kinds, std::vector<OptionDialogKind>{OptionDialogKind::kInstrumentOptions});
    // Shows that the page was really run and not merely made.
    EXPECT_TRUE(ran);
    EXPECT_EQ(edit->value(), 0);
    EXPECT_EQ(engine->rack().currentInstrument(), -1);
}

TEST_F(HeaderEventsTest, ANewOutputStripForTheSlotNeedsRoomInTheRacksChannels)
{
    InstHeaderBig* big = bigHeader();
    ASSERT_NE(big, nullptr);
    auto* output = dynamic_cast<ButtonMenuControlWrapper*>(big->QV::QGL::Form::findControl(InstHeaderBase::kOutputMenu));
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->model().item(0)->text, "Create separate Master Output Channel");
    const BOutputConfiguration& outputs = engine->rack().outputs;
    const int32_t slotStrip = engine->rack().slot(0)->outputStrip;
    // The new strip is to have as many channels as the strip the slot plays through now, so this
    // width decides whether there is room.
    const int32_t width = outputs.strips[slotStrip].numChannels;
    ASSERT_GT(width, 0);

    // Fill the rack's channels up to one short of the slot's width.
    while (engine->freeOutputChannelCount() >= width)
        engine->addOutputChannel(0, std::min(16, engine->freeOutputChannelCount() - width + 1));
    // The loop above leaves width - 1 channels free. With a width of 2 and 20 free, it adds a
    // strip of min(16, 19) = 16 and then one of min(16, 3) = 3, leaving 1. Each pass takes at
    // least one channel, so it ends.
    ASSERT_LT(engine->freeOutputChannelCount(), width);
    int32_t strips = 0;
    // The strips in use stand together from index 0, and the first with no channels ends them. The
    // count is taken before and after, to show that the refusal added nothing.
    while (outputs.strips[strips].numChannels > 0)
        ++strips;
    // The item that creates a strip has id -1.
    output->model().selectItemById(-1);
    send(*big, InstHeaderBase::kOutputMenu);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Sorry: the requested amount of channels is not available"});
    EXPECT_EQ(presenter->shown().back().icon, qv::platform::BoxIcon::error);
    int32_t after = 0;
    while (outputs.strips[after].numChannels > 0)
        ++after;
    EXPECT_EQ(after, strips);
    EXPECT_EQ(engine->rack().slot(0)->outputStrip, slotStrip);

    // With room: a strip of the slot's width after the other ordinary
    // strips and before the aux returns, which stay last; named after the
    // instrument, its channels following those before it.
    engine->deleteOutputChannel(1);
    ASSERT_GE(engine->freeOutputChannelCount(), width);
    int32_t used = 0;
    int32_t strip = 0;
    // Counts the strips in use and notes the place after the last ordinary one, which has a
    // negative auxIdx. For two ordinary strips and two aux returns, strip ends as 2 and used as 4:
    // the new strip belongs at 2, and the last return moves from 3 to 4.
    while (outputs.strips[used].numChannels > 0)
        if (outputs.strips[used++].auxIdx < 0)
            strip = used;
    ASSERT_LT(strip, used) << "the section ends in aux returns";
    // A strip's first channel in physOutMapping is the sum of the channel counts of the strips
    // before it.
    int32_t first = 0;
    for (int32_t i = 0; i < strip; ++i)
        first += outputs.strips[i].numChannels;
    output->model().selectItemById(-1);
    send(*big, InstHeaderBase::kOutputMenu);
    EXPECT_EQ(outputs.strips[strip].numChannels, width);
    EXPECT_STREQ(outputs.strips[strip].name.text(), "Tone");
    EXPECT_LT(outputs.strips[strip].auxIdx, 0);
    // With room on the device the routing is straight: the strip's first channel goes to the
    // output of the same number.
    EXPECT_EQ(outputs.physOutMapping[first], first);
    EXPECT_EQ(engine->rack().slot(0)->outputStrip, strip);
    EXPECT_EQ(outputs.strips[used].auxIdx, 3) << "the last aux return moved up by one";
    EXPECT_TRUE(manager->editContext().hasPending({-1, 1}));
    // Both the refused and the successful attempt must have given back any engine lock they took.
    EXPECT_EQ(engine->lockCount(), 0);
}

// The new strip's channels follow those of the strips before it only where
// the device has outputs; past its last output they would play into
// nothing, so the strip takes the last outputs that exist.
TEST_F(HeaderEventsTest, ANewOutputStripForTheSlotPlaysThroughOutputsTheDeviceHas)
{
    struct Case {
        // Outputs the host reports; 0 stands for no known count, and then the routing isn't
        // limited.
        int32_t devices;
        // Channels given to the slot's present strip, which the new strip copies.
        int32_t width;
        std::vector<int32_t> expected; // by the strip's channel, counted from its first
        const char* what;
    };
    const BOutputConfiguration& outputs = engine->rack().outputs;
    const int32_t slotStrip = engine->rack().slot(0)->outputStrip;
    const int32_t width = outputs.strips[slotStrip].numChannels;
    ASSERT_EQ(width, 2);
    // The channel at which the new strip starts. Aux returns are left out of the sum because the
    // new strip is placed before them.
    int32_t following = 0;
    for (int32_t i = 0; i < BOutputConfiguration::kStrips && outputs.strips[i].numChannels > 0; ++i)
        if (outputs.strips[i].auxIdx < 0)
            following += outputs.strips[i].numChannels;
    ASSERT_GE(following, 2) << "the new strip comes after the slot's strip";
    // The strip wants following and the channel after it. If these don't all fit, it starts at
    // devices - width: 2 - 2 = 0 gives outputs 0 and 1, 3 - 2 = 1 gives 1 and 2, and mono 1 - 1 =
    // 0 gives 0. With following + 2 outputs the pair just fits.
    const Case cases[] = {
        {2, 2, {0, 1}, "two outputs: the pair that exists"},
        {3, 2, {1, 2}, "three outputs: the last pair"},
        {following + 2, 2, {following, following + 1}, "room: the channels after the strips before it"},
        {0, 2, {following, following + 1}, "no device count: as before"},
        {1, 1, {0}, "a mono strip on a mono device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.expected.size(), size_t(c.width));
        // The count must be in place before the menu event, which is when the routing is chosen.
        // The number is copied into the provider, so it doesn't depend on the loop's variable.
        setHostOutputChannelCountProvider([n = c.devices] { return n; });
        // The round before moved the slot to a strip that was then deleted, so the slot goes back
        // to its first strip, and that strip gets this case's width.
        engine->setSlotOutput(0, slotStrip);
        engine->setOutputChannelCount(slotStrip, c.width);
        ASSERT_EQ(outputs.strips[slotStrip].numChannels, c.width);
        InstHeaderBig* big = bigHeader();
        ASSERT_NE(big, nullptr);
        auto* output =
            dynamic_cast<ButtonMenuControlWrapper*>(big->QV::QGL::Form::findControl(InstHeaderBase::kOutputMenu));
        ASSERT_NE(output, nullptr);
        output->model().selectItemById(-1);
        send(*big, InstHeaderBase::kOutputMenu);
        const int32_t strip = engine->rack().slot(0)->outputStrip;
        ASSERT_NE(strip, slotStrip);
        // physOutMapping is indexed by the rack's channels, so the strip's own channels are found
        // from the sum of those before it.
        int32_t first = 0;
        for (int32_t i = 0; i < strip; ++i)
            first += outputs.strips[i].numChannels;
        std::vector<int32_t> routes;
        for (int32_t ch = 0; ch < outputs.strips[strip].numChannels; ++ch)
            routes.push_back(outputs.physOutMapping[first + ch]);
        EXPECT_EQ(routes, c.expected);
        // Removed again so that the next round starts with the same strips and following still
        // holds.
        engine->deleteOutputChannel(strip);
    }
}

TEST_F(HeaderEventsTest, ANewOutputStripMadeFromABankHeaderIsNamedAfterTheBanksProgramOrTheBank)
{
    // The strip takes the name the header shows, the bank's own when no
    // program sits at its current place, never an empty one.
    struct Case {
        std::initializer_list<int32_t> programs;
        int32_t current;
        const char* bankName;
        const char* expected;
    };
    // Program 2 sits at the current place 2, so its name is used. With 4 as the current place no
    // program sits there, and the strip takes the bank's name. The last bank has no program at
    // all.
    const Case cases[] = {
        {{2}, 2, "Strings", "Program 2"},
        {{2}, 4, "Strings", "Strings"},
        {{}, 0, "", "<new>"},
    };
    // Each case gets a slot of its own, 6, 7 and 8, so no bank is built over the one before.
    int32_t slot = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        makeBank(slot, c.programs, c.current);
        // The name is given after makeBank has set up the slot and before the header is made, so
        // the header and the new strip both find it.
        engine->rack().slot(slot)->name = BString(c.bankName);
        InstContainer* bank = bankHeader(slot);
        ASSERT_NE(bank, nullptr);
        auto* output =
            dynamic_cast<ButtonMenuControlWrapper*>(bank->QV::QGL::Form::findControl(InstHeaderBase::kOutputMenu));
        ASSERT_NE(output, nullptr);
        output->model().selectItemById(-1);
        send(*bank, InstHeaderBase::kOutputMenu);
        const int32_t strip = engine->rack().slot(slot)->outputStrip;
        // A strip index of 0 would mean that the slot still plays through the rack's first strip.
        ASSERT_GT(strip, 0) << "the bank plays through its new strip";
        EXPECT_STREQ(engine->rack().outputs.strips[strip].name.text(), c.expected);
        ++slot;
    }
}

} // namespace
