// The header panels built from the program's form resources on a real
// engine: the meter sets follow the output strip's width, a bank shows its
// current program's number and name, the small header's MIDI text, the
// "+ Groups" marks, the notices each header follows and a hidden header's
// deferred refresh; every class the panels register builds by its name.
#include "inst_header_support.h"

#include "app/panels/script_panels.h"

#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/patchio/output_configuration_files.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/script/script_control_lists.h"

#include "ui/controls/combo_knob.h"

#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

namespace {

using panelstest::HeaderTest;

// Walks the whole block of meter ids and returns the visible ones in ascending order, so a result
// can be compared directly with range(). A missing control or one of another class fails the test
// but doesn't stop the walk.
std::vector<int32_t> shownMeters(InstHeaderBase& header)
{
    std::vector<int32_t> ids;
    for (int32_t id = InstHeaderBase::kFirstMeter; id < InstHeaderBase::kFirstMeter + InstHeaderBase::kMeterCount;
         ++id) {
        // The qualified name picks the Form's own lookup, whatever the header classes declare
        // under that name.
        QV::QGL::Control* m = header.QV::QGL::Form::findControl(id);
        EXPECT_NE(dynamic_cast<LevelMeter2*>(m), nullptr) << id;
        if (m && m->isVisible())
            ids.push_back(id);
    }
    return ids;
}

// Both ends are included: range(202, 209) gives eight ids, and a last below first gives an empty
// list.
std::vector<int32_t> range(int32_t first, int32_t last)
{
    std::vector<int32_t> ids;
    for (int32_t id = first; id <= last; ++id)
        ids.push_back(id);
    return ids;
}

TEST_F(HeaderTest, TheMeterSetFollowsTheOutputStripsWidth)
{
    // Set before the header is built, because the helper's single refresh is what picks the first
    // meter set.
    setStripChannels(0, 6);
    InstHeaderBig* big = bigHeader();
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->meterChannelCount(), 6);
    // The set is picked by width and isn't one meter per channel: 6 channels show the eight meters
    // 202 to 209, while 2 and 16 channels show exactly two and sixteen.
    EXPECT_EQ(shownMeters(*big), range(202, 209));
    setStripChannels(0, 2);
    big->refresh();
    EXPECT_EQ(shownMeters(*big), range(200, 201));
    setStripChannels(0, 16);
    big->refresh();
    EXPECT_EQ(shownMeters(*big), range(210, 225));
    // The set changes only with the count: meters shown by hand stay.
    big->QV::QGL::Form::findControl(200)->setVisible(true);
    // The count is still 16 here, so the refresh must leave visibility alone. Laying the set out
    // again would hide meter 200.
    big->refresh();
    EXPECT_TRUE(shown(*big, 200));
}

TEST_F(HeaderTest, ABankShowsItsCurrentProgramsNumberAndName)
{
    // Slot 3 starts at address 3 * 128 = 384, so the two programs sit at 384 and 388, and the
    // first is current.
    makeBank(3, {0, 4}, 0);
    InstContainer* large = bankHeader(3);
    InstContainerSmall* small = smallBankHeader(3);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small, nullptr);
    // The number is shown one-based and padded to three digits: program 0 reads "001", and place 9
    // further down reads "010".
    EXPECT_EQ(textOf(*large, InstHeaderBase::kProgramNumberLabel), "001");
    EXPECT_EQ(textOf(*small, InstHeaderBase::kSmallProgramNumber), "001");
    EXPECT_EQ(textOf(*large, InstHeaderBase::kNameEdit), "Program 0");
    // The one refresh done by the helper has already recorded program 0 as the remembered one and
    // left no table refresh waiting.
    EXPECT_EQ(large->rememberedProgram(), 0);
    EXPECT_FALSE(large->tableRefreshPending());
    EXPECT_TRUE(dynamic_cast<QV::QGL::TextEditControl*>(large->QV::QGL::Form::findControl(6))->isReadOnly());
    // A place without a program shows "-".
    engine->rack().slot(3)->curProgramChangeNum = 9;
    // The program number was written straight into the slot, which sends no notice, so both
    // headers are refreshed by hand.
    large->refresh();
    small->refresh();
    EXPECT_EQ(textOf(*large, InstHeaderBase::kProgramNumberLabel), "010");
    EXPECT_EQ(textOf(*large, InstHeaderBase::kNameEdit), "-");
    EXPECT_EQ(textOf(*small, InstHeaderBase::kNameEdit), "-");
}

