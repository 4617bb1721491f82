// The rack slot operations: removals with their busy bracket and lock
// order, the emptied rack, bank program swaps and the small per-slot and
// engine-wide settings.

#include "engine/base/gui_calls.h"
#include "engine/midi/midi_routing_state.h"
#include "varave/gp/async_events.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/patchio/tests/patchio_test_support.h"
#include "engine/script/script_control_tables.h"
#include "engine/script/script_controls.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using patchiotest::TreeTest;

// Records, at each busy notification, whether a lock was still held.
// The control record of the knob `name` that processor `p` runs, or null.
BScriptParser::UIControl* knob(ScriptProcessor* p, const char* name)
{
    using BScriptParser::VariableBase;
    // Without a processor the index is -1 and falls through to null like an unknown name. User
    // variables start at kFirstUserIndex in the symbol numbering, while resolveVariable() counts
    // them from 0.
    const int32_t index = p ? p->findSymbol(name) : -1;
    const VariableBase* variable =
        index >= VariableBase::kFirstUserIndex ? p->resolveVariable(index - VariableBase::kFirstUserIndex) : nullptr;
    int32_t list = 0, row = 0;
    // locate() fills list and row and fails for a variable that has no control, which also ends in
    // null.
    if (!variable || !p->controlTables().locate(*variable, list, row))
        return nullptr;
    // The record belongs to the processor's tables, so callers fetch it again after a restart
    // instead of keeping the pointer.
    return p->controlTables().record(list, row);
}

// Stands in for the windows and writes down each busy notification together with the lock state at
// that moment. A call that opens the busy bracket before it locks and closes it after it unlocks
// leaves "on free", "off free"; a notification sent under a lock reads "locked" instead.
class LockWatchingFormManager final : public enginetest::WindowlessFormManager {
public:
    explicit LockWatchingFormManager(BEngine& engine) : engine_(engine) {}
    void setBusy(bool busy) override
    {
        // Either kind of lock counts, the engine's or that of one of the rack slots, since a
        // removal may hold both.
        bool locked = engine_.lockCount() > 0;
        for (int32_t s = 0; s < BBank::kSlotCount; ++s)
            locked = locked || engine_.rack().slot(s)->lock.count.load() > 0;
        events.push_back(std::string(busy ? "on" : "off") + (locked ? " locked" : " free"));
    }

    std::vector<std::string> events;

private:
    BEngine& engine_;
};

// Adds the watching form manager to the shared tree fixture, so a test can read from its events
// when an operation reported itself busy and whether a lock was held. The keyboard helpers pack
// and unpack entries of the engine's key tables, which hold two keys in each 32-bit word.
class RackSlotEditsTest : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        // The manager keeps a reference to the engine, so the base SetUp has to come first.
        forms = std::make_unique<LockWatchingFormManager>(*engine);
        engine->setFormManager(forms.get());
    }
    void TearDown() override
    {
        // Detached while the engine still exists, so nothing in the base TearDown can call back
        // into the manager.
        engine->setFormManager(nullptr);
        TreeTest::TearDown();
    }
    BBank& rack() { return engine->rack(); }
    // Key `key` of keyboard table `row` with a velocity and a set flag.
    void setKey(int32_t row, int32_t key, uint8_t velocity, uint8_t flag)
    {
        // An even key uses the low half of the word, an odd key the high half. The velocity is the
        // low byte of a half and the flag the byte above: key 11 with velocity 80 and flag 1 puts
        // 336 into the high half of word 5.
        const uint32_t shift = 16u * uint32_t(key & 1);
        std::atomic<uint32_t>& word = engine->keyStateTables[row][key >> 1];
        // The key's own half is cleared before the new value goes in, so its neighbour in the word
        // stays as it was.
        word.store((word.load() & ~(0xFFFFu << shift)) | ((uint32_t(velocity) | uint32_t(flag) << 8) << shift));
    }
    uint32_t key(int32_t row, int32_t key) const
    {
        // Returns velocity and flag together, so comparing with a plain velocity also checks that
        // the flag is 0.
        return (engine->keyStateTables[row][key >> 1].load() >> (16u * uint32_t(key & 1))) & 0xFFFFu;
    }

    std::unique_ptr<LockWatchingFormManager> forms;
};

