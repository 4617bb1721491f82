// The instrument interface's state and preset operations over recording
// loader services, and the output strips' reset.
#include "engine/instrument/instrument_state.h"

#include "engine/effects/effect_base.h"
#include "engine/model/bank.h"
#include "engine/model/program.h"
#include "process_harness.h"
#include "sound/qvsound/item_factory.h"
#include "sound/qvsound/repository.h"
#include "varave/gp/stream.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the instrument's save, load, preset and reset operations with the real loader and writers
// replaced by recorders. The recorders append a word to a log in call order, so a test can check
// which service ran, in what sequence, or that none did. Their results are set by the test and
// must come back through the instrument unchanged or mapped to a preset code. Streams are built in
// memory, either over prepared bytes or as growing buffers. The last test uses probe effects to
// see under which conditions a reset reaches the output strips.
constexpr int32_t kInstrumentStateAddress = 4 * 128;

// The loader and the writers as recorders; loads fail unless told to succeed
// and never touch the rack, as a failed staged load does.
class RecordingStateServices final : public BInstrumentStateServices {
public:
    bool writeState(BEngine&, QV::GP::Stream& stream) override
    {
        log += "write;";
        stream.writeUInt32(0xABCD1234u);
        return writeResult;
    }
    int32_t loadContainerState(BEngine&, QV::GP::Stream&) override
    {
        log += "container;";
        return loadResult;
    }
    int32_t loadPatchData(BEngine&, const uint8_t* data, size_t size) override
    {
        log += "patch;";
        // The bytes are copied, so the test can compare them after loadState has returned.
        patchBytes.assign(data, data + size);
        return loadResult;
    }
    bool writePresetRepository(BEngine&, int32_t address, QV::GP::Stream&) override
    {
        log += "preset " + std::to_string(address) + ";";
        return true;
    }
    int32_t applySnapshotPreset(BEngine&, QV::GP::Stream&) override
    {
        log += "snapshot;";
        return snapshotResult;
    }
    void pauseBackgroundLoading(bool pause) override { log += pause ? "pause;" : "resume;"; }

    std::string log;
    std::vector<uint8_t> patchBytes;
    bool writeResult = true;
    int32_t loadResult = 0;
    int32_t snapshotResult = 0;
};

// A stream over a copy of `bytes`, for reading.
class ByteStream {
public:
    explicit ByteStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes))
    {
        // The stream reads straight from bytes_, so it is opened here in the body, once both
        // members exist: bytes_ is declared after the stream and therefore initialised later. The
        // object has to stay alive while the stream is in use.
        stream.memoryStorage().openExternal(QV::GP::kModeRead, bytes_.data(), bytes_.size());
    }
    QV::GP::MemoryStream stream;

private:
    std::vector<uint8_t> bytes_;
};