TEST_F(HeaderTest, TheSmallHeaderShowsTheSlotsMidiChannelWhileSeveralInstrumentsShow)
{
    // The rule by itself.
    const std::pair<int32_t, const char*> texts[] = {{0, "All"},  {1, "1"},   {12, "12"}, {16, "16"},
                                                     {17, "B1"},  {19, "B3"}, {35, "C3"}, {48, "C16"},
                                                     {49, "D1"},  {64, "D16"}, {65, "65"}};
    // Channels run in four blocks of sixteen, the first without a letter. For 35, (35 - 1) / 16 =
    // 2 gives the C block and (35 - 1) % 16 + 1 = 3 gives "C3". 0 reads "All", and 65, past the D
    // block, falls back to the plain number.
    for (const auto& [channel, text] : texts)
        EXPECT_EQ(midiChannelText(channel), text) << channel;

    // Address 128 is the first place of slot 1, so the rack holds a second instrument before the
    // view mode changes.
    ASSERT_NE(addInstrument(128), nullptr);
    InstHeaderSmall* small = smallHeader(0);
    ASSERT_NE(small, nullptr);
    // The visibility of the MIDI text and the edit switch is read after applyViewMode, so the test
    // calls it after each change of view or channel.
    small->applyViewMode();
    EXPECT_FALSE(shown(*small, InstHeaderBase::kMidiText));
    EXPECT_TRUE(shown(*small, InstHeaderBase::kEditSwitch));
    manager->setRackViewMode(2);
    ASSERT_TRUE(manager->showsSeveralInstruments());
    // The values go from a lettered channel to "All" and on to a plain number, so a text left over
    // from the previous step can't pass.
    for (const auto& [channel, text] : {std::pair{35, "C3"}, std::pair{0, "All"}, std::pair{12, "12"}}) {
        engine->setSlotMidiChannel(0, channel);
        small->applyViewMode();
        EXPECT_TRUE(shown(*small, InstHeaderBase::kMidiText));
        EXPECT_EQ(textOf(*small, InstHeaderBase::kMidiText), text) << channel;
    }
    // The edit switch was visible in the first view and now gives way to the MIDI text.
    EXPECT_FALSE(shown(*small, InstHeaderBase::kEditSwitch));
    EXPECT_FALSE(shown(*small, InstHeaderBase::kMinimiseSwitch)) << "hidden in the multi view";
}

TEST_F(HeaderTest, AGroupOnAnotherOutputOrChannelMarksTheButtons)
{
    // Adds a two-channel strip after strip 0, so that index 1 names a real output for the group to
    // play through.
    engine->addOutputChannel(0, 2);
    // addGroup returns the index of the new group. It is 1 because the tone instrument already has
    // group 0.
    ASSERT_EQ(tone->addGroup(-1, nullptr, false), 1);
    InstHeaderBig* big = bigHeader();
    ASSERT_NE(big, nullptr);
    // Both texts are taken while the new group still follows the slot. Later checks compare
    // against them, so they don't depend on what the strip or channel is called.
    const std::string output = textOf(*big, InstHeaderBase::kOutputMenu);
    const std::string midi = textOf(*big, InstHeaderBase::kMidiMenu);
    EXPECT_FALSE(output.empty());
    EXPECT_EQ(output.find("+ Groups"), std::string::npos);

    // The second group plays through strip 1, the slot through strip 0.
    tone->group(1)->outputTarget = 1;
    // Writing the group's field sends no notice, so each change to the group needs a refresh
    // before the menu texts are read.
    big->refresh();
    EXPECT_EQ(textOf(*big, InstHeaderBase::kOutputMenu), output + "+ Groups");
    // The two marks are independent: a group on another output leaves the MIDI text as it was.
    EXPECT_EQ(textOf(*big, InstHeaderBase::kMidiMenu), midi);
    tone->group(1)->midiChannel = 5;
    // The slot gets a definite channel, 1, so that it differs from the group's channel 5.
    engine->setSlotMidiChannel(0, 1);
    big->refresh();
    EXPECT_EQ(textOf(*big, InstHeaderBase::kMidiMenu).find(" + Groups") != std::string::npos, true);
    // A group on the slot's own output or on none marks nothing.
    tone->group(1)->outputTarget = -1;
    tone->group(1)->midiChannel = -1;
    big->refresh();
    EXPECT_EQ(textOf(*big, InstHeaderBase::kOutputMenu), output);
}

