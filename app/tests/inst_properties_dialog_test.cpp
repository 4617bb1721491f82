// The instrument options dialog as the shell opens it on the headless
// window layer, and its pages over a real instrument of the rack: the
// ranges and the transpose written through the engine's instrument
// settings, the wallpaper shown and cleared, the preload buffer steps and
// the global override, the controller settings through the engine's
// parameter door, and voice stealing and the time-stretch limits. Kept as a
// screenshot of the instrument page.
#include "ui/mainwindow/inst_properties_dialog.h"

#include "app/note_value_edit.h"
#include "app/program/program_ui_classes.h"
#include "app/program_layers.h"
#include "app/tests/app_test_support.h"
#include "app/ui_class_registry.h"
#include "app/tests/option_dialog_script.h"

#include "engine/files/undo_store.h"
#include "engine/paths/path.h"
#include "testsupport/path_test_support.h"
#include "testsupport/instrument_builder/instrument_builder.h"
#include "testsupport/instrument_builder/offline_instrument.h"
#include "testsupport/test_support.h"

#include "ui/controls/multi_line_text_edit.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/value_edit_control.h"
#include "ui/window/timer_manager.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"
#include "engine/settings/content_libraries.h"
#include "varave/gp/message_box.h"
#include "varave/gp/registry.h"
#include "platform/registry/registry_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

namespace {

using InstOptionsScript = apptest::OptionDialogScript<InstPropertiesDialogForm>;

// A page (or the dialog's form) on its own, from its form resource, opened.
template <class Page>
std::unique_ptr<Page> openPage(QV::QGL::ResourceManager& resources, const OptionDialogArguments& arguments)
{
    // The caller owns the returned page, and the page reads its layout through the resource
    // manager, so that is set before loadResource. A failed load is recorded with EXPECT_TRUE
    // because gtest's ASSERT macros can't be used in a function that returns a value; the page is
    // then opened all the same.
    auto page = std::make_unique<Page>(arguments);
    page->setResourceManager(&resources);
    EXPECT_TRUE(page->loadResource(Page::kFormId));
    page->open();
    return page;
}

// Puts one instrument at address 3 of the engine's rack and gives the tests two ways in. Most open
// a single page with openPage and drive its controls directly. The others queue steps in an
// InstOptionsScript and call openInstrumentOptions, which runs those steps while the dialog is up.
// Either way the result is read back from `program`.
class InstPropertiesTest : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        // A fatal failure in a called function ends that function and not its caller, so the state
        // is asked for here. Without the check the rest of the setup would run on a half-made base
        // fixture. The derived fixtures repeat the same pattern.
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        // The dialogs and their pages as the program's start installs them.
        registerProgramUiClasses();
        RegisterUiClasses();
        setOptionPagesMaker(nullptr);
        make();
        program = addInstrument(3);
    }
    // Carries the engine and the instrument's address, with no form manager. Tests in which a page
    // opens a file dialog add the manager to their own copy before they open the page.
    OptionDialogArguments arguments() { return OptionDialogArguments{engine.get(), 3}; }
    // Clicks the middle of a control through the dialog's form manager, so the press takes the way
    // of a real one. The rectangle is first turned into window coordinates by the form that holds
    // the control: pass the page for a page's button and the dialog's form for tabs and the close
    // button. A control spanning 10 to 30 is hit at 20. The id has to name a control of that form.
    static void press(OptionDialog& dialog, QV::QGL::Form& form, int32_t id)
    {
        const QV::GP::Rect at = form.toWindow(form.findControl(id)->rect());
        qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    }
    // Set by SetUp and not owned here. Tests assign its fields directly to set a starting state; a
    // page that is already open shows such a change after refresh().
    BProgram* program = nullptr;
};

// One pass through the whole dialog. The steps queued in the script run inside
// openInstrumentOptions, so they note what they see in local variables, and most of the checks
// follow once the call has returned.
TEST_F(InstPropertiesTest, TheDialogOpensOnTheInstrumentPageAndItsEditsSetTheInstrument)
{
    // The starting values differ from what the script writes later (10 against 24 for the low
    // key), so a write that doesn't arrive is noticed. The high key of 100 is left alone on
    // purpose, to show that an edit of one end doesn't touch the other.
    program->defaultKeyKeySwitch = -1;
    program->lowKey = 10;
    program->highKey = 100;
    program->editor.wallpaperFile = posixPath("/content/wallpaper/Stone.png");
    // A stored index of no page falls back to the instrument page.
    gPreferences.tabIdxInstProperties = 9;
    // Declared outside the script because the step captures them by reference and they are read
    // after the dialog has closed.
    std::string wallpaper, keySwitch, cleared;
    bool snapshotTab = false;
    InstOptionsScript script;
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        EXPECT_EQ(form.pageIndex(), 0);
        snapshotTab = form.findControl(InstPropertiesDialogForm::tabId(4)) != nullptr;
        InstPropertyPage& page = *form.page();
        wallpaper = page.text(InstPropertyPageInst::kWallpaperId);
        keySwitch = page.valueEdit(InstPropertyPageInst::kKeySwitchId)->displayedText();
        EXPECT_EQ(page.valueEdit(InstPropertyPageInst::kHighKeyId)->value().number, 100);
        // The picture is taken before the edits below, so the screenshot shows the starting values
        // and the wallpaper path.
        const auto& frame = backend.queue().lastFrame();
        qgl_test::writePng(qgl_test::artefactFolder() / "instrument_options_dialog.png", frame.pixels.data(),
                           frame.width, frame.height);
        // With true as its second argument, setValue passes the new value on to the instrument by
        // itself; the selector and switch controls in later tests need a notifyListeners call for
        // that.
        page.valueEdit(InstPropertyPageInst::kLowKeyId)->setValue(24, true);
        // The transpose edit goes from -24 to 24, so -30 is stored as -24 and not refused. The
        // velocity of 20 is within its range and arrives unchanged.
        page.valueEdit(InstPropertyPageInst::kTransposeId)->setValue(-30, true);
        page.valueEdit(InstPropertyPageInst::kLowVelocityId)->setValue(20, true);
        press(dialog, page, InstPropertyPageInst::kClearWallpaperId);
        cleared = page.text(InstPropertyPageInst::kWallpaperId);
        // Closing is the script's last act: openInstrumentOptions is modal and comes back with 0
        // after this press. A step that left early would leave the dialog standing.
        press(dialog, form, InstPropertiesDialogForm::kCloseButtonId);
    });
    EXPECT_EQ(openInstrumentOptions(*manager, *engine, 3), 0);
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(snapshotTab);
    EXPECT_EQ(keySwitch, "off") << "a default key switch below 0 shows as off";
    EXPECT_EQ(wallpaper, "/content/wallpaper/Stone.png");
    EXPECT_EQ(cleared, "<none>");
    EXPECT_TRUE(program->editor.wallpaperFile.isEmpty());
    EXPECT_EQ(program->lowKey, 24);
    EXPECT_EQ(program->highKey, 100) << "only the changed value is passed";
    EXPECT_EQ(program->transpose, -24) << "held to the edit's range";
    EXPECT_EQ(program->lowVelocity, 20);
    EXPECT_EQ(program->defaultKeyKeySwitch, -1);
    // The stored 9 has been replaced by the page that was really shown, so the fallback also lasts
    // beyond this opening.
    EXPECT_EQ(gPreferences.tabIdxInstProperties, 0);
    EXPECT_EQ(OptionDialog::running(), nullptr);
    EXPECT_EQ(modalDialogCount(), 0);
}