// Lays each word out with its lowest byte first: 1 becomes 01 00 00 00, and words({0, 1, 77})
// gives twelve bytes.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values)
{
    std::vector<uint8_t> out;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

class InstrumentState : public processtest::ProcessHarness {
protected:
    void SetUp() override
    {
        ProcessHarness::SetUp();
        instrument->setStateServices(&services);
        program = instrument->rack().createInstrument(kInstrumentStateAddress);
        ASSERT_NE(program, nullptr);
        out.memoryStorage().open(QV::GP::kModeReadWrite, 64, 2.0f);
    }

    RecordingStateServices services;
    BProgram* program = nullptr;
    QV::GP::MemoryStream out;
};

TEST_F(InstrumentState, GarbageStateKeepsTheRackAndReportsFailure)
{
    // The pattern starts 3, 10, 17 and steps by 7 modulo 256, so a byte that is lost or shifted
    // shows up in the comparison below.
    std::vector<uint8_t> garbage(200000);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint8_t(i * 7 + 3);
    ByteStream in(garbage);
    enginetest::CountingFormManager forms;
    instrument->setFormManager(&forms);
    EXPECT_EQ(instrument->loadState(in.stream, 0, garbage.size()), 0);
    // Detached before the second load, which must then leave its refresh pending because there is
    // no form manager to take it.
    instrument->setFormManager(nullptr);
    EXPECT_EQ(services.log, "patch;") << "not a sound container: plain patch data";
    EXPECT_EQ(services.patchBytes, garbage) << "the whole stream, in order";
    EXPECT_EQ(instrument->rack().program(kInstrumentStateAddress), program) << "the rack is not cleared before the load";
    // The busy display is switched on once and off once, so it is not left standing after a load
    // that failed.
    EXPECT_EQ(forms.busyOn.load(), 1);
    EXPECT_EQ(forms.busyOff.load(), 1);
    EXPECT_TRUE(instrument->hostRestore.load());

    services.loadResult = 3;
    ByteStream again(garbage);
    EXPECT_EQ(instrument->loadState(again.stream, 0, garbage.size()), 3) << "the load's own result";
    EXPECT_TRUE(instrument->guiRefreshPending.load()) << "no form manager: the refresh waits";
}

TEST_F(InstrumentState, ASoundContainerGoesToTheContainerLoader)
{
    // Writing a repository needs the global item factory. It is taken away again before loadState,
    // so the container is told apart with no factory set.
    QV::SOUND::setItemFactory(QV::SOUND::defaultItemFactory());
    QV::GP::MemoryStream container;
    container.memoryStorage().open(QV::GP::kModeReadWrite, 256, 2.0f);
    {
        QV::SOUND::Repository repository;
        ASSERT_EQ(repository.write(container).code(), 0u);
    }
    QV::SOUND::setItemFactory(nullptr);
    // Writing left the position behind the last byte; loading has to begin at the first.
    container.storage()->seek(0, QV::GP::kSeekStart);
    services.loadResult = 1;
    EXPECT_EQ(instrument->loadState(container, 0, 0), 1);
    EXPECT_EQ(services.log, "container;");
    // To recognise the container its beginning has to be looked at, and the position must be back
    // at 0 before the loader gets the stream.
    EXPECT_EQ(container.storage()->position(), 0) << "the loader reads from the container's start";
}

TEST_F(InstrumentState, SaveStateWritesTheRackOrTheKeptCopyDuringALoad)
{
    EXPECT_TRUE(instrument->saveState(out, 0));
    EXPECT_EQ(services.log, "pause;write;resume;") << "the background loader rests while the rack is written";
    // Only the result is set to false; the writer still runs, and saveState has to pass its answer
    // on.
    services.writeResult = false;
    EXPECT_FALSE(instrument->saveState(out, 0)) << "the writer's result";

    services.log.clear();
    // From here on the rack counts as half loaded. Saving may then only hand out the kept copy,
    // and without one it fails instead of writing an incomplete rack.
    instrument->patchLoading = true;
    EXPECT_FALSE(instrument->saveState(out, 0)) << "no kept copy yet";
    instrument->loadedState.status = 2;
    instrument->loadedState.bytes = {9, 8, 7, 6, 5};
    QV::GP::MemoryStream copy;
    copy.memoryStorage().open(QV::GP::kModeReadWrite, 16, 2.0f);
    EXPECT_TRUE(instrument->saveState(copy, 0));
    EXPECT_EQ(services.log, "") << "the rack is not written while it loads";
    // Five kept bytes give position 5, so the copy goes out as it is, with nothing put before or
    // after it.
    ASSERT_EQ(copy.storage()->position(), 5);
    EXPECT_EQ(std::vector<uint8_t>(copy.memoryStorage().data(), copy.memoryStorage().data() + 5),
              instrument->loadedState.bytes);
    instrument->patchLoading = false;
}

TEST_F(InstrumentState, SavePresetNeedsExactlyOneInstrumentWithAFile)
{
    zt::TempDir dir;
    // One byte is enough: the writer is a recorder, and the file only has to exist.
    zt::writeFile(dir / "piano.zqi", std::string("x"));
    program->path = BPath((dir / "piano.zqi").string().c_str());
    EXPECT_EQ(instrument->savePreset(out), QV::AB::kPresetDone);
    // 512 is 4 * 128, the address of the one instrument in the rack.
    EXPECT_EQ(services.log, "preset 512;");

    services.log.clear();
    ASSERT_NE(instrument->rack().createInstrument(9 * 128), nullptr);
    EXPECT_EQ(instrument->savePreset(out), QV::AB::kPresetFailed) << "two instruments";
    // Back to one instrument, so the next failure can only come from the missing file.
    instrument->rack().slot(9)->reset();

    program->path = BPath((dir / "gone.zqi").string().c_str());
    EXPECT_EQ(instrument->savePreset(out), QV::AB::kPresetFailed) << "the file must exist";
    EXPECT_EQ(services.log, "");
}

TEST_F(InstrumentState, LoadPresetChecksTheVersionAndMapsTheSnapshotResult)
{
    {
        // The second word is the version. Version 2 is refused before a service is called, while
        // the cases below pass with 1.
        ByteStream in(words({0, 2}));
        EXPECT_EQ(instrument->loadPreset(in.stream), QV::AB::kPresetWrongVersion);
        EXPECT_EQ(services.log, "");
        EXPECT_TRUE(instrument->hostRestore.load());
    }
    struct Case {
        int32_t snapshot;
        int expected;
    };
    // Results 0 and 1 have preset codes of their own, and 5 and -1 both map to failed. The path
    // follows another rule: it is cleared for any result from 0 up, so 5 clears it although the
    // call fails, and -1 keeps it.
    for (const Case& c : {Case{0, QV::AB::kPresetDone}, Case{1, QV::AB::kPresetLoadedWithProblem},
                          Case{5, QV::AB::kPresetFailed}, Case{-1, QV::AB::kPresetFailed}}) {
        SCOPED_TRACE(c.snapshot);
        // Set anew for each case, because the case before may have cleared it.
        instrument->currentPath = BPath("/tmp/some.zqi");
        services.snapshotResult = c.snapshot;
        ByteStream in(words({0, 1, 77}));
        EXPECT_EQ(instrument->loadPreset(in.stream), c.expected);
        EXPECT_EQ(instrument->currentPath.isEmpty(), c.snapshot >= 0) << "an applied preset has no file";
    }
}

// An effect that notes, when reset, whether the engine is locked and the
// host's processing suspended.
struct ResetProbe {
    // The counters are static because the strips build the effects in place without arguments,
    // which leaves no way to hand an object the test's own counters.
    static inline int32_t resets = 0;
    static inline int32_t lockedResets = 0;
    static inline int32_t copies = 0;
    static inline BEngine* engine = nullptr;
    static inline QV::AB::InterfaceBase* host = nullptr;
};

class ProbeEffect final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    void reset() noexcept override
    {
        ++ResetProbe::resets;
        // Both conditions are read at the moment of the reset. When this count equals the number
        // of resets, each of them ran under the lock with the host suspended.
        if (ResetProbe::engine->lockCount() > 0 && ResetProbe::host->suspendCount.load() > 0)
            ++ResetProbe::lockedResets;
    }
    void copyParameters(BSoundObj& source) noexcept override
    {
        // The real copy still runs; the probe only counts it.
        BEffectBase::copyParameters(source);
        ++ResetProbe::copies;
    }
};

