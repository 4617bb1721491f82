/*
 * Builds the rack, empties it, puts instruments into it and finds them again by address. The rack
 * makes its 64 slots over one shared block of automation lists, and both the rack's constructor
 * and its later resets run every slot's own reset. An instrument enters through createInstrument,
 * which finds the slot and number from the address and hands a finished program to insertProgram;
 * from then on the slot owns it and returns it to the global object pool. The resets take no
 * engine lock themselves, so a rack in use is emptied through resetLocked. Teardown runs in the
 * order slots, output strip effects, script MIDI object.
 */
#include "engine/model/bank.h"

#include "engine/memory/pool_mem.h"
#include "engine/settings/preferences.h"
#include "engine/midi/script_midi_object.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/script_processor.h"
#include "engine/serialisation/chunk_ids.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace {

// The defaults of the parameters the resets take their values from.
constexpr float kInstrumentVolumeDefault = 0.5f;
constexpr float kSlotPanDefault = 0.0f;
constexpr float kAuxSendDefault = 0.0f;
constexpr int32_t kSlotVoiceLimit = 64;

} // namespace

// ---------------------------------------------------------------------------
// Rack slot

BProgramContainer::BProgramContainer(BEngine* engine, BAutomationList* automationLists)
    : midiControllers(automationLists), hostParameters(automationLists + kControllers)
{
    // Room for all 128 numbers up front: insertProgram refuses an occupied number, so the list
    // cannot outgrow this and push_back never moves the storage under a reader.
    programList.reserve(kPrograms);
    text.setPool(globalStringPool());

    engine_ = engine;
    // A slot built without an engine takes its thread count from the configuration, so it still
    // gets one buffer per processing thread.
    const int32_t threads = engine ? engine->processingThreads() : configuredProcessingThreads();
    buffers.setPool(globalObjectPool());
    if (buffers.create(threads) != kHeapOk)
        throw std::bad_alloc();
    if (!noVoicesEvent.create() || !tableLock.create())
        throw std::bad_alloc();
    noVoicesEvent.set();

    for (int32_t t = 0; t < buffers.elementCount(); ++t)
        buffers.element(t)->setFrameCount(1024);
    // Has to come after tableLock is created and the list pointers are set, because the reset ends
    // up in clearAutomationMap, which empties those lists under that lock.
    reset();

    automation.setPool(globalObjectPool());
    if (!automation.data()) {
        automation.setCapacity(16);
        automation.setMinCapacity(16);
    }
}

BProgramContainer::~BProgramContainer()
{
    noVoicesEvent.close();
    // Done in the body, while the slot's other members still exist; the program pointers are raw,
    // so no member destructor would free them.
    deleteAllPrograms();
}

uint16_t BProgramContainer::chunkId() const { return SER::ChunkId::BProgramContainer; }
uint16_t BProgramContainer::version() const { return SER::ChunkVersion::BProgramContainer; }

void BProgramContainer::reset()
{
    automation.clear();
    attributesPending = true;
    volume = kInstrumentVolumeDefault;
    currentVolume = volume;
    currentPan = pan;
    // Makes the next output stage jump to its target volume and pan instead of ramping there from
    // the values of the previous contents.
    gainSnap = true;
    // The limit is reset with one voice and then given the slot's 64.
    voiceLimit.reset(1);
    kind_ = kEmpty;
    loadPurged = tableOpen = smallRackUnit = auxSendsVisible = bankChanged = false;
    output = 0;
    outputStrip = 0;
    curProgramChangeNum = 0;
    pendingProgramChange = -1;
    voiceLimit.maxNumVoices = kSlotVoiceLimit;
    textFlag = true;
    deleteAllPrograms();
    // The assignments the map linked went with the programs.
    clearAutomationMap();
    pan = kSlotPanDefault;
}

