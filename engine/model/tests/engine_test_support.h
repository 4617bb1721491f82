#pragma once
// Shared pieces of the engine tests: the global pools around each test, a
// clock that runs fast, stand-ins for the voices, the GUI and a service, and
// the stand-in audio device that drives an engine's process calls.

#include "engine/memory/pool_mem.h"
#include "engine/settings/preferences.h"
#include "engine/model/engine.h"
#include "engine/model/engine_services.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "varave/gp/clock.h"

#include "process_thread.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace enginetest {

inline uint32_t thisThread() { return static_cast<uint32_t>(gettid()); }

// What scripts set on a note of the engine's pool B.
inline const BNoteScriptState& scriptState(const BEngine& e, const BNoteRecord& n)
{
    return e.eventPools.noteScripts.read(n);
}

// The global pools as the tests make them: 4 KiB pages, 8 GiB of memory.
inline bool createTestPools()
{
    MemoryFacts facts;
    facts.pageSize = 4096;
    facts.totalPhysicalBytes = std::uint64_t(8) << 30;
    return createGlobalPools(facts);
}

// The global pools exist for the length of each test; the processing-thread
// count is put back afterwards.
class PoolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(createTestPools());
        savedThreads_ = gPreferences.numCPUsInUse;
    }
    void TearDown() override
    {
        gPreferences.numCPUsInUse = savedThreads_;
        destroyGlobalPools();
    }

private:
    int32_t savedThreads_ = 1;
};

// One engine of one processing thread, for the length of each test.
class OneEngineTest : public PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        gPreferences.numCPUsInUse = 1;
        engine = std::make_unique<BEngine>();
    }
    void TearDown() override
    {
        engine.reset();
        PoolsTest::TearDown();
    }

    std::unique_ptr<BEngine> engine;
};

// One engine whose tests make instruments in its rack; each is reset before
// the engine goes.
class RackInstrumentsTest : public OneEngineTest {
protected:
    void TearDown() override
    {
        for (BProgram* p : made)
            p->reset();
        OneEngineTest::TearDown();
    }
    BProgram& instrument(int32_t address)
    {
        BProgram* p = engine->rack().createInstrument(address);
        EXPECT_NE(p, nullptr);
        made.push_back(p);
        return *p;
    }

    std::vector<BProgram*> made;
};

// One engine whose instrument 0 holds one group with one zone; the zone's
// sample (at `samplePath`, never read) holds `frames` frames of mono 16-bit
// silence at 44.1 kHz in memory and counts as purged for the loader.
class OneZoneEngineTest : public OneEngineTest {
protected:
    void setUpZone(const char* samplePath, int32_t frames)
    {
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
        ASSERT_EQ(program->addZone(0, nullptr), 0);
        group = program->group(0);
        zone = program->zone(0);
        sample = BSamplePoolItem::create(BPath(samplePath));
        ASSERT_NE(sample, nullptr);
        zone->purgedShared = true;
        zone->attachSample(sample);
        ASSERT_EQ(sample->createAudio(1, 16, 44100.0, frames), 0);
    }
    void TearDown() override
    {
        if (program)
            program->reset();
        if (sample)
            BSamplePoolItem::destroy(sample);
        OneEngineTest::TearDown();
    }

    BProgram* program = nullptr;
    BGroup* group = nullptr;
    BZone* zone = nullptr;
    BSamplePoolItem* sample = nullptr;
};

// The global pools for the length of a suite, for suites whose tests leave
// nothing behind in them.
class SuitePoolsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(createTestPools()); }
    static void TearDownTestSuite() { destroyGlobalPools(); }
};

// One engine of one processing thread for a whole suite, where making one
// costs more than all the checks; each test sees it as `engine`.
class SuiteEngineTest : public SuitePoolsTest {
protected:
    static void SetUpTestSuite()
    {
        SuitePoolsTest::SetUpTestSuite();
        if (HasFatalFailure())
            return;
        savedThreads_ = gPreferences.numCPUsInUse;
        gPreferences.numCPUsInUse = 1;
        sharedEngine_ = new BEngine();
    }
    static void TearDownTestSuite()
    {
        delete sharedEngine_;
        sharedEngine_ = nullptr;
        gPreferences.numCPUsInUse = savedThreads_;
        SuitePoolsTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        ASSERT_NE(sharedEngine_, nullptr);
        engine = sharedEngine_;
    }