TEST_F(InstrumentState, ResetClearsTheStripsUnderTheLockWithTheHostSuspended)
{
    // Static values survive from one run to the next, so they start from zero here.
    ResetProbe::resets = ResetProbe::lockedResets = ResetProbe::copies = 0;
    ResetProbe::engine = instrument.get();
    ResetProbe::host = host.get();
    BOutputConfiguration& outputs = instrument->rack().outputs;
    // Strip 3 gets just a configured object, and strip 100 gets a configured object and a
    // rendering copy, so both ways of rendering are covered.
    outputs.strips[3].effectObjects.primary[0].create<ProbeEffect>();
    outputs.strips[3].effectObjects.primary[0].live = true;
    outputs.strips[100].effectObjects.primary[3].create<ProbeEffect>();
    outputs.strips[100].effectObjects.primary[3].live = true;
    // Strip 100 renders through a copy of its configured object.
    outputs.strips[100].effectObjects.secondary[3].create<ProbeEffect>();
    outputs.strips[100].effectObjects.secondary[3].live = true;
    BMultiChannelProcessBuffer& buffer = instrument->rack().processBuffer(0, 5);
    buffer.setSize(64, 2);
    ASSERT_NE(buffer.data, nullptr);
    // 64 samples in 2 channels make 128 values. They are filled with something other than 0, so
    // the zeros found after the reset are its work.
    std::fill_n(buffer.data, 128, 0.5f);

    instrument->reset();
    // Three live objects but two resets, as strip 100 counts once.
    EXPECT_EQ(ResetProbe::resets, 2);
    EXPECT_EQ(ResetProbe::lockedResets, 2);
    EXPECT_EQ(ResetProbe::copies, 1) << "only the copy takes the configured parameters";
    // Lock and suspension are both given back; a count left above zero would keep the engine or
    // the host stopped.
    EXPECT_EQ(instrument->lockCount(), 0);
    EXPECT_EQ(host->suspendCount.load(), 0u);
    for (int32_t i = 0; i < 128; ++i)
        ASSERT_EQ(buffer.data[i], 0.0f) << i;
}

} // namespace
