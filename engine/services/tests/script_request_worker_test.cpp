// The "Script" thread's request codes, performed through the worker.

#include "engine/patchio/tests/container_test_support.h"
#include "engine/patchio/tests/patch_file_test_support.h"

#include "engine/parameters/par_descriptor.h"
#include "engine/services/script_request_worker.h"

#include "testsupport/test_support.h"

#include <chrono>
#include <filesystem>
#include <cstring>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Installs the worker that performs the requests. Posting only queues a request; it is carried out
// when a test calls runScriptRequests(), or by the script thread where a test starts one.
class ScriptRequestWorkerTest : public containertest::ContainerTreeTest {
protected:
    void SetUp() override
    {
        containertest::ContainerTreeTest::SetUp();
        setEngineRequestPerformer(&worker);
    }
    void TearDown() override
    {
        // Carries out what a test left in the queue while the worker and the engine still exist.
        // Only then is the worker taken out and the engine torn down.
        runScriptRequests();
        setEngineRequestPerformer(nullptr);
        containertest::ContainerTreeTest::TearDown();
    }

    // Fills in the fields that the requests here have in common; the index goes into valueA.
    // Texts, steps and counters are added by the tests.
    BEngineRequestParams request(int32_t tag, int32_t index, int32_t address = 0)
    {
        BEngineRequestParams params;
        params.engine = engine.get();
        params.tag = tag;
        params.valueA = index;
        params.address = address;
        return params;
    }

    ScriptRequestWorker worker;
};

TEST_F(ScriptRequestWorkerTest, OnlyTheLaterOfTwoEqualParameterRequestsIsApplied)
{
    BProgram& p = makeProgram(0);
    const BParDescriptor& volume = *describedParameter(294);
    std::atomic<int32_t> firstDone{0};
    std::atomic<int32_t> secondDone{0};
    // The requests agree in engine, tag, index and address and differ in the value and the
    // counter, so the later one replaces the earlier.
    for (const auto& [position, done] : {std::pair{0.2f, &firstDone}, std::pair{0.7f, &secondDone}}) {
        BEngineRequestParams params = request(294, -1);
        params.kind = 2;
        // The position travels as the raw bytes of the float, not as a converted integer.
        std::memcpy(&params.wideValue, &position, sizeof position);
        params.done = done;
        postEngineParameterRequest(params);
    }
    // The return value is the number of requests performed, 1 of the 2 posted.
    EXPECT_EQ(runScriptRequests(), 1);
    EXPECT_FLOAT_EQ(p.volume, volume.toPhysical(0.7f));
    EXPECT_EQ(firstDone.load(), 0) << "the superseded request never ran";
    EXPECT_EQ(secondDone.load(), 1);
}

TEST_F(ScriptRequestWorkerTest, LoadingAMissingPatchSetsTheScriptErrorAndLeavesTheSlot)
{
    BProgram& p = makeProgram(2 * 128);
    zt::TempDir dir;
    BEngineRequestParams params = request(ScriptRequestCode::kLoadPatch, 2);
    const std::string missing = (dir / "missing.zqi").string();
    // The request takes a bare pointer, so the string is kept in a named variable that lives past
    // the run.
    params.text = missing.c_str();
    postEngineParameterRequest(params);
    // A step on an instrument that was never saved has no file to step from.
    BEngineRequestParams step = request(ScriptRequestCode::kLoadPatch, 2);
    step.valueB = -2;
    postEngineParameterRequest(step);
    // Both ran, although they share code and slot: load requests are not merged like the equal
    // parameter requests above.
    EXPECT_EQ(runScriptRequests(), 2);
    EXPECT_STREQ(engine->scriptMessage.text, kPatchNotFoundText);
    EXPECT_EQ(engine->scriptMessage.changed.load(), 1);
    // The same object as before and not merely some instrument, so the failed load has not
    // replaced it.
    EXPECT_EQ(engine->rack().program(2 * 128), &p);
    EXPECT_EQ(engine->rack().slot(2)->kind(), BProgramContainer::kSingle);
}

