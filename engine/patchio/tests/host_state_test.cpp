// The host state: the whole multi written as a sound-container document,
// read back by the container and loaded into another engine through the
// instrument's state services; a state that arrived before the GUI; the
// start-up defaults.

#include "engine/instrument/instrument_state_services.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/output_configuration_files.h"
#include "engine/patchio/patch_saving.h"
#include "engine/patchio/tests/save_load_fixture.h"
#include "engine/services/script_requests.h"
#include "varave/gp/memory_storage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using containertest::SaveLoadTreeTest;

// A stream over bytes, positioned at their start.
struct ReadStream {
    explicit ReadStream(std::string bytes) : data(std::move(bytes))
    {
        stream.memoryStorage().openExternal(QV::GP::kModeRead, data.data(), data.size());
    }
    std::string data;
    QV::GP::MemoryStream stream;
};

class RecordingGuiListener final : public BEngineGuiListener {
public:
    void attachTo(BEngine& engine) override { log += engine.guiListener() ? "attach-again " : "attach "; }
    void ready() override { log += "ready "; }
    void hostStateNotRestored() override { log += "not-restored "; }
    std::string log;
};

class HostStateTest : public SaveLoadTreeTest {
protected:
    void TearDown() override
    {
        if (other) {
            adoptSamplesOf(other->rack());
            other.reset();
        }
        SaveLoadTreeTest::TearDown();
    }

    // Three instruments in two slots: two programs of slot 0, one of slot 1.
    void threeInstruments()
    {
        makeProgram(0, 2).name = "first";
        makeProgram(1).name = "second";
        makeProgram(128, 3).name = "third";
        engine->rack().name = "three of them";
    }
    std::string snapshot(BEngine& from)
    {
        QV::GP::MemoryStream out;
        EXPECT_TRUE(out.memoryStorage().open(QV::GP::kModeReadWrite, 4096, 2.0f));
        EXPECT_TRUE(from.writeStateSnapshot(-1, out));
        return std::string(reinterpret_cast<const char*>(out.memoryStorage().data()),
                           size_t(out.memoryStorage().position()));
    }
    static std::string programName(BEngine& e, int32_t address)
    {
        const BProgram* p = e.rack().program(address);
        return p ? std::string(p->name.text()) : std::string("<none>");
    }

    std::unique_ptr<BEngine> other;
};

TEST_F(HostStateTest, TheSnapshotCountsEveryProgramAndLoadsIntoAnotherEngine)
{
    threeInstruments();
    const std::string bytes = snapshot(*engine);

    // The container's own reader finds the patch item below item 117, with
    // the multi's header.
    ReadStream in(bytes);
    BQVSRepository repository;
    ASSERT_TRUE(repository.read(in.stream).isOk());
    ASSERT_EQ(repository.root()->childCount(), 1u);
    QV::SOUND::Item* appSpecific = repository.root()->childAt(0);
    EXPECT_EQ(appSpecific->typeNumber(), uint32_t(QV::SOUND::kTypeAppSpecific));
    ASSERT_EQ(appSpecific->childCount(), 1u);
    auto* patch = dynamic_cast<BQVSoundPreset*>(appSpecific->childAt(0));
    ASSERT_NE(patch, nullptr);
    ASSERT_NE(patch->soundHeader(), nullptr);
    BPatchHeader header;
    std::copy(patch->soundHeader()->header.begin(), patch->soundHeader()->header.end(), header.bytes.begin());
    EXPECT_EQ(header.u16(PatchHeaderField::kPatchKind), PatchKind::kMulti);
    EXPECT_EQ(header.u16(PatchHeaderField::kInstrumentCount), 3);
    EXPECT_EQ(header.u32(PatchHeaderField::kMinimumReader), 0x05060500u);
    ASSERT_NE(patch->soundInfo(), nullptr);
    EXPECT_EQ(patch->soundInfo()->name, "three of them");

    // Loaded through the instrument's services into a new engine.
    other = std::make_unique<BEngine>();
    ReadStream state(bytes);
    EXPECT_EQ(engineInstrumentStateServices().loadContainerState(*other, state.stream), 1);
    EXPECT_EQ(programName(*other, 0), "first");
    EXPECT_EQ(programName(*other, 1), "second");
    EXPECT_EQ(programName(*other, 128), "third");
    ASSERT_NE(other->rack().program(128), nullptr);
    EXPECT_EQ(other->rack().program(128)->groupCount(), 3);
    EXPECT_EQ(other->rack().program(2), nullptr);
}

