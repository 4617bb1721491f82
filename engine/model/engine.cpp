#include "engine/model/engine.h"

#include "engine/midi/engine_events.h"
#include "engine/midi/midi_routing_state.h"

#include "engine/memory/page_locking.h"

#include "engine/midi/script_midi_object.h"
#include "engine/model/program.h"
#include "engine/model/script_processor.h"
#include "engine/paths/path_file_operations.h"
#include "engine/script/script_scanner.h"
#include "engine/script/symbol_id_scanner.h"

#include "engine/settings/preferences.h"
#include "engine/effects/dyx_fft_workspace.h"
#include "engine/model/engine_services.h"
#include "engine/parameters/module_class_parameters.h"
#include "engine/render/rack_slot_pass.h"
#include "engine/serialisation/file_check.h"
#include "engine/services/script_requests.h"
#include "varave/gp/system_facts.h"

#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// MXCSR flush-to-zero and denormals-are-zero.
constexpr uint32_t kFlushDenormalsBits = 0x8040;

uint32_t tickCount() noexcept
{
    return static_cast<uint32_t>(QV::GP::ticksToMilliseconds(QV::GP::getPerformanceCounter()));
}

double performanceMilliseconds() noexcept
{
    return double(QV::GP::getPerformanceCounter()) * 1000.0 / double(QV::GP::performanceFrequency64());
}

} // namespace

BEngine::BEngine()
    : BDsp(configuredProcessingThreads())
    , jobQueue_(static_cast<SyncJobHost&>(*this))
{
    tagValidity_ = &isParameterOfModuleClass;
    dyxResponse = &addAutoObj<BDYXResponse>();

    if (!enginePool.reserve(uint64_t(kEnginePoolBytes)))
        throw BEngineMemoryError("the engine's page pool could not be reserved");
    try {
        midiScanner_ = std::make_unique<MIDIScanner>();
        scriptSymbolScanner_ = std::make_unique<ScriptSymbolIDScanner>();
    } catch (const std::bad_alloc&) {
        throw BEngineMemoryError("the engine's script scanners could not be allocated");
    }
    rack_ = std::make_unique<BBank>(*this);
    // The routing state was made before this member was set to none.
    setScriptEventServices(&midiRoutingState_->scriptServices);

    if (!noVoicesEvent.create() || !blockFadedEvent.create() || !firstBlockEvent_.create())
        throw BEngineMemoryError("the engine's events could not be created");
    noVoicesEvent.set(); // no voices yet

    outputConfigFile.setText("outputs_def.cfg", BPath::kNativeStyle);

    for (auto& pool : slotEventPools)
        if (!pool.create(kSlotEventRecords, globalObjectPool()))
            throw BEngineMemoryError("the engine's event pools could not be allocated");
    if (!eventPools.create(globalObjectPool()))
        throw BEngineMemoryError("the engine's event pools could not be allocated");

    voiceCapacity = kInitialVoiceCapacity;
    secondCapacity = kInitialSecondCapacity;
    if (!BDsp::resizeVoiceStructures())
        throw BEngineMemoryError("the render threads' record pools could not be allocated");
    if (!voicePool.create(kInitialVoiceCapacity, globalObjectPool()))
        throw BEngineMemoryError("the engine's voice pool could not be allocated");

    renderWorkspace.setPool(globalObjectPool());
    if (renderWorkspace.alloc(kRenderWorkspaceBytes, true) != kHeapOk)
        throw BEngineMemoryError("the engine's render workspace could not be allocated");
    renderWorkspaceStart = static_cast<unsigned char*>(renderWorkspace.data());
    threadWorkspaces = renderWorkspaceStart + kRenderWorkspaceHeadBytes;
    for (int32_t n = 0; n < kMaxProcessingThreads; ++n) {
        const int32_t index = n;
        std::memcpy(threadWorkspaces + size_t(n) * kThreadWorkspaceBytes, &index, sizeof index);
    }

    fftWorkspaceBlock.setPool(globalObjectPool());
    if (fftWorkspaceBlock.alloc(kFftWorkspaceBytes, true) != kHeapOk)
        throw BEngineMemoryError("the engine's FFT workspace could not be allocated");
    fftWorkspace = fftWorkspaceBlock.data();
    DyxFftWorkspace::createPlans(*static_cast<DyxFftWorkspace*>(fftWorkspace), processingThreads());

    previewGain = float(std::exp2(double(gPreferences.previewVolume) * 0.01 * (-1.0 / 6.0)));
    metronomeVolume = gPreferences.metronomeVolume;
    blockRender.killMode = std::clamp(gPreferences.overloadVoiceKillMode, 0, 3);
    try {
        slotRenderer_ = std::make_unique<BRackSlotRenderer>(*this);
    } catch (const std::bad_alloc&) {
        throw BEngineMemoryError("the engine's instrument stage could not be allocated");
    }
    rackSlotPass_.store(slotRenderer_.get());
    startTicks = tickCount();
    creationTime = QV::GP::getPerformanceCounter();

    engine_services_detail::registerEngine(*this);
    try {
        startAuxThreads();
    } catch (...) {
        stopAuxThreads();
        engine_services_detail::unregisterEngine(*this);
        DyxFftWorkspace::destroyPlans(*static_cast<DyxFftWorkspace*>(fftWorkspace));
        throw;
    }

    // An engine object locked in memory never waits for a page fault while
    // it renders.
    if (isMemoryLockEnabled())
        lockMemory(this, sizeof(BEngine));
}