// On false the caller still owns the program. On true the slot does, and will hand it to
// BPoolMem::deleteObject with the global object pool, so it must have been allocated there.
bool BProgramContainer::insertProgram(int32_t number, BProgram* program)
{
    if (!program || number < 0 || number >= kPrograms || programs[number])
        return false;
    // The program is complete before the audio thread can find it.
    std::atomic_thread_fence(std::memory_order_release);
    programs[number] = program;
    // Only an empty slot changes kind here. A second program leaves a single slot single and a
    // bank a bank; turning a slot into a bank is the caller's job through setKind.
    if (kind_ == kEmpty)
        kind_ = kSingle;
    programList.push_back(int16_t(number));
    return true;
}

void BProgramContainer::deleteAllPrograms() noexcept
{
    // Most slots hold one program or none: the pool is looked up only for
    // a program to delete (a rack's reset asks 8,192 times).
    for (BProgram*& p : programs)
        if (p) {
            BPoolMem::deleteObject(globalObjectPool(), p);
            p = nullptr;
        }
    programList.clear();
}

bool BProgramContainer::hasUnsavedChanges() const noexcept
{
    if (bankChanged)
        return true;
    for (int16_t number : programList)
        if (const BProgram* p = program(number); p && p->unsavedChanges)
            return true;
    return false;
}

bool BProgramContainer::selectProgram(int32_t number, bool forced) noexcept
{
    if (number < 0 || number >= kPrograms || (!programs[number] && !forced))
        return false;
    // With `forced`, choosing the current number again gets past this test and answers true, so a
    // caller can use it to repeat a selection.
    if (number == curProgramChangeNum && !forced)
        return false;
    curProgramChangeNum = int16_t(number);
    return true;
}

// ---------------------------------------------------------------------------
// Rack

BBank::BBank(BEngine& engine) : BBank(engine, Build::played) {}

BBank::BBank(BEngine& engine, Build build)
    : owner_(engine)
{
    if (build == Build::played)
        for (int32_t i = 0; i < kScriptSlots; ++i) {
            multiScripts[i] = std::make_unique<ScriptProcessor>(&engine);
            // The owner address -1 stands for the multi itself; an instrument's processors get
            // their slot × 128 + program address instead.
            multiScripts[i]->setOwner(-1, i);
        }
    tempo = gPreferences.masterTempo;
    constexpr int32_t kLists = BProgramContainer::kAutomationLists;
    automationLists_.setPool(globalObjectPool());
    // One block serves the whole rack: 64 slots × 1,152 lists = 73,728 lists, zero-filled because
    // zero bytes are an empty list.
    if (automationLists_.alloc(uint32_t(sizeof(BAutomationList)) * kLists * kSlotCount, true) != kHeapOk)
        throw std::bad_alloc();
    auto* lists = static_cast<BAutomationList*>(automationLists_.data());
    // Each slot gets its own run of 1,152 lists, so slot 2 starts at list 2,304. The slots keep
    // bare pointers into the block, which therefore has to outlive them.
    for (size_t i = 0; i < slots_.size(); ++i)
        slots_[i] = std::make_unique<BProgramContainer>(&engine, lists + i * kLists);
    scriptMidi = BPoolMem::allocateArray<BScriptMidiObject>(globalObjectPool(), 1, &engine.enginePool);

    reset();

    engine_ = &engine;
    largestLatency = 0;
    reserved = 0;

    for (int32_t c = 0; c < kChannels; ++c) {
        delayBuffers[c].setChannelCount(1);
        stripSignal[c] = false;
    }
    if (build == Build::played)
        makePlayable();
}

void BBank::makePlayable() noexcept
{
    for (int32_t i = 0; i < kScriptSlots; ++i) {
        if (multiScripts[i])
            continue;
        // As a played rack's: made, owned, then reset with the rack.
        try {
            multiScripts[i] = std::make_unique<ScriptProcessor>(&owner_);
            multiScripts[i]->setOwner(-1, i);
            multiScripts[i]->reset();
        } catch (...) {
            // Covers a throw from setOwner or reset as well as from the allocation: a
            // half-prepared processor is dropped, the entry is null again, and a later call can
            // retry it.
            multiScripts[i].reset();
        }
    }
    const int32_t threads = owner_.processingThreads();
    for (int32_t c = 0; c < kChannels; ++c)
        for (int32_t t = 0; t < threads; ++t) {
            BMultiChannelProcessBuffer& buffer = processBuffer(t, c);
            // Buffers that already have samples are skipped, which makes a repeated call harmless
            // to them.
            if (!buffer.data)
                buffer.setSize(1024, 1);
        }
}

