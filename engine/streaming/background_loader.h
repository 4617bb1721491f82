#pragma once
// BBackgroundLoader: the "BGLoading" thread. Voice starts that need a sample
// whose audio is not in memory push it on the loader's lock-free stack and
// set its event; the thread moves every queued sample to the front of the
// pool's load list (the newest batch first, the oldest of a batch leading)
// and brings one sample after the other in line with its users
// (BSamplePoolItem::updateLoadState): load, load missing parts, or unload.
//
// While the loaders' busy count (acquireGlobalBusyCount) is above 0 a wake
// loads nothing; the release that brings it to 0 wakes the thread. When a
// load runs out of memory the thread raises the memory-exhausted flag,
// purges unplayed samples (purgeForMemory), empties the load list and loads
// nothing more until the GUI has shown the warning (showMemoryWarning),
// which clears the flag; stopping also ends that wait.
//
// Threads: start/stop on the control thread of the first / last engine
// (engine service hook); queueSampleLoad, pushSample and wake from any
// thread, the audio thread included (no lock, no allocation); the load list
// under the sample pool's lock held exclusively.

#include "engine/model/engine_services.h"
#include "engine/samples/sample_pool.h"
#include "varave/gp/critical_section.h"
#include "varave/gp/thread.h"

#include <atomic>
#include <cstdint>

class BEngine;

class BBackgroundLoader final : public BEngineService, private QV::GP::Thread {
public:
    // The memory a purge may free, in bytes.
    static constexpr int64_t kPurgeBudget = 100'000'000;

    // The process-wide instance.
    static BBackgroundLoader& instance() noexcept;

    // Creates the BGLoading event, resets the stop count and starts
    // "BGLoading" at normal priority. False when the event exists already or
    // cannot be created, or the thread cannot be started.
    bool startBackgroundLoaderThread() noexcept;
    // Raises the stop count, sets the events, joins the thread and closes
    // the events. Nothing when it does not run.
    void stopBackgroundLoaderThread() noexcept;
    bool running() const noexcept { return handle.hasHandle(); }
    int32_t threadPriority() const noexcept override { return running() ? priority : kNoThread; }

    void start() override { startBackgroundLoaderThread(); }
    void stop() override { stopBackgroundLoaderThread(); }
    // Sets the event (and ends a wait for the memory-exhausted flag to be
    // re-checked). Any thread.
    void wake() noexcept override;

    // Queues `sample` for loading: pushed when its queued flag goes 0 -> 1,
    // the thread woken in any case. `synchronous` (offline rendering) loads
    // it at once on the calling thread instead (not on the audio thread's
    // real-time path).
    void queueSampleLoad(BSamplePoolItem& sample, bool synchronous) noexcept;
    // Pushes a sample whose queued flag the caller has raised from 0.
    void pushSample(BSamplePoolItem& sample) noexcept;
    // Takes `sample` off the load stack (clearing its queued flag); the
    // other queued samples stay queued. For a sample about to be destroyed:
    // under the pool lock held exclusively, or while the thread is stopped.
    void forgetSample(BSamplePoolItem& sample) noexcept;

    // One turn of the run loop after its wait (see the file comment): false
    // ends the loop (stop count at least 1).
    bool serviceWake();

    // Set when a load ran out of memory; cleared by the GUI once it has
    // shown the warning (which lets the thread go on).
    bool memoryExhausted() const noexcept { return memoryExhausted_.load(std::memory_order_acquire) != 0; }
    // What a load that runs out of memory raises (and the GUI's warning clears).
    void raiseMemoryExhausted() noexcept { memoryExhausted_.store(1, std::memory_order_release); }
    void clearMemoryExhausted() noexcept;

    std::atomic<int32_t> stopCount{0};

private:
    BBackgroundLoader() noexcept = default;
    void run() override;
    // Waits until the flag is clear and the busy count is 0; false on stop.
    bool waitUntilMemoryWarningShown() noexcept;
    // Moves every queued sample to the front of the load list. Pool lock
    // held exclusively.
    void refill() noexcept;
    // Unlinks every sample of the load list. Takes the pool lock.
    void emptyLoadList() noexcept;

    SampleLoadStack stack_;
    QV::GP::Event event_;
    QV::GP::Event flagEvent_;
    std::atomic<uint8_t> memoryExhausted_{0};
};

// The purge of the out-of-memory path: for every engine, under its engine
// lock, every zone not played since its flags were reset whose sample is in
// memory is marked purged and its sample brought in line with its users.
// A sample that stays (another zone needs it) costs nothing; an unloaded one
// costs its data size (a streamed one the smaller of its preload and data
// sizes). The unloaded samples together never exceed the 100,000,000-byte
// budget: one that does not fit what is left stays, its zone unmarked.
// Answers the bytes charged. Not on the audio thread; takes the engines'
// list, each engine lock, then the pool lock shared.
int64_t purgeForMemory();

// GUI thread, from the periodic check: when the memory-exhausted flag is
// raised, shows the background-loading warning once (an error box with OK),
// counts a change of the samples and clears the flag. A check while the box
// is open shows nothing more.
void showMemoryWarning(BEngine& engine);

// The warning's text.
extern const char* const kBackgroundLoadingWarning;

// Takes a destroyed sample off the load stack (BSamplePoolItem's teardown).
void forgetQueuedSampleLoad(BSamplePoolItem& sample) noexcept;