// Covers the slider's arithmetic first, without a page, and then the page itself with the
// instrument's own size and with the global one laid over it.
TEST_F(InstPropertiesTest, ThePreloadSliderStepsAndTheGlobalOverride)
{
    // The sizes are whole multiples of 6144 bytes, from 1 step to 40 (245760). Halfway lies 6144 +
    // 0.5 * 239616 = 125952, which is 20.5 steps; the expected 129024 is 21 steps, so a half goes
    // up. Positions of -1.0 and 2.0 are held to the two ends.
    const struct {
        double position;
        int32_t bytes;
    } steps[] = {{0.0, 6144}, {1.0, 245760}, {0.5, 129024}, {-1.0, 6144}, {2.0, 245760}};
    for (const auto& c : steps)
        EXPECT_EQ(InstPropertyPageDFD::sizeAt(c.position), c.bytes) << c.position;
    // The way back is checked at both ends, where position and size match exactly. Between them
    // rounding to a step means that a position need not return as it went in.
    EXPECT_DOUBLE_EQ(InstPropertyPageDFD::sliderPosition(245760), 1.0);
    EXPECT_DOUBLE_EQ(InstPropertyPageDFD::sliderPosition(6144), 0.0);

    // The preference is a global, so the test sets it both ways itself and doesn't lean on what
    // was there before.
    gPreferences.overrideInstDFD = false;
    auto pageForm = openPage<InstPropertyPageDFD>(resources, arguments());
    InstPropertyPageDFD& page = *pageForm;
    auto* slider = static_cast<QV::QGL::SelectorControl*>(page.findControl(InstPropertyPageDFD::kSliderId));
    // Moving the slider in code doesn't reach the page; the value-changed event does, and the page
    // then reads the slider. Position 1.0 gives 245760 bytes, shown divided by 1024 as 240.00 kB.
    slider->setNormalisedValue(1.0);
    slider->notifyListeners(QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(program->dfdChannelPreloadSize, 245760);
    EXPECT_EQ(page.text(InstPropertyPageDFD::kSizeTextId), "240.00 kB");
    EXPECT_FALSE(page.findControl(InstPropertyPageDFD::kOverrideNoteId)->isVisible());

    // With the override on, the page hides and disables the slider, shows the note and gives the
    // global size: 61440 / 1024 = 60.00 kB. The preferences are changed behind the page's back, so
    // refresh() is needed before any of this shows.
    gPreferences.overrideInstDFD = true;
    gPreferences.overrideInstPreloadSize = 61440;
    page.refresh();
    EXPECT_FALSE(slider->isVisible());
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_TRUE(page.findControl(InstPropertyPageDFD::kOverrideNoteId)->isVisible());
    EXPECT_EQ(page.text(InstPropertyPageDFD::kSizeTextId), "60.00 kB") << "the global size shows";
    // The release reloads the instrument's streamed samples (none here).
    page.sliderReleased();
    // The instrument's own 245760 survives both the display of the global size and the slider's
    // release, so switching the override off later finds it again.
    EXPECT_EQ(program->dfdChannelPreloadSize, 245760);
}

// Reads first and writes second: the fields are set on the instrument before the page opens, then
// each control is worked and the field behind it checked.
TEST_F(InstPropertiesTest, TheControllerPageReadsAndWritesTheInstrumentsParameters)
{
    // The two switches start with opposite values, so a page that mixed up their parameters would
    // fail on one of them.
    program->cc64Mode = 1;
    program->cc7MaxVolume = 6;
    program->useStdCC_7_10 = true;
    program->useStdCC_120_123 = false;
    auto pageForm = openPage<InstPropertyPageController>(resources, arguments());
    InstPropertyPageController& page = *pageForm;
    page.refresh();
    EXPECT_EQ(page.text(InstPropertyPageController::kSustainMenuId), "Pedal w/o CC");
    EXPECT_EQ(page.text(InstPropertyPageController::kVolumeRangeMenuId), "-oo .. 6 dB");
    EXPECT_EQ(page.switchState(InstPropertyPageController::kVolumePanId), 1);
    EXPECT_EQ(page.switchState(InstPropertyPageController::kAllNotesOffId), 0);
    EXPECT_EQ(page.menuChoices(InstPropertyPageController::kSustainMenuId).size(), 3u) << "no mode 2";

    // An entry's position in the menu isn't the mode it stores: the last of the three entries,
    // index 2, writes mode 3, and mode 1 read above as "Pedal w/o CC". Code that stored the index
    // would write 2, which has no entry to show it.
    page.chooseMenuEntry(InstPropertyPageController::kSustainMenuId, 2);
    EXPECT_EQ(program->cc64Mode, 3);
    EXPECT_EQ(page.text(InstPropertyPageController::kSustainMenuId), "CC only");
    // The volume menu likewise maps entries to values. Entry 0 stands for -12, while the 6 set at
    // the start showed as "-oo .. 6 dB".
    page.chooseMenuEntry(InstPropertyPageController::kVolumeRangeMenuId, 0);
    EXPECT_EQ(program->cc7MaxVolume, -12);
    page.chooseMenuEntry(InstPropertyPageController::kVolumeRangeMenuId, 9);
    EXPECT_EQ(program->cc7MaxVolume, -12) << "a pick outside the menu changes nothing";
    // The switch's state is set before the event is sent, as the page is told of a change and has
    // to find the new state in the control.
    auto* notesOff = optionpages::switchAt(page, InstPropertyPageController::kAllNotesOffId);
    notesOff->setValue(1);
    notesOff->notifyListeners(QV::QGL::kValueChangedEvent, 0);
    EXPECT_TRUE(program->useStdCC_120_123);
}

// The stealing mode and the fade time share one record, voiceLimits[0], whereas the stretch limits
// are asked back from the engine. The test works the controls in turn and checks after an edit
// that its neighbour kept its value.
TEST_F(InstPropertiesTest, TheVoiceHandlingPageSetsStealingFadeAndTheStretchLimits)
{
    auto pageForm = openPage<InstPropertyPageVoiceHandling>(resources, arguments());
    InstPropertyPageVoiceHandling& page = *pageForm;
    page.refresh();
    page.chooseMenuEntry(InstPropertyPageVoiceHandling::kStealingMenuId, 3);
    EXPECT_EQ(program->voiceLimits[0].mode, 3);
    EXPECT_EQ(page.text(InstPropertyPageVoiceHandling::kStealingMenuId), "highest");
    // Comes after the mode was set to 3, so that an edit writing the whole record from stale or
    // default values would show up as a changed mode.
    page.valueEdit(InstPropertyPageVoiceHandling::kFadeOutId)->setValue(250, true);
    EXPECT_EQ(program->voiceLimits[0].msFadeTime, 250);
    EXPECT_EQ(program->voiceLimits[0].mode, 3) << "the fade leaves the mode";
    page.valueEdit(InstPropertyPageVoiceHandling::kHqLimitId)->setValue(12, true);
    page.valueEdit(InstPropertyPageVoiceHandling::kStandardLimitId)->setValue(40, true);
    // The first argument is the instrument's address and the second picks the pool: 1 for the HQ
    // limit, 0 for the standard one. Two different numbers, 12 and 40, make sure that the edits
    // are not crossed.
    EXPECT_EQ(engine->timeStretchVoiceLimit(3, 1), 12);
    EXPECT_EQ(engine->timeStretchVoiceLimit(3, 0), 40);
    // The pool keeps one voice at least: a limit of 0 shows the one it kept.
    page.valueEdit(InstPropertyPageVoiceHandling::kStandardLimitId)->setValue(0, true);
    EXPECT_EQ(engine->timeStretchVoiceLimit(3, 0), 1);
    EXPECT_EQ(page.valueEdit(InstPropertyPageVoiceHandling::kStandardLimitId)->value().number, 1.0);
    EXPECT_EQ(page.valueEdit(InstPropertyPageVoiceHandling::kHqLimitId)->value().number, 12.0);
    // The page's captions, the two limits under the time-stretch heading.
    std::vector<std::string> captions;
    // Picks the labels out of the page's controls by their type and keeps their order. The whole
    // list is compared, so a label that is added, dropped, moved or reworded fails the test.
    for (const auto& control : page.controls())
        if (const auto* label = dynamic_cast<const QV::QGL::LabelControl*>(control.get()))
            captions.push_back(label->text());
    EXPECT_EQ(captions, (std::vector<std::string>{"Voice Stealing Mode", "Fadeout Time (ms)", "Zeze Rerovaz Odu",
                                                  "Standard Mode Voice Limit", "HQ Mode Voice Limit"}));
}

// The two conversions between keys and note names are free functions, so this test needs neither
// the fixture nor an engine.
TEST(KeyNoteNames, NamesAndEntriesOfKeys)
{
    // Twelve keys make an octave and the lowest is numbered -2, so the octave is key / 12 - 2. Key
    // 60 gives 5 - 2 = 3 with remainder 0, "C3"; key 127 gives 10 - 2 = 8 with remainder 7, "G8".
    // Black keys are written as sharps, and a number outside 0 to 127 has an empty name.
    EXPECT_EQ(keyNoteName(0), "C-2");
    EXPECT_EQ(keyNoteName(60), "C3");
    EXPECT_EQ(keyNoteName(61), "C#3");
    EXPECT_EQ(keyNoteName(127), "G8");
    EXPECT_EQ(keyNoteName(128), "");
    EXPECT_EQ(keyNoteName(-1), "");
    // Entries are freer than names: small letters, flats, plain numbers and surrounding blanks are
    // taken. Some are well formed and still refused because they land outside the keys: "G#8"
    // would be 128 and "Cb-2" would be -1. A note without an octave, an unknown letter or trailing
    // text is refused as well.
    const struct {
        const char* text;
        int32_t key; // -1: refused
    } entries[] = {
        {"C3", 60}, {"c3", 60},   {"C#3", 61}, {"Db3", 61}, {"db3", 61}, {"C-2", 0}, {"B-2", 11}, {"G8", 127},
        {"G#8", -1}, {"Cb-2", -1}, {"64", 64}, {" 64 ", 64}, {"128", -1}, {"-3", -1}, {"H3", -1}, {"C", -1},
        {"", -1},    {"C3x", -1}, {"Db", -1},  {"E-", -1},
    };
    for (const auto& entry : entries) {
        // The refusal is an empty optional. Mapping it to -1 lets one table hold both outcomes,
        // and no real key can be mistaken for it.
        const std::optional<int32_t> key = keyFromNoteText(entry.text);
        EXPECT_EQ(key.value_or(-1), entry.key) << '"' << entry.text << '"';
    }
}

// Checks the display on a page opened alone, then typing in the running dialog. The key edits go
// through the note names in both directions, while velocity edits stay plain numbers.
TEST_F(InstPropertiesTest, TheKeyEditsShowNoteNamesAndTakeTypedNotes)
{
    // By the octave rule, 36 / 12 - 2 = 1 gives C1, 96 gives C6 and 24 gives C0. Three different
    // keys show that each edit reads its own field.
    program->lowKey = 36;
    program->highKey = 96;
    program->defaultKeyKeySwitch = 24;
    auto pageForm = openPage<InstPropertyPageInst>(resources, arguments());
    InstPropertyPageInst& page = *pageForm;
    page.refresh();
    QV::QGL::ValueEditControl* low = page.valueEdit(InstPropertyPageInst::kLowKeyId);
    EXPECT_EQ(low->displayedText(), "C1");
    EXPECT_EQ(page.valueEdit(InstPropertyPageInst::kHighKeyId)->displayedText(), "C6");
    EXPECT_EQ(page.valueEdit(InstPropertyPageInst::kKeySwitchId)->displayedText(), "C0");
    EXPECT_EQ(page.valueEdit(InstPropertyPageInst::kLowVelocityId)->displayedText(),
              std::to_string(program->lowVelocity))
        << "velocities stay numbers";


    // Typed into the dialog's own edit.
    gPreferences.tabIdxInstProperties = 0;
    std::vector<std::string> shown;
    std::vector<int32_t> keys;
    InstOptionsScript script;
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        // This edit belongs to the dialog's page, not to the page opened above; both work on the
        // same instrument, so the result is read from `program`.
        QV::QGL::ValueEditControl* edit = form.page()->valueEdit(InstPropertyPageInst::kLowKeyId);
        for (const char* text : {"D#1", "Q7", "48"}) {
            // A failure is recorded and the loop left, instead of using ASSERT_TRUE: that would
            // return from the step before the close button is pressed, with the modal dialog still
            // open.
            if (!edit->beginEdit()) {
                ADD_FAILURE() << "no entry";
                break;
            }
            // The whole text is selected so that the insertion replaces it; otherwise "48" would
            // be joined to what the entry started with.
            edit->setSelection(0, edit->editText().size());
            edit->insertText(text);
            edit->endEdit(true);
            // "D#1" is (1 + 2) * 12 + 3 = 39. "Q7" is refused, so the second reading repeats 39
            // and the display goes back to "D#1". The plain number 48 is taken and shown as its
            // name, C2.
            keys.push_back(program->lowKey);
            shown.push_back(edit->displayedText());
        }
        press(dialog, form, InstPropertiesDialogForm::kCloseButtonId);
    });
    EXPECT_EQ(openInstrumentOptions(*manager, *engine, 3), 0);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(keys, (std::vector<int32_t>{39, 39, 48})) << "a text that is no note is refused";
    EXPECT_EQ(shown, (std::vector<std::string>{"D#1", "D#1", "C2"}));
}

