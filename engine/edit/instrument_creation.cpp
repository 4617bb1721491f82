// New instruments and banks in the rack: the first empty slot takes a
// default instrument or an empty bank.

#include "engine/settings/preferences.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"
#include "engine/services/engine_gui_state.h"

#include <cstdint>

namespace {

constexpr const char* kNewInstrumentName = "New (default)";

bool isEmptyRackSlot(const BBank& rack, int32_t slot)
{
    const BProgramContainer* container = rack.slot(slot);
    return container && container->kind() == BProgramContainer::kEmpty;
}

// The first empty slot of [from, to); -1 none.
int32_t firstEmptyRackSlot(const BBank& rack, int32_t from, int32_t to)
{
    for (int32_t slot = from; slot < to; ++slot)
        if (isEmptyRackSlot(rack, slot))
            return slot;
    return -1;
}

} // namespace

int32_t BEngine::newInstrument()
{
    const int32_t pageStart = guiState.currentPage * BEngineGuiState::kSlotsPerPage;
    int32_t slot = firstEmptyRackSlot(rack(), pageStart, BBank::kSlotCount);
    if (slot < 0 && pageStart > 0)
        slot = firstEmptyRackSlot(rack(), 0, pageStart);
    if (slot < 0)
        return -1;
    guiState.currentPage = slot / BEngineGuiState::kSlotsPerPage;
    const int32_t address = slot * BProgramContainer::kPrograms;
    if (!createDefaultInstrument(address))
        return -1;
    BProgram* program = rack().program(address);
    program->name.setText(kNewInstrumentName);
    program->fileName.setText(kNewInstrumentName);
    rack().mute[slot] = false;
    rack().updateSlotMuteStates();
    return address;
}

int32_t BEngine::newBank()
{
    const int32_t slot = firstEmptyRackSlot(rack(), 0, BBank::kSlotCount);
    if (slot < 0)
        return -1;
    {
        const EngineLock lock(*this, slot);
        BProgramContainer& container = *rack().slot(slot);
        container.setOutputStrip(container.outputStrip, true);
        container.setKind(BProgramContainer::kBank);
        container.volume = defaultVolumeGain();
    }
    // As for a new instrument, the rack turns to the page that got it: the
    // first free slot may lie on a page other than the one shown.
    guiState.currentPage = slot / BEngineGuiState::kSlotsPerPage;
    setStatusMessage("");
    return slot;
}