// An output section preset without the group's strip: the header stops
// marking a group output that no longer exists.
TEST_F(HeaderTest, AGroupOnAStripAPresetRemovesNoLongerMarksTheOutput)
{
    zt::TempDir dir;
    const BPath preset = posixPath((dir.path() / "fewer.cfg").string());
    // The preset must be written before the extra strip is added. Written later, it would contain
    // that strip, and loading it would remove nothing.
    ASSERT_TRUE(writeOutputConfiguration(*engine, preset));
    // Used as the number of strips in use. With one strip, the next call adds after index 0, and
    // the new strip gets index 1, which is the value in strips and the target the group is given.
    const int32_t strips = engine->rack().outputs.firstFreeOutputChannel(true);
    engine->addOutputChannel(strips - 1, 2);
    ASSERT_EQ(tone->addGroup(-1, nullptr, false), 1);
    tone->group(1)->outputTarget = strips;
    InstHeaderBig* big = bigHeader();
    ASSERT_NE(big, nullptr);
    const std::string marked = textOf(*big, InstHeaderBase::kOutputMenu);
    // Makes sure the mark is there to begin with, otherwise its absence at the end would prove
    // nothing.
    ASSERT_NE(marked.find("+ Groups"), std::string::npos);

    {
        // One lock covers both the load and the rerouting, so nothing else that takes it can run
        // while a group still points at a removed strip. The block ends before the header is
        // refreshed.
        EngineLock lock(*engine, -1);
        ASSERT_TRUE(loadOutputConfigurationFile(*engine, preset));
        // This is the step that resets the group's target to -1, as checked at the end. The loaded
        // strips alone don't show where the instruments should now play.
        outputConfigurationServices().rerouteInstruments(*engine);
    }
    big->refresh();
    EXPECT_EQ(textOf(*big, InstHeaderBase::kOutputMenu).find("+ Groups"), std::string::npos);
    EXPECT_EQ(tone->group(1)->outputTarget, -1);
}

TEST_F(HeaderTest, ABankHeaderFollowsNoticesOfItsSlotsProgramsOnly)
{
    // The bank covers addresses 256 to 383, and the neighbour sits at 384, the first address after
    // it.
    makeBank(2, {0, 5}, 0);
    BProgram* neighbour = addInstrument(3 * 128);
    ASSERT_NE(neighbour, nullptr);
    neighbour->name = BString("Neighbour");
    InstContainer* bank = bankHeader(2);
    InstHeaderSmall* next = smallHeader(3 * 128, 300);
    ASSERT_NE(bank, nullptr);
    ASSERT_NE(next, nullptr);

    engine->rack().program(2 * 128)->name = BString("Renamed");
    neighbour->name = BString("Renamed too");
    // The notice names program 5 at address 261, although the renamed program is the current one
    // at 256. A notice for another program of the slot must still refresh the bank, while the
    // neighbour's header keeps its old name.
    manager->editContext().broadcast({2 * 128 + 5, 0});
    EXPECT_EQ(textOf(*bank, InstHeaderBase::kNameEdit), "Renamed");
    EXPECT_EQ(textOf(*next, InstHeaderBase::kNameEdit), "Neighbour");
    manager->editContext().broadcast({3 * 128, 0});
    EXPECT_EQ(textOf(*next, InstHeaderBase::kNameEdit), "Renamed too");
    // The next slot's first program is not the bank's.
    engine->rack().program(2 * 128)->name = BString("Again");
    manager->editContext().broadcast({3 * 128, 0});
    // Address 384 is just past the bank's range, so the bank ignores the notice and keeps the
    // earlier name. An upper bound that included 384 would show "Again" here.
    EXPECT_EQ(textOf(*bank, InstHeaderBase::kNameEdit), "Renamed");
}

