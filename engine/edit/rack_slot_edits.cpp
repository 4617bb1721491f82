// The editor's operations on the rack's slots: taking instruments and whole
// slots out, emptying the rack, trading two programs of a bank, and the
// small per-slot and engine-wide settings (MIDI channel, current
// instrument, status line, keyboard tables, received controllers, beat
// indicator, restart).
//
// The removals open the form manager's busy bracket before the lock and
// close it after the lock was released: the guards are declared in that
// order, so every path (an exception included) unwinds them so.

#include "engine/base/gui_calls.h"
#include "engine/files/undo_store.h"
#include "engine/midi/midi_routing_state.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/settings/preferences.h"
#include "engine/model/engine_lock.h"
#include "engine/model/engine_records.h"
#include "engine/model/instrument_refresh.h"
#include "engine/model/program.h"
#include "engine/patchio/output_configuration_files.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

constexpr int32_t kPrograms = BProgramContainer::kPrograms;
// The aux-send parameters' default: a slot's sends are off.
constexpr float kSlotAuxSendDefault = 0.0f;

// Closures queued for the GUI thread may still name the instrument; they
// run before anything is freed.
void runQueuedGuiClosures() noexcept
{
    if (InvokeInGuiThread* queue = guiThreadQueue())
        queue->queue().runAll();
}

// The slot back to an empty slot's defaults, with the rack's per-slot
// settings (MIDI channel, mute, solo, aux sends) as a new multi has them:
// an instrument loaded into it later does not take over the sends of the
// one removed.
void resetSlotRecord(BBank& rack, int32_t slot)
{
    BProgramContainer* container = rack.slot(slot);
    if (!container)
        return;
    container->reset();
    rack.midiChannel[slot] = slot + 1;
    rack.mute[slot] = rack.solo[slot] = rack.effectiveMute[slot] = false;
    std::fill(std::begin(rack.auxSends[slot]), std::end(rack.auxSends[slot]), kSlotAuxSendDefault);
    // A soloed slot that goes gives the other slots their sound back.
    rack.updateSlotMuteStates();
}

} // namespace

bool BEngine::hasInstrument(int32_t address) const noexcept
{
    return address >= 0 && address <= BBank::kMaxAddress && rack().program(address) != nullptr;
}

int32_t BEngine::removeInstrument(int32_t address)
{
    if (!hasInstrument(address))
        return 0;
    const int32_t slot = address / kPrograms;
    lastTouchedParameter.valid = 0;
    const bool audited = auditionsZoneOf(rack().program(address));
    {
        const EngineGuiNotifyGuard busy(*this, true);
        EngineLockGuard lock(*this, slot);
        runQueuedGuiClosures();
        const bool single = rack().slot(slot)->kind() == BProgramContainer::kSingle;
        rack().removeInstrument(address);
        updateTempoSyncMark();
        if (single)
            resetSlotRecord(rack(), slot);
        rebuildAutomationMaps(slot);
        clearKeyboardState(true);
        setCurrentInstrument(-1);
        setStatusMessage("");
        if (BHostProcessingState* host = hostInterface())
            host->republishCurrentSound();
    }
    if (audited)
        endRemovedAudition();
    return 0;
}

int32_t BEngine::removeRackSlot(int32_t slot)
{
    BProgramContainer* container = rack().slot(slot);
    if (!container)
        return 0;
    bool wasOccupied = false;
    bool audited = false;
    for (int16_t number : container->programList)
        audited = audited || auditionsZoneOf(container->program(number));
    {
        const EngineGuiNotifyGuard busy(*this, true);
        EngineLockGuard lock(*this, slot);
        runQueuedGuiClosures();
        lastTouchedParameter.valid = 0;
        wasOccupied = container->kind() != BProgramContainer::kEmpty;
        rack().removeBank(slot);
        resetSlotRecord(rack(), slot);
        rebuildAutomationMaps(slot);
        updateTempoSyncMark();
        clearKeyboardState(true);
        if (rack().currentInstrument() >= 0 && rack().currentInstrument() / kPrograms == slot)
            setCurrentInstrument(-1);
        setStatusMessage("");
    }
    if (wasOccupied)
        if (BHostProcessingState* host = hostInterface())
            host->republishCurrentSound();
    if (audited)
        endRemovedAudition();
    return 0;
}

int32_t BEngine::clearRack()
{
    {
        const EngineGuiNotifyGuard busy(*this, true);
        EngineLockGuard lock(*this, -1);
        if (BVoiceControl* voices = voices_.load())
            voices->killAllVoices(-1);
        runQueuedGuiClosures();
        // The programs go with the reset; their undo histories go first.
        if (BUndoStore* undo = undoStore())
            for (int32_t s = 0; s < BBank::kSlotCount; ++s)
                for (int16_t number : rack().slot(s)->programList)
                    undo->discard(s * kPrograms + number);
        rack().resetLocked();
        setCurrentInstrument(-1);
        lastTouchedParameter.valid = 0;
        rebuildAutomationMaps(-1);
        resetOutputConfiguration(*this, false);
        refreshInstruments(-1, false, false);
        updateTempoSyncMark();
        setStatusMessage("");
    }
    // Every instrument went: so did any zone the wave editor auditioned.
    if (previewRequest.auditionedZone)
        endRemovedAudition();
    return 0;
}