// Letters or a key that is none, typed into a number or key field, are said
// on screen with what the field takes, and the value stays; an emptied entry
// and "off" in the key switch are no mistakes.
TEST_F(InstPropertiesTest, ATypedEntryAFieldCannotTakeIsSaidAndTheValueStays)
{
    // The replacement catches message boxes that would otherwise wait for an answer, and notes
    // their text. Returning ok stands for the user closing the box.
    std::vector<std::string> messages;
    QV::GP::setMessageBoxReplacement([&](std::string_view text, int, int, int, const char*) {
        messages.emplace_back(text);
        return int(QV::GP::MessageBoxResult::ok);
    });
    // Values that the typed texts could not produce by accident, so a field that was cleared or
    // set to a limit would be told apart from one that kept its value.
    program->transpose = 3;
    program->lowKey = 12;
    program->defaultKeyKeySwitch = 40;
    program->voiceLimits[0].msFadeTime = 10;
    // Both pages stay open for the whole test, as the table below keeps plain pointers to them.
    auto instrumentPage = openPage<InstPropertyPageInst>(resources, arguments());
    auto voicePage = openPage<InstPropertyPageVoiceHandling>(resources, arguments());
    instrumentPage->refresh();
    voicePage->refresh();
    // Each message quotes the entry as typed and then names the field's own range, so the table
    // also pins the limits: -24 to 24, 0 to 127 and 0 to 1000. Among the key fields tried here,
    // the key switch adds "or off". "G9" is a proper note name but would be key 139, past the last
    // one.
    const struct {
        InstPropertyPage* page;
        int32_t id;
        const char* typed;
        const char* said; // none: no message
    } cases[] = {
        {instrumentPage.get(), InstPropertyPageInst::kTransposeId, "abc",
         "\"abc\" is not a value this field takes.\nEnter a whole number from -24 to 24."},
        {instrumentPage.get(), InstPropertyPageInst::kLowKeyId, "H3",
         "\"H3\" is not a value this field takes.\n"
         "Enter a note name from C-2 to G8, or a key number from 0 to 127."},
        {instrumentPage.get(), InstPropertyPageInst::kKeySwitchId, "G9",
         "\"G9\" is not a value this field takes.\n"
         "Enter a note name from C-2 to G8, or a key number from 0 to 127, or off."},
        {voicePage.get(), InstPropertyPageVoiceHandling::kFadeOutId, "10ms x",
         "\"10ms x\" is not a value this field takes.\nEnter a whole number from 0 to 1000."},
        {instrumentPage.get(), InstPropertyPageInst::kTransposeId, "", nullptr},
        {instrumentPage.get(), InstPropertyPageInst::kLowKeyId, " ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        messages.clear();
        QV::QGL::ValueEditControl* edit = c.page->valueEdit(c.id);
        ASSERT_NE(edit, nullptr);
        // Taken before the edit, to show afterwards that the field returned to its old display and
        // didn't keep the refused text.
        const std::string shown = edit->displayedText();
        ASSERT_TRUE(edit->beginEdit());
        edit->setSelection(0, edit->editText().size());
        edit->insertText(c.typed);
        edit->endEdit(true);
        // Comparing the full list catches a second box as well as a missing one; for the empty and
        // blank entries the list has to be empty.
        EXPECT_EQ(messages, c.said ? std::vector<std::string>{c.said} : std::vector<std::string>{});
        EXPECT_EQ(edit->displayedText(), shown);
    }
    EXPECT_EQ(program->transpose, 3);
    EXPECT_EQ(program->lowKey, 12);
    EXPECT_EQ(program->defaultKeyKeySwitch, 40);
    EXPECT_EQ(program->voiceLimits[0].msFadeTime, 10);
    // The lambda refers to the local list of messages, so it is taken off here, before that list
    // goes away.
    QV::GP::setMessageBoxReplacement(nullptr);
}

// A low end pushed past the high end stops on it, and the other way round, so low <= high holds
// after every edit. With keys 36 to 96, a low key of 100 is stored as 96 and a high key of 20 as
// 36. The end that wasn't edited doesn't move.
TEST_F(InstPropertiesTest, ARangesEndStopsAtTheOtherEnd)
{
    auto pageForm = openPage<InstPropertyPageInst>(resources, arguments());
    InstPropertyPageInst& page = *pageForm;
    struct Case {
        int32_t id;
        int32_t value;
        int32_t stored;
    };
    // Each from the range 36 .. 96 of keys and 20 .. 100 of velocities.
    for (const Case c : {Case{InstPropertyPageInst::kLowKeyId, 100, 96}, Case{InstPropertyPageInst::kHighKeyId, 20, 36},
                         Case{InstPropertyPageInst::kLowKeyId, 96, 96}, Case{InstPropertyPageInst::kHighKeyId, 50, 50},
                         Case{InstPropertyPageInst::kLowVelocityId, 127, 100},
                         Case{InstPropertyPageInst::kHighVelocityId, 1, 20}}) {
        // Put back in each round, since the round before has changed one of the four. The
        // assignments bypass the page, hence the refresh() that follows: the edit has to work from
        // these values.
        program->lowKey = 36;
        program->highKey = 96;
        program->lowVelocity = 20;
        program->highVelocity = 100;
        page.refresh();
        QV::QGL::ValueEditControl* edit = page.valueEdit(c.id);
        edit->setValue(c.value, true);
        // Picks the field that belongs to the edited control; whatever isn't one of the first
        // three ids is the high velocity.
        const int32_t stored = c.id == InstPropertyPageInst::kLowKeyId        ? program->lowKey
                               : c.id == InstPropertyPageInst::kHighKeyId     ? program->highKey
                               : c.id == InstPropertyPageInst::kLowVelocityId ? program->lowVelocity
                                                                               : program->highVelocity;
        EXPECT_EQ(stored, c.stored) << "edit " << c.id << " set to " << c.value;
        // The edit has to fall back to the held value too. If it kept showing 100 while 96 was
        // stored, the display and the instrument would disagree.
        EXPECT_EQ(edit->value().number, c.stored) << "the edit shows what was stored";
        EXPECT_LE(program->lowKey, program->highKey);
        EXPECT_LE(program->lowVelocity, program->highVelocity);
    }
}

// -1 in the instrument means no default key switch, and the edit treats it as one place below key
// 0 that reads "off". The test goes there by stepping and by typing, and comes back up each time.
TEST_F(InstPropertiesTest, TheKeySwitchDefaultGoesBackToOff)
{
    // An instrument without a key-switch default reads "off", not a value
    // the edit cannot show.
    program->defaultKeyKeySwitch = -1;
    auto pageForm = openPage<InstPropertyPageInst>(resources, arguments());
    InstPropertyPageInst& page = *pageForm;
    page.refresh();
    QV::QGL::ValueEditControl* edit = page.valueEdit(InstPropertyPageInst::kKeySwitchId);
    EXPECT_EQ(edit->displayedText(), "off");
    // A step below the lowest key, an emptied entry, and the word the edit
    // shows typed back in any letter case.
    for (const char* typed : {static_cast<const char*>(nullptr), " ", "off", " OFF "}) {
        // A null entry stands for the step down, the others for typed text. The trace needs a name
        // of its own for it, since a null pointer can't be printed as a string.
        SCOPED_TRACE(typed ? typed : "stepped");
        // Each round starts from key 0 again, so the -1 checked below must have been written by
        // this round's way of doing it.
        program->defaultKeyKeySwitch = 0;
        page.refresh();
        ASSERT_EQ(edit->displayedText(), "C-2");
        if (typed) {
            ASSERT_TRUE(edit->beginEdit());
            edit->setSelection(0, edit->editText().size());
            edit->insertText(typed);
            edit->endEdit(true);
        } else {
            // 0 - 1 = -1, the place for "off". Here an edit held to 0 to 127 would stay on C-2 and
            // fail.
            edit->setValue(edit->value().number - 1, true);
        }
        EXPECT_EQ(program->defaultKeyKeySwitch, -1);
        EXPECT_EQ(edit->displayedText(), "off");
        // Typing starts from an empty entry, not from the word.
        ASSERT_TRUE(edit->beginEdit());
        EXPECT_EQ(edit->editText(), "");
        // Passing false gives the entry up without storing it, so the edit is still at -1 for the
        // step up that follows.
        edit->endEdit(false);
        // And a step up from off is the lowest key again.
        edit->setValue(edit->value().number + 1, true);
        // -1 + 1 = 0: "off" occupies exactly one step, and no key is skipped or repeated on the
        // way back.
        EXPECT_EQ(program->defaultKeyKeySwitch, 0);
        EXPECT_EQ(edit->displayedText(), "C-2");
    }
    // The other key edits take neither an emptied entry nor the word.
    QV::QGL::ValueEditControl* low = page.valueEdit(InstPropertyPageInst::kLowKeyId);
    // This test doesn't set the low key, so its present value is remembered and compared instead
    // of a fixed number.
    const uint8_t lowKey = program->lowKey;
    for (const char* typed : {"", "off"}) {
        ASSERT_TRUE(low->beginEdit());
        low->setSelection(0, low->editText().size());
        low->insertText(typed);
        low->endEdit(true);
        EXPECT_EQ(program->lowKey, lowKey);
        // An emptied entry must not leave the field without a value, since for the low key there
        // is no "off" to stand for it.
        EXPECT_FALSE(low->isUndefined());
    }
}

// Reads a file whole and byte for byte. The string is built from the range, so zero bytes inside a
// packed container don't cut it short.
std::string containerText(const std::filesystem::path& file)
{
    const std::vector<uint8_t> bytes = zt::readFile(file);
    return std::string(bytes.begin(), bytes.end());
}

// Adds scripted message boxes to the instrument page tests. Texts are gathered in `messages`, and
// replies are taken from `answers` in the order they were put in. A test fills the queue before
// the action that asks, then compares the texts with what it expected.
class ResourceContainerTest : public InstPropertiesTest {
protected:
    void SetUp() override
    {
        InstPropertiesTest::SetUp();
        if (HasFatalFailure())
            return;
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int, const char*) {
            messages.emplace_back(text);
            // With no reply waiting the box is answered with ok. That suits boxes that merely
            // report, and it means a test needs to queue replies just for the questions it cares
            // about.
            if (answers.empty())
                return QV::GP::MessageBoxResult::ok;
            // Each reply is used once, so two questions in one action can be answered differently,
            // as with yes and then no in the overwrite test.
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    void TearDown() override
    {
        // Taken off first, because the replacement uses this fixture's members.
        QV::GP::setMessageBoxReplacement(nullptr);
        InstPropertiesTest::TearDown();
    }
    // Opens the instrument page with the form manager filled in, for the file dialogs behind
    // Choose and Create, and refreshes it so that its texts show the instrument's present state.
    std::unique_ptr<InstPropertyPageInst> page()
    {
        OptionDialogArguments args = arguments();
        args.manager = manager.get();
        auto made = openPage<InstPropertyPageInst>(resources, args);
        made->refresh();
        return made;
    }
    zt::TempDir folder;
    std::vector<std::string> messages;
    std::deque<int> answers;
};

// Follows the container path through a choice, a cancelled choice and a clear. The file dialog is
// replaced by the base fixture: it returns `dialogAnswer` and notes each call in `dialogs`. The
// test itself never writes Kit.zqr, so the choice is stored without the file being there.
TEST_F(ResourceContainerTest, ChooseAndClearSetThePathAndMarkTheInstrumentChanged)
{
    auto shown = page();
    EXPECT_EQ(shown->text(InstPropertyPageInst::kContainerId), "<none>");
    dialogAnswer = posixPath((folder / "Kit.zqr").string());
    // Lowered before the choice and again before the clear, so each action has to raise the flag
    // by itself.
    program->unsavedChanges = false;
    shown->chooseContainer();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, 30) << "the resource file dialog";
    EXPECT_EQ(program->resourceContainerPath, dialogAnswer);
    EXPECT_TRUE(program->unsavedChanges);
    EXPECT_EQ(shown->text(InstPropertyPageInst::kContainerId), (folder / "Kit.zqr").string());
    // With a Resources folder beside the container, the page adds to the path that the folder is
    // what gets read. The folder was made outside the page, so the note appears after the
    // refresh().
    std::filesystem::create_directories(folder / "Resources");
    shown->refresh();
    EXPECT_EQ(shown->text(InstPropertyPageInst::kContainerId),
              (folder / "Kit.zqr").string() + "  (read from the \"Resources\" folder)");

    // An empty path is the answer of a cancelled dialog. It must leave the old container in place,
    // and the dialog has to start in that container's folder.
    dialogAnswer = BPath();
    shown->chooseContainer();
    EXPECT_EQ(dialogs.back().start.toFileName().fullPath(), folder.path().string() + "/") << "at the current one";
    EXPECT_EQ(program->resourceContainerPath.toFileName().fullPath(), (folder / "Kit.zqr").string()) << "cancelled";
    program->unsavedChanges = false;
    // No dialog is running that could be clicked, so the button's event is sent directly, which
    // reaches the page's handler all the same.
    shown->findControl(InstPropertyPageInst::kClearContainerId)->notifyListeners(QV::QGL::kValueChangedEvent, 0);
    EXPECT_TRUE(program->resourceContainerPath.isEmpty());
    EXPECT_TRUE(program->unsavedChanges);
    EXPECT_EQ(shown->text(InstPropertyPageInst::kContainerId), "<none>");
}

// Choosing and clearing the resource container are undo steps of their own,
// as the page's other edits are: an undo after a clear took the edit before
// it back too, and a redo never brought the clear back.
TEST_F(ResourceContainerTest, ChoosingAndClearingTheContainerAreUndoStepsOfTheirOwn)
{
    // A real instrument is built for the undo history, from a tone of a twentieth of a second that
    // sox writes. It sits at address 256, so the fixture's own instrument at 3 plays no part, and
    // sox has to be present on the machine.
    zt::startProgramServices();
    const std::filesystem::path wav = folder.path() / "tone.wav";
    ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 0.05 sine 440").exitCode, 0);
    zt::InstrumentRecipe recipe;
    recipe.zones.push_back({wav});
    std::string error;
    constexpr int32_t kAddress = 256;
    ASSERT_NE(zt::buildInstrument(*engine, recipe, kAddress, error), nullptr) << error;
    OptionDialogArguments at{engine.get(), kAddress};
    at.manager = manager.get();
    // Undo is switched on and the store handed to the engine before the history is started, and
    // the edits come after that. The step counts below therefore start from nothing.
    gPreferences.disableUndo = false;
    BUndoStore undo(posixPath((folder.path() / "undo").string() + "/"));
    engine->setUndoStore(&undo);
    engine->startUndoHistory(kAddress);
    // Looks the instrument up again on every call instead of keeping a pointer across undo steps.
    // A missing instrument gives "(gone)", which can't be confused with the empty text of a
    // cleared path.
    const auto container = [&] {
        const BProgram* p = engine->rack().program(kAddress);
        return p ? p->resourceContainerPath.toFileName().fullPath() : std::string("(gone)");
    };
    auto shown = openPage<InstPropertyPageInst>(resources, at);
    shown->refresh();

    // An ordinary edit comes first so that there is something for the container steps to be merged
    // with. The counts then go 1, 2, 3; a choice or a clear that joined the step before it would
    // leave them short.
    shown->valueEdit(InstPropertyPageInst::kTransposeId)->setValue(7, true);
    dialogAnswer = posixPath((folder / "Kit.zqr").string());
    shown->chooseContainer();
    ASSERT_EQ(container(), (folder / "Kit.zqr").string());
    EXPECT_EQ(undo.undoStepCount(kAddress), 2) << "the transpose and the choice";
    shown->findControl(InstPropertyPageInst::kClearContainerId)->notifyListeners(QV::QGL::kValueChangedEvent, 0);
    ASSERT_EQ(container(), "");
    EXPECT_EQ(undo.undoStepCount(kAddress), 3) << "the clear";

    // One step back has to undo the clear and nothing more: the path returns while the transpose
    // stays at 7. The next step back empties the path again, still without touching the transpose.
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
    EXPECT_EQ(container(), (folder / "Kit.zqr").string()) << "the clear undone alone";
    EXPECT_EQ(engine->rack().program(kAddress)->transpose, 7);
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
    EXPECT_EQ(container(), "");
    EXPECT_EQ(engine->rack().program(kAddress)->transpose, 7) << "the choice undone alone";
    // From the state after the transpose, two steps forward redo the choice and then the clear. An
    // empty path alone would also fit the state before them, but the step call has to succeed for
    // both.
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, 2));
    EXPECT_EQ(container(), "") << "the redo brings the clear back";
    // The engine holds a plain pointer to the local store, so it is given up before the store is
    // destroyed.
    engine->setUndoStore(nullptr);
}