    BEngine* engine = nullptr;

private:
    static inline BEngine* sharedEngine_ = nullptr;
    static inline int32_t savedThreads_ = 1;
};

// Virtual time that passes at ten times real time: sleeps and waits take
// a tenth of the time they stand for, so a 2 s running test takes 200 ms
// and a live stand-in audio thread still answers within it.
class FastClock final : public BClock {
public:
    int64_t nowMicros() const noexcept override { return now_.load(); }
    void sleepMicros(int64_t micros) noexcept override
    {
        sleeps.fetch_add(1);
        if (micros <= 0)
            return;
        systemClock().sleepMicros(std::max<int64_t>(micros / kScale, 10));
        now_.fetch_add(micros);
    }
    bool waitFor(QV::GP::Event& event, int64_t micros) noexcept override
    {
        if (micros < 0)
            return event.wait();
        const int64_t realMs = std::max<int64_t>(micros / kScale / 1000, 1);
        if (event.waitFor(int32_t(realMs)))
            return true;
        now_.fetch_add(micros);
        return event.waitFor(0);
    }

    std::atomic<int64_t> sleeps{0};

private:
    static constexpr int64_t kScale = 10;
    std::atomic<int64_t> now_{0};
};

// Voices as the lock sees them: a number of active voices per slot. A fast
// release frees one voice of the slot per block on the audio thread; the
// last one sets the slot's (and, when all are gone, the engine's) no-voices
// event, as the voice free does.
class FakeVoices final : public BVoiceControl {
public:
    explicit FakeVoices(BEngine& engine) : engine_(engine) { engine.setVoiceControl(this); }
    ~FakeVoices() override { engine_.setVoiceControl(nullptr); }

    void add(int32_t slot, int32_t n)
    {
        std::lock_guard lock(mutex_);
        active_[size_t(slot)] += n;
        engine_.noVoicesEvent.waitFor(0);
        engine_.rack().slot(slot)->noVoicesEvent.waitFor(0);
    }
    int32_t active(int32_t slot)
    {
        std::lock_guard lock(mutex_);
        return active_[size_t(slot)];
    }
    // The slot's voices play on through a fast release, as voices the
    // render never ends would.
    void keepThroughRelease(int32_t slot)
    {
        std::lock_guard lock(mutex_);
        endless_[size_t(slot)] = true;
    }
    // One block of the audio thread: releasing voices end.
    void renderBlock()
    {
        std::lock_guard lock(mutex_);
        for (int32_t s = 0; s < BBank::kSlotCount; ++s)
            if (releasing_[size_t(s)] && !endless_[size_t(s)] && active_[size_t(s)] > 0)
                freeOne(s);
    }

    void startFastRelease(int32_t slot) noexcept override
    {
        std::lock_guard lock(mutex_);
        record("release", slot);
        for (int32_t s = 0; s < BBank::kSlotCount; ++s)
            if (slot < 0 || s == slot)
                releasing_[size_t(s)] = true;
    }
    void freeVoices(int32_t slot) noexcept override
    {
        std::lock_guard lock(mutex_);
        record("free", slot);
        for (int32_t s = 0; s < BBank::kSlotCount; ++s)
            while ((slot < 0 || s == slot) && active_[size_t(s)] > 0)
                freeOne(s);
    }
    void killAllVoices(int32_t slot) noexcept override
    {
        std::lock_guard lock(mutex_);
        record("kill", slot);
    }
    void dropPendingEvents(int32_t slot) noexcept override
    {
        std::lock_guard lock(mutex_);
        record("drop", slot);
    }

    struct Call {
        std::string what;
        int32_t slot;
        uint32_t thread;
    };
    std::vector<Call> calls()
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void record(const char* what, int32_t slot) { calls_.push_back({what, slot, thisThread()}); }
    void freeOne(int32_t s)
    {
        if (--active_[size_t(s)] == 0) {
            releasing_[size_t(s)] = false;
            engine_.rack().slot(s)->noVoicesEvent.set();
        }
        bool any = false;
        for (int32_t n : active_)
            any = any || n > 0;
        if (!any)
            engine_.noVoicesEvent.set();
    }