TEST_F(RackSlotEditsTest, RemovingAnInstrumentOpensTheBracketOnlyForAProgramAndClosesItAfterTheLock)
{
    EXPECT_FALSE(engine->hasInstrument(5 * 128));
    EXPECT_EQ(engine->removeInstrument(5 * 128), 0);
    EXPECT_EQ(engine->removeInstrument(-1), 0);
    // 64 slots of 128 programs end at address 8191. Addresses outside the rack and empty places
    // return 0 just as a successful removal does.
    EXPECT_EQ(engine->removeInstrument(9000), 0);
    EXPECT_TRUE(forms->events.empty()) << "no program: no busy bracket";

    makeProgram(5 * 128);
    // This and the settings below differ from their defaults, so the checks show a real reset.
    rack().midiChannel[5] = 33;
    rack().auxSends[5][0] = 0.25f;
    rack().auxSends[5][3] = 1.0f;
    engine->setCurrentInstrument(5 * 128);
    engine->setStatusMessage("loaded");
    // Without the set flag, clearKeyboardState(false) would leave this key; the removal has to
    // clear the tables fully.
    setKey(0, 60, 100, 0);
    engine->lastTouchedParameter.valid = 1;
    ASSERT_TRUE(engine->hasInstrument(5 * 128));
    EXPECT_EQ(engine->removeInstrument(5 * 128), 0);

    // Both notifications came without a lock held: busy is shown before locking and ends after
    // unlocking.
    EXPECT_EQ(forms->events, (std::vector<std::string>{"on free", "off free"}));
    EXPECT_FALSE(engine->hasInstrument(5 * 128));
    EXPECT_EQ(rack().slot(5)->kind(), BProgramContainer::kEmpty);
    // A slot's default channel is its index plus one.
    EXPECT_EQ(rack().midiChannel[5], 6) << "the slot record is back at its defaults";
    // An instrument loaded into the slot later starts with its sends off.
    for (int32_t a = 0; a < BBank::kAuxSends; ++a)
        EXPECT_EQ(rack().auxSends[5][a], 0.0f) << "aux send " << a;
    EXPECT_EQ(rack().currentInstrument(), -1);
    EXPECT_STREQ(engine->scriptMessage.text, "");
    EXPECT_EQ(key(0, 60), 0u) << "both keyboard tables are cleared whole";
    EXPECT_EQ(engine->lastTouchedParameter.valid, 0);
    EXPECT_EQ(engine->lockCount(), 0);
    EXPECT_EQ(rack().slot(5)->lock.count.load(), 0);

    // A bank keeps its kind, its other programs and its sends.
    for (int32_t n : {0, 3})
        makeProgram(7 * 128 + n);
    rack().slot(7)->setKind(BProgramContainer::kBank);
    rack().auxSends[7][1] = 0.5f;
    // Program 0 is still in the bank, so the slot is not emptied and the reset of its record must
    // not happen.
    engine->removeInstrument(7 * 128 + 3);
    EXPECT_EQ(rack().slot(7)->kind(), BProgramContainer::kBank);
    EXPECT_EQ(rack().auxSends[7][1], 0.5f);
    EXPECT_TRUE(engine->hasInstrument(7 * 128));
}