// Follows Create from the Resources folder to the packed file, then looks at the names it accepts:
// another extension is replaced, the right one is kept, and a path that climbs away is turned
// down.
TEST_F(ResourceContainerTest, CreatePacksTheResourcesFolderUnderTheContainerExtension)
{
    std::filesystem::create_directories(folder / "Resources" / "scripts");
    zt::writeFile(folder / "Resources" / "scripts" / "Arp.txt", std::string("on note\nend on\n"));
    // Chosen with a wrong extension on purpose. Kit.txt becomes Kit.zqr, and the checks below make
    // sure that the path, the written file and the absence of Kit.txt all agree.
    dialogAnswer = posixPath((folder / "Kit.txt").string());
    auto shown = page();
    shown->createContainer();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, 16) << "the container save dialog";
    EXPECT_EQ(program->resourceContainerPath.toFileName().fullPath(), (folder / "Kit.zqr").string());
    EXPECT_TRUE(std::filesystem::exists(folder / "Kit.zqr"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Kit.txt"));
    ASSERT_EQ(messages.size(), 1u) << "only the packer's report";
    // The report counts the one script put into the folder above, which shows that the packer
    // really went down into the subfolders.
    EXPECT_NE(messages[0].find("Packed script files:\t\t1"), std::string::npos) << messages[0];

    // A name already ending in ZQR is kept as it is.
    dialogAnswer = posixPath((folder / "Other.ZQR").string());
    shown->createContainer();
    EXPECT_EQ(program->resourceContainerPath.toFileName().fullPath(), (folder / "Other.ZQR").string());

    // A name leading out of its folder is refused, by Create and Choose.
    std::filesystem::create_directories(folder / "Sub");
    // Sub/../.. goes in one folder and out two, so the name ends beside the temporary folder and
    // not in it. Sub exists, so the path could really be followed; the file check at the end would
    // mean little for a path that leads nowhere.
    dialogAnswer = posixPath((folder / "Sub" / ".." / ".." / "Escaped.zqr").string());
    // Create and Choose are separate ways to the same field, so both are tried with the same
    // answer. In each round the container chosen before must stay, with one message and no more.
    for (const bool create : {true, false}) {
        messages.clear();
        if (create)
            shown->createContainer();
        else
            shown->chooseContainer();
        EXPECT_EQ(program->resourceContainerPath.toFileName().fullPath(), (folder / "Other.ZQR").string());
        EXPECT_EQ(messages,
                  std::vector<std::string>{"The resource container's name may not lead out of its folder."});
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path().parent_path() / "Escaped.zqr"));
}

// Goes through Create three times with no Resources folder at the start: the structure declined,
// then made but the overwrite declined, and finally packed because the structure is there.
TEST_F(ResourceContainerTest, WithoutResourcesCreateOffersAnEmptyStructureAndAsksBeforeOverwriting)
{
    auto shown = page();
    dialogAnswer = posixPath((folder / "Kit.zqr").string());
    // Saying no to the first question must end the matter: no folder is made and no path is
    // stored.
    answers = {QV::GP::MessageBoxResult::no};
    shown->createContainer();
    EXPECT_EQ(messages, std::vector<std::string>{"No resource folder structure found.\nWould you like to create one?"});
    EXPECT_FALSE(std::filesystem::exists(folder / "Resources"));
    EXPECT_TRUE(program->resourceContainerPath.isEmpty());

    // An existing file with that name, and no to the overwrite.
    zt::writeFile(folder / "Kit.zqr", std::string("old"));
    messages.clear();
    // The two replies go to two questions in turn: yes, make the structure, and no, don't
    // overwrite. The folders are made before the second question, so they are there afterwards
    // although the container was left alone.
    answers = {QV::GP::MessageBoxResult::yes, QV::GP::MessageBoxResult::no};
    shown->createContainer();
    for (const char* sub : {"ir_samples", "pictures", "scripts", "data"})
        EXPECT_TRUE(std::filesystem::is_directory(folder / "Resources" / sub)) << sub;
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Data"));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "You are going to overwrite an existing\nResource Container with the new created\n"
                           "empty structure !\n\nContinue ?");
    // The old content is the proof that nothing was written; that the file exists would say
    // nothing, as it did before.
    EXPECT_EQ(containerText(folder / "Kit.zqr"), "old");
    EXPECT_TRUE(program->resourceContainerPath.isEmpty());

    // The structure exists now: the next create packs it at once.
    messages.clear();
    // No replies are queued any more. Just one box appears, the packer's report, although Kit.zqr
    // is still there, so the overwrite question belongs to the making of an empty structure.
    shown->createContainer();
    EXPECT_NE(containerText(folder / "Kit.zqr"), "old");
    EXPECT_EQ(program->resourceContainerPath.toFileName().fullPath(), (folder / "Kit.zqr").string());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Resource Container:"), std::string::npos);
}

// The library hook below is a free function without access to the fixture, so the folder it hands
// out is kept here. SetUp assigns it before the hook is installed.
std::filesystem::path gSnapshotPageLibrary;

// Knows a single library, 0x4210 with sub id 0, and returns its folder with the closing slash. Any
// other id gets an empty path, as for a library that isn't installed.
BPath snapshotPageLibraryFolder(uint16_t libraryId, int32_t subId)
{
    if (libraryId == 0x4210 && subId == 0)
        return posixPath(gSnapshotPageLibrary.string() + "/");
    return BPath();
}

