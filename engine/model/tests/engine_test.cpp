#include "engine/model/engine.h"
#include "engine/effects/dyx_fft_workspace.h"

#include "engine_test_support.h"

#include "process_thread.h"

#include "varave/gp/system_facts.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <dirent.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace {

using namespace enginetest;

using EngineTest = PoolsTest;

// The names of this process's threads, from /proc.
std::multiset<std::string> threadNames()
{
    std::multiset<std::string> names;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name))
            names.insert(name);
    }
    closedir(dir);
    return names;
}

size_t auxThreadsRunning()
{
    size_t n = 0;
    for (const std::string& name : threadNames())
        n += name.rfind("AuxProcess #", 0) == 0 ? 1 : 0;
    return n;
}

// A new thread names itself when its body starts: wait until `n` are named.
bool waitForAuxThreadNames(size_t n)
{
    for (int i = 0; i < 100'000; ++i) {
        if (auxThreadsRunning() == n)
            return true;
        std::this_thread::yield();
    }
    return false;
}

TEST_F(EngineTest, FourProcessingThreadsStartThreeNamedAuxiliaryThreadsThatStopEnds)
{
    gPreferences.numCPUsInUse = 4;
    BEngine engine;
    EXPECT_EQ(engine.processingThreads(), 4);
    ASSERT_TRUE(waitForAuxThreadNames(3));
    const std::multiset<std::string> names = threadNames();
    for (const char* name : {"AuxProcess #1", "AuxProcess #2", "AuxProcess #3"})
        EXPECT_EQ(names.count(name), 1u) << name;
    EXPECT_EQ(auxThreadsRunning(), 3u);
    engine.stop(false);
    EXPECT_EQ(auxThreadsRunning(), 0u);
    EXPECT_EQ(engine.auxCommand.load(), BEngine::kAuxQuit);
}

TEST_F(EngineTest, OneProcessingThreadStartsNoAuxiliaryThreadAndStopLeavesTheCommandAlone)
{
    gPreferences.numCPUsInUse = 1;
    BEngine engine;
    EXPECT_EQ(auxThreadsRunning(), 0u);
    for (const QV::GP::Event& event : engine.auxEvents)
        EXPECT_FALSE(event.isCreated());
    engine.stop(false);
    EXPECT_EQ(engine.auxCommand.load(), 0);
}

class MxcsrProbe final : public BAuxRenderJob {
public:
    void renderVoiceShare(int32_t threadIndex) noexcept override
    {
        mxcsr.store(_mm_getcsr());
        index.store(threadIndex);
        done.set();
    }
    std::atomic<uint32_t> mxcsr{0};
    std::atomic<int32_t> index{0};
    QV::GP::Event done;
};

