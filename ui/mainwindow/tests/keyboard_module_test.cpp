// The on-screen keyboard as the program makes it: created by its class name
// in a "KeyboardModuleSubFormControl" from form resource 26 inside the main
// window's rack, played with the mouse through the form manager. A
// recording double of the engine operations shows what reaches the engine;
// the real operations show the keyboard description of a real instrument,
// and an offline render shows that a click sounds the note.
#include "ui/mainwindow/keyboard_module.h"
#include "ui/mainwindow/tests/keyboard_test_support.h"

#include "app/program/program_panels.h"
#include "app/tests/app_test_support.h"
#include "testsupport/instrument_builder/instrument_builder.h"
#include "testsupport/instrument_builder/offline_instrument.h"
#include "testsupport/test_support.h"

#include "engine/instrument/instrument.h"
#include "engine/model/bank.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"

#include "ui/window/window_events.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

struct QueuedEvent {
    int32_t address;
    int32_t code;
    int32_t value;
    bool direct;
    bool operator==(const QueuedEvent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const QueuedEvent& e)
{
    return out << "{" << e.address << ", " << e.code << ", " << e.value << ", " << e.direct << "}";
}

// The rack as the test sets it, and every keyboard event that reached the
// engine's table; `room` is how many more events the table takes.
class KeyboardOps : public MainWindowEngineOps {
public:
    KeyboardOps() { first.fill(-1); }
    bool takeStatusMessage(std::string&) override { return false; }
    int32_t editedInstrument() override { return edited; }
    int32_t selectedSlot() override { return selected; }
    int32_t currentSlot() override { return current; }
    int32_t slotKind(int32_t slot, std::string&) override { return kinds[std::size_t(slot)]; }
    bool instrumentName(int32_t, std::string&) override { return false; }
    bool slotProgramName(int32_t, std::string&) override { return false; }
    int32_t newInstrument() override { return -1; }
    int32_t newBank() override { return -1; }
    void clearRack() override {}
    void selectSlotStep(int32_t) override {}
    void restart() override {}
    void resetPlayedMarks() override {}
    void purgeSamples(int32_t) override {}
    int32_t activeVoices() override { return 0; }
    int64_t sampleMemory() override { return 0; }
    float processingLoad() override { return 0.0f; }
    float streamingLoad() override { return 0.0f; }
    bool takeProcessingOverload() override { return false; }
    bool takeStreamingOverload() override { return false; }
    float tempo() override { return 120.0f; }
    void setTempo(float) override {}
    float masterTune() override { return 1.0f; }
    void setMasterTune(float) override {}
    float masterVolume() override { return 1.0f; }
    void setMasterVolume(float) override {}
    bool masterValuesChanged() override { return false; }
    bool metronomeOn() override { return false; }
    void setMetronome(bool) override {}
    void setMetronomeVolume(float) override {}
    bool referenceToneOn() override { return false; }
    void setReferenceTone(bool) override {}
    void setReferenceToneVolume(float) override {}
    bool takeBeatBlink() override { return false; }
    bool externalSync() override { return false; }
    void setExternalSync(bool) override {}
    bool externalClockPresent() override { return false; }
    bool transportRunning() override { return false; }
    void transportCommand(bool, bool) override {}
    int32_t firstProgram(int32_t slot) override { return first[std::size_t(slot)]; }
    bool slotSilenced(int32_t slot) override { return silenced[std::size_t(slot)]; }
    void heldNotes(int32_t, int32_t (&out)[128]) override { std::copy(held.begin(), held.end(), out); }
    void keyColours(int32_t, uint8_t (&out)[128]) override { std::copy(colours.begin(), colours.end(), out); }
    bool keyTexts(int32_t, int32_t note, std::string& name, std::string& range) override
    {
        name = names.count(note) ? names[note] : "";
        range = ranges.count(note) ? ranges[note] : "";
        return ranges.count(note) != 0;
    }
    void controllerValues(int32_t, float& modulation, float& bend) override
    {
        modulation = wheel;
        bend = this->bend;
    }
    bool queueGuiMidiEvent(int32_t address, int32_t code, int32_t value, bool direct) override
    {
        if (room <= 0)
            return false;
        --room;
        events.push_back({address, code, value, direct});
        return true;
    }

    // An instrument in the slot, listing program 0.
    void fill(int32_t slot)
    {
        kinds[std::size_t(slot)] = BProgramContainer::kSingle;
        first[std::size_t(slot)] = 0;
    }