TEST_F(HeaderTest, TheEditButtonsHintNamesWhatItDoesInEitherView)
{
    makeBank(2, {0}, 0);
    makeBank(3, {0}, 0);
    ASSERT_NE(addInstrument(128), nullptr);
    // One header with the hint key expected on its edit button in the full view and in the multi
    // view.
    struct Case {
        InstHeaderBase* header;
        const char* full;
        const char* multi;
    };
    // The headers are built while this array is initialised, one for each of slots 0 to 3, and all
    // of them before the view mode changes.
    const Case cases[] = {
        {bigHeader(), "RACK_INSTRUMENT_TOGGLEEDITMODE_BUTTON", "RACK_INSTRUMENT_SHOWINSTRUMENTOPTIONS_BUTTON"},
        {smallHeader(128), "RACK_INSTRUMENT_TOGGLEEDITMODE_BUTTON", "RACK_INSTRUMENT_SHOWINSTRUMENTOPTIONS_BUTTON"},
        // A bank's button switches the bank's edit flag in the multi view
        // too: it opens no options there.
        {bankHeader(2), "RACK_BANK_TOGGLEEDITMODE_BUTTON", "RACK_BANK_TOGGLEEDITMODE_BUTTON"},
        {smallBankHeader(3), "RACK_BANK_TOGGLEEDITMODE_BUTTON", "RACK_BANK_TOGGLEEDITMODE_BUTTON"},
    };
    const auto hint = [](InstHeaderBase& header) {
        QV::QGL::Control* edit = header.QV::QGL::Form::findControl(InstHeaderBase::kEditSwitch);
        return edit ? edit->hintKey() : std::string("<none>");
    };
    for (const Case& c : cases) {
        // A failed ASSERT leaves the test, so the second loop can use the same headers without
        // checking them again.
        ASSERT_NE(c.header, nullptr);
        c.header->applyViewMode();
        EXPECT_EQ(hint(*c.header), c.full) << c.header->resourceId();
    }
    manager->setRackViewMode(2);
    ASSERT_TRUE(manager->isMultiView());
    for (const Case& c : cases) {
        c.header->applyViewMode();
        EXPECT_EQ(hint(*c.header), c.multi) << c.header->resourceId();
    }
}

TEST_F(HeaderTest, TheBigHeadersDeleteButtonNamesItsHintInTheRackAndInTheEditView)
{
    // The rack shows one of two "x" buttons: without its own hint the info
    // bar went on showing the text of the control pointed at before.
    InstHeaderBig* big = bigHeader();
    ASSERT_NE(big, nullptr);
    // Covers both looks of the same header. Which of the two buttons is visible depends on the
    // edit view, but the hint key doesn't.
    for (const bool editView : {false, true}) {
        big->setEditView(editView);
        // As the rack lays the header out.
        big->applyViewMode();
        int32_t shownButtons = 0;
        for (int32_t id : {InstHeaderBase::kDeleteSwitch, InstHeaderBase::kBigDeleteSwitch}) {
            QV::QGL::Control* button = big->QV::QGL::Form::findControl(id);
            ASSERT_NE(button, nullptr) << id;
            if (!button->isVisible())
                continue;
            // Counting catches what the hint check can't: with both buttons hidden, the loop would
            // compare nothing and still pass.
            ++shownButtons;
            EXPECT_EQ(button->hintKey(), "RACK_INSTRUMENT_DELETE_BUTTON") << id << " edit view " << editView;
        }
        EXPECT_EQ(shownButtons, 1) << "edit view " << editView;
    }
}

TEST_F(HeaderTest, AHiddenHeaderRefreshesNothingUntilShown)
{
    InstHeaderBig* big = bigHeader();
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(textOf(*big, InstHeaderBase::kNameEdit), "Tone");
    big->Module::setVisible(false);
    tone->name = BString("Hidden rename");
    setStripChannels(0, 6);
    // Both ways to a refresh are tried on the hidden header, the notice and the direct call.
    // Neither may change the name or the meter count.
    manager->editContext().broadcast({0, 0});
    big->refresh();
    EXPECT_EQ(textOf(*big, InstHeaderBase::kNameEdit), "Tone");
    EXPECT_EQ(big->meterChannelCount(), 2);
    // No refresh is called after this, so showing the header must itself catch up on both skipped
    // changes: the name, and the width going from 2 to 6.
    big->Module::setVisible(true);
    EXPECT_EQ(textOf(*big, InstHeaderBase::kNameEdit), "Hidden rename");
    EXPECT_EQ(big->meterChannelCount(), 6);
}

