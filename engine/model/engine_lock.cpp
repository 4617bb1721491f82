#include "engine/model/engine_lock.h"

#include "engine/base/sync_job_executor.h"
#include "engine/model/engine.h"
#include "engine/model/engine_services.h"
#include "engine/model/program.h"
#include "varave/gp/async_events.h"
#include "varave/gp/clock.h"

#include <utility>

namespace {

thread_local uint32_t t_actingFor = 0;

std::atomic<int32_t> g_globalBusyCount{0};

// One slice of waiting for a lock that another control thread holds. A GUI
// thread keeps its queue of calls going meanwhile: the holder may be waiting
// for one of them.
void waitForOtherHolder() noexcept
{
    if (QV::UIA::asyncEventThreadId() == currentSystemThreadId())
        QV::UIA::pumpAsyncEvents();
    currentClock().sleepMicros(BEngine::kLockBusyPollMicros);
}

} // namespace

EngineLockDelegation::EngineLockDelegation(uint32_t ownerThreadId) noexcept
    : previous_(t_actingFor)
{
    t_actingFor = ownerThreadId;
}

EngineLockDelegation::~EngineLockDelegation() { t_actingFor = previous_; }

uint32_t EngineLockDelegation::actingFor() noexcept { return t_actingFor; }

// ---------------------------------------------------------------------------
// Who gets a level

bool BEngine::isAudioThread(uint32_t me) const noexcept
{
    const uint32_t audio = audioThread_.load(std::memory_order_acquire);
    return audio != 0 && audio == me;
}

bool BEngine::claimOrJoin(BLockGate& gate, uint32_t me)
{
    const uint32_t delegator = EngineLockDelegation::actingFor();
    for (;;) {
        if (isStopped()) {
            gate.count.fetch_add(1, std::memory_order_acq_rel);
            return false;
        }
        uint32_t owner = gate.owner.load(std::memory_order_acquire);
        if (owner != 0 && (owner == me || owner == delegator)) {
            gate.ownerLevels.fetch_add(1, std::memory_order_relaxed);
            gate.count.fetch_add(1, std::memory_order_acq_rel);
            return false;
        }
        if (owner == 0) {
            if (!gate.owner.compare_exchange_strong(owner, me, std::memory_order_acq_rel))
                continue;
            gate.ownerLevels.store(1, std::memory_order_relaxed);
            // Levels held with no owner are the audio thread's, which took
            // the lock completely before counting itself in.
            if (gate.count.load(std::memory_order_acquire) > 0) {
                gate.count.fetch_add(1, std::memory_order_acq_rel);
                return false;
            }
            return true;
        }
        waitForOtherHolder();
    }
}