BEngine::~BEngine()
{
    stopAuxThreads();
    for (int32_t n = 1; n < processingThreads(); ++n) {
        auxEvents[n].close();
        auxThreads[n].handle.close();
    }
    noVoicesEvent.close();
    blockFadedEvent.close();
    firstBlockEvent_.close();
    // Requests still queued for this engine must never run.
    dropEngineRequests(this);
    engine_services_detail::unregisterEngine(*this);
    // No block is rendered from here on. The programs' teardown posts engine
    // jobs, and a derived engine's host, which would report processing as
    // stopped, is already gone: without this each job would wait for the
    // audio thread until it timed out.
    jobQueue_.endProcessing();
    rack_.reset();
    DyxFftWorkspace::destroyPlans(*static_cast<DyxFftWorkspace*>(fftWorkspace));
    enginePool.releaseAll();
    if (isMemoryLockEnabled())
        unlockMemory(this, sizeof(BEngine));
}

// ---------------------------------------------------------------------------
// Auxiliary render threads

void BEngine::startAuxThreads()
{
    for (int32_t n = 1; n < processingThreads(); ++n) {
        AuxProcessThread& thread = auxThreads[n];
        thread.engine = this;
        thread.index = n;
        thread.started.fetch_add(1);
        if (!auxEvents[n].create())
            throw BEngineMemoryError("an auxiliary render thread's event could not be created");
        if (!thread.handle.hasHandle() && !thread.startThread("AuxProcess #" + std::to_string(n), 0))
            throw std::runtime_error("an auxiliary render thread could not be started");
    }
}

void BEngine::stopAuxThreads() noexcept
{
    if (processingThreads() < 2)
        return;
    bool running = false;
    for (int32_t n = 1; n < processingThreads(); ++n)
        running = running || auxThreads[n].handle.hasHandle();
    if (!running)
        return;
    auxCommand.store(kAuxQuit, std::memory_order_release);
    for (int32_t n = 1; n < processingThreads(); ++n) {
        if (!auxThreads[n].handle.hasHandle())
            continue;
        auxEvents[n].set();
        auxThreads[n].handle.join();
    }
}

void BEngine::AuxProcessThread::run()
{
    if (started.load() > 0 && engine)
        engine->auxProcessLoop(index);
}

void BEngine::auxProcessLoop(int32_t index)
{
    bool firstWake = true;
    for (;;) {
        if (!auxEvents[index].wait())
            return;
        const int32_t command = auxCommand.load(std::memory_order_acquire);
        if (firstWake && command != kAuxQuit) {
            firstWake = false;
            // A render thread's stack must not page-fault in the middle of a
            // block either.
            lockThreadStackPages();
            if (audioRunning()) {
                audioPriority.restore();
                if (audioFpuState.load(std::memory_order_acquire))
                    _mm_setcsr(_mm_getcsr() | kFlushDenormalsBits);
            }
        }
        if (denormalOption)
            QV::GP::setRealtimeFloatingPointMode();
        switch (command) {
        case kAuxRenderVoices: {
            auxJobTimes[0][index].store(performanceMilliseconds(), std::memory_order_relaxed);
            if (BAuxRenderJob* job = auxRenderJob_.load(std::memory_order_acquire))
                job->renderVoiceShare(index);
            else
                DrainVoiceWorkStack(*this, index);
            auxJobTimes[1][index].store(performanceMilliseconds(), std::memory_order_relaxed);
            break;
        }
        case kAuxRackSlots: {
            auxJobTimes[2][index].store(performanceMilliseconds(), std::memory_order_relaxed);
            if (BRackSlotPass* pass = rackSlotPass_.load(std::memory_order_acquire))
                pass->renderRackSlots(index);
            auxJobTimes[3][index].store(performanceMilliseconds(), std::memory_order_relaxed);
            break;
        }
        case kAuxQuit:
            return;
        default:
            break;
        }
    }
}