    int32_t edited = -1;
    int32_t selected = -1;
    int32_t current = 0;
    std::array<int32_t, 64> kinds{};
    std::array<int32_t, 64> first{};
    std::array<bool, 64> silenced{};
    std::array<int32_t, 128> held{};
    std::array<uint8_t, 128> colours{};
    std::map<int32_t, std::string> names;
    std::map<int32_t, std::string> ranges;
    float wheel = 0.0f;
    float bend = 0.0f;
    int32_t room = 256;
    std::vector<QueuedEvent> events;
};

class KeyboardModuleTest : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        gPreferences.kbOffsetOct = 2;
        gPreferences.showMappingOnMasterKB = true;
    }
    void TearDown() override
    {
        if (keyboard)
            keyboard->setEngineOps(nullptr);
        manager.reset();
        offline.reset();
        FormManagerTest::TearDown();
    }
    // The program's main window with the keyboard in its rack, as the rack
    // container hosts it: the control class and the form class by name, the
    // form from its resource.
    void open(BEngine* realEngine = nullptr)
    {
        if (realEngine) {
            manager.reset(new apptest::TestFormManager(hooks, makeProgramPanels));
            manager->setResourceManager(&resources);
            realEngine->setFormManager(manager.get());
            manager->setEngine(realEngine);
            manager->open();
        } else {
            make(true, true, makeProgramPanels);
        }
        keyboard = kbdtest::hostKeyboardInRack(*manager);
        ASSERT_NE(keyboard, nullptr);
        ASSERT_EQ(keyboard->width(), 664);
        ASSERT_EQ(keyboard->height(), 74);
        for (int32_t i = 0; i < KeyboardModule::kKeyCount; ++i)
            ASSERT_NE(keyboard->key(i), nullptr) << i;
        if (!realEngine)
            keyboard->setEngineOps(&ops);
    }
    QV::GP::Rect keyRect(int32_t index) const { return keyboard->toWindow(keyboard->key(index)->rect()); }
    QV::GP::Rect controlRect(int32_t id) const
    {
        return keyboard->toWindow(keyboard->QV::QGL::Form::findControl(id)->rect());
    }
    void mouse(int32_t x, int32_t y, int32_t action)
    {
        QV::UIA::MouseButtonEventData record{x, y, 0, QV::UIA::MouseButton::Left, action};
        manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&record));
    }
    // A press at height y of key i (in window pixels from the key's top), and
    // its release.
    void pressKey(int32_t index, int32_t fromTop = 40)
    {
        const QV::GP::Rect r = keyRect(index);
        mouse(r.left + 2, r.top + fromTop, QV::UIA::kMousePress);
    }
    void releaseKey(int32_t index)
    {
        const QV::GP::Rect r = keyRect(index);
        mouse(r.left + 2, r.top + 10, QV::UIA::kMouseRelease);
    }
    void clickControl(int32_t id, int32_t pressAction = QV::UIA::kMousePress)
    {
        const QV::GP::Rect r = controlRect(id);
        mouse((r.left + r.right) / 2, (r.top + r.bottom) / 2, pressAction);
        mouse((r.left + r.right) / 2, (r.top + r.bottom) / 2, QV::UIA::kMouseRelease);
    }
    std::string label() const
    {
        return dynamic_cast<QV::QGL::LabelControl*>(keyboard->QV::QGL::Form::findControl(KeyboardModule::kOctaveLabel))
            ->text();
    }

    KeyboardOps ops;
    KeyboardModule* keyboard = nullptr;
    std::optional<zt::OfflineInstrument> offline;
};

TEST_F(KeyboardModuleTest, KeysPlayTheirNoteAtTheOctaveOffsetAndTheOctaveButtonsStopAtTheEnds)
{
    ops.fill(0);
    gPreferences.kbOffsetOct = 3;
    open();
    EXPECT_EQ(label(), "+3");
    clickControl(KeyboardModule::kOctaveUp);
    EXPECT_EQ(gPreferences.kbOffsetOct, 3) << "octave up at the top does nothing";
    EXPECT_EQ(label(), "+3");
    pressKey(84, 68);
    releaseKey(84);
    ASSERT_EQ(ops.events.size(), 2u);
    EXPECT_EQ(ops.events[0].code, 120);
    EXPECT_EQ(ops.events[0].address, 0);
    EXPECT_GT(ops.events[0].value, 0);
    EXPECT_EQ(ops.events[1], (QueuedEvent{0, 120, -ops.events[0].value, false})) << "the same note's note-off";
    ops.events.clear();

    // Quick clicks: the second of each pair comes as a double-click and
    // steps as well.
    for (int32_t n = 0; n < 2; ++n) {
        clickControl(KeyboardModule::kOctaveDown);
        clickControl(KeyboardModule::kOctaveDown, QV::UIA::kMouseDoubleClick);
    }
    EXPECT_EQ(gPreferences.kbOffsetOct, 0) << "octave down at the bottom does nothing";
    EXPECT_EQ(label(), "+0");
    pressKey(0);
    releaseKey(0);
    ASSERT_EQ(ops.events.size(), 2u);
    EXPECT_EQ(ops.events[0].code, 0);
    // Only presses and releases play; a key off the id table is no key.
    EXPECT_EQ(KeyboardModule::kKeyIds[84], 58);
    EXPECT_FALSE(keyboard->onControlEvent(300, 100001, 0));
    clickControl(KeyboardModule::kOctaveUp);
    clickControl(KeyboardModule::kOctaveUp, QV::UIA::kMouseDoubleClick);
    EXPECT_EQ(label(), "+2");
}