BBank::~BBank()
{
    // The slots go first, so their programs are destroyed while the rack's outputs, scripts and
    // automation lists still exist.
    for (auto& s : slots_)
        s.reset();
    releaseOutputStripObjects();
    BPoolMem::deleteObject(globalObjectPool(), scriptMidi);
    scriptMidi = nullptr;
}

void BBank::releaseOutputStripObjects() noexcept
{
    // The audio thread may be rendering the strips: one engine job takes
    // both objects of every position out of its reach (slots swapped with
    // empty ones, the live flags cleared) and they end here, on this thread,
    // with the arrays.
    using Strip = BOutputConfiguration::OutputPartition;
    constexpr size_t kPositions = size_t(BOutputConfiguration::kStrips) * Strip::kEffects;
    BSoundObjSlot primaries[kPositions];
    BSoundObjSlot secondaries[kPositions];
    BOutputConfiguration* strips = &outputs;
    // The job writes through pointers into this stack frame, so it must have finished before the
    // call returns; a queued, unawaited job would write into dead arrays.
    owner_.jobQueue().runSync([strips, primaries = &primaries[0], secondaries = &secondaries[0]]() noexcept {
        // Runs on across strips, not restarting at each one, so position p of strip s lands in
        // entry s × kEffects + p and no two positions share an entry.
        size_t n = 0;
        for (Strip& strip : strips->strips)
            for (int32_t p = 0; p < Strip::kEffects; ++p, ++n) {
                swap(strip.effectObjects.primary[p], primaries[n]);
                swap(strip.effectObjects.secondary[p], secondaries[n]);
                primaries[n].live = false;
                secondaries[n].live = false;
            }
    });
}

uint16_t BBank::chunkId() const { return SER::ChunkId::BBank; }
uint16_t BBank::version() const { return SER::ChunkVersion::BBank; }

BProgram* BBank::program(int32_t address) const noexcept
{
    // Address 300, for example, is slot 2, program 44 (300 / 128 = 2, remainder 44). The range
    // test comes first because a negative address would give a negative remainder and a wrong
    // index.
    if (address < 0 || address > kMaxAddress)
        return nullptr;
    return slots_[size_t(address / 128)]->program(address % 128);
}

void BBank::reset()
{
    outputs.applyEmptyMultiLayout();
    storedVersion = int16_t(SER::ChunkVersion::BBank);
    // Positions count within pages of 16, so slot 17 gets position 1 of the second page.
    // normalizeRackOrder derives reorderPos from these values and must follow the loop.
    for (int32_t i = 0; i < kSlotCount; ++i)
        reorderIdx[i] = i % 16;
    // The slot at each position, which the views and scripts read, kept as
    // the inverse from the start.
    normalizeRackOrder();
    viewValues[0] = viewValues[1] = -1;
    viewWord = 0;
    viewIndex = -1;
    viewByte = 0;
    viewInt = 0;
    showMultiScript = false;
    for (int32_t i = 0; i < kSlotCount; ++i) {
        slots_[size_t(i)]->reset();
        mute[i] = solo[i] = effectiveMute[i] = false;
        // Stored as channel + 1, since 0 means omni: slot 0 listens on the first channel and slot
        // 63 on the 64th.
        midiChannel[i] = i + 1;
    }
    for (int32_t i = 0; i < kScriptSlots; ++i) {
        multiScriptSlots[i].reset();
        if (multiScripts[i])
            multiScripts[i]->reset();
    }
    pgsKeys.clear();
    loadPurged = false;
    changed = false;
    multiScriptsEdited = false;
    masterVolume = gPreferences.masterVolume;
    currentMasterVolume = masterVolume;
    masterTune = gPreferences.masterTune;
    soundInfo.clear();
    // The rack shows, and the next save proposes, the multi's own name: an
    // emptied rack must not keep the name of the multi it held.
    soundInfo.name = "Empty Multi";
    name = "Empty Multi";
    voiceLimit.reset(kMultiVoiceLimit);
    for (auto& sends : auxSends)
        std::fill(std::begin(sends), std::end(sends), kAuxSendDefault);
}

