// The engine's set-up after a load: voice and voice-buffer sizing over the
// rack (a bank sized by the largest channel count of any of its programs),
// a failed buffer allocation that changes nothing, the library instrument's
// icon, the load-finished event; and the sample-rate change's hardening and
// hand-off to the rate listener.
#include "engine/paths/path.h"
#include "engine/memory/pool_mem.h"
#include "engine/settings/preferences.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/instrument_refresh.h"
#include "engine/model/output_configuration.h"
#include "engine/model/zone.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/patchio/engine_setup.h"
#include "engine/script/script_processor.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the engine's set-up on small racks built by hand. The base fixture supplies the engine;
// this one switches background sample loading off for the length of a test, so that global
// preferences do not change how a load behaves.
class EngineSetupTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        // The preference is global, so its value is kept here and written back in TearDown.
        savedBackground = gPreferences.loadSamplesInBackground;
        gPreferences.loadSamplesInBackground = false;
    }
    void TearDown() override
    {
        gPreferences.loadSamplesInBackground = savedBackground;
        // Clears the hook for every test, so one that ends early on a failed assertion does not
        // leave its library folder to the next.
        setContentLibraryFolderHook(nullptr);
        OneEngineTest::TearDown();
    }

    // An instrument at `address` with one group of `channels` channels and a
    // voice limit of `voices`.
    BProgram* instrument(int32_t address, int32_t voices, int32_t channels)
    {
        BProgram* program = engine->rack().createInstrument(address);
        EXPECT_NE(program, nullptr);
        // addGroup returns the index of the new group, and 0 means the instrument had none.
        // Expectations are used because a fatal assertion cannot stand in a function that returns
        // a value.
        EXPECT_EQ(program->addGroup(-1, nullptr, true), 0);
        program->voiceLimits[0].maxNumVoices = voices;
        program->group(0)->channelCount = channels;
        return program;
    }
    // The defaults set up the whole rack; an address limits the work to that slot. finishLoad runs
    // with the engine locked, and its result is only expected, not asserted, so the unlock is
    // reached even when the result is wrong.
    void finish(int32_t address = -1, bool isBank = false)
    {
        engine->lockEngine(false);
        EXPECT_EQ(engine->finishLoad(address, isBank, -1, false), 0);
        engine->unlockEngine();
    }

    bool savedBackground = true;
};

TEST_F(EngineSetupTest, VoicesAndVoiceBuffersAreSizedForTheWholeRack)
{
    struct Case {
        const char* what;
        std::vector<std::vector<int32_t>> slots; // per slot: voices, channels
        int32_t voiceCount, voiceBufferCount;
    };
    // Voices are the sum of the limits plus 16, with a floor of 32: 8 + 16 = 24 becomes 32, and 64
    // + 64 + 16 = 144. Buffers count channels: voices times channels, again at least 32, plus 16
    // times the largest channel count. Two stereo instruments give 128 * 2 + 16 * 2 = 288.
    const Case cases[] = {
        {"one 8-voice mono instrument", {{8, 1}}, 32, 32 + 16},
        {"two 64-voice mono instruments", {{64, 1}, {64, 1}}, 144, 128 + 16},
        {"two stereo 64-voice instruments", {{64, 2}, {64, 2}}, 144, 288},
    };
    for (const Case& c : cases) {
        // The old engine is destroyed before the new one is built; assigning directly would have
        // both alive for a moment.
        engine.reset();
        engine = std::make_unique<BEngine>();
        for (size_t s = 0; s < c.slots.size(); ++s)
            instrument(int32_t(s) * 128, c.slots[s][0], c.slots[s][1]);
        finish();
        EXPECT_EQ(engine->voicePool.capacity(), c.voiceCount) << c.what;
        EXPECT_EQ(engine->blockBuffers.size(), 2 * c.voiceBufferCount) << c.what << ": two buffers per channel";
    }
}