TEST_F(RackSlotEditsTest, QueuedGuiClosuresRunWhileTheInstrumentStillExists)
{
    QV::UIA::startAsyncEvents();
    // Without a running queue there would be nowhere for the closure to wait until the removal.
    ASSERT_TRUE(startGuiThreadQueue());
    makeProgram(4 * 128);
    std::vector<bool> sawInstrument;
    // The closure asks for the instrument at the moment it runs, so the recorded value tells on
    // which side of the removal that was.
    ASSERT_TRUE(invokeInGuiThread([&] { sawInstrument.push_back(engine->hasInstrument(4 * 128)); }));
    engine->removeInstrument(4 * 128);
    EXPECT_EQ(sawInstrument, std::vector<bool>{true}) << "run before the program went";
    EXPECT_FALSE(engine->hasInstrument(4 * 128));
    stopGuiThreadQueue();
    // Runs whatever is still waiting. The size staying at 1 shows that the closure was not left
    // behind to run a second time, after its instrument had gone.
    QV::UIA::pumpAsyncEvents();
    EXPECT_EQ(sawInstrument.size(), 1u) << "run once";
    QV::UIA::startAsyncEvents();
}

TEST_F(RackSlotEditsTest, RemovingASlotTakesEveryProgramAndForgetsTheCurrentInstrumentThere)
{
    for (int32_t n : {1, 4, 9})
        makeProgram(12 * 128 + n);
    rack().slot(12)->setKind(BProgramContainer::kBank);
    // Address 1540, program 4 of the slot. Removing the slot must forget it although it is not the
    // slot's first program.
    engine->setCurrentInstrument(12 * 128 + 4);
    rack().auxSends[12][2] = 0.75f;
    EXPECT_EQ(engine->removeRackSlot(12), 0);
    EXPECT_EQ(rack().slot(12)->kind(), BProgramContainer::kEmpty);
    EXPECT_EQ(rack().auxSends[12][2], 0.0f) << "the emptied slot's sends are off";
    EXPECT_TRUE(rack().slot(12)->programList.empty());
    EXPECT_EQ(rack().currentInstrument(), -1);
    EXPECT_EQ(forms->events, (std::vector<std::string>{"on free", "off free"}));

    makeProgram(3 * 128);
    engine->setCurrentInstrument(3 * 128);
    // Slot 20 is empty and 64 is outside the rack; neither call may touch the current instrument
    // in slot 3.
    engine->removeRackSlot(20);
    engine->removeRackSlot(64);
    EXPECT_EQ(rack().currentInstrument(), 3 * 128) << "another slot's instrument stays current";
    EXPECT_TRUE(engine->hasInstrument(3 * 128));
}

TEST_F(RackSlotEditsTest, ClearingTheRackLeavesAnEmptyMultiWithDefaultOutputsAndNoVoices)
{
    // Takes the engine's voice calls and keeps a list of them, which is searched below.
    enginetest::FakeVoices voices(*engine);
    // The first slot, one in the middle and the last.
    for (int32_t s : {0, 17, 63})
        makeProgram(s * 128);
    rack().name = "mine";
    rack().soundInfo.name = "mine";
    rack().outputs.strips[0].effects[1].type = BParFX::kReverb;
    rack().outputs.strips[0].volume = 0.25f;
    // The order table maps each slot to itself by default, so 9 in place 3 shows whether it is
    // reset.
    rack().reorderIdx[3] = 9;
    engine->setCurrentInstrument(17 * 128);

    EXPECT_EQ(engine->clearRack(), 0);
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        EXPECT_EQ(rack().slot(s)->kind(), BProgramContainer::kEmpty) << "slot " << s;
        EXPECT_EQ(rack().midiChannel[s], s + 1);
    }
    EXPECT_EQ(rack().soundInfo.name, "Empty Multi");
    EXPECT_EQ(std::string(rack().name.text()), "Empty Multi") << "the rack's multi bar and the next save show this name";
    EXPECT_EQ(rack().currentInstrument(), -1);
    EXPECT_EQ(rack().reorderIdx[3], 3);
    EXPECT_GT(rack().outputs.strips[0].numChannels, 0);
    EXPECT_EQ(rack().outputs.strips[0].effects[1].type, BParFX::kNone);
    EXPECT_FLOAT_EQ(rack().outputs.strips[0].volume, 1.0f);
    bool killed = false;
    // A kill for slot -1 is addressed to the voices of all slots rather than to one.
    for (const auto& call : voices.calls())
        killed = killed || (call.what == "kill" && call.slot == -1);
    EXPECT_TRUE(killed) << "every voice stops at once";
    EXPECT_EQ(forms->events, (std::vector<std::string>{"on free", "off free"}));
    EXPECT_EQ(engine->lockCount(), 0);
}