TEST_F(KeyboardModuleTest, AHeldKeyOrSliderWhoseWindowLosesTheMouseEndsItsPress)
{
    // A dialog or a menu taking the mouse while a key is held: its release
    // goes there, so the key's note ends when the window is told.
    ops.fill(0);
    open();
    pressKey(10);
    ASSERT_EQ(ops.events.size(), 1u);
    const QueuedEvent on = ops.events[0];
    ASSERT_GT(on.value, 0);
    manager->handleEvent(QV::UIA::kCaptureLostEvent, 0);
    ASSERT_EQ(ops.events.size(), 2u);
    EXPECT_EQ(ops.events[1], (QueuedEvent{0, on.code, -on.value, false}));
    EXPECT_EQ(keyboard->capturingControl(), nullptr);
    manager->handleEvent(QV::UIA::kCaptureLostEvent, 0);
    EXPECT_EQ(ops.events.size(), 2u) << "a key not held ends nothing";

    // The pitch-bend slider dragged when the mouse is taken ends its drag as
    // a release does: back to 0, and later moves over it move nothing.
    QV::QGL::SelectorControl* bend = keyboard->pitchBend();
    ASSERT_NE(bend, nullptr);
    const QV::GP::Rect r = controlRect(KeyboardModule::kPitchBend);
    const int32_t x = (r.left + r.right) / 2;
    const int32_t y = (r.top + r.bottom) / 2;
    mouse(x, y, QV::UIA::kMousePress);
    qgl_test::moveTo(*manager, x, y - 30);
    ASSERT_GT(bend->value(), 0.5);
    manager->handleEvent(QV::UIA::kCaptureLostEvent, 0);
    EXPECT_EQ(bend->value(), 0.0);
    EXPECT_EQ(ops.events.back(), (QueuedEvent{0, 128, 0, false})) << "the last bend sent is 0";
    const size_t sent = ops.events.size();
    qgl_test::moveTo(*manager, x, y - 20);
    EXPECT_EQ(bend->value(), 0.0);
    EXPECT_EQ(ops.events.size(), sent);
}

TEST_F(KeyboardModuleTest, TheClickHeightGivesTheVelocity)
{
    ops.fill(0);
    open();
    const QV::GP::Rect white = keyRect(0);
    const int32_t height = white.bottom - white.top;
    ASSERT_EQ(height, 70);
    const struct {
        int32_t fromTop;
        int32_t velocity;
    } cases[] = {
        {height - 1, 127},     // the bottom edge
        {height - 7, 127},     // inside the lower tenth
        {height / 2, 98},      // half way: 1 + trunc(126 * (1.1 * 0.75 - 0.05))
        {0, 1},                // the top edge
    };
    for (const auto& c : cases) {
        ops.events.clear();
        pressKey(0, c.fromTop);
        releaseKey(0);
        ASSERT_EQ(ops.events.size(), 2u) << c.fromTop;
        EXPECT_EQ(ops.events[0].value, c.velocity) << c.fromTop;
    }
    // A black key measures from its own, shorter rectangle.
    ops.events.clear();
    const QV::GP::Rect black = keyRect(1);
    ASSERT_EQ(black.bottom - black.top, 42);
    pressKey(1, 41);
    releaseKey(1);
    ASSERT_EQ(ops.events.size(), 2u);
    EXPECT_EQ(ops.events[0].code, 25);
    EXPECT_EQ(ops.events[0].value, 127);
}