void BEngine::wakeAuxThreads(int32_t command) noexcept
{
    auxCommand.store(command, std::memory_order_release);
    for (int32_t n = 1; n < processingThreads(); ++n)
        auxEvents[n].set();
}

// ---------------------------------------------------------------------------
// Lifecycle

void BEngine::stop(bool releaseGui)
{
    engineReady_.store(0);
    lockEngine(false); // never released: the engine stays locked until it is destroyed
    stopped_.store(true, std::memory_order_release);
    // No block renders from here on: what still plays ends now, and what
    // was asked of the engine runs before it goes.
    endEveryVoice();
    jobQueue_.runQueuedWhileLocked();
    waitUntilIdle(true);
    if (auditionVoiceFreed == 1) {
        previewZone.detachSample();
        previewRunState.store(BPreviewRequest::kIdle, std::memory_order_release);
        auditionVoiceFreed = 0;
    }
    rack_->outputs.resetPartitions();
    stopAuxThreads();
    if (releaseGui) {
        if (formManager_)
            formManager_->releaseEngine();
        formManager_ = nullptr;
        engineDialogs_.reset();
    }
}

void BEngine::endEveryVoice() noexcept
{
    // A preview start that no block took will never be taken now.
    const auto waitsToStart = [](int32_t state) noexcept {
        return state == BPreviewRequest::kStartNow || state == BPreviewRequest::kStartOnBeat;
    };
    int32_t state = previewRunState.load(std::memory_order_acquire);
    while (waitsToStart(state) && !previewRunState.compare_exchange_weak(state, BPreviewRequest::kFinished,
                                                                           std::memory_order_acq_rel)) {
    }
    if (waitsToStart(state))
        auditionVoiceFreed = 1; // no voice holds the preview's sample
    while (BVoice* voice = voicePool.inUseHead())
        freeVoice(*voice);
}

void BEngine::lockAndReset()
{
    lockEngine(true);
    if (BVoiceControl* voices = voices_.load())
        voices->killAllVoices(-1);
    // Every script starts again from its initialisation and keeps the values
    // of its persistent variables (both flags of a slot: initialise, and
    // take the running values first): each instrument slot that holds a
    // processor, then the multi's eight slots.
    for (int32_t address : instrumentsInRange(*rack_, -1, true)) {
        BProgram& program = *rack_->program(address);
        for (int32_t j = 0; j < BProgram::kScriptSlots; ++j) {
            if (!program.scriptProcessors[j])
                continue;
            program.scriptSlots[j].initPending() = true;
            program.scriptSlots[j].valuesSaved() = true;
        }
    }
    for (BBank::MultiScriptState& state : rack_->multiScriptStates) {
        state.pendingInit = true;
        state.changed = true;
    }
    reinitialiseMultiScripts();
    refreshScriptSlots(-1, false);
    for (auto& row : auxLoad)
        std::fill(std::begin(row), std::end(row), 0.0f);
    renderBlockCount = 0;
    renderFrameCount = 0;
    voicesStarted = 0;
}

// ---------------------------------------------------------------------------
// Virtual operations

void BEngine::noteVoiceStarted(BVoice*) noexcept
{
    ++voicesStarted;
    voiceStarted = 1;
}

void BEngine::advanceBlock() noexcept { BDsp::advanceBlock(); }

bool BEngine::isReady(bool ignoreSelection) const noexcept
{
    if (!engineReady_.load())
        return false;
    return ignoreSelection || rack_->currentInstrument() >= 0;
}

void BEngine::raiseNotification(int32_t bit) noexcept
{
    if (bit < 0 || bit >= 64)
        return;
    notificationBits[bit / 32].fetch_or(1u << (bit % 32), std::memory_order_acq_rel);
}