void BBank::resetLocked()
{
    if (!engine_) {
        reset();
        return;
    }
    EngineLock lock(*engine_, -1);
    reset();
    // Still inside the lock's scope: the reset has just replaced the output layout, and the
    // strips' effects are brought into line with it before the lock is released.
    if (BObjectSync* sync = engine_->objectSync())
        sync->resyncOutputStrips(true);
}

BProgram* BBank::createInstrument(int32_t address)
{
    if (address < 0 || address > kMaxAddress)
        return nullptr;
    const int32_t slotIndex = address / 128;
    const int32_t number = address % 128;
    BProgramContainer& container = *slots_[size_t(slotIndex)];

    BProgram* program = container.program(number);
    if (program) {
        if (UndoBufferStore* undo = owner_.undoStore())
            undo->discard(address);
        // The reset destroys zones and groups and unloads samples: it runs
        // here, with the slot's audio held off, never inside an engine job.
        EngineLockGuard guard(owner_, engine_ ? slotIndex : kSlotCount);
        program->reset();
    } else {
        // The pool can fail by returning null or by throwing; both end in the same null result,
        // before the slot or the changed flag is touched.
        try {
            program = BPoolMem::allocateArray<BProgram>(globalObjectPool(), 1, engine_, &owner_.sharedVoiceState);
        } catch (const std::exception&) {
            program = nullptr;
        }
        if (!program)
            return nullptr;
        program->address = address;
        program->setEngine(engine_);
        for (int32_t i = 0; i < BProgram::kScriptSlots; ++i) {
            if (ScriptProcessor* processor = program->scriptProcessors[i]) {
                program->scriptSlots[i].reset();
                processor->setOwner(address, i);
            }
        }
        // Comes last, once address, engine and script owners are set, because this makes the
        // program reachable. The result needs no test: the number is in range and was just found
        // free.
        container.insertProgram(number, program);
    }
    changed = true;
    // Needed on both paths, as a reset instrument may have lost the latency that was the largest
    // so far.
    owner_.updateLargestLatency();
    return program;
}

int32_t BBank::largestInstrumentLatency() const noexcept
{
    int32_t largest = 0;
    for (const auto& s : slots_)
        for (int16_t number : s->programList)
            if (const BProgram* p = s->program(number))
                largest = std::max(largest, p->latency());
    return largest;
}

void BBank::deliverQueuedScriptEvent(BScriptEvent& event) noexcept
{
    if (event.kind != 13 && event.kind != 14)
        return;
    // Set before the checks below, so an event with a bad script slot, a missing instrument or a
    // bypassed script also counts as handled and is simply dropped.
    event.handled = true;
    const int32_t index = event.scriptSlot;
    if (index < 0 || index >= kScriptSlots)
        return;
    ScriptProcessor* processor = nullptr;
    const BParScript* block = nullptr;
    if (event.address < 0) {
        // Kind 14 at address -5 stops here, while kind 13 at -5 goes on to the multi's script.
        if (event.kind == 14 && event.address != -1)
            return;
        processor = multiScripts[index].get();
        block = &multiScriptSlots[index];
    } else if (BProgram* p = program(event.address)) {
        processor = p->scriptProcessors[index];
        block = &p->scriptSlots[index];
    }
    // The processor is null where none was made, as in a rack built with slotsOnly, or where no
    // instrument is at the address.
    if (processor && block && !block->bypass)
        processor->executeCallback(event.kind, event);
}