TEST_F(KeyboardModuleTest, TheTargetIsTheCompactSlotTheEditedTheSelectedOrTheFirstSoundingInstrument)
{
    open();
    const auto target = [&] { return keyboard->targetAddress(); };
    EXPECT_EQ(target(), -1) << "an empty rack";
    ops.fill(5);
    ops.silenced[5] = true;
    ops.kinds[9] = BProgramContainer::kBank;
    ops.first[9] = 7;
    EXPECT_EQ(target(), 9 * 128 + 7) << "the first slot that is not silenced, at its first program";
    ops.selected = 5;
    EXPECT_EQ(target(), 5 * 128);
    ops.edited = 3 * 128 + 2;
    EXPECT_EQ(target(), 3 * 128 + 2);
    manager->setMiniView(true);
    ops.current = 9;
    EXPECT_EQ(target(), 9 * 128 + 7) << "compact mode: the compact view's bank, its first program";
    ops.current = 5;
    EXPECT_EQ(target(), 5 * 128);
    ops.current = 20;
    EXPECT_EQ(target(), 3 * 128 + 2) << "an empty compact slot falls through";
    // In compact mode the events go to the target alone.
    ops.current = 5;
    pressKey(10);
    releaseKey(10);
    ASSERT_EQ(ops.events.size(), 2u);
    EXPECT_EQ(ops.events[0].address, 5 * 128);
    EXPECT_TRUE(ops.events[0].direct);
}

TEST_F(KeyboardModuleTest, AnEmptyRackSendsNothingAndShowsNoHeldKeysNorHints)
{
    open();
    ops.held.fill(100);
    ops.names[60] = "Kick";
    pressKey(36);
    releaseKey(36);
    EXPECT_TRUE(ops.events.empty());
    keyboard->tick();
    for (int32_t i = 0; i < KeyboardModule::kKeyCount; ++i) {
        EXPECT_FALSE(keyboard->key(i)->isHighlighted()) << i;
        EXPECT_EQ(keyboard->key(i)->hintKey(), "") << i;
    }
    // Held keys of an instrument go dark when the rack empties.
    ops.fill(0);
    keyboard->tick();
    EXPECT_TRUE(keyboard->key(36)->isHighlighted());
    EXPECT_EQ(keyboard->key(36)->hintKey(), "Kick");
    ops.kinds[0] = BProgramContainer::kEmpty;
    ops.first[0] = -1;
    keyboard->tick();
    EXPECT_FALSE(keyboard->key(36)->isHighlighted());
    EXPECT_EQ(keyboard->key(36)->hintKey(), "");
}

TEST_F(KeyboardModuleTest, HeldKeysFollowTheTargetAndGoDarkWhileItsSlotIsSilenced)
{
    ops.fill(0);
    ops.selected = 0;
    open();
    ops.held[60] = 90;
    // The panel's own 40 ms timer runs the tick inside the rack.
    manager->tick(KeyboardModule::kTickMilliseconds);
    EXPECT_TRUE(keyboard->key(36)->isHighlighted()) << "note 60 at offset 2";
    EXPECT_FALSE(keyboard->key(37)->isHighlighted());
    ops.silenced[0] = true;
    keyboard->tick();
    EXPECT_FALSE(keyboard->key(36)->isHighlighted());
    ops.silenced[0] = false;
    keyboard->tick();
    EXPECT_TRUE(keyboard->key(36)->isHighlighted());
    ops.held[60] = 0;
    keyboard->tick();
    EXPECT_FALSE(keyboard->key(36)->isHighlighted());
    // The colour codes pick the key's look, the two defaults read as the
    // rack's keyboard shows them.
    ops.colours[60] = 13;
    ops.colours[61] = 5;
    ops.colours[62] = 0;
    keyboard->tick();
    EXPECT_EQ(keyboard->key(36)->value(), 12);
    EXPECT_EQ(keyboard->key(37)->value(), 4);
    EXPECT_EQ(keyboard->key(38)->value(), 0);
    // Switching the option off takes the mapping off the keys; on again,
    // it comes back.
    gPreferences.showMappingOnMasterKB = false;
    keyboard->tick();
    EXPECT_EQ(keyboard->key(36)->value(), 0);
    EXPECT_EQ(keyboard->key(37)->value(), 0);
    gPreferences.showMappingOnMasterKB = true;
    keyboard->tick();
    EXPECT_EQ(keyboard->key(36)->value(), 12);
    // An emptied rack leaves no mapping behind either.
    ops.selected = -1;
    ops.kinds[0] = BProgramContainer::kEmpty;
    ops.first[0] = -1;
    keyboard->tick();
    EXPECT_EQ(keyboard->key(36)->value(), 0);
    EXPECT_EQ(keyboard->key(37)->value(), 0);
}