TEST_F(RackSlotEditsTest, SwappingBankProgramsTradesPlacesNumbersAndAddresses)
{
    BProgram& first = makeProgram(2 * 128 + 0);
    BProgram& second = makeProgram(2 * 128 + 5);
    BProgramContainer& bank = *rack().slot(2);
    bank.setKind(BProgramContainer::kBank);
    ASSERT_EQ(bank.programList, (std::vector<int16_t>{0, 5}));

    // The arguments are the slot, the mode and the two program numbers; 1 is the mode that swaps.
    engine->swapBankPrograms(2, 1, 0, 5);
    EXPECT_EQ(bank.program(5), &first);
    EXPECT_EQ(bank.program(0), &second);
    // The list keeps each instrument's position and changes its number. The instrument that was 0
    // still comes first and is now 5.
    EXPECT_EQ(bank.programList, (std::vector<int16_t>{5, 0}));
    EXPECT_EQ(first.address, 2 * 128 + 5);
    EXPECT_EQ(second.address, 2 * 128);

    // An empty first place trades roles with the second.
    engine->swapBankPrograms(2, 1, 7, 5);
    // Place 7 was empty and place 5 held the instrument, so this is a plain move, whichever of the
    // two numbers is named first.
    EXPECT_EQ(bank.program(7), &first);
    EXPECT_EQ(bank.program(5), nullptr);

    // Places outside the bank, another mode, two empty places: nothing.
    for (auto [a, b, mode] : {std::tuple{0, 200, 1}, std::tuple{-1, 0, 1}, std::tuple{0, 7, 2}, std::tuple{3, 4, 1}})
        engine->swapBankPrograms(2, mode, a, b);
    EXPECT_EQ(bank.program(7), &first);
    EXPECT_EQ(bank.program(0), &second);
    // The list still reads as the move left it: 5 became 7 in place, and the refused calls added
    // nothing.
    EXPECT_EQ(bank.programList, (std::vector<int16_t>{7, 0}));
}

TEST_F(RackSlotEditsTest, ABanksCurrentProgramMovesOnlyToAProgramItHolds)
{
    makeProgram(2 * 128 + 3);
    makeProgram(2 * 128 + 7);
    rack().slot(2)->setKind(BProgramContainer::kBank);
    makeProgram(4 * 128);
    // The result tells whether the current program changed, so asking for the same one again gives
    // false below.
    EXPECT_TRUE(engine->setBankCurrentProgram(2, 7));
    EXPECT_EQ(engine->slotCurrentProgram(2), 7);
    EXPECT_EQ(rack().slot(2)->lock.count.load(), 0) << "the slot lock is given back";
    // The same program, an empty place, outside the bank, a single
    // instrument, an empty slot, a slot outside the rack: nothing.
    for (auto [slot, program] : {std::pair{2, 7}, std::pair{2, 5}, std::pair{2, 128}, std::pair{2, -1},
                                 std::pair{4, 0}, std::pair{9, 0}, std::pair{64, 0}})
        EXPECT_FALSE(engine->setBankCurrentProgram(slot, program)) << slot << " " << program;
    EXPECT_EQ(engine->slotCurrentProgram(2), 7);
    EXPECT_TRUE(engine->setBankCurrentProgram(2, 3));
    EXPECT_EQ(engine->slotCurrentProgram(2), 3);
}