TEST_F(HeaderTest, TheRefreshShowsTheInstrumentsValues)
{
    // The solo state and the voice limit are set before the header exists, so the helper's first
    // refresh has to pick them up.
    engine->setSlotSolo(0, true);
    tone->voiceLimits[0].maxNumVoices = 77;
    InstHeaderBig* big = bigHeader();
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(valueOf(*big, InstHeaderBase::kSoloSwitch), 1);
    EXPECT_EQ(valueOf(*big, InstHeaderBase::kMuteSwitch), 0);
    auto* voices = dynamic_cast<ValueEditEx*>(big->QV::QGL::Form::findControl(InstHeaderBase::kMaxVoicesEdit));
    ASSERT_NE(voices, nullptr);
    EXPECT_DOUBLE_EQ(voices->value(), 77.0);
    EXPECT_FALSE(shown(*big, InstHeaderBase::kCpuLabel));
    EXPECT_EQ(valueOf(*big, InstHeaderBase::kEditSwitch), 0);
    // The edit switch reflects whether this instrument is the engine's current one: it reads 0
    // before this call and 1 after the next refresh.
    engine->setCurrentInstrument(0);
    big->refresh();
    EXPECT_EQ(valueOf(*big, InstHeaderBase::kEditSwitch), 1);
    // Profiling before anything is measured: the load reads as the word
    // alone.
    engine->setCpuProfiling(true);
    big->refresh();
    big->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_TRUE(shown(*big, InstHeaderBase::kCpuLabel));
    EXPECT_EQ(textOf(*big, InstHeaderBase::kCpuLabel), "off");
    engine->setCpuProfiling(false);
    big->refresh();
    // The volume fader shows the instrument's volume.
    auto* volume = dynamic_cast<ComboFader*>(big->QV::QGL::Form::findControl(InstHeaderBase::kVolumeFader));
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->parameterTag(), 294);
    BParValue half = BParValue::ofFloat(0.25f);
    // Sets the volume through the same tag the fader carries, as a normalised value, so after a
    // refresh the fader should read 0.25 on its own scale.
    SetEngineParameter(*engine, 0, 294, BParValueRequest::kNormalised, &half, -1, -1, -1, false, false, true);
    big->refresh();
    EXPECT_NEAR(volume->value(), 0.25f, 1e-4);
    // The information view is chosen; the snapshot view hides it.
    EXPECT_EQ(valueOf(*big, InstHeaderBase::kInfoViewSwitch), 1);
    EXPECT_TRUE(shown(*big, InstHeaderBase::kMidiMenu));
    // Minimising swaps the information view for the snapshot view and stores the choice in the
    // instrument's editor data, not just in the header.
    big->setMinimised(true);
    EXPECT_EQ(tone->editor.flagByte, 1);
    EXPECT_FALSE(shown(*big, InstHeaderBase::kMidiMenu));
    EXPECT_TRUE(shown(*big, InstHeaderBase::kSnapshotSubForm));
    // A refresh has to read the stored choice back. If it fell back to the information view, the
    // snapshot switch would no longer read 1.
    big->refresh();
    EXPECT_EQ(valueOf(*big, InstHeaderBase::kSnapshotViewSwitch), 1) << "the stored choice";
}