TEST_F(KeyboardModuleTest, HintsCarryTheKeyNameAndTheRangeName)
{
    ops.fill(0);
    open();
    ops.names[60] = "Snare";
    ops.ranges[60] = "Drums";
    ops.ranges[61] = "Drums";
    ops.names[62] = "Kick";
    keyboard->tick();
    EXPECT_EQ(keyboard->key(36)->hintKey(), "Snare  Range: Drums");
    EXPECT_EQ(keyboard->key(37)->hintKey(), "Range: Drums");
    EXPECT_EQ(keyboard->key(38)->hintKey(), "Kick");
    EXPECT_EQ(keyboard->key(39)->hintKey(), " ") << "neither: a lone space";
    // While the target stays, the hints are rebuilt only every 26 ticks:
    // the window's ticks, which the panel's own timer hands on once each
    // inside the rack.
    ops.names[62] = "Tom";
    for (int32_t n = 0; n < KeyboardModule::kHintRefreshTicks; ++n)
        manager->tick(KeyboardModule::kTickMilliseconds);
    EXPECT_EQ(keyboard->key(38)->hintKey(), "Kick");
    keyboard->tick();
    EXPECT_EQ(keyboard->key(38)->hintKey(), "Tom");
}

TEST_F(KeyboardModuleTest, TheSlidersSendTheirValuesAndFollowTheEngineOnlyBetweenDrags)
{
    ops.fill(0);
    open();
    QV::QGL::SelectorControl* bend = keyboard->pitchBend();
    QV::QGL::SelectorControl* wheel = keyboard->modulation();
    ASSERT_NE(bend, nullptr);
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(bend->value(), 0.0);
    const QV::GP::Rect r = controlRect(KeyboardModule::kPitchBend);
    const int32_t x = (r.left + r.right) / 2;
    const int32_t y = (r.top + r.bottom) / 2;
    mouse(x, y, QV::UIA::kMousePress);
    qgl_test::moveTo(*manager, x, y - 30);
    const double dragged = bend->value();
    EXPECT_GT(dragged, 0.5);
    ops.bend = -0.25f;
    keyboard->tick();
    EXPECT_EQ(bend->value(), dragged) << "the engine's value waits while the slider is dragged";
    mouse(x, y - 30, QV::UIA::kMouseRelease);
    ASSERT_GE(ops.events.size(), 3u);
    EXPECT_EQ(ops.events[ops.events.size() - 2], (QueuedEvent{0, 128, int32_t(dragged * 8191.0), false}));
    EXPECT_EQ(ops.events.back(), (QueuedEvent{0, 128, 0, false})) << "releasing pitch bend sends 0";
    EXPECT_EQ(bend->value(), 0.0);
    keyboard->tick();
    EXPECT_FLOAT_EQ(float(bend->value()), -0.25f) << "between drags the slider follows the engine";

    ops.events.clear();
    const QV::GP::Rect m = controlRect(KeyboardModule::kModulation);
    const int32_t mx = (m.left + m.right) / 2;
    // Half of the slider's 58 pixels of travel: the handle follows the pointer.
    mouse(mx, m.bottom - 4, QV::UIA::kMousePress);
    qgl_test::moveTo(*manager, mx, m.bottom - 33);
    ops.wheel = 0.1f;
    keyboard->tick();
    const double modulation = wheel->value();
    EXPECT_NEAR(modulation, 0.5, 1e-9);
    mouse(mx, m.bottom - 33, QV::UIA::kMouseRelease);
    ASSERT_FALSE(ops.events.empty());
    EXPECT_EQ(ops.events.back(), (QueuedEvent{0, 129, 63, false})) << "the wheel keeps its value on release";
    keyboard->tick();
    EXPECT_FLOAT_EQ(float(wheel->value()), 0.1f);
}

// The engine's table drops what does not fit: a note-on that was dropped
// owes no note-off, and a dropped note-off is sent again on later ticks.
TEST_F(KeyboardModuleTest, AFullQueueNeverLeavesANoteHanging)
{
    ops.fill(0);
    open();
    ops.room = 0;
    pressKey(36);
    ops.room = 10;
    releaseKey(36);
    EXPECT_TRUE(ops.events.empty()) << "no note-off for a note that never started";
    EXPECT_FALSE(keyboard->noteOffPending(36));

    pressKey(36);
    ops.room = 0;
    releaseKey(36);
    ASSERT_EQ(ops.events.size(), 1u);
    EXPECT_TRUE(keyboard->noteOffPending(36));
    keyboard->tick();
    EXPECT_EQ(ops.events.size(), 1u);
    // Hidden, the panel still sends what it owes.
    keyboard->setVisible(false);
    ops.room = 1;
    keyboard->tick();
    ASSERT_EQ(ops.events.size(), 2u);
    EXPECT_EQ(ops.events[1], (QueuedEvent{0, 60, -ops.events[0].value, false}));
    EXPECT_FALSE(keyboard->noteOffPending(36));
    keyboard->tick();
    EXPECT_EQ(ops.events.size(), 2u) << "sent once";
    keyboard->setVisible(true);

    // A new press of a key whose note-off still waits sends that first.
    ops.room = 1;
    pressKey(30);
    ops.room = 0;
    releaseKey(30);
    ops.room = 2;
    pressKey(30);
    releaseKey(30);
    ASSERT_EQ(ops.events.size(), 5u);
    EXPECT_EQ(ops.events[3].value, -ops.events[2].value);
    EXPECT_GT(ops.events[4].value, 0);
    EXPECT_TRUE(keyboard->noteOffPending(30)) << "the new note's own note-off found no room";
    ops.room = 1;
    keyboard->tick();
    EXPECT_EQ(ops.events.back().value, -ops.events[4].value);
}