TEST_F(EngineTest, WithTheDenormalOptionAnAuxiliaryThreadRendersWithFlushToZero)
{
    gPreferences.numCPUsInUse = 2;
    BEngine engine;
    ASSERT_TRUE(engine.denormalOption);
    MxcsrProbe probe;
    ASSERT_TRUE(probe.done.create());
    engine.setAuxRenderJob(&probe);
    engine.wakeAuxThreads(BEngine::kAuxRenderVoices);
    ASSERT_TRUE(probe.done.waitFor(10'000));
    EXPECT_EQ(probe.index.load(), 1);
    EXPECT_EQ(probe.mxcsr.load() & ~0x3Fu, 0x9FC0u); // status flags aside
    EXPECT_GT(engine.auxJobTimes[0][1].load(), 0.0);
    engine.stop(false);
}

// Records which threads ran the pass; the last expected one sets `done`.
class RackSlotPassProbe final : public BRackSlotPass {
public:
    void renderRackSlots(int32_t threadIndex) noexcept override
    {
        if (threadIndex >= 0 && threadIndex < kMaxProcessingThreads)
            runs[threadIndex].fetch_add(1);
        if (calls.fetch_add(1) + 1 == expected)
            done.set();
    }
    std::atomic<int32_t> runs[kMaxProcessingThreads] = {};
    std::atomic<int32_t> calls{0};
    int32_t expected = 0;
    QV::GP::Event done;
};

TEST_F(EngineTest, AuxiliaryThreadsWokenForTheRackSlotPassRunItWithTheirIndexAndRecordItsTimes)
{
    gPreferences.numCPUsInUse = 4;
    BEngine engine;
    RackSlotPassProbe probe;
    probe.expected = 3;
    ASSERT_TRUE(probe.done.create());
    engine.setRackSlotPass(&probe);
    const double before = double(QV::GP::getPerformanceCounter()) * 1000.0 / double(QV::GP::performanceFrequency64());
    engine.wakeAuxThreads(BEngine::kAuxRackSlots);
    ASSERT_TRUE(probe.done.waitFor(10'000));
    engine.stop(false); // joins the threads: their times are written
    EXPECT_EQ(probe.runs[0].load(), 0) << "share 0 is the audio thread's";
    for (int32_t n = 1; n < 4; ++n) {
        EXPECT_EQ(probe.runs[n].load(), 1) << n;
        EXPECT_GE(engine.auxJobTimes[2][n].load(), before) << n;
        EXPECT_GE(engine.auxJobTimes[3][n].load(), engine.auxJobTimes[2][n].load()) << n;
        // The voice share's times are not touched by the pass.
        EXPECT_EQ(engine.auxJobTimes[0][n].load(), 0.0) << n;
    }
}

TEST_F(EngineTest, OnItsFirstWakeAnAuxiliaryThreadTakesTheAudioThreadsFlushToZero)
{
    gPreferences.numCPUsInUse = 2;
    BEngine engine;
    engine.denormalOption = false;
    zt::ProcessThread audio{[&] {
        _mm_setcsr(_mm_getcsr() | 0x8040); // the host renders with flush-to-zero
        float out[4] = {};
        float* outputs[1] = {out};
        engine.beginRenderBlock(outputs, 1, 4);
        engine.endRenderBlock(outputs, 1, 4);
    }};
    audio.step();
    EXPECT_EQ(engine.audioFpuState.load(), 1);
    MxcsrProbe probe;
    ASSERT_TRUE(probe.done.create());
    engine.setAuxRenderJob(&probe);
    engine.wakeAuxThreads(BEngine::kAuxRenderVoices);
    ASSERT_TRUE(probe.done.waitFor(10'000));
    EXPECT_EQ(probe.mxcsr.load() & 0x8040u, 0x8040u);
    engine.stop(false);
}

TEST_F(EngineTest, ABlockRecordsTheAudioThreadsPriorityOnlyForAnEngineWithAuxiliaryThreads)
{
    // threads, whether a block leaves the snapshot its auxiliary threads take
    const std::pair<int32_t, bool> cases[] = {{1, false}, {2, true}, {4, true}};
    for (const auto& [threads, recorded] : cases) {
        gPreferences.numCPUsInUse = threads;
        BEngine engine;
        ASSERT_EQ(engine.processingThreads(), threads);
        BPrioritySnapshot own;
        zt::ProcessThread audio{[&] {
            own = BPrioritySnapshot::ofCallingThread();
            float out[4] = {};
            float* outputs[1] = {out};
            engine.beginRenderBlock(outputs, 1, 4);
            engine.endRenderBlock(outputs, 1, 4);
        }};
        audio.step();
        const BPrioritySnapshot shared = engine.audioPriority.read();
        ASSERT_TRUE(own.valid) << threads;
        EXPECT_EQ(shared.valid, recorded) << threads;
        if (recorded)
            EXPECT_EQ(shared.priority, own.priority) << threads;
        engine.stop(false);
    }
}

TEST_F(EngineTest, RecordPoolsAreCreatedWithTheirCountsInOneChunk)
{
    BEngine engine;
    for (const auto& pool : engine.slotEventPools) {
        ASSERT_EQ(pool.capacity(), 64);
        ASSERT_EQ(pool.chunkCount(), 1);
        ASSERT_EQ(pool.inUseCount(), 0);
    }
    const BSlotEventRecord* slotRecord = engine.slotEventPools[127].record(63);
    ASSERT_NE(slotRecord, nullptr);
    EXPECT_EQ(slotRecord->tail.index, 63);
    EXPECT_EQ(slotRecord->tail.free, 1);

    const BEventPools& p = engine.eventPools;
    const int32_t capacities[] = {p.a.capacity(), p.b.capacity(), p.c.capacity(), p.d.capacity(),
                                  p.e.capacity(), p.f.capacity(), p.g.capacity(), p.h.capacity(),
                                  p.i.capacity(), p.j.capacity(), p.k.capacity(), p.l.capacity()};
    const int32_t expected[] = {4096, 8192, 8192, 4096, 256, 256, 4096, 256, 1024, 4096, 8192, 4096};
    for (size_t n = 0; n < std::size(expected); ++n)
        EXPECT_EQ(capacities[n], expected[n]) << "pool " << char('A' + n);

    // A note record: the event head, two pairs of -1, gains 1.0 and 1.0, 1,
    // then the tail.
    const BNoteRecord* note = p.b.record(4321);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->head.first, 0);
    EXPECT_EQ(note->head.fields[0], 0);
    EXPECT_EQ(note->head.fields[1], -1);
    EXPECT_EQ(note->head.fields[2], -1);
    EXPECT_EQ(note->head.fields[3], 0);
    EXPECT_EQ(note->head.fields[4], -1);
    EXPECT_EQ(note->head.fields[5], -1);
    EXPECT_EQ(note->head.flag, 0);
    EXPECT_EQ(note->head.last, 0);
    for (int32_t v : note->pairs)
        EXPECT_EQ(v, -1);
    EXPECT_EQ(note->gains[0], 1.0f);
    EXPECT_EQ(note->gains[1], 1.0f);
    EXPECT_EQ(note->one, 1);
    EXPECT_EQ(note->tail.free, 1);
    EXPECT_EQ(note->tail.index, 4321);
    EXPECT_EQ(note->tail.prev, nullptr);
    EXPECT_EQ(note->tail.next, nullptr);

    // The render threads' pools: voiceCapacity records for each thread in use.
    for (const auto& kind : engine.threadPools) {
        EXPECT_EQ(kind[0].capacity(), 16);
        EXPECT_EQ(kind[1].capacity(), 0);
    }
}

TEST_F(EngineTest, EachRenderWorkspaceBlockStartsWithItsNumber)
{
    BEngine engine;
    ASSERT_EQ(engine.renderWorkspace.byteSize(), 19'005'696u);
    EXPECT_EQ(engine.threadWorkspaces, engine.renderWorkspaceStart + 65'536);
    for (int32_t n = 0; n < kMaxProcessingThreads; ++n) {
        int32_t first = -1;
        std::memcpy(&first, engine.threadWorkspaces + size_t(n) * 1'183'760, sizeof first);
        EXPECT_EQ(first, n);
    }
    EXPECT_EQ(engine.fftWorkspaceBlock.byteSize(), 871'488u);
    EXPECT_EQ(engine.fftWorkspace, engine.fftWorkspaceBlock.data());
    // The morph effect's plans: one set per processing thread plus one.
    const auto& fft = *static_cast<const DyxFftWorkspace*>(engine.fftWorkspace);
    for (int32_t t = 0; t < DyxFftWorkspace::kThreads; ++t) {
        const bool planned = t <= engine.processingThreads();
        EXPECT_EQ(fft.hasPlans(t, 1) && fft.hasPlans(t, 2), planned) << "thread " << t;
    }
}

TEST_F(EngineTest, TheFirstEngineStartsTheServicesAndTheLastOneStopsThem)
{
    std::vector<std::string> log;
    LoggingService import(log, "import"), script(log, "Script"), disk(log, "Disk"), loading(log, "BGLoading");
    // Registered out of order: the kinds fix the order.
    setEngineService(BEngineServiceKind::bgLoading, &loading);
    setEngineService(BEngineServiceKind::script, &script);
    setEngineService(BEngineServiceKind::importLibrary, &import);
    setEngineService(BEngineServiceKind::disk, &disk);
    const int32_t before = engineCount();
    ASSERT_EQ(before, 0);
    {
        auto first = std::make_unique<BEngine>();
        EXPECT_EQ(log, (std::vector<std::string>{"start import", "start Script", "start Disk", "start BGLoading"}));
        auto second = std::make_unique<BEngine>();
        EXPECT_EQ(engineCount(), 2);
        EXPECT_EQ(log.size(), 4u);
        int visited = 0;
        forEachEngine([&](BEngine&) { ++visited; });
        EXPECT_EQ(visited, 2);
        first.reset();
        EXPECT_EQ(log.size(), 4u); // the second engine keeps them running
        EXPECT_EQ(engineCount(), 1);
    }
    EXPECT_EQ(engineCount(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"start import", "start Script", "start Disk", "start BGLoading",
                                             "stop BGLoading", "stop Disk", "stop Script", "stop import"}));
    // The loaders' busy count wakes the background loader when it drops to 0.
    log.clear();
    acquireGlobalBusyCount();
    acquireGlobalBusyCount();
    releaseGlobalBusyCount();
    EXPECT_TRUE(log.empty());
    releaseGlobalBusyCount();
    EXPECT_EQ(log, (std::vector<std::string>{"wake BGLoading"}));
    EXPECT_EQ(globalBusyCount(), 0);
    for (auto kind : {BEngineServiceKind::importLibrary, BEngineServiceKind::script, BEngineServiceKind::disk,
                      BEngineServiceKind::bgLoading})
        setEngineService(kind, nullptr);
}

TEST_F(EngineTest, SampleRateChangesBelowATenthOfAHertzAreIgnoredAndTooLowRatesMean44100)
{
    BEngine engine;
    engine.elapsedSamples = 1000;
    engine.setSampleRate(5.0); // from no rate at all: nothing to rescale
    EXPECT_EQ(engine.sampleRate, 44'100.0f);
    EXPECT_EQ(engine.dspSampleRate, 44'100.0f);
    EXPECT_FLOAT_EQ(engine.msPerSample, 1000.0f / 44'100.0f);
    EXPECT_EQ(engine.elapsedSamples, 1000);

    engine.metronomeLevels[0] = 3.0f;
    engine.setSampleRate(44'100.05);
    EXPECT_EQ(engine.sampleRate, 44'100.0f);
    EXPECT_EQ(engine.metronomeLevels[0], 3.0f); // nothing changed

    engine.setSampleRate(88'200.0);
    EXPECT_EQ(engine.sampleRate, 88'200.0f);
    EXPECT_EQ(engine.elapsedSamples, 2000);
    EXPECT_EQ(engine.metronomeLevels[0], -1000.0f);
    EXPECT_EQ(engine.rateChangeFlags[0], 0); // audio is not running
}

// A job another thread posted while the engine was processing, after which
// the host stopped calling: the stop runs it, so its poster goes on at once
// instead of waiting 8 s for a block that never comes.
TEST_F(EngineTest, AJobStillWaitingForABlockRunsWhenTheEngineStops)
{
    FastClock clock;
    ScopedClock scoped(clock);
    BEngine engine;
    AudioDevice device(engine);
    device.thread().step(); // the engine processed: jobs now wait for a block
    device.die();
    std::atomic<bool> ran{false};
    std::atomic<uint32_t> ranOn{0};
    std::thread poster([&] {
        engine.jobQueue().runSync([&]() noexcept {
            ranOn.store(thisThread());
            ran.store(true);
        });
    });
    while (engine.jobQueue().queuedCount() == 0)
        std::this_thread::yield();
    engine.stop(false);
    EXPECT_TRUE(ran.load()) << "before the stop returned";
    EXPECT_EQ(ranOn.load(), thisThread()) << "on the stopping thread";
    poster.join();
    EXPECT_EQ(engine.jobQueue().queuedCount(), 0);
}

TEST_F(EngineTest, ReadyNeedsACurrentInstrumentUnlessTheSelectionIsIgnored)
{
    BEngine engine;
    EXPECT_FALSE(engine.isReady(true));
    engine.setEngineReady(true);
    EXPECT_TRUE(engine.isReady(true));
    EXPECT_FALSE(engine.isReady(false)); // the rack has no current instrument
    engine.stop(false);
    EXPECT_FALSE(engine.isReady(true));
}

TEST_F(EngineTest, SmallOperations)
{
    BEngine engine;
    engine.raiseNotification(33);
    engine.raiseNotification(64); // out of range
    EXPECT_EQ(engine.notificationBits[0].load(), 0u);
    EXPECT_EQ(engine.notificationBits[1].load(), 2u);

    std::strcpy(engine.scriptMessage.text, "hello");
    engine.clearScriptMessage();
    EXPECT_STREQ(engine.scriptMessage.text, "");
    EXPECT_EQ(engine.scriptMessage.changed.load(), 1);

    engine.noteVoiceStarted(nullptr);
    EXPECT_EQ(engine.voicesStarted, 1);
    EXPECT_EQ(engine.voiceStarted, 1);

    EXPECT_EQ(engine.outputConfigFile.toText(false, BPath::kNativeStyle), "outputs_def.cfg");
    EXPECT_EQ(engine.rack().currentInstrument(), -1);
    EXPECT_EQ(engine.rack().slot(64), nullptr);
    EXPECT_EQ(engine.createInstrument(8192), nullptr);
    EXPECT_EQ(&engine.jobQueue(), &engine.jobQueue());
    EXPECT_EQ(engine.masterTuneValue(), double(gPreferences.masterTune));
}

TEST_F(EngineTest, TheMorphResponseIsMadeWithTheEngineAndItsCounterWorksAsATryLock)
{
    BEngine engine;
    BDYXResponse* response = engine.dyxResponse;
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(engine.autoObjCount(), 1u);
    EXPECT_EQ(response->bins[768], std::complex<float>(0.0f, 0.0f));
    EXPECT_EQ(response->layers[127].level, 1.0f);
    EXPECT_EQ(response->layers[127].firstId, -1);
    EXPECT_EQ(response->layers[127].secondId, -1);
    EXPECT_EQ(response->watchedInstrument, -1);
    EXPECT_EQ(response->accessCount.load(), 0);

    response->watchedInstrument = 5;
    response->watchedGroup = 1;
    response->watchedSlot = 2;
    response->accessCount = 1; // a render thread holds it
    EXPECT_FALSE(response->tryAcquire(5, 1, 2));
    EXPECT_EQ(response->accessCount.load(), 1);
    response->accessCount = 0;
    EXPECT_FALSE(response->tryAcquire(5, 1, 3)); // watches another effect
    EXPECT_EQ(response->accessCount.load(), 0);
    {
        const bool taken = response->tryAcquire(5, 1, 2);
        EXPECT_TRUE(taken);
        BDYXResponseGuard guard(response, taken);
        EXPECT_EQ(response->accessCount.load(), 1);
    }
    EXPECT_EQ(response->accessCount.load(), 0);
}

TEST_F(EngineTest, DestroyingTheEngineUnlinksTheCollectorsOnItsMeterChain)
{
    BFXDataCollLimiter outside;
    {
        BEngine engine;
        engine.meterChain.link(engine.limiterCollector);
        engine.meterChain.link(outside);
        EXPECT_TRUE(outside.isLinked());
    }
    EXPECT_FALSE(outside.isLinked());
}

TEST_F(EngineTest, AnEngineWithoutItsMemoryIsNotMade)
{
    // A pool that may not grow beyond its first page cannot hold the render
    // workspace.
    globalObjectPool()->setFixed(true);
    EXPECT_THROW(BEngine engine, BEngineMemoryError);
    EXPECT_EQ(engineCount(), 0);
    globalObjectPool()->setFixed(false);
}

} // namespace
