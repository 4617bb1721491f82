#include "engine/services/engine_gui_state.h"

void BEngineGuiState::selectInstrument(int32_t address)
{
    if (address == selectedAddress)
        return;
    if (auto it = instruments_.find(selectedAddress); it != instruments_.end()) {
        it->second.currentEntry = -1;
        it->second.currentEntryFlag = false;
    }
    selectedAddress = address;
}

void BEngineGuiState::setStatusText(const std::string& text)
{
    {
        std::lock_guard guard(statusLock_);
        statusText_.assign(text, 0, 255);
    }
    statusChanged_.store(true);
}

std::string BEngineGuiState::statusText() const
{
    std::lock_guard guard(statusLock_);
    return statusText_;
}

const BEngineGuiState::Instrument* BEngineGuiState::findInstrument(int32_t address) const
{
    auto it = instruments_.find(address);
    return it == instruments_.end() ? nullptr : &it->second;
}

bool BEngineGuiState::queueNote(const Note& note) noexcept
{
    for (Entry& entry : notes_) {
        uint8_t expected = 0;
        if (entry.state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
            entry.note = note;
            entry.state.store(2, std::memory_order_release);
            return true;
        }
    }
    return false;
}

int32_t BEngineGuiState::takeNotes(Note* out) noexcept
{
    int32_t count = 0;
    for (Entry& entry : notes_) {
        if (entry.state.load(std::memory_order_acquire) != 2)
            continue;
        out[count++] = entry.note;
        entry.state.store(0, std::memory_order_release);
    }
    return count;
}

void BEngineGuiState::runHousekeeping() noexcept
{
    keyMarkers.fill(0);
    keyMarkersHeld.fill(0);
}