// The real operations over a real engine: the instrument's keyboard
// description gives the hints, colours and held keys.
TEST_F(KeyboardModuleTest, TheRealOperationsReadTheInstrumentsKeyboardDescription)
{
    open();
    keyboard->setEngineOps(nullptr);
    BProgram* program = addInstrument(0);
    ASSERT_NE(program, nullptr);
    BKeyboardUI& keys = program->keyboardUI;
    keys.setKeyName(60, "Snare");
    ASSERT_TRUE(keys.setKeyRange(60, 62, "Drums"));
    keys.setKeyColour(61, 6);
    keyboard->tick();
    EXPECT_EQ(keyboard->key(36)->hintKey(), "Snare  Range: Drums");
    EXPECT_EQ(keyboard->key(38)->hintKey(), "Range: Drums");
    EXPECT_EQ(keyboard->key(39)->hintKey(), " ");
    EXPECT_EQ(keyboard->key(37)->value(), 5);
    EXPECT_EQ(keyboard->key(39)->value(), 0) << "the default colour 20 reads 1";

    // Pressed mode 0: the engine's keyboard table, a released key not held.
    engine->keyStateTables[1][30].store(0x0064u);   // key 60 at velocity 100
    engine->keyStateTables[1][31].store(0x01500000u); // key 63 at 80, released
    keyboard->tick();
    EXPECT_TRUE(keyboard->key(36)->isHighlighted());
    EXPECT_FALSE(keyboard->key(39)->isHighlighted());
    // Mode 1: the script's pressed states.
    keys.setPressedSupport(1);
    keys.setKeyPressed(64, 1);
    keyboard->tick();
    EXPECT_FALSE(keyboard->key(36)->isHighlighted());
    EXPECT_TRUE(keyboard->key(40)->isHighlighted());
    // A click reaches the engine's table on the slot's MIDI channel.
    engine->rack().midiChannel[0] = 3;
    pressKey(36);
    const GuiMidiEvent& queued = engine->guiMidiEvents.entry(0);
    EXPECT_EQ(queued.key.load(), 60);
    EXPECT_EQ(queued.channel, 2);
    EXPECT_EQ(queued.target, -1);
    releaseKey(36);
}

// Every held note lights its key, whoever plays it: the computer keyboard
// and a click (notes from the user interface) as well as the MIDI input;
// a key played again after its release lights again.
TEST_F(KeyboardModuleTest, KeysLightForNotesFromTheComputerKeyboardAClickAndMidi)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    zt::startProgramServices();
    gPreferences.loadSamplesInBackground = false;
    gPreferences.useKBForMIDI = true;
    zt::TempDir dir;
    const std::string wav = (dir / "tone.wav").string();
    ASSERT_EQ(zt::runCommand("sox -n -r 48000 -b 16 -c 1 '" + wav + "' synth 48000s sine 440 vol 0.5").exitCode, 0);
    offline.emplace(48000, 512);
    zt::InstrumentRecipe recipe;
    recipe.zones.push_back({wav, 60});
    std::string error;
    ASSERT_NE(zt::buildInstrument(offline->instrument(), recipe, 0, error), nullptr) << error;
    open(&offline->instrument());
    ASSERT_FALSE(HasFatalFailure());
    const auto lit = [&](int32_t index) {
        offline->process(512);
        offline->process(512);
        keyboard->tick();
        return keyboard->key(index)->isHighlighted();
    };
    const auto computerKey = [&](bool down) {
        QV::UIA::KeyEventData z{'Z', 'Z', true};
        return manager->handleEvent(down ? QV::UIA::kKeyDownEvent : QV::UIA::kKeyUpEvent,
                                    reinterpret_cast<intptr_t>(&z));
    };
    // Z plays note 36: key 12 at the octave offset 2.
    ASSERT_TRUE(computerKey(true));
    EXPECT_TRUE(lit(12)) << "the computer keyboard's note";
    ASSERT_TRUE(computerKey(false));
    EXPECT_FALSE(lit(12));
    ASSERT_TRUE(computerKey(true));
    EXPECT_TRUE(lit(12)) << "the same key again";
    ASSERT_TRUE(computerKey(false));
    EXPECT_FALSE(lit(12));

    pressKey(24); // note 48
    EXPECT_TRUE(lit(24)) << "a held click";
    releaseKey(24);
    EXPECT_FALSE(lit(24));

    for (int32_t round = 0; round < 2; ++round) {
        offline->queueMidi(0, 0x90, 52, 90);
        EXPECT_TRUE(lit(28)) << "a MIDI note, round " << round;
        offline->queueMidi(0, 0x80, 52, 0);
        EXPECT_FALSE(lit(28)) << round;
    }
}