TEST_F(HostStateTest, AFailedWriteReleasesTheRequestLockAndAFailedLoadKeepsTheRack)
{
    threeInstruments();
    char none[1] = {};
    QV::GP::MemoryStream readOnly;
    readOnly.memoryStorage().openExternal(QV::GP::kModeRead, none, 0);
    EXPECT_FALSE(engine->writeStateSnapshot(-1, readOnly));
    EXPECT_FALSE(engine->writeStateSnapshot(0, readOnly)) << "only the whole multi";
    bool free = false;
    std::thread([&free] {
        QV::GP::CriticalSection& lock = engineRequestLock();
        free = lock.tryEnter();
        if (free)
            lock.leave();
    }).join();
    EXPECT_TRUE(free) << "the request lock was released";
    const std::string bytes = snapshot(*engine);

    // A damaged state, as container and as packed data: the rack stays.
    other = std::make_unique<BEngine>();
    BProgram* kept = other->rack().createInstrument(0);
    ASSERT_NE(kept, nullptr);
    kept->name = "kept";
    std::string damaged = bytes;
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x5A);
    ReadStream state(damaged);
    EXPECT_EQ(engineInstrumentStateServices().loadContainerState(*other, state.stream), 0);
    EXPECT_EQ(engineInstrumentStateServices().loadPatchData(*other, reinterpret_cast<const uint8_t*>("junk"), 4), 0);
    EXPECT_EQ(engineInstrumentStateServices().loadPatchData(*other, nullptr, 0), 0);
    EXPECT_EQ(programName(*other, 0), "kept");
    EXPECT_EQ(other->rack().program(128), nullptr);
}

TEST_F(HostStateTest, APendingStateIsRestoredWhenTheGuiListenerAttaches)
{
    threeInstruments();
    const std::string bytes = snapshot(*engine);
    other = std::make_unique<BEngine>();
    RecordingGuiListener listener;
    EXPECT_EQ(other->attachGuiListener(&listener), -1) << "nothing pending";
    EXPECT_EQ(listener.log, "attach ready ");
    EXPECT_EQ(other->guiListener(), &listener);

    std::string damaged = bytes;
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x5A);
    other->setPendingHostState(std::vector<uint8_t>(damaged.begin(), damaged.end()));
    listener.log.clear();
    EXPECT_EQ(other->attachGuiListener(&listener), 0);
    EXPECT_EQ(listener.log, "attach-again ready not-restored ");
    EXPECT_FALSE(other->hasPendingHostState());
    EXPECT_EQ(other->rack().program(0), nullptr);

    other->setPendingHostState(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(other->attachGuiListener(&listener), 1);
    EXPECT_FALSE(other->hasPendingHostState());
    EXPECT_EQ(programName(*other, 128), "third");
}