// A recording "xdg-open" first on PATH: the folder the page opens.
class SnapshotPageTest : public InstPropertiesTest {
protected:
    void SetUp() override
    {
        InstPropertiesTest::SetUp();
        if (HasFatalFailure())
            return;
        // The snapshot folders are named after the instrument, so a fixed name gives the tests
        // fixed paths to compare with.
        program->name = "Grand Piano";
        gSnapshotPageLibrary = dir / "library";
        std::filesystem::create_directories(gSnapshotPageLibrary);
        setContentLibraryFolderHook(snapshotPageLibraryFolder);
        record = dir / "opened.txt";
        zt::writeFile(dir / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record.string() + "'\n");
        std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
        // The old search path is kept for TearDown, as an empty string if there was none. The new
        // one puts the temporary folder in front, so that this xdg-open wins over one installed on
        // the system, while other commands are still found.
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (dir.path().string() + ":" + oldPath).c_str(), 1);
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int, const char*) {
            messages.emplace_back(text);
            // Read anew at each box, so a test can change its mind between two presses.
            return answer;
        });
    }
    void TearDown() override
    {
        QV::GP::setMessageBoxReplacement(nullptr);
        setenv("PATH", oldPath.c_str(), 1);
        setContentLibraryFolderHook(nullptr);
        gPreferences.SnapshotDeveloperMode = false;
        InstPropertiesTest::TearDown();
    }
    // A record that doesn't exist yet reads as an empty string, which is the right answer when
    // nothing has been opened.
    std::string opened() const
    {
        std::ifstream in(record);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The folder opener runs apart from the program, which does not wait
    // for it: its record, once it holds `expected` (or after a generous
    // bound on a loaded machine).
    std::string openedOnceItHolds(const std::string& expected) const
    {
        // Looks every 10 ms for at most 60 seconds, on a clock that doesn't jump when the system
        // time is set. The last text read is returned even when time runs out, so the caller's
        // comparison shows what did arrive.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string text = opened();
        while (text != expected && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            text = opened();
        }
        return text;
    }
    // Joins the two labels over which a long folder is spread, so tests compare the path and not
    // the place where it was broken.
    static std::string lines(InstPropertyPage& page, int32_t first, int32_t second)
    {
        return page.text(first) + page.text(second);
    }
    zt::TempDir dir;
    std::filesystem::path record;
    std::string oldPath;
    std::vector<std::string> messages;
    // The default is no, so a folder is made just in the tests that ask for it.
    int answer = QV::GP::MessageBoxResult::no;
};

// The first step reads the page untouched, the second works it. The user folder is deleted before
// and after, since its existence decides whether the question is asked.
TEST_F(SnapshotPageTest, AnOwnInstrumentShowsItsUserFolderAndOpensItOnlyOnceMade)
{
    BPath user;
    ASSERT_TRUE(program->snapshot.userSnapshotFolder(user));
    const std::string folder = user.toFileName().fullPath();
    // Not made yet, whatever ran before.
    std::filesystem::remove_all(folder);
    // Starts ticked so that one press on the switch has to clear it; the first step reads the tick
    // and the instrument is checked at the end.
    program->showFactorySnapshots = true;
    std::string userText, factory, factorySecond;
    bool resetShown = true;
    int32_t ticked = -1;
    gPreferences.tabIdxInstProperties = 4;
    InstOptionsScript script;
    script.then([&](OptionDialog&, InstPropertiesDialogForm& form) {
        InstPropertyPage& page = *form.page();
        userText = lines(page, InstPropertyPageSnapshot::kUserLine1Id, InstPropertyPageSnapshot::kUserLine2Id);
        factory = page.text(InstPropertyPageSnapshot::kFactoryLine1Id);
        factorySecond = page.text(InstPropertyPageSnapshot::kFactoryLine2Id);
        resetShown = page.findControl(InstPropertyPageSnapshot::kResetId)->isVisible();
        ticked = page.switchState(InstPropertyPageSnapshot::kShowFactoryId);
    });
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        const auto& frame = backend.queue().lastFrame();
        qgl_test::writePng(qgl_test::artefactFolder() / "instrument_options_snapshots.png", frame.pixels.data(),
                           frame.width, frame.height);
        InstPropertyPage& page = *form.page();
        press(dialog, page, InstPropertyPageSnapshot::kShowFactoryId);
        press(dialog, page, InstPropertyPageSnapshot::kShowUserFolderId); // no: nothing made
        // The three presses on the folder button differ by this reply and by the folder. The first
        // was answered no and opened nothing, the second makes and opens it, the third finds it
        // there. That gives two questions and two openings, the numbers checked below.
        answer = QV::GP::MessageBoxResult::yes;
        press(dialog, page, InstPropertyPageSnapshot::kShowUserFolderId); // made and opened
        press(dialog, page, InstPropertyPageSnapshot::kShowUserFolderId); // opened without a question
        press(dialog, form, InstPropertiesDialogForm::kCloseButtonId);
    });
    EXPECT_EQ(openInstrumentOptions(*manager, *engine, 3), 0);
    EXPECT_TRUE(script.done());

    EXPECT_TRUE(folder.ends_with("/User Content/Zantrel/Grand Piano/")) << folder;
    EXPECT_EQ(userText, folder) << "both lines together";
    EXPECT_EQ(factory, "No factory snapshots available for unencoded instruments.");
    EXPECT_EQ(factorySecond, "");
    EXPECT_FALSE(resetShown);
    EXPECT_EQ(ticked, 1);
    EXPECT_FALSE(program->showFactorySnapshots);
    EXPECT_EQ(messages, (std::vector<std::string>(
                            2, "There are no User snapshots saved yet. Do you want to create a path?")));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // The opener runs on its own, so the record is waited for instead of being read at once. Two
    // lines are expected, one for each press that got as far as opening.
    EXPECT_EQ(openedOnceItHolds(folder + "\n" + folder + "\n"), folder + "\n" + folder + "\n");
    std::filesystem::remove_all(folder);
}

// A folder the system cannot open (no file browser takes it) is not a
// button that does nothing: a message says so and names the folder.
TEST_F(SnapshotPageTest, AUserFolderTheSystemCannotOpenGivesAMessage)
{
    zt::writeFile(dir / "xdg-open", "#!/bin/sh\nexit 3\n");
    std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
    BPath user;
    ASSERT_TRUE(program->snapshot.userSnapshotFolder(user));
    const std::string folder = user.toFileName().fullPath();
    // With the folder already there, the question about making one doesn't come up, and the one
    // message left must be about the failed opening.
    std::filesystem::create_directories(folder);
    gPreferences.tabIdxInstProperties = 4;
    InstOptionsScript script;
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        press(dialog, *form.page(), InstPropertyPageSnapshot::kShowUserFolderId);
        press(dialog, form, InstPropertiesDialogForm::kCloseButtonId);
    });
    EXPECT_EQ(openInstrumentOptions(*manager, *engine, 3), 0);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(messages, std::vector<std::string>{"The folder could not be opened in a file browser:\n" + folder});
    std::filesystem::remove_all(folder);
}

// Three states of a library instrument are shown in turn: no factory folder, a folder on disk, and
// the developer mode, in which a folder is named whether it exists or not. The last part works the
// Reset button.
TEST_F(SnapshotPageTest, ALibraryInstrumentShowsItsFactoryFolderAndResetNamesItAfterTheInstrument)
{
    // 0x4210 is the id the hook knows, so the factory folder resolves to the library folder made
    // in SetUp.
    program->libraryID = 0x4210;
    program->libraryFlag = true;
    {
        // Each state gets a page of its own in its own block, so the folder made between the two
        // is met by a freshly opened page.
        auto pageForm = openPage<InstPropertyPageSnapshot>(resources, arguments());
        InstPropertyPageSnapshot& page = *pageForm;
        page.refresh();
        EXPECT_EQ(page.text(InstPropertyPageSnapshot::kFactoryLine1Id), "No factory snapshots available.");
        EXPECT_FALSE(page.findControl(InstPropertyPageSnapshot::kResetId)->isVisible()) << "developer mode only";
    }
    const std::filesystem::path factory = gSnapshotPageLibrary / "Snapshots" / "Grand Piano";
    std::filesystem::create_directories(factory);
    {
        auto pageForm = openPage<InstPropertyPageSnapshot>(resources, arguments());
        InstPropertyPageSnapshot& page = *pageForm;
        page.refresh();
        EXPECT_EQ(lines(page, InstPropertyPageSnapshot::kFactoryLine1Id, InstPropertyPageSnapshot::kFactoryLine2Id),
                  factory.string() + "/");
    }

    // The developer mode names any folder, and Reset points at the
    // instrument's name.
    std::filesystem::remove(factory);
    gPreferences.SnapshotDeveloperMode = true;
    // The instrument carries a stored name unlike its own, with the flag beside it set to match.
    // The page therefore shows "Old Name" until Reset puts "Grand Piano" in its place.
    program->factorySnapshotSubPath = BPath("Old Name", true).toStoredString();
    program->factorySnapshotSubPathSet = true;
    auto pageForm = openPage<InstPropertyPageSnapshot>(resources, arguments());
    InstPropertyPageSnapshot& page = *pageForm;
    page.refresh();
    EXPECT_TRUE(page.findControl(InstPropertyPageSnapshot::kResetId)->isVisible());
    EXPECT_EQ(lines(page, InstPropertyPageSnapshot::kFactoryLine1Id, InstPropertyPageSnapshot::kFactoryLine2Id),
              (gSnapshotPageLibrary / "Snapshots" / "Old Name").string() + "/");
    page.findControl(InstPropertyPageSnapshot::kResetId)->notifyListeners(QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(lines(page, InstPropertyPageSnapshot::kFactoryLine1Id, InstPropertyPageSnapshot::kFactoryLine2Id),
              factory.string() + "/");
    BPath folder;
    // The instrument is asked as well as the page, to make sure that Reset changed the stored
    // folder and not just the labels.
    ASSERT_TRUE(program->snapshot.factorySnapshotFolder(folder));
    EXPECT_EQ(folder.toFileName().fullPath(), factory.string() + "/");

    // A name that would lead out of the library's snapshot folder is
    // refused: the folder stays.
    const BString kept = program->factorySnapshotSubPath;
    // One name climbs out, one would name a folder inside another, and one is the parent itself.
    // Each is refused with a message, and the stored name stays as Reset last left it.
    for (const char* name : {"../Escape", "Sub/Folder", ".."}) {
        messages.clear();
        program->name = name;
        page.findControl(InstPropertyPageSnapshot::kResetId)->notifyListeners(QV::QGL::kValueChangedEvent, 0);
        EXPECT_EQ(program->factorySnapshotSubPath, kept) << name;
        EXPECT_EQ(messages, std::vector<std::string>{"The instrument's name cannot name its snapshot folder."})
            << name;
    }
}

// Works on splitOver, which shares a long text between two labels by their width. It runs inside
// the dialog, where the labels have their real size and font, and tries a short text, a wide one
// and one whose cut would land inside a character.
TEST_F(InstPropertiesTest, ATextTooWideForItsLineGoesOnOverTheSecond)
{
    gPreferences.tabIdxInstProperties = 4;
    const std::string wide(400, 'w');
    // The short results start as "-" so that an empty second line can be told from one that was
    // never read.
    std::string shortFirst = "-", shortSecond = "-", wideFirst, wideSecond;
    int32_t firstWidth = 0, room = 0, wideWidth = 0;
    // A folder name of two-byte characters: the byte share falls inside one
    // of them for one of the offsets tried.
    std::string accented, accentedFirst, accentedSecond;
    std::size_t byteShare = 0;
    InstOptionsScript script;
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        InstPropertyPage& page = *form.page();
        auto* first = dynamic_cast<QV::QGL::LabelControl*>(page.findControl(InstPropertyPageSnapshot::kUserLine1Id));
        auto* second = dynamic_cast<QV::QGL::LabelControl*>(page.findControl(InstPropertyPageSnapshot::kUserLine2Id));
        if (first && second) {
            InstPropertyPageSnapshot::splitOver(*first, *second, "short");
            shortFirst = first->text();
            shortSecond = second->text();
            InstPropertyPageSnapshot::splitOver(*first, *second, wide);
            wideFirst = first->text();
            wideSecond = second->text();
            firstWidth = first->textWidth(wideFirst);
            wideWidth = first->textWidth(wide);
            room = first->rect().width();
            std::string names;
            // Each of these characters takes two bytes, 240 in all, behind a prefix of one to
            // three bytes. The prefix shifts them by a byte at a time, so that for one of the
            // lengths the cut should fall on a second byte.
            for (int32_t i = 0; i < 120; ++i)
                names += "\xC3\xA4"; // "ä"
            for (std::string prefix = "/"; prefix.size() < 4 && accented.empty(); prefix += "x") {
                const std::string text = prefix + names;
                const double width = first->textWidth(text);
                // The cut goes to the label's share of the text's bytes, less a tenth. Take 241
                // bytes that are 1000 wide with room for 500: 0.5 * 241 * 0.9 = 108.45, cut to
                // 108. Behind a one-byte prefix the characters start at odd places, so byte 108 is
                // the second half of one and the first line has to end after 107 bytes.
                const auto share = std::size_t(double(room) / width * double(text.size()) * 0.9);
                // In UTF-8 a byte whose top two bits are 10 continues a character. Such a cut is
                // the case wanted here, so the first text that has one is kept and the loop ends.
                if (share < text.size() && (static_cast<unsigned char>(text[share]) & 0xC0) == 0x80) {
                    accented = text;
                    byteShare = share;
                }
            }
            if (!accented.empty()) {
                InstPropertyPageSnapshot::splitOver(*first, *second, accented);
                accentedFirst = first->text();
                accentedSecond = second->text();
            }
        }
        press(dialog, form, InstPropertiesDialogForm::kCloseButtonId);
    });
    EXPECT_EQ(openInstrumentOptions(*manager, *engine, 3), 0);
    EXPECT_TRUE(script.done());
    // Fatal, because the checks below would have nothing to work on: front() needs a second line
    // that isn't empty.
    ASSERT_FALSE(accented.empty()) << "a text whose byte share falls inside a character";
    EXPECT_EQ(accentedFirst + accentedSecond, accented);
    EXPECT_EQ(accentedFirst.size(), byteShare - 1) << "the first line ends before the character it would cut";
    EXPECT_NE(static_cast<unsigned char>(accentedSecond.front()) & 0xC0, 0x80) << "the second starts with one whole";
    EXPECT_EQ(shortFirst, "short");
    EXPECT_EQ(shortSecond, "");
    ASSERT_GT(wideWidth, room) << "the fonts are loaded";
    EXPECT_EQ(wideFirst + wideSecond, wide);
    EXPECT_LE(firstWidth, room);
    // The same formula on plain letters of one byte each. With a text 4000 wide and room for 200
    // it gives 0.05 * 400 * 0.9 = 18 letters. The tenth taken off is what keeps the first line
    // within its label.
    EXPECT_EQ(wideFirst.size(), std::size_t(double(room) / double(wideWidth) * double(wide.size()) * 0.9));
}

