/*
 * Keeps at most the selected instrument's current entry alive across selections, and clears the
 * key markers.
 */
#include "engine/services/engine_gui_state.h"

void BEngineGuiState::selectInstrument(int32_t address)
{
    if (address == selectedAddress)
        return;
    // Looks up with find because instrument() would insert a record for an address never used,
    // including -1.
    if (auto it = instruments_.find(selectedAddress); it != instruments_.end()) {
        it->second.currentEntry = -1;
        it->second.currentEntryFlag = false;
    }
    selectedAddress = address;
}

const BEngineGuiState::Instrument* BEngineGuiState::findInstrument(int32_t address) const
{
    auto it = instruments_.find(address);
    return it == instruments_.end() ? nullptr : &it->second;
}

void BEngineGuiState::runHousekeeping() noexcept
{
    keyMarkers.fill(0);
    keyMarkersHeld.fill(0);
}
