/*
 * Carries script, refresh and MIDI requests to the engine through fixed tables of atomically
 * guarded records, without locks. A request record goes from free to claimed to published, and
 * back to free on release; the plain fields are written only between claim and publish.
 * injectPendingEvents is the consuming end: it runs queued jobs first, then delivers published
 * script requests, then the refresh.
 */
#include "engine_request_table.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"

// One atomic step from free to claimed, so of two threads after the same slot only one wins. A
// claimed or published record is left as it was.
bool BEngineRequestTable::claim(Record& record) noexcept
{
    int32_t expected = kFree;
    return record.state.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel);
}

int32_t BEngineRequestTable::postScriptRequest(int32_t channel, int32_t address, int32_t scriptSlot,
                                               const void* control, bool viaJob) noexcept
{
    for (int32_t slot = 0; slot < kParameterSlots; ++slot) {
        Record& r = records_[slot];
        if (!claim(r))
            continue;
        r.channel = channel;
        r.address = address;
        r.value = scriptSlot;
        r.control = control;
        r.viaJob = viaJob;
        // Publishing comes last: the release store pairs with the acquire load in isPublished, so
        // a reader that sees the state also sees the fields above.
        r.state.store(kPublished, std::memory_order_release);
        return slot;
    }
    return -1;
}

// There is a single refresh slot, so a second request fails until the first is released, even if
// it names another address.
bool BEngineRequestTable::postRefresh(int32_t channel, int32_t address) noexcept
{
    Record& r = records_[kRefreshSlot];
    if (!claim(r))
        return false;
    r.channel = channel;
    r.address = address;
    r.value = 0;
    r.control = nullptr;
    r.viaJob = false;
    r.state.store(kPublished, std::memory_order_release);
    return true;
}

bool BEngineRequestTable::isPublished(int32_t slot) const noexcept
{
    return slot >= 0 && slot < kRecords && records_[slot].state.load(std::memory_order_acquire) == kPublished;
}

void BEngineRequestTable::release(int32_t slot) noexcept
{
    if (slot >= 0 && slot < kRecords)
        records_[slot].state.store(kFree, std::memory_order_release);
}

// Does not check the state itself, so the slot must be published and not yet released. A slot out
// of range yields zeros and a null pointer.
BEditorRequest BEngineRequestTable::request(int32_t slot) const noexcept
{
    BEditorRequest out;
    if (slot < 0 || slot >= kRecords)
        return out;
    const Record& r = records_[slot];
    out.values[0] = r.channel;
    out.values[1] = r.address;
    out.values[2] = r.value;
    out.data = r.control;
    return out;
}

bool BGuiMidiEventTable::post(int32_t channel, int32_t key, int32_t value, int32_t target) noexcept
{
    for (GuiMidiEvent& e : entries_) {
        // A key of 0 or more marks an entry in use, so the key is stored last, after the fields it
        // guards.
        if (e.key.load(std::memory_order_acquire) >= 0)
            continue;
        e.channel = channel;
        e.value = value;
        e.target = target;
        e.key.store(key, std::memory_order_release);
        posted_.fetch_add(1, std::memory_order_release);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The engine's side

namespace {

// The slot's stored MIDI channel minus one, 0 for omni and for an address
// that names no rack slot.
int32_t channelForAddress(const BEngine& engine, int32_t address) noexcept
{
    if (address < 0)
        return 0;
    const int32_t channel = engine.slotMidiChannel(address / BProgramContainer::kPrograms) - 1;
    // A stored channel of 5 gives 4; a stored 0 gives -1, which becomes 0.
    return channel < 0 ? 0 : channel;
}

} // namespace

void BEngine::requestInstrumentRefresh(int32_t address) noexcept
{
    requestTable.postRefresh(channelForAddress(*this, address), address);
}

int32_t BEngine::queueGuiMidiEvent(int32_t address, int32_t key, int32_t value, bool targeted,
                                   int32_t channel) noexcept
{
    postGuiMidiEvent(address, key, value, targeted, channel);
    return targeted ? address : -1;
}

bool BEngine::postGuiMidiEvent(int32_t address, int32_t key, int32_t value, bool targeted, int32_t channel) noexcept
{
    if (channel < 0)
        channel = channelForAddress(*this, address);
    return guiMidiEvents.post(channel, key, value, targeted ? address : -1);
}

void BEngine::injectPendingEvents() noexcept
{
    jobQueue().runQueued();
    for (int32_t slot = 0; slot < BEditorRequestTable::kParameterSlots; ++slot) {
        // Requests marked viaJob stay published; this loop leaves them alone.
        if (!requestTable.isPublished(slot) || requestTable.record(slot).viaJob)
            continue;
        deliverScriptRequest(slot);
    }
    renderSwitchActive = renderSwitchPending.load(std::memory_order_acquire);
    // The slot is freed only once the notification is queued; otherwise it stays published and the
    // next call tries again.
    if (requestTable.isPublished(BEditorRequestTable::kRefreshSlot) && queueRefreshNotification())
        requestTable.release(BEditorRequestTable::kRefreshSlot);
}