TEST_F(InstPropertiesTest, ChoosingAWallpaperStartsInItsFolderAndCancelKeepsIt)
{
    zt::TempDir folder;
    const std::filesystem::path stone = folder / "Stone.png";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // dialog is asked for.
    std::ofstream(stone) << "png";
    program->editor.wallpaperFile = posixPath(stone.string());
    OptionDialogArguments args = arguments();
    args.manager = manager.get();
    auto pageForm = openPage<InstPropertyPageInst>(resources, args);
    InstPropertyPageInst& page = *pageForm;
    // No answer has been set for the file dialog yet, so this first call is the cancelled one: it
    // shows where the dialog starts and that the wallpaper stays.
    page.chooseWallpaper();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, 29) << "the picture file dialog";
    EXPECT_EQ(dialogs[0].start.toFileName().fullPath(), folder.path().string() + "/");
    EXPECT_EQ(program->editor.wallpaperFile.toFileName().fullPath(), stone.string()) << "cancelled";

    // Sand.png is never written here; the chosen path is stored and shown as it was picked.
    dialogAnswer = posixPath((folder / "Sand.png").string());
    page.chooseWallpaper();
    EXPECT_EQ(program->editor.wallpaperFile.toFileName().fullPath(), (folder / "Sand.png").string());
    EXPECT_EQ(page.text(InstPropertyPageInst::kWallpaperId), (folder / "Sand.png").string());
}

// Covers the list of icons first, as a form of its own, and then the info page with its text
// fields, the multi-line description and the three category menus.
TEST_F(InstPropertiesTest, TheInfoPageSetsIconTextsAndCategories)
{
    program->catIconIdx = 28;
    program->instrumentCredits = "Warm upright";
    // The control ids run 29 above the icon numbers, so icon 28 is control 57 and icon 27 is 56.
    // The bare 57 further down is therefore the switch of icon 28.
    EXPECT_EQ(CatIconListSubForm::iconSwitchId(28), 57);
    EXPECT_EQ(CatIconListSubForm::iconSwitchId(27), 56);
    auto iconsForm = openPage<CatIconListSubForm>(resources, arguments());
    CatIconListSubForm& icons = *iconsForm;
    icons.refresh();
    EXPECT_EQ(icons.switchState(28), 1);
    EXPECT_EQ(icons.switchState(0), 0);
    // Icon 28 lies beyond the view's middle: the list scrolls it to the
    // left edge.
    EXPECT_EQ(icons.scrollOffset().x, -icons.findControl(57)->rect().left);
    // Checks the ground for the line above: the scroll matters only if the icon really lies past
    // the middle of the view.
    EXPECT_GT(icons.findControl(57)->rect().left, icons.width() / 2);
    // The event alone is enough for a choice. The old icon's switch then has to go off, as the
    // instrument has one icon at a time.
    icons.findControl(CatIconListSubForm::iconSwitchId(4))->notifyListeners(QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(program->catIconIdx, 4);
    EXPECT_EQ(icons.switchState(4), 1);
    EXPECT_EQ(icons.switchState(28), 0);

    auto pageForm = openPage<InstPropertyPageInfo>(resources, arguments());

    InstPropertyPageInfo& page = *pageForm;
    page.refresh();

    // Eight characters are kept: "Ada Love" with the blank counted. The cut text has to appear in
    // all three places, the instrument, the preference and the field, so that none shows more than
    // was stored.
    page.enterText(InstPropertyPageInfo::kAuthorId, "Ada Lovelace Co");
    EXPECT_STREQ(program->instrumentAuthor.text(), "Ada Love");
    EXPECT_EQ(gPreferences.defInstAuthor, "Ada Love") << "new instruments get it";
    EXPECT_EQ(page.text(InstPropertyPageInfo::kAuthorId), "Ada Love") << "the field shows the cut text";
    page.enterText(InstPropertyPageInfo::kDescriptionId, "");
    EXPECT_STREQ(program->instrumentCredits.text(), "Warm upright") << "an empty field leaves it";
    // The description's editor tells every change: the field cleared to
    // type anew stays cleared, and the lines typed are stored.
    MultiLineTextEdit* description = page.descriptionEdit();
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(page.text(InstPropertyPageInfo::kDescriptionId), "Warm upright");
    // Its address travels through the event's integer argument, so the object has to outlive the
    // notifications in the loop.
    const TextEditNotice notice;
    // Unlike enterText above, the editor reports while the user is still typing. An empty text is
    // then a passing state, and writing the old description back into the field would make it
    // impossible to clear and retype. The second round shows that a line break is stored too.
    for (const char* typed : {"", "Warm\nbright"}) {
        description->setText(typed);
        description->notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
        EXPECT_EQ(page.text(InstPropertyPageInfo::kDescriptionId), typed) << "the field keeps what was typed";
    }
    EXPECT_STREQ(program->instrumentCredits.text(), "Warm\nbright");
    page.enterText(InstPropertyPageInfo::kWebLinkId, "zantrel.example/upright");
    EXPECT_STREQ(program->instrumentURL.text(), "zantrel.example/upright");

    // Pins the length of all three menus and one label with its trailing blank. The length matters
    // because the stored category is the entry's index: 11 is stored as 11 and reads back as
    // "Surround".
    const auto third = page.menuChoices(InstPropertyPageInfo::kCategory3MenuId);
    ASSERT_EQ(third.size(), 18u);
    EXPECT_EQ(third[3].label, "Clean ");
    EXPECT_EQ(page.menuChoices(InstPropertyPageInfo::kCategory1MenuId).size(), 19u);
    EXPECT_EQ(page.menuChoices(InstPropertyPageInfo::kCategory2MenuId).size(), 17u);
    page.chooseMenuEntry(InstPropertyPageInfo::kCategory2MenuId, 11);
    EXPECT_EQ(program->instrumentCat2, 11);
    EXPECT_EQ(program->instrumentCat1, 0) << "the other categories stay";
    EXPECT_EQ(page.text(InstPropertyPageInfo::kCategory2MenuId), "Surround");
}

// Every edit of a page marks the instrument unsaved, so that removing it
// from the rack or quitting asks before the edit is lost; reading a page
// does not.
TEST_F(InstPropertiesTest, EachPagesEditsMarkTheInstrumentUnsaved)
{
    // The instrument starts with a key switch and a wallpaper, so that turning off the one and
    // clearing the other are real changes.
    program->defaultKeyKeySwitch = 60;
    program->editor.wallpaperFile = posixPath("/content/wallpaper/Stone.png");
    // Sends a control's event the way a press would. If the control is a switch its state is set
    // first, since the page may read it; for an ordinary button there is no state and the event
    // alone is sent.
    const auto notify = [](QV::QGL::Form& page, int32_t id, int32_t value) {
        if (auto* button = optionpages::switchAt(page, id))
            button->setValue(value);
        page.findControl(id)->notifyListeners(QV::QGL::kValueChangedEvent, 0);
    };
    // Each entry pairs a name for the failure text with an edit that opens a page of its own, so
    // no edit depends on a page left by another. Adding an edit to a page means adding a row here.
    const struct {
        const char* edit;
        std::function<void()> run;
    } edits[] = {
        { "transpose",
            [&] {
                // The page is a temporary that lives to the end of the whole statement, so it is
                // still there while setValue passes the value on. Edits that need the page in more
                // than one statement keep it in a variable.
                openPage<InstPropertyPageInst>(resources, arguments())
                    ->valueEdit(InstPropertyPageInst::kTransposeId)
                    ->setValue(5, true);
            } },
        { "low key",
            [&] {
                openPage<InstPropertyPageInst>(resources, arguments())
                    ->valueEdit(InstPropertyPageInst::kLowKeyId)
                    ->setValue(24, true);
            } },
        { "key switch off",
            [&] {
                openPage<InstPropertyPageInst>(resources, arguments())
                    ->valueEdit(InstPropertyPageInst::kKeySwitchId)
                    ->setValue(-1, true);
            } },
        { "wallpaper cleared",
            [&] {
                auto page = openPage<InstPropertyPageInst>(resources, arguments());
                notify(*page, InstPropertyPageInst::kClearWallpaperId, 1);
            } },
        { "preload size",
            [&] {
                auto page = openPage<InstPropertyPageDFD>(resources, arguments());
                static_cast<QV::QGL::SelectorControl*>(page->findControl(InstPropertyPageDFD::kSliderId))
                    ->setNormalisedValue(1.0);
                page->findControl(InstPropertyPageDFD::kSliderId)
                    ->notifyListeners(QV::QGL::kValueChangedEvent, 0);
            } },
        { "background loading",
            [&] {
                auto page = openPage<InstPropertyPageDFD>(resources, arguments());
                // 0 switches background loading off, which is a change because a new instrument
                // has it on.
                notify(*page, InstPropertyPageDFD::kBackgroundLoadingId, 0);
            } },
        { "sustain mode",
            [&] {
                openPage<InstPropertyPageController>(resources, arguments())
                    ->chooseMenuEntry(InstPropertyPageController::kSustainMenuId, 2);
            } },
        { "all notes off",
            [&] {
                auto page = openPage<InstPropertyPageController>(resources, arguments());
                notify(*page, InstPropertyPageController::kAllNotesOffId, 1);
            } },
        { "stealing mode",
            [&] {
                openPage<InstPropertyPageVoiceHandling>(resources, arguments())
                    ->chooseMenuEntry(InstPropertyPageVoiceHandling::kStealingMenuId, 3);
            } },
        { "fade-out",
            [&] {
                openPage<InstPropertyPageVoiceHandling>(resources, arguments())
                    ->valueEdit(InstPropertyPageVoiceHandling::kFadeOutId)
                    ->setValue(250, true);
            } },
        { "stretch limit",
            [&] {
                openPage<InstPropertyPageVoiceHandling>(resources, arguments())
                    ->valueEdit(InstPropertyPageVoiceHandling::kHqLimitId)
                    ->setValue(12, true);
            } },
        { "author",
            [&] {
                openPage<InstPropertyPageInfo>(resources, arguments())
                    ->enterText(InstPropertyPageInfo::kAuthorId, "Ada");
            } },
        { "description",
            [&] {
                openPage<InstPropertyPageInfo>(resources, arguments())
                    ->enterText(InstPropertyPageInfo::kDescriptionId, "Warm");
            } },
        { "web link",
            [&] {
                openPage<InstPropertyPageInfo>(resources, arguments())
                    ->enterText(InstPropertyPageInfo::kWebLinkId, "zantrel.example");
            } },
        { "category",
            [&] {
                openPage<InstPropertyPageInfo>(resources, arguments())
                    ->chooseMenuEntry(InstPropertyPageInfo::kCategory1MenuId, 1);
            } },
        { "icon",
            [&] {
                auto icons = openPage<CatIconListSubForm>(resources, arguments());
                notify(*icons, CatIconListSubForm::iconSwitchId(4), 1);
            } },
    };
    for (const auto& c : edits) {
        // Lowered before each edit, or the first one to raise the flag would let all the later
        // ones pass.
        program->unsavedChanges = false;
        c.run();
        EXPECT_TRUE(program->unsavedChanges) << c.edit;
    }

    // The counter-check: opening and refreshing three pages fills their controls with values, and
    // that filling must not be taken for an edit by the user.
    program->unsavedChanges = false;
    openPage<InstPropertyPageInst>(resources, arguments())->refresh();
    openPage<InstPropertyPageInfo>(resources, arguments())->refresh();
    openPage<InstPropertyPageVoiceHandling>(resources, arguments())->refresh();
    EXPECT_FALSE(program->unsavedChanges) << "showing a page changes nothing";
}

// Each page's edit is an undo step of its own: an undo of a later edit in
// the editor no longer takes it back with that one, and its own undo takes
// it back alone.
TEST_F(InstPropertiesTest, EachOptionEditIsAnUndoStepOfItsOwn)
{
    // An instrument is built from a generated tone at address 256 and given a history in a
    // temporary folder. Two edits are then made on two different pages, each opened for just that
    // edit.
    zt::startProgramServices();
    const zt::TempDir temp;
    const std::filesystem::path wav = temp.path() / "tone.wav";
    ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 0.05 sine 440").exitCode, 0);
    zt::InstrumentRecipe recipe;
    recipe.zones.push_back({wav});
    std::string error;
    constexpr int32_t kAddress = 256;
    ASSERT_NE(zt::buildInstrument(*engine, recipe, kAddress, error), nullptr) << error;
    const OptionDialogArguments at{engine.get(), kAddress};
    gPreferences.disableUndo = false;
    BUndoStore undo(posixPath((temp.path() / "undo").string() + "/"));
    engine->setUndoStore(&undo);
    engine->startUndoHistory(kAddress);
    // Fetches the instrument afresh for each check, as a step through the history may leave
    // another object at the address.
    const auto instrument = [&] { return engine->rack().program(kAddress); };

    openPage<InstPropertyPageInst>(resources, at)->valueEdit(InstPropertyPageInst::kTransposeId)->setValue(7, true);
    EXPECT_EQ(undo.undoStepCount(kAddress), 1) << "the transpose";
    openPage<InstPropertyPageVoiceHandling>(resources, at)
        ->chooseMenuEntry(InstPropertyPageVoiceHandling::kStealingMenuId, 3);
    EXPECT_EQ(undo.undoStepCount(kAddress), 2) << "the stealing mode";
    // The mode is remembered as it was stored, so the checks ask whether the undo left that state
    // and the redo brought it back, whatever number the entry stands for.
    const int16_t stealing = instrument()->voiceLimits[0].mode;
    // Steps back one edit at a time. The first must take the stealing mode and leave the transpose
    // at 7, the second brings the transpose back to the 0 it was built with. Two steps forward
    // then restore both.
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
    ASSERT_NE(instrument(), nullptr);
    EXPECT_EQ(instrument()->transpose, 7) << "the transpose stays";
    EXPECT_NE(instrument()->voiceLimits[0].mode, stealing);
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
    EXPECT_EQ(instrument()->transpose, 0) << "its own undo takes it back";
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, 2));
    EXPECT_EQ(instrument()->transpose, 7);
    EXPECT_EQ(instrument()->voiceLimits[0].mode, stealing);
    // Given up before the local store goes out of scope, since the engine was handed its address.
    engine->setUndoStore(nullptr);
}