bool BEngine::lowerGate(BLockGate& gate) noexcept
{
    int32_t count = gate.count.load(std::memory_order_acquire);
    do {
        if (count <= 0)
            return false;
    } while (!gate.count.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
    return count == 1;
}

void BEngine::releaseOwnerLevel(BLockGate& gate, uint32_t me) noexcept
{
    const uint32_t owner = gate.owner.load(std::memory_order_acquire);
    if (owner == 0 || (owner != me && owner != EngineLockDelegation::actingFor()))
        return;
    if (gate.ownerLevels.fetch_sub(1, std::memory_order_relaxed) <= 1) {
        // The owner's last level (an unlock without a lock changes nothing
        // more); levels the audio thread still holds keep the lock taken
        // without an owner.
        gate.ownerLevels.store(0, std::memory_order_relaxed);
        uint32_t expected = owner;
        gate.owner.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
    }
}

bool BEngine::waitWhileAudioRuns(QV::GP::Event& event, int64_t freeAllVoicesAfterMicros)
{
    for (int64_t waited = 0;; waited += kLockWaitSliceMicros) {
        if (currentClock().waitFor(event, kLockWaitSliceMicros))
            return true;
        if (!waitForAudioCallback())
            return false;
        if (freeAllVoicesAfterMicros >= 0 && waited + kLockWaitSliceMicros >= freeAllVoicesAfterMicros)
            jobQueue_.runSync([this, &event]() noexcept {
                if (BVoiceControl* voices = voices_.load())
                    voices->freeVoices(-1);
                event.set();
            });
    }
}

bool BEngine::waitForAudioCallback()
{
    if (!audioRunning_.load(std::memory_order_acquire))
        return false;
    if (hostProcessingStopped())
        return false;
    callbackCount_.exchange(0, std::memory_order_acq_rel);
    BClock& clock = currentClock();
    for (int32_t i = 0; i < kAudioAliveTries; ++i) {
        if (callbackCount_.load(std::memory_order_acquire) > 0)
            return true;
        clock.sleepMicros(kAudioAliveSleepMicros);
    }
    audioRunning_.store(0, std::memory_order_release);
    return false;
}

// ---------------------------------------------------------------------------
// Engine lock

void BEngine::lockEngine(bool flushStreams)
{
    const uint32_t me = currentSystemThreadId();
    // The thread is compared first: the audio thread must never run the
    // running test, which sleeps.
    if (isAudioThread(me)) {
        lockEngineFromAudioThread();
        return;
    }
    if (!claimOrJoin(engineLock_, me))
        return;
    if (waitForAudioCallback())
        takeEngineLockByHandshake();
    else
        takeEngineLockDirectly();
    finishEngineLock(flushStreams, false);
}

void BEngine::lockEngineFromAudioThread() noexcept
{
    if (engineLock_.count.load(std::memory_order_acquire) > 0) {
        engineLock_.count.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    // Silent first, counted last: a control thread that sees the count finds
    // the engine locked completely.
    lockState_.store(kLockSilent, std::memory_order_release);
    if (BVoiceControl* voices = voices_.load())
        voices->freeVoices(-1);
    noVoicesEvent.set();
    engineLock_.count.fetch_add(1, std::memory_order_acq_rel);
    finishEngineLock(false, true);
}

void BEngine::takeEngineLockDirectly() noexcept
{
    engineLock_.count.fetch_add(1, std::memory_order_acq_rel);
    // Silent before the voices are touched: an audio thread that comes back
    // meanwhile renders silence instead of the voices being freed.
    lockState_.store(kLockSilent, std::memory_order_release);
    if (BVoiceControl* voices = voices_.load())
        voices->freeVoices(-1);
    noVoicesEvent.set();
}

void BEngine::takeEngineLockByHandshake()
{
    blockFadedEvent.waitFor(0); // a signal left from the last lock
    bool audioHeldIt = false;
    jobQueue_.runSync([this, &audioHeldIt]() noexcept {
        if (engineLock_.count.fetch_add(1, std::memory_order_acq_rel) > 0) {
            audioHeldIt = true; // the audio thread locked the engine itself: it is silent
            return;
        }
        if (BVoiceControl* voices = voices_.load())
            voices->startFastRelease(-1);
    });
    if (audioHeldIt)
        return;

    // A fast release ends a voice within a few blocks. Voices still sounding
    // after kLockVoicesWaitMicros (ones the render never ends) are freed
    // between two blocks, as the render frees a voice itself: the lock must
    // not wait for them for good.
    if (!waitWhileAudioRuns(noVoicesEvent, kLockVoicesWaitMicros)) {
        // Audio stopped during the handshake: nobody frees the voices now.
        lockState_.store(kLockSilent, std::memory_order_release);
        if (BVoiceControl* voices = voices_.load())
            voices->freeVoices(-1);
        noVoicesEvent.set();
        return;
    }
    noVoicesEvent.set(); // it stays set while no voice plays

    lockState_.store(kLockFadeRequested, std::memory_order_release);
    if (!waitWhileAudioRuns(blockFadedEvent))
        lockState_.store(kLockSilent, std::memory_order_release);
}

void BEngine::finishEngineLock(bool flushStreams, bool onAudioThread)
{
    blockFadedEvent.set(); // left set; the next handshake clears it first
    jobQueue_.setLocked(true);
    resetRackEffects();
    if (flushStreams && !onAudioThread)
        engine_services_detail::flushStreamRequests();
}

void BEngine::resetRackEffects() noexcept
{
    // Nothing renders now: the buses start from silence and every effect
    // from a clean state, taking over what its primary object ran with.
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        const BProgramContainer& container = *rack_->slot(s);
        for (int16_t number : container.programList) {
            BProgram* program = container.program(number);
            if (!program)
                continue;
            for (BInsertBus& bus : program->buses) {
                clearThreadBuffers(bus.buffers);
                bus.effects.resetEffects(true);
            }
            clearThreadBuffers(program->insertBus.buffers);
            program->insertBus.effects.resetEffects(true);
            program->sends.resetEffects(true);
        }
    }
}

void BEngine::resetSlotEffects(const BProgramContainer& container) noexcept
{
    for (int16_t number : container.programList) {
        if (BProgram* program = container.program(number)) {
            program->insertBus.effects.resetEffects(false);
            program->sends.resetEffects(false);
        }
    }
}

void BEngine::unlockEngine() noexcept
{
    const uint32_t me = currentSystemThreadId();
    bool last = false;
    jobQueue_.runSync([this, &last]() noexcept {
        last = lowerGate(engineLock_);
        if (last)
            lockState_.store(kLockRunning, std::memory_order_release);
    });
    if (last)
        jobQueue_.setLocked(false);
    // After the state: a thread waiting for the owner finds the lock free.
    releaseOwnerLevel(engineLock_, me);
}

// ---------------------------------------------------------------------------
// Slot lock

void BEngine::lockInstrumentSlot(int32_t slot)
{
    BProgramContainer* container = rack_->slot(slot);
    if (!container)
        return;
    const uint32_t me = currentSystemThreadId();
    if (isAudioThread(me)) {
        lockSlotFromAudioThread(slot, *container);
        return;
    }
    if (!claimOrJoin(container->lock, me))
        return;
    // Once the whole-engine lock is complete (its job queue in direct mode)
    // nothing renders, and the silent render counts no callbacks: waiting
    // for one would take two seconds and then mark the running device
    // stopped. While that lock is still fading, the audio thread hands over.
    if (!jobQueue_.isLocked() && waitForAudioCallback())
        takeSlotLockByHandshake(slot, *container);
    else {
        container->lock.count.fetch_add(1, std::memory_order_acq_rel);
        takeSlotLockDirectly(slot, *container);
    }
    resetSlotEffects(*container);
}

void BEngine::lockSlotFromAudioThread(int32_t slot, BProgramContainer& container) noexcept
{
    if (container.lock.count.load(std::memory_order_acquire) > 0) {
        container.lock.count.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    takeSlotLockDirectly(slot, container);
    container.lock.count.fetch_add(1, std::memory_order_acq_rel);
    resetSlotEffects(container);
}

void BEngine::takeSlotLockDirectly(int32_t slot, BProgramContainer& container) noexcept
{
    BVoiceControl* voices = voices_.load();
    if (voices)
        voices->freeVoices(slot);
    container.noVoicesEvent.set();
    if (voices)
        voices->killAllVoices(slot);
}

void BEngine::takeSlotLockByHandshake(int32_t slot, BProgramContainer& container)
{
    bool audioHeldIt = false;
    jobQueue_.runSync([this, slot, &container, &audioHeldIt]() noexcept {
        if (container.lock.count.fetch_add(1, std::memory_order_acq_rel) > 0) {
            audioHeldIt = true;
            return;
        }
        // The audio thread renders no locked slot, so a release alone would
        // never end: the slot's voices are killed at once as well.
        if (BVoiceControl* voices = voices_.load()) {
            voices->startFastRelease(slot);
            voices->dropPendingEvents(slot);
            voices->killAllVoices(slot);
        }
    });
    if (audioHeldIt)
        return;
    if (!waitWhileAudioRuns(container.noVoicesEvent)) {
        // The count is raised: a returning audio thread leaves the slot alone.
        takeSlotLockDirectly(slot, container);
        return;
    }
    container.noVoicesEvent.set();
}

void BEngine::unlockInstrumentSlot(int32_t slot) noexcept
{
    BProgramContainer* container = rack_->slot(slot);
    if (!container)
        return;
    lowerGate(container->lock);
    releaseOwnerLevel(container->lock, currentSystemThreadId());
}

void BEngine::lock(int32_t slot)
{
    if (slot < 0)
        lockEngine(false);
    else
        lockInstrumentSlot(slot);
}

void BEngine::unlock(int32_t slot) noexcept
{
    if (slot < 0)
        unlockEngine();
    else
        unlockInstrumentSlot(slot);
}

// ---------------------------------------------------------------------------
// Guards

EngineLock::EngineLock(BEngine& engine, int32_t slot)
    : engine_(engine)
    , slot_(slot)
{
    engine_.lock(slot_);
}

EngineLock::~EngineLock() { engine_.unlock(slot_); }

EngineLockGuard::EngineLockGuard(BEngine& engine, int32_t slot, bool take)
    : engine_(engine)
    , slot_(slot)
{
    if (!take || slot_ >= BBank::kSlotCount)
        return;
    engine_.lock(slot_);
    engaged_ = true;
}

void EngineLockGuard::release() noexcept
{
    if (!engaged_)
        return;
    engaged_ = false;
    if (slot_ < 0)
        engine_.unlockEngine();
    else
        engine_.unlockInstrumentSlot(slot_);
}

EngineGuiNotifyGuard::EngineGuiNotifyGuard(BEngine& engine, bool active)
{
    if (!active)
        return;
    manager_ = engine.formManager();
    if (manager_)
        manager_->setBusy(true);
}

EngineGuiNotifyGuard::~EngineGuiNotifyGuard()
{
    // The bracket ends at the form manager that it began at.
    if (BFormManager* manager = std::exchange(manager_, nullptr))
        manager->setBusy(false);
}

// ---------------------------------------------------------------------------
// Loaders' busy count

void acquireGlobalBusyCount() noexcept { g_globalBusyCount.fetch_add(1, std::memory_order_acq_rel); }

void releaseGlobalBusyCount() noexcept
{
    if (g_globalBusyCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (BEngineService* loader = engineService(BEngineServiceKind::bgLoading))
        loader->wake();
}

int32_t globalBusyCount() noexcept { return g_globalBusyCount.load(std::memory_order_acquire); }