// The first start writes the default multi from the empty rack; the
// defaults are set up once per engine; an unreadable default multi is kept
// as ".bad" and replaced.
TEST_F(HostStateTest, TheDefaultsAreSetUpOncePerEngine)
{
    PatchLoadHooks hooks;
    hooks.saveDefaultMulti = [](BEngine& e, bool) { return saveDefaultMulti(e, true); };
    setPatchLoadHooks(hooks);
    const std::filesystem::path file(defaultMultiPath().toText(false, BPath::kNativeStyle));
    std::filesystem::remove(file);
    engine->sampleRate = 0.0f;

    engine->initialiseDefaults("outputs_test.cfg");
    EXPECT_TRUE(std::filesystem::exists(file)) << "created from the empty rack";
    EXPECT_EQ(engine->sampleRate, 44100.0f);
    EXPECT_STREQ(engine->rack().name.text(), "New (default)");
    EXPECT_TRUE(engine->outputConfigurationLoaded);
    EXPECT_TRUE(std::filesystem::exists(file.parent_path() / "outputs_test.cfg"));
    EXPECT_TRUE(loadDefaultMulti(*engine, true)) << "a multi the loader reads";

    std::filesystem::remove(file);
    engine->initialiseDefaults("outputs_test.cfg");
    EXPECT_FALSE(std::filesystem::exists(file)) << "the second call does nothing";

    // Another engine meets a damaged default multi.
    makeProgram(0).name = "mine";
    ASSERT_TRUE(saveDefaultMulti(*engine, true));
    std::vector<uint8_t> damaged = zt::readFile(file);
    damaged[damaged.size() / 2] ^= 0x5A;
    zt::writeFile(file, damaged);
    other = std::make_unique<BEngine>();
    other->initialiseDefaults("outputs_test.cfg");
    const std::filesystem::path bad = file.string() + ".bad";
    EXPECT_EQ(zt::readFile(bad), damaged);
    EXPECT_NE(zt::readFile(file), damaged);
    EXPECT_EQ(other->rack().program(0), nullptr);
    setPatchLoadHooks({});
    std::filesystem::remove(file);
    std::filesystem::remove(bad);
}

// The tempo the master panel set last time holds at the next start, though
// the default multi written at the first one stored another: the rack
// shows the tempo the program's own clock runs at.
TEST_F(HostStateTest, ANewStartKeepsTheTempoSetLastTimeOverTheDefaultMultis)
{
    PatchLoadHooks hooks;
    hooks.saveDefaultMulti = [](BEngine& e, bool) { return saveDefaultMulti(e, true); };
    setPatchLoadHooks(hooks);
    const int32_t before = gPreferences.masterTempo;
    const std::filesystem::path file(defaultMultiPath().toText(false, BPath::kNativeStyle));
    std::filesystem::remove(file);
    gPreferences.masterTempo = 120000;
    engine->initialiseDefaults("outputs_test.cfg");
    ASSERT_TRUE(std::filesystem::exists(file));
    engine->setMasterTempo(96.5f);
    EXPECT_EQ(gPreferences.masterTempo, 96500);

    other = std::make_unique<BEngine>();
    other->initialiseDefaults("outputs_test.cfg");
    EXPECT_TRUE(other->defaultMultiLoaded);
    EXPECT_FLOAT_EQ(other->tempo(), 96.5f);
    setPatchLoadHooks({});
    std::filesystem::remove(file);
    gPreferences.masterTempo = before;
}