// The page last shown comes back at the next start, held to the first four
// pages: the snapshots page gives the info page.
TEST_F(InstPropertiesTest, TheSnapshotsPageLastShownGivesTheInfoPageAfterARestart)
{
    // The store is closed and the registry opened anew, so that saving and loading below go
    // through a registry this test has opened itself.
    platform::registry::closeStore();
    ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));
    gPreferences.tabIdxInstProperties = 0;
    InstOptionsScript script;
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        press(dialog, form, InstPropertiesDialogForm::tabId(4));
        press(dialog, form, InstPropertiesDialogForm::kCloseButtonId);
    });
    openInstrumentOptions(*manager, *engine, 3);
    EXPECT_EQ(gPreferences.tabIdxInstProperties, 4) << "stored as it is";
    // Saving and loading at once plays the restart. While the program runs the index stays 4; it
    // is the loading that holds it to 0 to 3, so 4 comes back as 3.
    programLayers().savePreferences();
    programLayers().loadPreferences();
    EXPECT_EQ(gPreferences.tabIdxInstProperties, 3);
    int32_t shown = -1;
    bool infoPage = false;
    // The script is used a second time: its first step has run, so this one is met by the next
    // dialog.
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        shown = form.pageIndex();
        // The index alone wouldn't show which page was built behind it, so the page's type is
        // checked as well.
        infoPage = dynamic_cast<InstPropertyPageInfo*>(form.page()) != nullptr;
        press(dialog, form, InstPropertiesDialogForm::kCloseButtonId);
    });
    openInstrumentOptions(*manager, *engine, 3);
    EXPECT_EQ(shown, 3);
    EXPECT_TRUE(infoPage);
    QV::GP::closeRegistry();
    platform::registry::closeStore();
}

TEST_F(InstPropertiesTest, TheInfoTabShowsForOwnInstrumentsAndTheBackgroundLoadingSwitchWorks)
{
    gPreferences.tabIdxInstProperties = 3;
    bool infoShown = false;
    InstOptionsScript script;
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        auto* info = dynamic_cast<InstPropertyPageInfo*>(form.page());
        // Checks in order that page 3 is chosen, that it is the info page, that it holds its icon
        // list and that the instrument's icon is switched on there. A null on the way ends the
        // expression as false instead of crashing the step.
        infoShown = form.pageIndex() == 3 && info && info->icons() && info->icons()->switchState(program->catIconIdx) == 1;
        const auto& frame = backend.queue().lastFrame();
        qgl_test::writePng(qgl_test::artefactFolder() / "instrument_options_info_page.png", frame.pixels.data(),
                           frame.width, frame.height);
        // The tab press changes the page, so the second step fetches form.page() again and doesn't
        // go on with the info page.
        press(dialog, form, InstPropertiesDialogForm::tabId(1));
    });
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        InstPropertyPage& page = *form.page();
        EXPECT_EQ(page.switchState(InstPropertyPageDFD::kBackgroundLoadingId), 1);
        press(dialog, page, InstPropertyPageDFD::kBackgroundLoadingId);
        press(dialog, form, InstPropertiesDialogForm::kCloseButtonId);
    });
    EXPECT_EQ(openInstrumentOptions(*manager, *engine, 3), 0);
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(infoShown);
    EXPECT_FALSE(program->autoLoadMode);
    // Closing stores the page that was open last: the dialog began on 3 and was left on 1.
    EXPECT_EQ(gPreferences.tabIdxInstProperties, 1);

    // A library instrument's information is the library's.
    program->libraryFlag = true;
    // The form is opened by itself, without the modal call, as just its make-up is looked at: for
    // a library instrument the tab and the page at index 3 have to be there too.
    auto libraryForm = openPage<InstPropertiesDialogForm>(resources, arguments());
    InstPropertiesDialogForm& library = *libraryForm;
    EXPECT_TRUE(library.pageBuilt(3));
    EXPECT_NE(library.findControl(InstPropertiesDialogForm::tabId(3)), nullptr);
}

// A PNG of one colour written with python3's zlib, as a library ships one.
bool writePng(const std::filesystem::path& file, int width, int height)
{
    // Without python3 there is no picture. The callers take the false as a reason to skip their
    // test, not as a failure.
    if (!zt::haveProgram("python3"))
        return false;
    // Builds the smallest useful file: a header for 8-bit RGB, one block of compressed rows and an
    // end mark, each with its checksum. Every row is a filter byte of 0 followed by the same three
    // bytes FF 20 10 for each pixel, the colour the library test looks for later.
    const std::string script =
        "import struct,zlib,sys\n"
        "w,h=" + std::to_string(width) + "," + std::to_string(height) + "\n"
        "raw=b''.join(b'\\x00'+b'\\xff\\x20\\x10'*w for _ in range(h))\n"
        "def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)\n"
        "png=b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',w,h,8,2,0,0,0))"
        "+chunk(b'IDAT',zlib.compress(raw))+chunk(b'IEND',b'')\n"
        "open(sys.argv[1],'wb').write(png)\n";
    // The script is written beside the picture, so the folder has to exist before the call. The
    // result counts as good when python3 ended with 0 and the file is really there.
    const std::filesystem::path source = file.parent_path() / "make_png.py";
    zt::writeFile(source, script);
    return zt::runCommand("python3 '" + source.string() + "' '" + file.string() + "'").exitCode == 0 &&
           std::filesystem::exists(file);
}