TEST_F(ScriptRequestWorkerTest, AScriptLoadedPatchKeepsEverySlotsMidiChannel)
{
    BProgram& stored = makeProgram(0);
    stored.midiChannel = 9;
    auto wc = writeContext();
    zt::TempDir dir;
    // Written while the instrument is still in slot 0, because the patch is made from it and from
    // the slot's save settings; the removal follows.
    zt::writeFile(dir / "x.zqi",
                  patchiotest::packedPatch(*wc, PatchKind::kInstrument, [&](sertest::Buffer& out, SER::WriteContext& c) {
                      SER::writeObjectChunk(out, stored, c);
                      SER::writeObjectChunk(out, engine->rack().slot(0)->saveSettings, c);
                  }));
    engine->rack().removeInstrument(0);
    BBank& rack = engine->rack();
    // Gives the slots channels from 0 to 16. Slot 2, the target, gets 10, which differs from the 9
    // stored in the patch, so a channel taken from the file would be noticed.
    for (int32_t s = 0; s < BBank::kSlotCount; ++s)
        rack.midiChannel[s] = (s * 5) % 17;
    BEngineRequestParams params = request(ScriptRequestCode::kLoadPatch, 2);
    const std::string path = (dir / "x.zqi").string();
    params.text = path.c_str();
    postEngineParameterRequest(params);
    EXPECT_EQ(runScriptRequests(), 1);
    ASSERT_NE(rack.program(2 * 128), nullptr);
    EXPECT_STREQ(rack.program(2 * 128)->name.text(), "x") << "named after its file";
    for (int32_t s = 0; s < BBank::kSlotCount; ++s)
        EXPECT_EQ(rack.midiChannel[s], (s * 5) % 17) << "slot " << s;
    EXPECT_STREQ(engine->scriptMessage.text, "");
}

TEST_F(ScriptRequestWorkerTest, ALoadPatchStepWalksTheInstrumentsFolder)
{
    zt::TempDir dir;
    // The contents do not matter, since only a path is asked for and nothing is loaded. The .wav
    // file is there to be passed over.
    for (const char* name : {"a.zqi", "b.zqi", "c.zqi", "d.zqi", "e.wav"})
        zt::writeFile(dir / name, std::string("x"));
    BProgram& p = makeProgram(4 * 128);
    p.path.setText((dir / "d.zqi").string(), BPath::kNativeStyle);
    const auto stepped = [&](int32_t steps) {
        BEngineRequest r;
        r.engine = engine.get();
        r.valueA = 4;
        r.valueB = steps;
        return fs::path(ScriptRequestWorker::patchRequestPath(*engine, r).toText(false, BPath::kNativeStyle))
            .filename()
            .string();
    };
    EXPECT_EQ(stepped(-2), "b.zqi");
    EXPECT_EQ(stepped(-1), "c.zqi");
    // e.wav sorts after d.zqi but is no patch, so the step goes round to a.zqi.
    EXPECT_EQ(stepped(1), "a.zqi") << "forwards from the last file wraps to the first";
    // A step on a bank slot, or an empty one, has no file to step from.
    BEngineRequest bank;
    // Nothing was put into slot 5, so there is no instrument path to start from.
    bank.valueA = 5;
    bank.valueB = 1;
    EXPECT_TRUE(ScriptRequestWorker::patchRequestPath(*engine, bank).isEmpty());
}