TEST_F(HeaderTest, TheLargeHeadersEditViewAndPictureLooks)
{
    InstHeaderBig* big = bigHeader();
    ASSERT_NE(big, nullptr);
    // Needed once to lay the controls out. The setEditView calls below must update visibility and
    // frame on their own, as no further applyViewMode follows.
    big->applyViewMode();
    EXPECT_FALSE(shown(*big, InstHeaderBase::kBigDeleteSwitch));
    EXPECT_TRUE(shown(*big, InstHeaderBase::kMinimiseSwitch));
    EXPECT_TRUE(big->hasFrame());
    big->setEditView(true);
    EXPECT_TRUE(shown(*big, InstHeaderBase::kBigDeleteSwitch));
    EXPECT_FALSE(shown(*big, InstHeaderBase::kMinimiseSwitch));
    EXPECT_FALSE(shown(*big, InstHeaderBase::kAuxSendsSwitch));
    EXPECT_FALSE(big->hasFrame()) << "no selection frame in the edit view";
    big->setEditView(false);
    EXPECT_TRUE(big->hasFrame());
    EXPECT_TRUE(shown(*big, InstHeaderBase::kMinimiseSwitch));

    // Over a header picture: no background, the knob on its picture form
    // without its caption, the value kept.
    // The tune knob spells its unit on either form: each opens with an
    // empty unit button.
    auto* tune = dynamic_cast<ComboKnob*>(big->QV::QGL::Form::findControl(InstHeaderBase::kTuneKnob));
    ASSERT_NE(tune, nullptr);
    // Asks the knob for its sub form on each call, so the text comes from the form in place at
    // that moment and not from one the knob has since swapped out.
    const auto unit = [&] {
        QV::QGL::SwitchControl* button = tune->subForm() ? tune->subForm()->unitButton() : nullptr;
        return button ? button->text() : std::string("<none>");
    };
    EXPECT_EQ(tune->formId(), InstHeaderBig::kKnobForm);
    EXPECT_EQ(unit(), "st.");
    EXPECT_FALSE(big->isTransparent());
    // The tune is a frequency ratio: 2.0 is one octave, which the knob shows as 12 semitones. No
    // refresh follows, so the text must be current after setHasPicture alone.
    tone->tune = 2.0f; // an octave up
    big->setHasPicture(true);
    EXPECT_TRUE(big->isTransparent());
    EXPECT_EQ(tune->formId(), InstHeaderBig::kPictureKnobForm);
    ASSERT_NE(tune->subForm(), nullptr);
    EXPECT_EQ(unit(), "st.");
    EXPECT_EQ(tune->subForm()->backgroundPictureId(), 884);
    EXPECT_FALSE(tune->subForm()->findControl(8)->isVisible());
    // Only spaces may come before the number. Two leading spaces and "12" give position 2 on both
    // sides, while "-12" gives 1 against 0 and fails.
    EXPECT_EQ(tune->valueText().find("12"), tune->valueText().find_first_not_of(' ')) << tune->valueText();
    big->setHasPicture(false);
    EXPECT_EQ(tune->formId(), InstHeaderBig::kKnobForm);
    EXPECT_EQ(unit(), "st.");
    EXPECT_TRUE(tune->subForm()->findControl(8)->isVisible());
    EXPECT_FALSE(big->isTransparent());
}

TEST_F(HeaderTest, TheRackGivesTheHeadersTheInstrumentsPicture)
{
    // Built by hand because this test needs the host control itself, while the header helpers
    // return only the panel inside it.
    auto made = std::make_unique<InstHeaderBaseSFC>();
    InstHeaderBaseSFC* small = made.get();
    small->setRect({0, 100, 633, 134});
    small->setFormClassName(InstHeaderSmall::className());
    small->setFormId(InstHeaderSmall::kFormId);
    {
        EditLock lock(manager->editContext());
        // Ownership passes to the host form here. The raw pointer taken earlier stays usable for
        // as long as the form keeps the control.
        host->addControl(std::move(made));
    }
    ASSERT_NE(small->panel(), nullptr);
    EXPECT_TRUE(small->isBankOrSmallForm());
    EXPECT_EQ(small->preferredSize(false).x, 0);
    small->showHeaderPicture(1, 10);
    auto* background = dynamic_cast<QV::QGL::LabelControl*>(small->panel()->QV::QGL::Form::findControl(7));
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->pictureId(), 1);
    // The second argument shifts the picture up. The header is 134 - 100 = 34 high, so an offset
    // of 10 gives top -10 and bottom 24: the size is kept and the picture shows from its row 10.
    EXPECT_EQ(background->rect(), (QV::GP::Rect{0, -10, 633, 24}));
    // A picture id of -1 means no picture, and the background label is hidden.
    small->showHeaderPicture(-1, 0);
    EXPECT_FALSE(background->isVisible());

    InstHeaderBaseSFC* control = nullptr;
    InstHeaderForm* frame = headerForm(control);
    ASSERT_NE(frame, nullptr);
    control->setSlot(0);
    // On the header form the call must reach two places: the large header inside, which learns it
    // has a picture, and the corner label, which is shifted up by the same 6.
    control->showHeaderPicture(1, 6);
    EXPECT_TRUE(frame->header()->hasPicture());
    auto* corner = dynamic_cast<QV::QGL::LabelControl*>(frame->findControl(InstHeaderForm::kCornerLabel));
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->backgroundMode(), QV::QGL::LabelControl::kBackgroundPicture);
    EXPECT_EQ(corner->rect().top, -6);
    control->showHeaderPicture(-1, 6);
    EXPECT_FALSE(frame->header()->hasPicture());
    EXPECT_EQ(corner->backgroundMode(), QV::QGL::LabelControl::kBackgroundColour);
}