TEST_F(RackSlotEditsTest, SwappingWhileNotesPlayMovesTheVoicesWithTheirInstruments)
{
    BProgram& first = makeProgram(2 * 128 + 0);
    BProgram& second = makeProgram(2 * 128 + 5);
    rack().slot(2)->setKind(BProgramContainer::kBank);
    std::vector<BVoice*> playing;
    // Two voices for one instrument and one for the other, so the note counts of the two addresses
    // can be told apart after the swap.
    for (BProgram* p : {&first, &first, &second}) {
        BVoice* v = engine->voicePool.allocate();
        ASSERT_NE(v, nullptr);
        v->reset();
        v->address = p->address;
        v->program = p;
        v->groupIndex = 0;
        // Address and program are set before this call, because activating enters the voice in its
        // program's list and counts it under its address.
        ASSERT_TRUE(engine->activateVoice(*v));
        playing.push_back(v);
    }
    ASSERT_EQ(engine->addressNoteCounts[2 * 128], 2);

    // The slot lock ends the slot's voices and notes; kept here, they show
    // that the swap moves whatever still plays along with its instrument.
    struct KeepVoices final : BVoiceControl {
        void startFastRelease(int32_t) noexcept override {}
        void freeVoices(int32_t) noexcept override {}
        void killAllVoices(int32_t) noexcept override {}
        void dropPendingEvents(int32_t) noexcept override {}
    } keep;
    // Installed after the voices are active and before the swap, so that locking the slot ends
    // none of them.
    engine->setVoiceControl(&keep);
    engine->swapBankPrograms(2, 1, 0, 5);
    for (const BVoice* v : playing)
        EXPECT_EQ(rack().program(v->address), v->program) << "each voice still names the program it plays";
    // The counts trade places with the instruments: the two voices of the first are now counted at
    // 261, the one of the second at 256.
    EXPECT_EQ(engine->addressNoteCounts[2 * 128 + 5], 2);
    EXPECT_EQ(engine->addressNoteCounts[2 * 128], 1);
    // Freeing lowers the count at the voice's own address. A voice left with its old address would
    // lower the other instrument's count, and the zeros below would not come out.
    for (BVoice* v : playing)
        engine->freeVoice(*v);
    EXPECT_EQ(first.voiceList, nullptr);
    EXPECT_EQ(second.voiceList, nullptr);
    EXPECT_EQ(engine->addressNoteCounts[2 * 128 + 5], 0);
    EXPECT_EQ(engine->addressNoteCounts[2 * 128], 0);

    // The per-address records and the notes go along too; a note returned
    // afterwards leaves its own instrument's note list.
    engine->addressRecords = {{2 * 128 + 5, 1, 10}, {2 * 128, 2, 20}, {2 * 128 + 9, 3, 30}};
    BNoteRecord* firstNote = engine->newNoteEvent();
    BNoteRecord* secondNote = engine->newNoteEvent();
    ASSERT_NE(firstNote, nullptr);
    ASSERT_NE(secondNote, nullptr);
    // After the first swap the first instrument is at 261 and the second at 256; the notes and the
    // address records start from there.
    firstNote->address = first.address;
    secondNote->address = second.address;
    first.linkNote(*firstNote);
    second.linkNote(*secondNote);
    // Swaps back, so the first instrument returns to 256 and its record and note must change from
    // 261 to 256 with it.
    engine->swapBankPrograms(2, 1, 0, 5);
    EXPECT_EQ(first.address, 2 * 128);
    ASSERT_EQ(engine->addressRecords.size(), 3u);
    EXPECT_EQ(engine->addressRecords[0].address, 2 * 128);
    EXPECT_EQ(engine->addressRecords[1].address, 2 * 128 + 5);
    EXPECT_EQ(engine->addressRecords[2].address, 2 * 128 + 9) << "another address keeps its record";
    EXPECT_EQ(firstNote->address, first.address);
    EXPECT_EQ(secondNote->address, second.address);
    // The note is taken off the list of the program at its address. With a stale address it would
    // be looked for in the other instrument's list and stay linked here.
    engine->returnNoteRecord(*firstNote);
    EXPECT_EQ(first.noteList, nullptr);
    EXPECT_EQ(second.noteList, secondNote) << "the other instrument's note stays listed";
    engine->returnNoteRecord(*secondNote);
    EXPECT_EQ(second.noteList, nullptr);
    engine->addressRecords.clear();
    // The replacement is a local object, so the engine must let go of it before the test ends.
    engine->setVoiceControl(nullptr);

    // A single instrument moved to an empty place takes its address along.
    BProgram& single = makeProgram(3 * 128);
    rack().slot(3)->setKind(BProgramContainer::kSingle);
    // Place 4 is empty and place 0 holds the instrument. The move works in a single slot as it
    // does in a bank, and the address becomes 388.
    engine->swapBankPrograms(3, 1, 4, 0);
    EXPECT_EQ(rack().slot(3)->program(4), &single);
    EXPECT_EQ(single.address, 3 * 128 + 4);
}