TEST_F(EngineSetupTest, ABankIsSizedWithTheLargestChannelCountOfAnyProgram)
{
    // The largest count sits in the middle, so taking it from the first program (1) or the last
    // (2) gives a wrong size. The programs' own limits are 0, which leaves the bank's limit of 10
    // to decide the voices.
    instrument(5 * 128 + 0, 0, 1);
    instrument(5 * 128 + 1, 0, 4); // the second (and last listed) program
    instrument(5 * 128 + 2, 0, 2);
    BProgramContainer& bank = *engine->rack().slot(5);
    bank.setKind(BProgramContainer::kBank);
    bank.voiceLimit.maxNumVoices = 10;
    finish(5 * 128, true);
    EXPECT_EQ(engine->voicePool.capacity(), 32);
    // max(40, 32) + 64 = 104 channels, so 208 buffers. With a channel count of 2 it would be
    // max(20, 32) + 32 = 64, so 128 buffers.
    EXPECT_EQ(engine->blockBuffers.size(), 2 * (std::max(10 * 4, 32) + 16 * 4));
}

TEST_F(EngineSetupTest, AFailedVoiceBufferAllocationLeavesCountAndBlockAsTheyWere)
{
    instrument(0, 8, 1);
    finish();
    const int32_t size = engine->blockBuffers.size();
    // The address is kept besides the size, because a block freed and replaced by one of equal
    // size would pass a size check.
    const BBlockBuffer* records = engine->blockBuffers.storage();
    ASSERT_NE(records, nullptr);

    instrument(128, 512, 8); // far more buffers than the pool may give now
    // The pool may not grow while it is fixed, so the larger block cannot be had. The pool is
    // global and is released straight after the load. finish still expects 0: the failed
    // allocation does not fail the load.
    secondGlobalPool()->setFixed(true);
    finish();
    secondGlobalPool()->setFixed(false);
    EXPECT_EQ(engine->blockBuffers.size(), size);
    EXPECT_EQ(engine->blockBuffers.storage(), records);
    EXPECT_EQ(engine->voicePool.capacity(), 8 + 512 + 16) << "the voice pool is sized on its own";

    finish();
    // 8 + 4096 + 128 = 4232 channels, so 8464 buffers, against 96 for the first instrument alone.
    EXPECT_EQ(engine->blockBuffers.size(), 2 * (8 + 512 * 8 + 16 * 8)) << "the next load sizes it";
}

// The hook is a plain function that captures nothing, so the test hands it the folder through this
// variable, which has to be filled before a load asks for it.
BPath gLibraryFolder;
BPath libraryFolder(uint16_t, int32_t) { return gLibraryFolder; }

