#include "engine/patchio/patch_staging.h"

#include "engine/memory/pool_mem.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/engine_interfaces.h"
#include "engine/model/output_configuration.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

// --- The engine's and the rack's parts ------------------------------------------

std::unique_ptr<BBank> BEngine::exchangeRack(std::unique_ptr<BBank> rack) noexcept
{
    rack_.swap(rack);
    return rack;
}

void BBank::exchangeSlot(int32_t index, BBank& other) noexcept
{
    if (index < 0 || index >= kSlotCount || &other == this)
        return;
    const auto i = size_t(index);
    slots_[i].swap(other.slots_[i]);
    // The automation lists lie in each rack's own block and stay with the
    // rack: the slots take back the lists of their new places, relinked to
    // their own assignments.
    std::swap(slots_[i]->midiControllers, other.slots_[i]->midiControllers);
    std::swap(slots_[i]->hostParameters, other.slots_[i]->hostParameters);
    std::swap(slots_[i]->automationLinked, other.slots_[i]->automationLinked);
    slots_[i]->rebuildAutomationMap();
    other.slots_[i]->rebuildAutomationMap();
    std::swap(midiChannel[i], other.midiChannel[i]);
    std::swap(mute[i], other.mute[i]);
    std::swap(solo[i], other.solo[i]);
    std::swap(effectiveMute[i], other.effectiveMute[i]);
    std::swap(auxSends[i], other.auxSends[i]);
}

// --- The staging -------------------------------------------------------------------

namespace {

// Takes program `number` out of the slot without destroying it.
BProgram* detachProgram(BProgramContainer& slot, int32_t number) noexcept
{
    BProgram* program = slot.program(number);
    if (!program)
        return nullptr;
    slot.programs[number] = nullptr;
    auto& list = slot.programList;
    list.erase(std::remove(list.begin(), list.end(), int16_t(number)), list.end());
    if (list.empty())
        slot.setKind(BProgramContainer::kEmpty);
    return program;
}

} // namespace

namespace {

// The storage of the last staged rack a load let go, kept for the next load
// (null: none kept). A rack is 1.2 MB that its construction writes
// throughout; in storage of its own each load faulted every page in again
// and handed the pages back at its end. One block at most is kept, process
// wide; a load that finds none (two loads at once, into different slots)
// allocates its own. Each rack, staged or the engine's, sits in
// storage from the plain allocation of a BBank, so either's storage can
// come back here and a kept block can become the engine's rack.
std::atomic<void*> gSpareRackStorage{nullptr};

struct SpareRackRelease {
    ~SpareRackRelease() { ::operator delete(gSpareRackStorage.exchange(nullptr)); }
};
SpareRackRelease gSpareRackRelease;

static_assert(alignof(BBank) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
              "a rack's storage is the plain allocation a BBank gets");

std::unique_ptr<BBank> makeStagedRack(BEngine& engine, BBank::Build build)
{
    void* storage = gSpareRackStorage.exchange(nullptr);
    if (!storage)
        storage = ::operator new(sizeof(BBank));
    try {
        return std::unique_ptr<BBank>(new (storage) BBank(engine, build));
    } catch (...) {
        ::operator delete(storage);
        throw;
    }
}

// Destroys the rack and keeps its storage when none is kept.
void releaseStagedRack(std::unique_ptr<BBank> rack) noexcept
{
    BBank* raw = rack.release();
    if (!raw)
        return;
    raw->~BBank();
    void* expected = nullptr;
    if (!gSpareRackStorage.compare_exchange_strong(expected, raw))
        ::operator delete(raw);
}

} // namespace

BPatchStaging::BPatchStaging(BEngine& engine, bool becomesRack)
    : engine_(engine),
      rack_(makeStagedRack(engine, becomesRack ? BBank::Build::played : BBank::Build::slotsOnly)),
      access_(engine, *rack_)
{
}

void BPatchStaging::takeEngineStrips() noexcept
{
    const BOutputConfiguration& live = engine_.rack().outputs;
    for (int32_t i = 0; i < BOutputConfiguration::kStrips; ++i) {
        rack_->outputs.strips[i].numChannels = live.strips[i].numChannels;
        rack_->outputs.strips[i].auxIdx = live.strips[i].auxIdx;
    }
}

BPatchStaging::~BPatchStaging() { releaseStagedRack(std::move(rack_)); }

void BPatchStaging::reserveSlotsThrough(int32_t last) noexcept
{
    reservedThrough_ = std::min(last, BBank::kSlotCount - 1);
    for (int32_t i = 0; i <= reservedThrough_; ++i)
        rack_->slot(i)->setKind(BProgramContainer::kSingle);
}

bool BPatchStaging::commitInstrument(int32_t address)
{
    BProgramContainer* staged = rack_->slot(address / BProgramContainer::kPrograms);
    BProgramContainer* live = engine_.rack().slot(address / BProgramContainer::kPrograms);
    const int32_t number = address % BProgramContainer::kPrograms;
    if (!staged || !live || !staged->program(number))
        return false;
    if (BProgram* old = detachProgram(*live, number)) {
        if (UndoBufferStore* undo = engine_.undoStore())
            undo->discard(address);
        BPoolMem::deleteObject(globalObjectPool(), old);
    }
    BProgram* program = detachProgram(*staged, number);
    live->insertProgram(number, program);
    if (saveSettingsRead)
        live->saveSettings = *saveSettingsRead;
    engine_.rack().changed = true;
    engine_.updateLargestLatency();
    return true;
}

bool BPatchStaging::commitSlot(int32_t slot) noexcept
{
    const BProgramContainer* staged = rack_->slot(slot);
    if (!staged || staged->kind() == BProgramContainer::kEmpty)
        return false;
    engine_.rack().exchangeSlot(slot, *rack_);
    engine_.rack().changed = true;
    engine_.updateLargestLatency();
    return true;
}

void BPatchStaging::commitRack() noexcept
{
    rack_->makePlayable();
    rack_ = engine_.exchangeRack(std::move(rack_));
    engine_.rack().changed = true;
    engine_.updateLargestLatency();
}

int32_t BPatchStaging::commitSlotsAfter(int32_t last) noexcept
{
    int32_t moved = 0;
    for (int32_t i = std::max(last + 1, 0); i < BBank::kSlotCount; ++i) {
        if (engine_.rack().slot(i)->kind() != BProgramContainer::kEmpty)
            continue;
        if (commitSlot(i))
            ++moved;
    }
    return moved;
}