// The note a click plays, heard: a 440 Hz sample on key 60 played by the
// key of note 72 sounds an octave higher in the instrument's output.
TEST_F(KeyboardModuleTest, AClickSoundsTheNoteInTheRealEnginesRender)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    constexpr int32_t kRate = 48000;
    zt::startProgramServices();
    gPreferences.loadSamplesInBackground = false;
    zt::TempDir dir;
    const std::string wav = (dir / "a440.wav").string();
    ASSERT_EQ(zt::runCommand("sox -n -r 48000 -b 16 -c 1 '" + wav + "' synth 96000s sine 440 vol 0.5").exitCode, 0);
    offline.emplace(kRate, 512);
    zt::InstrumentRecipe recipe;
    recipe.zones.push_back({wav, 60});
    std::string error;
    ASSERT_NE(zt::buildInstrument(offline->instrument(), recipe, 0, error), nullptr) << error;
    open(&offline->instrument());
    ASSERT_FALSE(HasFatalFailure());
    const auto render = [&](int32_t blocks, std::vector<float>& out) {
        for (int32_t b = 0; b < blocks; ++b) {
            offline->process(512);
            out.insert(out.end(), offline->output(0), offline->output(0) + 512);
        }
    };
    std::vector<float> before;
    render(4, before);
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](float s) { return s == 0.0f; }));

    pressKey(48, 60); // note 72, near the bottom of the key
    std::vector<float> sound;
    render(40, sound);
    releaseKey(48);
    const auto onset = std::find_if(sound.begin(), sound.end(), [](float s) { return std::fabs(s) > 1e-4f; });
    ASSERT_NE(onset, sound.end()) << "the click sounds";
    const std::size_t first = std::size_t(onset - sound.begin());
    double energy = 0.0;
    int32_t rising = 0;
    for (std::size_t i = first + 1; i < sound.size(); ++i) {
        energy += double(sound[i]) * sound[i];
        rising += sound[i - 1] < 0.0f && sound[i] >= 0.0f;
    }
    EXPECT_GT(energy, 1.0);
    // Upward zero crossings per second from the onset: the pitch.
    const double seconds = double(sound.size() - first) / kRate;
    EXPECT_NEAR(rising / seconds, 880.0, 10.0) << "note 72, an octave above the sample's root key";
}