void BEngine::swapBankPrograms(int32_t slot, int32_t mode, int32_t a, int32_t b)
{
    BProgramContainer* container = rack().slot(slot);
    if (!container || container->kind() == BProgramContainer::kEmpty || mode != 1)
        return;
    if (a < 0 || a >= kPrograms || b < 0 || b >= kPrograms || a == b)
        return;
    if (!container->program(a))
        std::swap(a, b);
    if (!container->program(a))
        return;
    const EngineLock lock(*this, slot);
    for (int16_t& number : container->programList) {
        if (number == a)
            number = int16_t(b);
        else if (number == b)
            number = int16_t(a);
    }
    // The instruments, their undo histories and their playing voices all
    // move to the new addresses: a voice left at the old one would be
    // counted against the other instrument when it ends.
    const int32_t base = slot * kPrograms;
    exchangeProgramAddresses(base + a, base + b);
    exchangeVoiceAddresses(base + a, base + b);
    exchangeAddressRecords(base + a, base + b);
    std::swap(container->programs[a], container->programs[b]);
    // The bank's current program goes with its instrument: left behind it
    // would name an emptied place, or the other instrument.
    if (container->curProgramChangeNum == a)
        container->curProgramChangeNum = int16_t(b);
    else if (container->curProgramChangeNum == b)
        container->curProgramChangeNum = int16_t(a);
}

void BEngine::exchangeAddressRecords(int32_t a, int32_t b) noexcept
{
    if (a == b)
        return;
    const auto exchange = [a, b](int32_t& address) {
        if (address == a)
            address = b;
        else if (address == b)
            address = a;
    };
    for (BAddressRecord& record : addressRecords)
        exchange(record.address);
    // A note left at the old address would be taken out of the other
    // instrument's note list when it is returned.
    for (BNoteRecord* note = eventPools.b.inUseHead(); note; note = note->tail.next)
        exchange(note->address);
}

void BEngine::setSlotMidiChannel(int32_t slot, int32_t channel)
{
    if (patchLoading.load(std::memory_order_acquire) || slot < 0 || slot >= BBank::kSlotCount)
        return;
    rack().midiChannel[slot] = std::clamp(channel, 0, 64);
}

bool BEngine::setBankCurrentProgram(int32_t slot, int32_t program)
{
    BProgramContainer* container = rack().slot(slot);
    if (!container || container->kind() != BProgramContainer::kBank || !container->program(program))
        return false;
    // The render reads the current program between blocks.
    EngineLockGuard lock(*this, slot);
    return container->selectProgram(program, false);
}

void BEngine::setCurrentInstrument(int32_t address)
{
    if (address != rack().currentInstrument())
        instrumentDisplayCache.clear();
    rack().setCurrentInstrument(address);
    // An instrument opened for editing without a history (loaded from a file, made new)
    // starts one from its state now: otherwise its edits record nothing to undo.
    if (address >= 0 && !gPreferences.disableUndo)
        if (BUndoStore* store = undoStore(); store && !store->hasHistory(address) && rack().program(address))
            startUndoHistory(address);
}

void BEngine::setStatusMessage(const char* text)
{
    const size_t length = text ? std::min(std::strlen(text), sizeof scriptMessage.text - 1) : 0;
    if (length > 0)
        std::memcpy(scriptMessage.text, text, length);
    scriptMessage.text[length] = 0;
    scriptMessage.changed.store(1, std::memory_order_release);
}

int32_t BEngine::clearKeyboardState(bool clearAll)
{
    // Each word holds two keys of two bytes {velocity, set flag}.
    for (auto& table : keyStateTables) {
        for (std::atomic<uint32_t>& word : table) {
            uint32_t old = word.load(std::memory_order_relaxed);
            uint32_t cleared = 0;
            do {
                cleared = old;
                for (uint32_t shift : {0u, 16u})
                    if (clearAll || ((old >> (shift + 8)) & 0xFFu) != 0)
                        cleared &= ~(0xFFFFu << shift);
            } while (!word.compare_exchange_weak(old, cleared, std::memory_order_relaxed));
        }
    }
    return 0;
}

void BEngine::clearReceivedControllers() noexcept { midiRoutingState().changedControllers.reset(); }

bool BEngine::takeBeatIndicator() noexcept
{
    int16_t count = beatIndicator.load(std::memory_order_acquire);
    while (count > 0)
        if (beatIndicator.compare_exchange_weak(count, int16_t(count - 1), std::memory_order_acq_rel))
            return true;
    return false;
}

void BEngine::restart()
{
    lockEngine(true);
    struct Release {
        BEngine& engine;
        ~Release() { engine.unlockEngine(); }
    } release{*this};
    if (BVoiceControl* voices = voices_.load())
        voices->killAllVoices(-1);
    // Every instrument's scripts start again too, with the values their
    // persistent variables have (both flags: initialise, and take the
    // running values first).
    for (int32_t address : instrumentsInRange(rack(), -1, true)) {
        BProgram& program = *rack().program(address);
        for (int32_t j = 0; j < BProgram::kScriptSlots; ++j) {
            if (!program.scriptProcessors[j])
                continue;
            program.scriptSlots[j].initPending() = true;
            program.scriptSlots[j].valuesSaved() = true;
        }
    }
    restartMultiScripts(-1);
    refreshScriptSlots(-1, false);
    // The engine view's figures start again: the peak load and the voices
    // ended for overload count from the restart on.
    std::atomic_ref<float>(statistics.peakCpuLoad).store(0.0f, std::memory_order_relaxed);
    statistics.voicesKilledCpu = 0;
    statistics.voicesKilledDisk = 0;
    // So do the render threads' load figures (the audio thread leaves them
    // alone while the engine is locked).
    for (auto& row : auxLoad)
        std::fill(std::begin(row), std::end(row), 0.0f);
}