TEST_F(RackSlotEditsTest, SlotChannelCurrentInstrumentAndStatusLine)
{
    struct Case {
        int32_t slot, channel, expected;
        bool loading;
    };
    // The cases build on each other. 70 is held to 64 and -3 to 0; while a patch loads, 12 is
    // ignored and the 0 stays; after loading 12 is taken. Slot 64 does not exist, so slot 5 still
    // reads 12.
    for (const Case& c : {Case{5, 70, 64, false}, Case{5, -3, 0, false}, Case{5, 12, 0, true}, Case{5, 12, 12, false},
                          Case{64, 3, 12, false}}) {
        engine->patchLoading = c.loading;
        engine->setSlotMidiChannel(c.slot, c.channel);
        EXPECT_EQ(rack().midiChannel[5], c.expected) << c.slot << " " << c.channel << " " << c.loading;
    }
    engine->patchLoading = false;

    const uint32_t clears = engine->instrumentDisplayCache.clearCount();
    engine->setCurrentInstrument(3 * 128);
    engine->setCurrentInstrument(3 * 128);
    // Two calls but one clear: setting the instrument that is already current does not empty the
    // display cache again.
    EXPECT_EQ(engine->instrumentDisplayCache.clearCount(), clears + 1);
    EXPECT_EQ(rack().currentInstrument(), 3 * 128);

    // Uses up a change reported earlier, so the flag read below comes from the long text alone.
    engine->takeStatusMessageChanged();
    const std::string text(300, 'x');
    engine->setStatusMessage(text.c_str());
    // The text is cut to 255 characters.
    EXPECT_EQ(std::string(engine->scriptMessage.text), std::string(255, 'x'));
    EXPECT_TRUE(engine->takeStatusMessageChanged());
    // Reading the flag also resets it, so one change is reported once.
    EXPECT_FALSE(engine->takeStatusMessageChanged());
    engine->setStatusMessage(nullptr);
    EXPECT_STREQ(engine->scriptMessage.text, "");
}

TEST_F(RackSlotEditsTest, KeyboardControllersAndBeatIndicator)
{
    // Keys 10 and 11 share a word and only 11 has its flag set, so clearing one must leave the
    // other half alone. Keys 127 and 0 are the two ends of a table.
    setKey(0, 10, 90, 0);
    setKey(0, 11, 80, 1);
    setKey(1, 127, 70, 1);
    setKey(1, 0, 60, 0);
    // False clears the flagged entries alone; the call with true further down clears the rest.
    EXPECT_EQ(engine->clearKeyboardState(false), 0);
    EXPECT_EQ(key(0, 10), 90u) << "an entry without its set flag stays";
    EXPECT_EQ(key(0, 11), 0u);
    EXPECT_EQ(key(1, 127), 0u);
    EXPECT_EQ(key(1, 0), 60u);
    engine->clearKeyboardState(true);
    EXPECT_EQ(key(0, 10), 0u);
    EXPECT_EQ(key(1, 0), 0u);

    engine->midiRoutingState().changedControllers.set(7);
    engine->midiRoutingState().changedControllers.set(127);
    engine->clearReceivedControllers();
    EXPECT_TRUE(engine->midiRoutingState().changedControllers.none());

    EXPECT_FALSE(engine->takeBeatIndicator());
    engine->noteMetronomeBeat();
    // One beat keeps the indicator on for three reads. Each read uses one up, and the fourth finds
    // it off.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(engine->takeBeatIndicator()) << i;
    EXPECT_FALSE(engine->takeBeatIndicator());
}