double BEngine::masterTuneValue() const noexcept { return gPreferences.masterTune; }

void BEngine::clearScriptMessage() noexcept
{
    std::fill(std::begin(scriptMessage.text), std::end(scriptMessage.text), '\0');
    scriptMessage.changed.store(1, std::memory_order_release);
}

BHostProcessingState* BEngine::hostInterface() const noexcept { return nullptr; }

bool BEngine::hostProcessingStopped() const noexcept
{
    const BHostProcessingState* host = hostInterface();
    return host && !host->isProcessing();
}

void BEngine::setMonitoring(bool value) { monitoring = value ? 1 : 0; }

void BEngine::setSampleRate(double rate)
{
    // Below 10 Hz, not a number or infinite: no rate anything can run at.
    if (!(rate >= 10.0) || !std::isfinite(rate))
        rate = 44'100.0;
    if (std::fabs(rate - double(sampleRate)) < 0.1)
        return;
    if (audioRunning()) {
        rateChangeFlags[0] = 1;
        if (rateListener && !statusBusy.load(std::memory_order_acquire))
            rateListener->sampleRateChanged(rate);
    }
    // Every block reads the rate and what follows from it: they change
    // between blocks, through the engine's jobs (on the audio thread while
    // it runs).
    jobQueue_.runSync([this, rate]() noexcept {
        if (auditionSlice.sourceData)
            auditionSlice.reset(float(rate));
        metronomeLevels[0] = -1000.0f;
        metronomeLevels[1] = -1000.0f;
        const double old = sampleRate;
        dspSampleRate = float(rate);
        msPerSample = float(1000.0 / rate);
        // With no rate before, there is nothing to rescale (and no ratio).
        if (old > 0.0)
            elapsedSamples = int64_t(double(elapsedSamples) * rate / old);
        // The process entry reads it before it knows of this job.
        std::atomic_ref<float>(sampleRate).store(float(rate), std::memory_order_release);
    });

    // What runs at the rate follows it, then every voice and script starts
    // again; not while someone holds the engine. The objects change under
    // the lock, so that no block renders one half-changed.
    if (lockCount() > 0)
        return;
    lockEngine(true);
    bool updated = false;
    for (int32_t address : instrumentsInRange(*rack_, -1, true)) {
        rack_->program(address)->updateSampleRate();
        updated = true;
    }
    for (BOutputConfiguration::OutputPartition& strip : rack_->outputs.strips)
        updated = strip.updateSampleRate(sampleRate) || updated;
    if (updated) {
        lockAndReset();
        unlockEngine();
    }
    unlockEngine();
}

void BEngine::reportUsedOutputs() {}
void BEngine::notifyAllParametersChanged() {}
void BEngine::sendMidiToHost(uint8_t, uint8_t, uint8_t, int32_t) noexcept {}
void BEngine::reportParameterChange(int32_t, float, int32_t, int32_t) noexcept {}
bool BEngine::isHostIdle() const { return true; }
double BEngine::hostValue() const { return 0.0; }

BProgram* BEngine::createInstrument(int32_t address) { return rack_->createInstrument(address); }

void BEngine::deliverQueuedScriptEvent(BScriptEvent& event) noexcept { rack_->deliverQueuedScriptEvent(event); }

void BEngine::removeAddressRecords(int32_t address) noexcept
{
    // The last record moves into the hole, so the same index is looked at
    // again.
    size_t i = 0;
    while (i < addressRecords.size()) {
        if (addressRecords[i].address == address) {
            addressRecords[i] = addressRecords.back();
            addressRecords.pop_back();
        } else {
            ++i;
        }
    }
}

void BEngine::restoreScriptState(int32_t address)
{
    if (address < 0)
        return;
    EngineLockGuard guard(*this, address / 128);
    BProgram* program = rack_->program(address);
    if (!program)
        return;
    program->perKeyState.clearPerKeyCounters();
    for (int32_t i = 0; i < BProgram::kScriptSlots; ++i) {
        ScriptProcessor* processor = program->scriptProcessors[i];
        if (!processor)
            continue;
        std::vector<BString>& stored = program->scriptSlots[i].storedVariables;
        processor->pendingPersistentValues.assign(stored.begin(), stored.end());
        stored.clear();
    }
    for (int32_t i = 0; i < BProgram::kScriptSlots; ++i) {
        ScriptProcessor* processor = program->scriptProcessors[i];
        if (!processor)
            continue;
        if (scriptEventSink_)
            scriptEventSink_->queueScriptEvent(1, address, i);
        else
            queueScriptSlotEvent(address, i);
        processor->applyPersistentValues();
    }
}