TEST_F(HeaderTest, EveryRegisteredPanelClassBuildsItsClassAndTheBasesHaveNoRow)
{
    // A registered name and a test for the class it must build. A null from the factory makes the
    // cast yield null, so the row fails without a crash.
    struct FormRow {
        const char* name;
        bool (*is)(QV::QGL::Form*);
    };
    const FormRow forms[] = {
        {"InstHeaderBig", [](QV::QGL::Form* f) { return dynamic_cast<InstHeaderBig*>(f) != nullptr; }},
        {"InstHeaderSmall", [](QV::QGL::Form* f) { return dynamic_cast<InstHeaderSmall*>(f) != nullptr; }},
        {"InstContainer",
         [](QV::QGL::Form* f) {
             auto* c = dynamic_cast<InstContainer*>(f);
             // The class alone isn't enough for the two bank rows: a container constructed
             // directly isn't a bank header, so the flag must come from the factory.
             return c && c->isBankHeader();
         }},
        {"InstContainerSmall",
         [](QV::QGL::Form* f) {
             auto* c = dynamic_cast<InstContainerSmall*>(f);
             return c && c->isBankHeader();
         }},
        {"InstHeaderForm", [](QV::QGL::Form* f) { return dynamic_cast<InstHeaderForm*>(f) != nullptr; }},
    };
    for (const FormRow& row : forms) {
        std::unique_ptr<QV::QGL::Form> made = QV::QGL::createForm(row.name);
        EXPECT_TRUE(row.is(made.get())) << row.name;
    }
    struct ControlRow {
        const char* name;
        bool (*is)(QV::QGL::Control*);
    };
    const ControlRow controls[] = {
        {"InstEditSubFormCtrl", [](QV::QGL::Control* c) { return dynamic_cast<InstEditSubFormCtrl*>(c) != nullptr; }},
        {"InstHeaderBigSFC", [](QV::QGL::Control* c) { return dynamic_cast<InstHeaderBigSFC*>(c) != nullptr; }},
        {"InstSnapshotSubForm", [](QV::QGL::Control* c) { return dynamic_cast<InstSnapshotSubForm*>(c) != nullptr; }},
    };
    for (const ControlRow& row : controls) {
        std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl(row.name);
        EXPECT_TRUE(row.is(made.get())) << row.name;
        // The built control must also report the name it was created by. A null result compares as
        // an empty string and fails.
        EXPECT_EQ(made ? made->typeName() : std::string(), row.name);
    }
    EXPECT_FALSE(InstContainer().isBankHeader()) << "the factory makes a bank header";
    for (const char* base : {"InstEditModule", "ModuleWithPresetDnD", "InstHeaderBase", "InstHeaderBigBase",
                             "InstHeaderBaseSFC"}) {
        // The base names are tried in both factories, so none of them can slip in as a form or as
        // a control.
        EXPECT_EQ(QV::QGL::createForm(base), nullptr) << base;
        EXPECT_EQ(QV::QGL::createControl(base), nullptr) << base;
    }
    // "InstEditSubFormControl" is the edit view's host, another class.
    EXPECT_EQ(dynamic_cast<InstEditSubFormCtrl*>(QV::QGL::createControl("InstEditSubFormControl").get()), nullptr);
}

TEST_F(HeaderTest, TheHeaderFormHostsTheLargeHeaderAndTheBaseHostReachesIt)
{
    InstHeaderBaseSFC* control = nullptr;
    InstHeaderForm* frame = headerForm(control);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->host(), control);
    InstHeaderBig* big = frame->header();
    ASSERT_NE(big, nullptr);
    // The hosted form is the frame, yet panel() must return the large header inside it, so code
    // holding only the host control works the same with or without a frame.
    EXPECT_EQ(control->panel(), big);
    EXPECT_EQ(big->resourceId(), InstHeaderBig::kFormId);
    // The slot is set on the host and has to reach the inner header, which then shows the name of
    // the instrument in slot 0.
    control->setSlot(0);
    control->refreshHeader();
    EXPECT_EQ(textOf(*big, InstHeaderBase::kNameEdit), "Tone");
    EXPECT_FALSE(control->isBankForm());
    // Matches the size the helper gave the control, 633 by 68, with no performance view adding
    // height.
    const QV::UIA::Size size = frame->preferredSize(false);
    EXPECT_EQ(size.x, 633);
    EXPECT_EQ(size.y, 68);
}