// A restart stops the voices and starts the instrument's and the multi's
// scripts again from their initialisation: a knob the script does not keep
// is back at its start, a persistent one keeps the value it was turned to.
// The engine view's peak load and overload counts and the render threads'
// load figures start again from 0.
TEST_F(RackSlotEditsTest, RestartStopsEveryVoiceAndStartsEveryScriptAgain)
{
    enginetest::FakeVoices voices(*engine);
    BProgram& program = makeProgram(0);
    const char* source = "on init\ndeclare ui_knob $kept (0, 10, 1)\nmake_persistent($kept)\n"
                         "declare ui_knob $free (0, 10, 1)\nend on\n";
    // The same script runs twice, as the instrument's at address 0 and, through address -1, as the
    // multi's, so both kinds go through the restart.
    engine->setScriptSource(0, 0, source, true);
    engine->setScriptSource(-1, 0, source, true);
    ScriptProcessor* const processors[] = {program.scriptProcessors[0], rack().multiScripts[0].get()};
    for (ScriptProcessor* p : processors) {
        ASSERT_NE(knob(p, "$kept"), nullptr);
        // Both knobs leave their start value of 0, and to different values, so a mix-up between
        // them would show.
        knob(p, "$kept")->head.value = 6;
        knob(p, "$free")->head.value = 3;
    }
    engine->statistics.peakCpuLoad = 80.0f;
    engine->statistics.voicesKilledCpu = 4;
    engine->statistics.voicesKilledDisk = 2;
    // The first index picks the figure, 0 for the peak and 1 for the smoothed load; the second is
    // the render thread.
    engine->auxLoad[0][0] = 0.9f;
    engine->auxLoad[1][0] = 0.5f;
    engine->restart();
    EXPECT_EQ(engine->auxLoad[0][0], 0.0f) << "the render thread's peak load";
    EXPECT_EQ(engine->auxLoad[1][0], 0.0f) << "its smoothed load";
    EXPECT_EQ(engine->statistics.peakCpuLoad, 0.0f);
    EXPECT_EQ(engine->statistics.voicesKilledCpu, 0);
    EXPECT_EQ(engine->statistics.voicesKilledDisk, 0);
    bool killed = false;
    for (const auto& call : voices.calls())
        killed = killed || (call.what == "kill" && call.slot == -1);
    EXPECT_TRUE(killed);
    // The restart has to release its locks by the time it returns.
    EXPECT_EQ(engine->lockCount(), 0);
    for (const BBank::MultiScriptState& state : rack().multiScriptStates)
        EXPECT_FALSE(state.pendingInit) << "the multi scripts were initialised again";
    for (const char* who : {"instrument", "multi"}) {
        SCOPED_TRACE(who);
        // Processors and records are looked up afresh, since starting a script again may replace
        // what was held before.
        ScriptProcessor* p = *who == 'i' ? program.scriptProcessors[0] : rack().multiScripts[0].get();
        ASSERT_NE(knob(p, "$kept"), nullptr);
        // The script never assigns the knob, so running its initialisation again leaves it at 0
        // instead of the 3 set above.
        EXPECT_EQ(knob(p, "$free")->head.value, 0) << "started again";
        EXPECT_EQ(knob(p, "$kept")->head.value, 6) << "the persistent value kept";
    }
}

} // namespace