// Opens the dialog on the page that a library instrument has in place of the info page. Each test
// prepares the instrument or a registered library, then passes run() a function that notes what
// the page shows while the dialog is up.
class LibraryInfoPageTest : public InstPropertiesTest {
protected:
    void TearDown() override
    {
        // Libraries are registered for the whole program and not for the dialog, so they are
        // released before the next test.
        releaseContentLibraries(0);
        InstPropertiesTest::TearDown();
    }
    // Runs the dialog on page 3; `look` sees the page.
    void run(const std::function<void(InstPropertyPageLibraryInfo&)>& look, const char* screenshot = nullptr)
    {
        gPreferences.tabIdxInstProperties = 3;
        bool seen = false;
        InstOptionsScript script;
        // An empty step comes first, so `look` and the screenshot have their turn one step after
        // the dialog has opened.
        script.then([&](OptionDialog&, InstPropertiesDialogForm&) {});
        script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
            // If another page is shown, `look` isn't called and `seen` stays false, which is
            // reported at the end. The close button is pressed in either case, so the dialog ends.
            if (auto* page = dynamic_cast<InstPropertyPageLibraryInfo*>(form.page())) {
                seen = true;
                look(*page);
            }
            if (screenshot) {
                const auto& frame = backend.queue().lastFrame();
                qgl_test::writePng(qgl_test::artefactFolder() / screenshot, frame.pixels.data(), frame.width,
                                   frame.height);
            }
            press(dialog, form, InstPropertiesDialogForm::kCloseButtonId);
        });
        EXPECT_EQ(openInstrumentOptions(*manager, *engine, 3), 0);
        EXPECT_TRUE(script.done());
        EXPECT_TRUE(seen) << "the library info page";
    }
    zt::TempDir dir;
};

TEST_F(LibraryInfoPageTest, WithoutALibraryRecordThePlaceholdersAndTheStoredTextsShow)
{
    program->libraryFlag = true;
    // The instrument names texts and a picture of its own, but there is no library record to give
    // a title, folder or version. The first two show as stored, and the picture name leads to no
    // file.
    engine->setLibraryText(3, "(c) Quorvane", BEngine::kLibraryRightsText, false);
    engine->setLibraryText(3, "A warm upright", BEngine::kLibraryDescriptionText, false);
    engine->setLibraryText(3, "cover", BEngine::kLibraryFirstPicture, false);
    std::map<int32_t, std::string> texts;
    // Each flag starts as the opposite of what is expected, so a function that was never called
    // can't pass for a good result.
    bool readmeShown = true, versionShown = false, pictureOne = true, pictureTwo = true;
    run([&](InstPropertyPageLibraryInfo& page) {
        for (int32_t id : {InstPropertyPageLibraryInfo::kTitleId, InstPropertyPageLibraryInfo::kFolderId,
                           InstPropertyPageLibraryInfo::kVersionId, InstPropertyPageLibraryInfo::kCopyrightId,
                           InstPropertyPageLibraryInfo::kDescriptionId})
            texts[id] = page.text(id);
        readmeShown = page.findControl(InstPropertyPageLibraryInfo::kReadmeId)->isVisible();
        versionShown = page.findControl(InstPropertyPageLibraryInfo::kVersionCaptionId)->isVisible();
        pictureOne = page.shownPicture(InstPropertyPageLibraryInfo::kPictureOneId) != nullptr;
        pictureTwo = page.shownPicture(InstPropertyPageLibraryInfo::kPictureTwoId) != nullptr;
    });
    EXPECT_EQ(texts[InstPropertyPageLibraryInfo::kTitleId], "TEST TAB");
    EXPECT_EQ(texts[InstPropertyPageLibraryInfo::kFolderId], "< no path >");
    EXPECT_EQ(texts[InstPropertyPageLibraryInfo::kVersionId], "0.0");
    EXPECT_TRUE(versionShown);
    EXPECT_EQ(texts[InstPropertyPageLibraryInfo::kCopyrightId], "(c) Quorvane");
    EXPECT_EQ(texts[InstPropertyPageLibraryInfo::kDescriptionId], "A warm upright");
    EXPECT_FALSE(readmeShown);
    EXPECT_FALSE(pictureOne) << "the named picture is nowhere";
    EXPECT_FALSE(pictureTwo);
    // A picture that is named but can't be loaded is told in the engine's status line. The second
    // picture was never named, and the message speaks of the first one.
    EXPECT_STREQ(engine->scriptMessage.text, "Library Picture One not found or not loadable");
}

TEST_F(LibraryInfoPageTest, ALibraryRecordGivesItsTextsAndItsPictureScaledToTheLabel)
{
    const std::filesystem::path folder = dir / "Strings Lib";
    std::filesystem::create_directories(folder / "Info");
    zt::writeFile(folder / "Info" / "ContentVersion.txt", std::string("1.2.0"));
    zt::writeFile(folder / "Info" / "LibCopyright.txt", std::string("(c) Strings Makers"));
    // Made 240 by 160 so that it has to be scaled; its size on the page is compared with the
    // label's below.
    if (!writePng(folder / "AboutIconLibrary.png", 240, 160))
        GTEST_SKIP() << "python3 writes the picture";
    BPath libraryFolder = posixPath(folder.string() + "/");
    ASSERT_TRUE(registerContentLibrary(0x123, "Strings Lib", libraryFolder, false));
    program->libraryID = 0x123;
    engine->setLibraryText(3, "Own words", BEngine::kLibraryDescriptionText, false);
    std::map<int32_t, std::string> texts;
    int32_t width = 0, height = 0, labelWidth = 0, labelHeight = 0;
    uint32_t pixel = 0;
    bool pictureTwo = true;
    run(
        [&](InstPropertyPageLibraryInfo& page) {
            for (int32_t id : {InstPropertyPageLibraryInfo::kTitleId, InstPropertyPageLibraryInfo::kFolderId,
                               InstPropertyPageLibraryInfo::kVersionId, InstPropertyPageLibraryInfo::kCopyrightId,
                               InstPropertyPageLibraryInfo::kDescriptionId})
                texts[id] = page.text(id);
            // Asked for null first, so that a missing picture leaves the sizes at 0 and fails in
            // the checks instead of crashing inside the dialog.
            if (QV::UIA::Picture* shown = page.shownPicture(InstPropertyPageLibraryInfo::kPictureOneId)) {
                width = shown->width();
                height = shown->height();
                pixel = shown->pixels()[0];
            }
            const QV::GP::Rect rect = page.findControl(InstPropertyPageLibraryInfo::kPictureOneId)->rect();
            labelWidth = rect.width();
            labelHeight = rect.height();
            pictureTwo = page.shownPicture(InstPropertyPageLibraryInfo::kPictureTwoId) != nullptr;
        },
        "instrument_options_library_info.png");
    EXPECT_EQ(texts[InstPropertyPageLibraryInfo::kTitleId], "Strings Lib");
    // The folder line shows where the library lies and not the library's own folder: "Strings Lib"
    // is already the title, and its parent folder appears here.
    EXPECT_EQ(texts[InstPropertyPageLibraryInfo::kFolderId], dir.path().string() + "/");
    EXPECT_EQ(texts[InstPropertyPageLibraryInfo::kVersionId], "1.2.0");
    EXPECT_EQ(texts[InstPropertyPageLibraryInfo::kCopyrightId], "(c) Strings Makers") << "the library's text";
    EXPECT_EQ(texts[InstPropertyPageLibraryInfo::kDescriptionId], "Own words") << "the instrument's own text";
    EXPECT_EQ(width, labelWidth);
    EXPECT_EQ(height, labelHeight);
    // The top byte is masked off and the other three have to be the generator's FF 20 10. The
    // picture has one colour throughout, so scaling can't change what the first pixel holds.
    EXPECT_EQ(pixel & 0x00FFFFFFu, 0x00FF2010u) << std::hex << pixel;
    EXPECT_FALSE(pictureTwo) << "the library has no second picture";
}

TEST_F(LibraryInfoPageTest, APictureTheInstrumentNamesComesFromItsResources)
{
    std::filesystem::create_directories(dir / "Resources" / "pictures");
    if (!writePng(dir / "Resources" / "pictures" / "cover.png", 200, 50))
        GTEST_SKIP() << "python3 writes the picture";
    // The instrument's path says where its resources are: the Resources folder stands beside
    // Upright.zqi, and the stored "cover.png" is looked for in its pictures folder.
    zt::writeFile(dir / "Upright.zqi", std::string("instrument"));
    program->path = posixPath((dir / "Upright.zqi").string());
    program->libraryFlag = true;
    engine->setLibraryText(3, "cover.png", BEngine::kLibraryFirstPicture, false);
    // Emptied beforehand, so that the empty text at the end means this opening had nothing to
    // report.
    engine->setStatusMessage("");
    int32_t width = 0, height = 0;
    run([&](InstPropertyPageLibraryInfo& page) {
        if (QV::UIA::Picture* shown = page.shownPicture(InstPropertyPageLibraryInfo::kPictureOneId)) {
            width = shown->width();
            height = shown->height();
        }
    });
    // At 200 by 50 the picture keeps its own size, whereas the 240 by 160 one in the test before
    // was brought to the label's.
    EXPECT_EQ(width, 200) << "shown as it is, within the label";
    EXPECT_EQ(height, 50);
    EXPECT_STREQ(engine->scriptMessage.text, "");
}

// A stored picture name is looked for inside the instrument's picture
// resources only: one that climbs out of them finds nothing there.
TEST_F(LibraryInfoPageTest, AStoredPictureNameDoesNotLeadOutOfTheResources)
{
    std::filesystem::create_directories(dir / "Resources" / "pictures");
    // The picture is really there and loadable: from Resources/pictures, "../../outside.png" leads
    // to exactly this file. If it were missing, the test would pass for the wrong reason.
    if (!writePng(dir / "outside.png", 60, 40))
        GTEST_SKIP() << "python3 writes the picture";
    zt::writeFile(dir / "Upright.zqi", std::string("instrument"));
    program->path = posixPath((dir / "Upright.zqi").string());
    program->libraryFlag = true;
    engine->setLibraryText(3, "../../outside.png", BEngine::kLibraryFirstPicture, false);
    engine->setStatusMessage("");
    bool shown = true;
    run([&](InstPropertyPageLibraryInfo& page) {
        shown = page.shownPicture(InstPropertyPageLibraryInfo::kPictureOneId) != nullptr;
    });
    EXPECT_FALSE(shown);
    // The refusal reads the same as for a picture that doesn't exist, and the label stays empty.
    EXPECT_STREQ(engine->scriptMessage.text, "Library Picture One not found or not loadable");
}

} // namespace