// A multi script that moves notes decides which key a note lights; applying
// the script anew (another interval, or the same text) ends the notes it
// moved, and a key it lit goes dark, whether the old note-off still comes
// through the new script or not.
TEST_F(KeyboardModuleTest, AMultiScriptApplyLeavesNoKeyLitAfterItsNotesEnd)
{
    zt::startProgramServices();
    gPreferences.loadSamplesInBackground = false;
    offline.emplace(48000, 512);
    zt::InstrumentRecipe recipe;
    std::string error;
    ASSERT_NE(zt::buildInstrument(offline->instrument(), recipe, 0, error), nullptr) << error;
    open(&offline->instrument());
    ASSERT_FALSE(HasFatalFailure());
    BEngine& engine = offline->instrument();
    const auto transposer = [](int32_t interval) {
        return "on midi_in\n"
               "if ($MIDI_COMMAND = $MIDI_COMMAND_NOTE_ON or $MIDI_COMMAND = $MIDI_COMMAND_NOTE_OFF)\n"
               "ignore_midi\n"
               "set_midi($MIDI_CHANNEL, $MIDI_COMMAND, $MIDI_BYTE_1 + " + std::to_string(interval) + ", $MIDI_BYTE_2)\n"
               "end if\nend on\n";
    };
    const auto litKeys = [&]() {
        for (int32_t b = 0; b < 4; ++b)
            offline->process(512);
        keyboard->tick();
        std::vector<int32_t> lit;
        for (int32_t i = 0; i < KeyboardModule::kKeyCount; ++i)
            if (keyboard->key(i)->isHighlighted())
                lit.push_back(i);
        return lit;
    };
    const struct {
        const char* what;
        int32_t before;
        int32_t after;
        bool releaseFirst;
    } cases[] = {
        {"another interval applied while the key is held", 12, 7, false},
        {"the same interval applied while the key is held", 12, 12, false},
        {"the same interval applied just after a click", 12, 12, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine.setScriptSource(-1, 0, transposer(c.before).c_str(), true);
        EXPECT_TRUE(litKeys().empty());
        pressKey(24); // note 48
        if (c.releaseFirst)
            releaseKey(24);
        else
            EXPECT_EQ(litKeys(), std::vector<int32_t>{24 + c.before}) << "the moved note";
        engine.setScriptSource(-1, 0, transposer(c.after).c_str(), true);
        if (!c.releaseFirst)
            releaseKey(24);
        EXPECT_EQ(litKeys(), std::vector<int32_t>{}) << "every note has ended";
    }
}

// A multi script that moves notes, bypassed or back while a key is held:
// the note-off no longer goes where its note went, so the held note ends
// at the switch, and no key stays lit after the release.
TEST_F(KeyboardModuleTest, BypassingAMultiScriptWhileAKeyIsHeldLeavesNoNoteHanging)
{
    zt::startProgramServices();
    gPreferences.loadSamplesInBackground = false;
    offline.emplace(48000, 512);
    zt::InstrumentRecipe recipe;
    std::string error;
    ASSERT_NE(zt::buildInstrument(offline->instrument(), recipe, 0, error), nullptr) << error;
    open(&offline->instrument());
    ASSERT_FALSE(HasFatalFailure());
    BEngine& engine = offline->instrument();
    engine.setScriptSource(-1, 0,
                           "on midi_in\n"
                           "if ($MIDI_COMMAND = $MIDI_COMMAND_NOTE_ON or $MIDI_COMMAND = $MIDI_COMMAND_NOTE_OFF)\n"
                           "ignore_midi\n"
                           "set_midi($MIDI_CHANNEL, $MIDI_COMMAND, $MIDI_BYTE_1 + 12, $MIDI_BYTE_2)\n"
                           "end if\nend on\n",
                           true);
    const auto litKeys = [&]() {
        for (int32_t b = 0; b < 4; ++b)
            offline->process(512);
        keyboard->tick();
        std::vector<int32_t> lit;
        for (int32_t i = 0; i < KeyboardModule::kKeyCount; ++i)
            if (keyboard->key(i)->isHighlighted())
                lit.push_back(i);
        return lit;
    };
    for (const bool bypass : {true, false}) {
        SCOPED_TRACE(bypass ? "bypassed while held" : "back while held");
        pressKey(24); // note 48
        EXPECT_EQ(litKeys(), std::vector<int32_t>{bypass ? 36 : 24}) << "the note played";
        engine.setScriptSlotFlag(-1, 0, bypass);
        releaseKey(24);
        EXPECT_EQ(litKeys(), std::vector<int32_t>{}) << "no note hangs";
    }
}

// The key lit is the one played, also when the instrument's own script moved
// its note elsewhere; applying a script while the key is held ends the note,
// and that key goes dark on the release, as it does without an Apply.
TEST_F(KeyboardModuleTest, AnInstrumentScriptApplyLeavesNoKeyLitAfterTheNoteItMoved)
{
    zt::startProgramServices();
    gPreferences.loadSamplesInBackground = false;
    offline.emplace(48000, 512);
    zt::InstrumentRecipe recipe;
    std::string error;
    const BProgram* program = zt::buildInstrument(offline->instrument(), recipe, 0, error);
    ASSERT_NE(program, nullptr) << error;
    open(&offline->instrument());
    ASSERT_FALSE(HasFatalFailure());
    BEngine& engine = offline->instrument();
    const int32_t address = program->address;
    const auto transposer = [](int32_t interval) {
        return "on note\nchange_note($EVENT_ID, $EVENT_NOTE + " + std::to_string(interval) + ")\nend on\n";
    };
    const auto litKeys = [&]() {
        for (int32_t b = 0; b < 4; ++b)
            offline->process(512);
        keyboard->tick();
        std::vector<int32_t> lit;
        for (int32_t i = 0; i < KeyboardModule::kKeyCount; ++i)
            if (keyboard->key(i)->isHighlighted())
                lit.push_back(i);
        return lit;
    };
    const struct {
        const char* what;
        int32_t interval; // of the script applied while the key is held; 0: none
    } cases[] = {
        {"released without an Apply", 0},
        {"another interval applied while the key is held", 7},
        {"the same interval applied while the key is held", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine.setScriptSource(address, 0, transposer(12).c_str(), true);
        EXPECT_TRUE(litKeys().empty());
        pressKey(24); // note 48, played as 60
        EXPECT_EQ(litKeys(), std::vector<int32_t>{24}) << "the key played";
        if (c.interval != 0)
            engine.setScriptSource(address, 0, transposer(c.interval).c_str(), true);
        releaseKey(24);
        EXPECT_EQ(litKeys(), std::vector<int32_t>{}) << "the note has ended";
    }
}

} // namespace