TEST_F(EngineSetupTest, TheSlotAndItsInstrumentsTakeTheChannelCountOfTheStripTheSlotFeeds)
{
    // The new multi's layout: strip 0 "st. 1" stereo, strip 1 "aux 1"
    // stereo; a mono strip 5 is added for the case.
    BOutputConfiguration& outputs = engine->rack().outputs;
    ASSERT_EQ(outputs.strips[0].numChannels, 2);
    outputs.strips[5].numChannels = 1;
    struct Case {
        int32_t slot, strip, channels;
    };
    // Strip 0 is stereo and strip 5 was just made mono. Slot 7 feeds strip 127, from which it gets
    // no channels, so its count has to be 0.
    const Case cases[] = {{0, 0, 2}, {3, 5, 1}, {7, 127, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        BProgram* program = instrument(c.slot * 128, 8, 1);
        // The strip is assigned before the set-up runs, since that is when the slot takes over the
        // channel count.
        engine->rack().slot(c.slot)->outputStrip = c.strip;
        ASSERT_EQ(program->channelCount, 0) << "a new instrument has no channels yet";
        finish(c.slot * 128);
        EXPECT_EQ(program->channelCount, c.channels);
        EXPECT_EQ(program->insertBus.channelCount, c.channels);
        const BProgramContainer& slot = *engine->rack().slot(c.slot);
        for (int32_t t = 0; t < slot.buffers.elementCount(); ++t)
            EXPECT_EQ(slot.buffers.element(t)->channels, c.channels) << "thread " << t;
    }
    // Another slot's load leaves a slot alone.
    outputs.strips[0].numChannels = 6;
    // Strip 0 now has 6 channels, but only slot 3 is set up, so the program in slot 0 keeps the 2
    // it got earlier.
    finish(3 * 128);
    EXPECT_EQ(engine->rack().program(0)->channelCount, 2);
}

TEST_F(EngineSetupTest, ALibraryInstrumentTakesItsIconFromTheLibrarysInfoFolder)
{
    zt::TempDir library;
    gLibraryFolder.setText(library.path().string(), BPath::kPosix);
    // The temporary path has no trailing slash, so it is marked as a folder before file names are
    // added to it.
    gLibraryFolder.markAsFolder();
    setContentLibraryFolderHook(libraryFolder);
    std::filesystem::create_directories(library / "Info");
    zt::writeFile(library / "Info" / "InstIcon.png", std::string("png"));

    BProgram* program = instrument(0, 8, 2);
    // A nonzero number makes this a library instrument; setting it to 0 further down makes the
    // set-up clear the icon path again.
    program->libraryID = 0x0123;
    finish(0, true);
    EXPECT_TRUE(program->iconPath.isEmpty()) << "a bank load looks for no icon";
    finish(0, false);
    EXPECT_EQ(program->iconPath.toText(false, BPath::kPosix), (library / "Info" / "InstIcon.png").string());

    // Both files are now present, and the tga one wins over the png one.
    zt::writeFile(library / "Info" / "InstIcon.tga", std::string("tga"));
    finish(0, false);
    EXPECT_EQ(program->iconPath.toText(false, BPath::kPosix), (library / "Info" / "InstIcon.tga").string());

    program->libraryID = 0;
    finish(0, false);
    EXPECT_TRUE(program->iconPath.isEmpty()) << "not a library instrument";
    EXPECT_TRUE(engine->loadFinishedEvent.waitFor(0)) << "every set-up signals the event";
}

// Records what the set-up asks of the layers above the model, in order.
class RecordingSetupServices final : public BInstrumentRefreshServices {
public:
    // Calls are stored as text with their arguments, so one comparison of the list checks what was
    // asked, for which address and in what order.
    void refreshSlotFolderText(BEngine&, int32_t slot) override { calls.push_back("folder " + std::to_string(slot)); }
    void pruneGroupModulation(BEngine&, int32_t address, int32_t group) override
    {
        calls.push_back("prune " + std::to_string(address) + " " + std::to_string(group));
    }
    void resetScriptState(BProgram& program) override { calls.push_back("scripts " + std::to_string(program.address)); }
    void refreshOutputChannelNames(BEngine&) override { calls.push_back("channel names"); }
    std::vector<std::string> calls;
};

// Catches the two messages meant for the host. They go into a list of their own, so their order
// relative to the service calls is not compared.
class HostReportingEngine final : public BEngine {
public:
    void reportUsedOutputs() override { calls.push_back("used outputs"); }
    void notifyAllParametersChanged() override { calls.push_back("all parameters"); }
    std::vector<std::string> calls;
};

TEST_F(EngineSetupTest, AWholeRackLoadPreparesKeysScriptsSelectionAndTellsTheHost)
{
    auto host = std::make_unique<HostReportingEngine>();
    // The reference is taken before the pointer is moved into the fixture and stays good for as
    // long as the fixture holds this engine.
    HostReportingEngine& hostEngine = *host;
    engine = std::move(host);
    RecordingSetupServices services;
    // The engine keeps a pointer to a local object and outlives the test body, so the pointer is
    // cleared at the end.
    engine->setRefreshServices(&services);

    BProgram* keyed = instrument(0, 8, 2);
    ASSERT_EQ(keyed->addGroup(-1, nullptr, true), 1);
    BParStartCriteria& onKey = keyed->group(1)->startCriteria[0];
    onKey.mode = BParStartCriteria::kOnKey;
    // The group starts on keys 36 to 38. With the default key switch at -1, the set-up has to
    // choose one, and it takes the lowest, 36.
    onKey.key_min = 36;
    onKey.key_max = 38;
    keyed->defaultKeyKeySwitch = -1;
    ASSERT_GE(keyed->addZone(0, nullptr), 0);
    ASSERT_GE(keyed->addZone(0, nullptr), 0);
    keyed->editor.masterZoneIdx = 5; // gone
    // As a converted file comes: loops play, none is shown in the editor.
    for (const int32_t z : {0, 1}) {
        // The active loop is number 2 and not 0, so the editor's choice has to be searched for and
        // cannot be a default.
        keyed->zone(z)->loops[2].mode = BLoop::kModeUntilEnd;
        keyed->zone(z)->editorState.selectedLoopIdx = -1;
    }
    keyed->keyboardUI.setKeyMark(60, BKeyRecord::kKeySwitch, true); // from an earlier load
    // Key 37 lies inside the key-switch range, so its own colour competes with the colour the
    // set-up gives such keys.
    keyed->keyboardUI.setKeyColour(37, 7);
    BProgram* empty = instrument(3 * 128, 8, 1);
    empty->editor.masterZoneIdx = 2;
    for (BProgram* p : {keyed, empty})
        for (BParScript& script : p->scriptSlots)
            script.initPending() = false;
    engine->rack().multiScriptStates[2].pendingInit = false;
    // Only a slot with source text has something to compile; the callbacks checked at the end tell
    // a compiled script from an untouched one.
    engine->rack().multiScriptSlots[2].sourceText = "on init\nend on\n";

    engine->lockEngine(false);
    // Called directly, because the finish helper passes false for the last argument and this test
    // needs true.
    EXPECT_EQ(engine->finishLoad(-1, false, -1, true), 0);
    engine->unlockEngine();

    // Folder texts come first for the occupied slots, then each program's groups are pruned before
    // its scripts are reset, and the channel names follow once at the end. Slot 3 appears as
    // address 3 * 128 = 384.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"folder 0", "folder 3", "prune 0 0", "prune 0 1", "scripts 0",
                                                        "prune 384 0", "scripts 384", "channel names"}));
    EXPECT_EQ(hostEngine.calls, (std::vector<std::string>{"used outputs", "all parameters"}));

    EXPECT_EQ(keyed->defaultKeyKeySwitch, 36);
    const BKeyRecord* key = keyed->keyboardUI.keyRecord(36);
    // The marks are an atomic set of bits, so the key-switch bit is masked out; other marks on the
    // key do not matter.
    EXPECT_NE(key->marks.load() & BKeyRecord::kKeySwitch, 0);
    EXPECT_EQ(keyed->keyboardUI.keyColour(36), BKeyboardUI::kColourKeySwitch);
    EXPECT_EQ(keyed->keyboardUI.keyColour(37), 7) << "an explicit colour stays";
    // Key 39 is one past the range and shows that key_max is the last key included.
    EXPECT_EQ(keyed->keyboardUI.keyRecord(39)->marks.load() & BKeyRecord::kKeySwitch, 0);
    EXPECT_EQ(keyed->keyboardUI.keyRecord(60)->marks.load() & BKeyRecord::kKeySwitch, 0) << "an old mark goes";
    EXPECT_EQ(keyed->keyboardUI.keyColour(60), BKeyboardUI::kColourUnmapped);

    EXPECT_EQ(keyed->editor.masterZoneIdx, 0) << "a remembered zone that is gone selects the first";
    EXPECT_TRUE(keyed->zone(0)->editorState.selected);
    EXPECT_EQ(keyed->zone(0)->editorState.selectedLoopIdx, 2) << "the wave editor shows the zone's first active loop";
    EXPECT_EQ(keyed->zone(1)->editorState.selectedLoopIdx, -1) << "a zone not selected is left alone";
    EXPECT_EQ(empty->editor.masterZoneIdx, -1) << "no zones, no selection";
    // The instrument's own slots; its system scripts (slots 5 to 7) were
    // regenerated and initialised by the refresh.
    for (BProgram* p : {keyed, empty})
        for (int32_t k = 0; k < BProgram::kFirstSystemScriptSlot; ++k)
            EXPECT_TRUE(p->scriptSlots[k].initPending()) << k;
    // A whole-rack load re-initialises the multi scripts: the slot with a
    // source is compiled and started.
    EXPECT_FALSE(engine->rack().multiScriptStates[2].pendingInit);
    EXPECT_NE(engine->rack().multiScripts[2]->callbacks, nullptr) << "compiled";
    engine->setRefreshServices(nullptr);
}