TEST_F(ScriptRequestWorkerTest, SynchroniseTakesTheNamedLockAndIgnoresOtherIndices)
{
    makeProgram(0);
    // This thread holds the engine and slot 0: a request that takes one of
    // them waits for it, one that takes none completes.
    engine->lockEngine(false);
    engine->lockInstrumentSlot(0);
    // Gives back both locks in the reverse order of taking them; used on the failure path only.
    const auto release = [this] {
        engine->unlockInstrumentSlot(0);
        engine->unlockEngine();
    };
    // None of these indices names a slot or, like -1, the engine, so the request must complete
    // while both locks are held.
    for (int32_t index : {64, -2, 1000}) {
        postEngineParameterRequest(request(ScriptRequestCode::kSynchronise, index));
        // Run on another thread, because the locks belong to this one and a wait for them could
        // not be observed from here.
        auto batch = std::async(std::launch::async, [] { return runScriptRequests(); });
        if (batch.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "index " << index << " waited for a lock";
            // The locks have to go first: batch.get() waits for a thread that is itself waiting
            // for one of them.
            release();
            batch.get();
            return;
        }
        EXPECT_EQ(batch.get(), 1);
    }
    // Index 0 waits for slot 0, then -1 for the engine.
    postEngineParameterRequest(request(ScriptRequestCode::kSynchronise, 0));
    auto slotWait = std::async(std::launch::async, [] { return runScriptRequests(); });
    // A timeout is the expected result here: the request is still blocked on the slot.
    EXPECT_EQ(slotWait.wait_for(200ms), std::future_status::timeout) << "index 0 took no lock";
    // The engine lock stays held, so the completion on the next line also shows that index 0 waits
    // for the slot alone.
    engine->unlockInstrumentSlot(0);
    EXPECT_EQ(slotWait.get(), 1);

    postEngineParameterRequest(request(ScriptRequestCode::kSynchronise, -1));
    auto engineWait = std::async(std::launch::async, [] { return runScriptRequests(); });
    EXPECT_EQ(engineWait.wait_for(200ms), std::future_status::timeout) << "index -1 took no lock";
    engine->unlockEngine();
    EXPECT_EQ(engineWait.get(), 1);
    EXPECT_EQ(engine->lockCount(), 0);
}

TEST_F(ScriptRequestWorkerTest, RemoveSlotRequestsEmptyOccupiedSlotsOrTheRack)
{
    makeProgram(3 * 128);
    makeProgram(5 * 128);
    makeProgram(6 * 128);
    auto formManager = std::make_unique<enginetest::CountingFormManager>();
    engine->setFormManager(formManager.get());
    // Slot 3 is occupied, slot 4 is empty and 64 names no slot. All three count as performed, but
    // only the first changes the rack.
    postEngineParameterRequest(request(ScriptRequestCode::kRemoveSlot, 3));
    postEngineParameterRequest(request(ScriptRequestCode::kRemoveSlot, 4));
    postEngineParameterRequest(request(ScriptRequestCode::kRemoveSlot, 64));
    EXPECT_EQ(runScriptRequests(), 3);
    EXPECT_EQ(engine->rack().slot(3)->kind(), BProgramContainer::kEmpty);
    EXPECT_NE(engine->rack().program(5 * 128), nullptr);
    // One bracket per request, and the removal of the occupied slot nests
    // its own inside.
    EXPECT_EQ(formManager->busyOn.load(), 4);
    EXPECT_EQ(formManager->busyOff.load(), 4);

    // Index -1 stands for the whole rack, so both remaining instruments go with one request.
    postEngineParameterRequest(request(ScriptRequestCode::kRemoveSlot, -1));
    EXPECT_EQ(runScriptRequests(), 1);
    for (int32_t slot : {5, 6})
        EXPECT_EQ(engine->rack().slot(slot)->kind(), BProgramContainer::kEmpty);
    // Taken out before the local form manager is destroyed, as the engine holds only a pointer to
    // it.
    engine->setFormManager(nullptr);
}

TEST_F(ScriptRequestWorkerTest, ARaisedTempoResyncRunsOnceAtTheNextWake)
{
    BScriptThreadService service;
    service.start();
    // Raised before the wake, so that the service finds the request when it gets up.
    engine->requestTempoResync();
    service.wake();
    // The work happens on the service's thread, so the test polls for it, with a limit of ten
    // seconds to keep a lost wake from hanging the run.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (engine->tempoResyncPending() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(engine->tempoResyncPending());
    EXPECT_FALSE(engine->runPendingTempoResync()) << "the request was taken once, by the wake";
    service.stop();
}

} // namespace