    BEngine& engine_;
    std::mutex mutex_;
    int32_t active_[BBank::kSlotCount] = {};
    bool releasing_[BBank::kSlotCount] = {};
    bool endless_[BBank::kSlotCount] = {};
    std::vector<Call> calls_;
};

// A form manager with no window: the engine tests' form managers derive from
// it and override what they watch.
class WindowlessFormManager : public BFormManager {
public:
    QV::QGL::FormManager* toolkitFormManager() override { return nullptr; }
    void showWaitCursor(int32_t) override {}
    void showArrowCursor(int32_t) override {}
    void buildMainWindow() override {}
    void releaseEngine() override {}
    void* nativeWindow(int32_t) override { return nullptr; }
    bool confirmQuit() override { return true; }
};

// A form manager that counts busy notifications.
class CountingFormManager final : public WindowlessFormManager {
public:
    void releaseEngine() override { ++released; }
    void setBusy(bool busy) override { (busy ? busyOn : busyOff).fetch_add(1); }

    std::atomic<int> busyOn{0}, busyOff{0};
    int released = 0;
};

// A service that logs its starts, stops and wake-ups.
class LoggingService final : public BEngineService {
public:
    LoggingService(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    void start() override { log_.push_back("start " + name_); }
    void stop() override { log_.push_back("stop " + name_); }
    void wake() override { log_.push_back("wake " + name_); }

private:
    std::vector<std::string>& log_;
    std::string name_;
};

// The stand-in audio device: each process call does what the host's process
// operation does around the render (the job queue's begin and end, the
// lock's side of the block), renders 1.0 into every output channel and lets
// the fake voices advance a block.
class AudioDevice {
public:
    static constexpr int32_t kChannels = 2;
    static constexpr int32_t kFrames = 64;

    explicit AudioDevice(BEngine& engine, FakeVoices* voices = nullptr)
        : engine_(engine)
        , voices_(voices)
        , thread_([this] { processCall(); })
    {
    }

    zt::ProcessThread& thread() { return thread_; }
    // Process calls after this return at once, as from a device that stopped.
    void die() { dead_ = true; }
    // Called when the engine locks by a handshake from inside a block.
    std::function<void()> duringBlock;

    std::vector<float> fadedBlock[kChannels];
    std::atomic<int64_t> silentBlocks{0};

private:
    void processCall()
    {
        if (dead_ || (dieWhenLocked && engine_.lockCount() > 0)) {
            dead_ = true;
            return;
        }
        std::vector<float> out[kChannels];
        float* outputs[kChannels];
        for (int32_t c = 0; c < kChannels; ++c) {
            out[c].assign(kFrames, -7.0f);
            outputs[c] = out[c].data();
        }
        engine_.jobQueue().beginProcess();
        if (engine_.beginRenderBlock(outputs, kChannels, kFrames)) {
            for (auto& channel : out)
                std::fill(channel.begin(), channel.end(), 1.0f);
            if (voices_)
                voices_->renderBlock();
            if (duringBlock)
                duringBlock();
            const int32_t before = engine_.lockState();
            engine_.endRenderBlock(outputs, kChannels, kFrames);
            if (before == BEngine::kLockFadeRequested)
                for (int32_t c = 0; c < kChannels; ++c)
                    fadedBlock[c] = out[c];
        } else {
            bool silent = true;
            for (auto& channel : out)
                silent = silent && std::all_of(channel.begin(), channel.end(), [](float v) { return v == 0.0f; });
            if (silent)
                silentBlocks.fetch_add(1);
        }
        engine_.jobQueue().runQueued();
    }

public:
    std::atomic<bool> dieWhenLocked{false};

private:
    BEngine& engine_;
    FakeVoices* voices_;
    std::atomic<bool> dead_{false};
    zt::ProcessThread thread_;
};

} // namespace enginetest