// Slot 0 also holds an instrument, yet no call may name it: the one prune is for 2 * 128 = 256,
// group 0.
TEST_F(EngineSetupTest, ASlotLoadLeavesTheOtherSlotsAndTheMultiScriptsAlone)
{
    auto host = std::make_unique<HostReportingEngine>();
    HostReportingEngine& hostEngine = *host;
    engine = std::move(host);
    RecordingSetupServices services;
    engine->setRefreshServices(&services);
    instrument(0, 8, 1);
    instrument(2 * 128, 8, 1);

    engine->lockEngine(false);
    EXPECT_EQ(engine->finishLoad(2 * 128, false, -1, false), 0);
    engine->unlockEngine();

    EXPECT_EQ(services.calls, (std::vector<std::string>{"prune 256 0", "channel names"}))
        << "no folder texts, no script reset";
    EXPECT_EQ(hostEngine.calls, (std::vector<std::string>{"all parameters"})) << "the output ports stay";
    EXPECT_FALSE(engine->rack().multiScriptStates[0].pendingInit);
    engine->setRefreshServices(nullptr);
}

class RecordingRateListener final : public BSampleRateListener {
public:
    void sampleRateChanged(double rate) override { rates.push_back(rate); }
    std::vector<double> rates;
};

TEST_F(EngineSetupTest, SampleRateChangesAreHardenedAndReachTheListenerWhileAudioRuns)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double before, set, after;
    };
    // The rows that fall back start from 48000, so the result 44100 differs both from the old rate
    // and from the rate asked for. A change of 0.05 counts as no change, and 96000 is an ordinary
    // rate that is taken.
    const Case cases[] = {
        {44100.0, 44100.05, 44100.0}, {48000.0, 0.0, 44100.0}, {48000.0, 5.0, 44100.0},
        {48000.0, nan, 44100.0},      {48000.0, inf, 44100.0}, {48000.0, -inf, 44100.0},
        {44100.0, 96000.0, 96000.0},
    };
    for (const Case& c : cases) {
        engine->setSampleRate(c.before);
        // The engine holds the rate as a float, so the expected double is cast the same way and
        // can be compared exactly.
        ASSERT_EQ(engine->sampleRate, float(c.before));
        engine->setSampleRate(c.set);
        EXPECT_EQ(engine->sampleRate, float(c.after)) << c.set;
        EXPECT_FLOAT_EQ(engine->msPerSample, float(1000.0 / c.after)) << c.set;
    }

    RecordingRateListener listener;
    engine->rateListener = &listener;
    // The table left the engine at 96000, so this is a real change and the listener's silence is
    // not due to an equal rate.
    engine->setSampleRate(44100.0);
    EXPECT_TRUE(listener.rates.empty()) << "audio is not running";
    std::vector<float> left(64), right(64);
    float* outputs[] = {left.data(), right.data()};
    // Once a block has begun, the engine counts as rendering and rate changes go to the listener.
    engine->beginRenderBlock(outputs, 2, 64);
    engine->setSampleRate(48000.0);
    // Too close to 48000 to count, so it is not reported. The NaN after it falls back to 44100,
    // which is a change and is reported with the corrected value.
    engine->setSampleRate(48000.05);
    engine->setSampleRate(nan);
    engine->statusBusy = true;
    engine->setSampleRate(96000.0);
    EXPECT_EQ(listener.rates, (std::vector<double>{48000.0, 44100.0}));
    EXPECT_EQ(engine->sampleRate, 96000.0f) << "a busy status only keeps the listener out";
    // The listener is local to the test, so the engine must let go of it before it is destroyed.
    engine->rateListener = nullptr;
}

} // namespace