// A default multi saved over its own outputs meets the default output
// configuration at the next start: every instrument plays into an ordinary
// strip that exists, sized to that strip's channels. An instrument keeps its
// strip number where that strip is still an ordinary one; on an aux return,
// or past the strips in use, it goes to strip 0.
TEST_F(HostStateTest, ANewStartPutsTheDefaultMultisInstrumentsOnStripsTheDefaultOutputsHave)
{
    const std::filesystem::path file(defaultMultiPath().toText(false, BPath::kNativeStyle));
    const std::filesystem::path outputsFile = file.parent_path() / "outputs_test.cfg";
    std::filesystem::create_directories(file.parent_path());
    BOutputConfiguration& outputs = engine->rack().outputs;
    outputs.applyDefaultLayout();
    ASSERT_TRUE(writeOutputConfiguration(*engine, pathOf(outputsFile)));

    // The multi's own outputs: st. 1, st. 2, Drums, a 5.1 strip, the four
    // aux returns and one strip after them.
    struct Strip {
        int16_t channels, aux;
        const char* name;
    };
    const Strip own[] = {{2, -1, "st. 1"}, {2, -1, "st. 2"}, {2, -1, "Drums"}, {6, -1, "surr"}, {2, 0, "aux 1"},
                         {2, 1, "aux 2"},  {2, 2, "aux 3"},  {2, 3, "aux 4"},  {2, -1, "Extra"}};
    outputs.resetPartitions();
    for (int32_t i = 0; i < int32_t(std::size(own)); ++i) {
        outputs.strips[i].numChannels = own[i].channels;
        outputs.strips[i].auxIdx = own[i].aux;
        outputs.strips[i].setName(own[i].name);
    }
    struct Case {
        int32_t strip;          // in the saved multi
        int32_t startStrip;     // after the next start
        int32_t startChannels;  // that strip's channels in the default outputs
    };
    const Case cases[] = {
        {3, 0, 2},  // the 5.1 strip's place is aux 1 now
        {2, 2, 6},  // Drums' place is the 5.1 strip
        {8, 0, 2},  // past the seven strips of the default outputs
        {1, 1, 2},  // st. 2 stays st. 2
    };
    for (int32_t s = 0; s < int32_t(std::size(cases)); ++s) {
        makeProgram(s * BProgramContainer::kPrograms);
        engine->rack().slot(s)->setOutputStrip(cases[s].strip, true);
        ASSERT_EQ(engine->rack().slot(s)->outputStrip, cases[s].strip);
    }
    ASSERT_TRUE(saveDefaultMulti(*engine, true));

    // Read from the file, then (the file gone) the built-in fallback, which
    // has the same layout.
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "read" : "fallback");
        if (!present)
            std::filesystem::remove(outputsFile);
        if (other)
            adoptSamplesOf(other->rack());
        other = std::make_unique<BEngine>();
        other->initialiseDefaults("outputs_test.cfg");
        ASSERT_TRUE(other->defaultMultiLoaded);
        ASSERT_STREQ(other->rack().outputs.strips[3].name.text(), "aux 1") << "the default outputs hold";
        for (int32_t s = 0; s < int32_t(std::size(cases)); ++s) {
            SCOPED_TRACE(s);
            const BProgramContainer* slot = other->rack().slot(s);
            const BProgram* program = other->rack().program(s * BProgramContainer::kPrograms);
            ASSERT_NE(program, nullptr);
            EXPECT_EQ(slot->outputStrip, cases[s].startStrip);
            EXPECT_EQ(program->channelCount, cases[s].startChannels);
            ASSERT_GT(slot->buffers.elementCount(), 0);
            EXPECT_EQ(slot->buffers.element(0)->channels, cases[s].startChannels);
        }
    }
    std::filesystem::remove(file);
    std::filesystem::remove(outputsFile);
}

} // namespace

namespace {

// The host preset: the snapshot container of the rack's only instrument,
// applied back to it; junk is refused.
TEST_F(HostStateTest, TheHostPresetIsTheInstrumentsSnapshotContainer)
{
    makeProgram(0).name = "solo";
    ASSERT_EQ(save(dir / "solo.zqi", 0), 0);
    BEngineInstrumentStateServices& services = engineInstrumentStateServices();
    QV::GP::MemoryStream out;
    ASSERT_TRUE(out.memoryStorage().open(QV::GP::kModeReadWrite, 4096, 2.0f));
    EXPECT_FALSE(services.writePresetRepository(*engine, 5, out)) << "no instrument there";
    ASSERT_TRUE(services.writePresetRepository(*engine, 0, out));
    const std::string bytes(reinterpret_cast<const char*>(out.memoryStorage().data()),
                            size_t(out.memoryStorage().position()));
    ReadStream preset(bytes);
    EXPECT_EQ(services.applySnapshotPreset(*engine, preset.stream), 0);
    ReadStream junk("not a preset");
    EXPECT_EQ(services.applySnapshotPreset(*engine, junk.stream), -1);
    EXPECT_EQ(programName(*engine, 0), "solo");

    // The loaders' busy count pauses the background loader.
    const int32_t before = globalBusyCount();
    services.pauseBackgroundLoading(true);
    EXPECT_EQ(globalBusyCount(), before + 1);
    services.pauseBackgroundLoading(false);
    EXPECT_EQ(globalBusyCount(), before);
}

} // namespace