bool BEngine::queueScriptSlotEvent(int32_t address, int32_t slot) noexcept
{
    if (address < 0 || slot < 0 || slot >= BProgram::kScriptSlots || !rack().program(address))
        return false;
    const int32_t channel = rack().midiChannel[address / BProgramContainer::kPrograms] - 1;
    bool queued = false;
    jobQueue().runSync([this, address, slot, channel, &queued]() noexcept {
        BEngineEventQueue* requests = engineEvents.scriptRequests(14);
        if (!requests)
            return;
        for (const BEngineEvent* e = requests->inUseHead(); e; e = e->tail.next)
            if (e->address == address && e->scriptSlot == slot && !e->finished) {
                queued = true;
                return;
            }
        BEngineEvent* request = NewEventNode(*this, *requests);
        if (!request)
            return;
        request->address = address;
        request->scriptSlot = slot;
        request->channel = channel;
        queued = true;
    });
    return queued;
}

SER::BEngineDialogs& BEngine::dialogs()
{
    if (engineDialogs_)
        return *engineDialogs_;
    return baseDialogs_;
}

// ---------------------------------------------------------------------------
// The lock's side of the block render

bool BEngine::beginRenderBlock(float* const* outputs, int32_t channels, int32_t frames) noexcept
{
    audioThread_.store(currentSystemThreadId(), std::memory_order_release);
    // Only the auxiliary render threads read the snapshot, and an engine
    // runs them only for two processing threads or more (the count is fixed
    // with the engine): a one-thread engine would pay a system call a block
    // for a value nothing reads.
    if (processingThreads() > 1)
        audioPriority.capture();
    audioFpuState.store((_mm_getcsr() & kFlushDenormalsBits) == kFlushDenormalsBits ? 1 : 0,
                        std::memory_order_release);
    callbackCount_.store(1, std::memory_order_release);
    audioRunning_.store(1, std::memory_order_release);
    if (QV::GP::Event* waiter = firstBlockWaiter_.exchange(nullptr))
        waiter->set();
    if (lockState_.load(std::memory_order_acquire) != kLockSilent && !jobQueue_.hasDirectRuns())
        return true;
    for (int32_t c = 0; c < channels; ++c)
        if (outputs[c])
            std::fill(outputs[c], outputs[c] + frames, 0.0f);
    return false;
}

void BEngine::endRenderBlock(float* const* outputs, int32_t channels, int32_t frames) noexcept
{
    if (lockState_.load(std::memory_order_acquire) != kLockFadeRequested)
        return;
    for (int32_t c = 0; c < channels; ++c) {
        float* out = outputs[c];
        if (!out)
            continue;
        for (int32_t n = 0; n < frames; ++n)
            out[n] *= 1.0f - float(n) / float(frames);
    }
    // Silent before the locking thread is woken: it must find the engine
    // silent when it returns.
    lockState_.store(kLockSilent, std::memory_order_release);
    blockFadedEvent.set();
}

BPath BEngine::resolveFilePath(const BPath& path)
{
    // A folder of the file's name is not the file.
    if (path.exists() && !path.isFolderOnDisk())
        return path;
    if (SER::UnresolvedFile* entry = unresolved_.find(path))
        if (!entry->newPath.isEmpty() && entry->newPath.exists())
            return entry->newPath;
    // Last, the file named in other letter case: libraries written where
    // names ignore case may say "Piano C4.WAV" for "piano c4.wav".
    if (BPath onDisk = findIgnoringCase(path); !onDisk.isEmpty() && onDisk.exists() && !onDisk.isFolderOnDisk())
        return onDisk;
    return BPath();
}

void BEngine::publishMidiSequence(BScriptMidiObject& object, BScriptMidiStorage& storage, const char* name,
                                  bool rename)
{
    BScriptMidiStorage* fresh = &storage;
    BScriptMidiObject* live = &object;
    jobQueue_.runSync([fresh, live]() noexcept {
        live->storage.swap(*fresh);
        live->cursor = -1;
    });
    // Texts take memory: the name changes here, where the scripts read it.
    if (rename)
        object.name = name;
}