// A script slot that asks for the performance view gives the large header
// its view switch and, on the header form, the view below the header; a
// script without one takes both away.
TEST_F(HeaderTest, AScriptsPerformanceViewShowsUnderTheLargeHeader)
{
    InstHeaderBaseSFC* control = nullptr;
    InstHeaderForm* frame = headerForm(control);
    ASSERT_NE(frame, nullptr);
    control->setSlot(0);
    InstHeaderBig* big = frame->header();
    ASSERT_NE(big, nullptr);
    QV::QGL::Control* view = frame->findControl(InstHeaderForm::kPerformanceControl);
    ASSERT_NE(view, nullptr);
    control->updateViewMode();
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(shown(*big, InstHeaderBig::kPerformanceSwitch));

    // The script goes into script slot 2, and the index stored with the instrument must be that
    // slot, which the view below the header then reports as its current one.
    engine->setScriptSource(0, 2, "on init\nmake_perfview\ndeclare ui_button $b\nend on\n", true);
    EXPECT_EQ(tone->editor.perfViewScriptIdx, 2);
    big->refresh();
    // Both calls are made after each script change: the header's refresh and the host's view
    // update, covering the switch inside the header and the view below it.
    control->updateViewMode();
    EXPECT_TRUE(shown(*big, InstHeaderBig::kPerformanceSwitch));
    EXPECT_TRUE(view->isVisible());
    // The static cast relies on this id being a sub form control. The dynamic cast then checks the
    // class of the form it holds, and a missing form gives null.
    auto* perf = dynamic_cast<PerfViewModule*>(static_cast<QV::QGL::SubFormControl*>(view)->embeddedForm());
    ASSERT_NE(perf, nullptr);
    EXPECT_EQ(perf->currentSlot(), 2);
    // The script declares one button, so index 0 is the control made for it.
    EXPECT_NE(perf->scriptControl(kScriptControlButton, 0), nullptr);

    // Replaces the script in the same slot with one that doesn't ask for the view. The stored
    // index must go back to -1, which stands for no view.
    engine->setScriptSource(0, 2, "on init\ndeclare ui_button $b\nend on\n", true);
    EXPECT_EQ(tone->editor.perfViewScriptIdx, -1);
    big->refresh();
    control->updateViewMode();
    EXPECT_FALSE(shown(*big, InstHeaderBig::kPerformanceSwitch));
    EXPECT_FALSE(view->isVisible());
}

// The rack makes and removes headers as instruments come and go: each
// header gives back every picture it took, the bank header's program table
// (a scrolled form) too.
TEST_F(HeaderTest, AHeaderRemovedGivesBackEveryPictureItTook)
{
    const struct {
        const char* className;
        int32_t formId;
    } headers[] = {
        {InstHeaderBig::className(), InstHeaderBig::kFormId},
        {InstHeaderSmall::className(), InstHeaderSmall::kFormId},
        {InstContainer::className(), InstContainer::kFormId},
        {InstContainerSmall::className(), InstContainerSmall::kFormId},
    };
    for (const auto& h : headers) {
        // Taken anew for each class, so a picture kept by one header is reported under its own
        // class name and doesn't fail the classes after it.
        const auto before = pictureUses();
        // Three rounds, so that a use kept by each header adds up and shows in the comparison.
        for (int32_t round = 0; round < 3; ++round) {
            // Read before the helper runs, because the helper gives this id to the control and
            // then moves nextId on.
            const int32_t id = nextId;
            ASSERT_NE(header<InstHeaderBase>(h.className, h.formId, 0), nullptr);
            // Taken after the helper has released its own lock on the same context, and released
            // at the end of each round, before the next header is added.
            EditLock lock(manager->editContext());
            ASSERT_TRUE(host->removeControl(id));
        }
        EXPECT_EQ(pictureUses(), before) << h.className;
    }
}

} // namespace
