// The small setters of rack slots, instruments and zones.

#include "slot_setters.h"

#include "engine/settings/preferences.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/script_processor.h"
#include "engine/model/zone.h"

#include <algorithm>
#include <bit>

// ---------------------------------------------------------------------------
// Parameter flag sets

void BEngine::rollParameterFlagSets() noexcept
{
    // Both halves of a pair end up with the XOR of the two, so 0110 and 0011 become 0101 in each.
    // Bits set in both halves drop out and bits set in one remain. A second roll with no writes in
    // between XORs equal words and clears both.
    for (auto& pair : parameterFlagSets)
        for (int32_t w = 0; w < kParameterFlagWords; ++w) {
            const uint32_t rolled = pair[0][w].load(std::memory_order_relaxed) ^ pair[1][w].load(std::memory_order_relaxed);
            pair[0][w].store(rolled, std::memory_order_relaxed);
            pair[1][w].store(rolled, std::memory_order_relaxed);
        }
}

// Looks only at the first half of a pair. An address up to BBank::kMaxAddress picks the set of its
// slot, 128 addresses to a slot, so 130 reads set 1; anything above goes to kEngineFlagSet.
bool BEngine::isParameterFlagSet(int32_t address, int32_t code) const noexcept
{
    // Has to come before the indexing below: a negative address or code, or a code past the last
    // word, would read outside the arrays.
    if (address < 0 || code < 0 || code >= kParameterFlagWords * 32)
        return false;
    const auto& set = parameterFlagSets[address > BBank::kMaxAddress ? kEngineFlagSet : address / 128][0];
    const auto bit = [&set](int32_t c) {
        // Code 70 is word 2, bit 6.
        return (set[c / 32].load(std::memory_order_relaxed) & (1u << (c % 32))) != 0;
    };
    if (bit(code))
        return true;
    // The partner is read without a range check of its own. Code 211 looks at 220, which is in
    // word 6, so kParameterFlagWords must stay at 7 or more.
    return code >= kPairedFlagFirst && code <= kPairedFlagLast && bit(code + kPairedFlagOffset);
}

// ---------------------------------------------------------------------------
// Rack slots

void BEngine::clearScriptRefreshRequest(int32_t address, int32_t scriptSlot) noexcept
{
    // Checked first because the slot number indexes both the multi's scripts and an instrument's
    // script array.
    if (scriptSlot < 0 || scriptSlot >= BBank::kScriptSlots)
        return;
    ScriptProcessor* processor = nullptr;
    if (address < 0)
        processor = rack().multiScripts[scriptSlot].get();
    else if (BProgram* p = rack().program(address))
        processor = p->scriptProcessors[scriptSlot];
    // Still null when the address has no instrument or the chosen script slot is empty; there is
    // then nothing to clear.
    if (processor)
        processor->uiLayoutChanged = 0;
}

void BEngine::setSlotSolo(int32_t slot, bool on) noexcept
{
    if (!rack().slot(slot))
        return;
    rack().solo[slot] = on;
    // Runs for switching off as well as on, so either way the other slots are passed through
    // clearOtherSolos. The mute states are worked out after it, from the final solo flags.
    rack().clearOtherSolos(slot);
    rack().updateSlotMuteStates();
    // The release store comes last, so a thread that reads the flag with acquire and sees it set
    // also sees the solo and mute changes made before it.
    mixerChanged.store(true, std::memory_order_release);
}

int32_t BEngine::clearSlotSoloAndMute(int32_t slot) noexcept
{
    // The answer is 0 whether or not the slot exists, so a caller can't tell the two cases apart.
    if (!rack().slot(slot))
        return 0;
    // Only this slot's flags: with one solo at a time, going through the
    // solo switch would take the solo of the slot that has it as well.
    rack().solo[slot] = false;
    rack().mute[slot] = false;
    rack().updateSlotMuteStates();
    mixerChanged.store(true, std::memory_order_release);
    return 0;
}

void BEngine::setBankShownProgram(int32_t slot, int32_t index) noexcept
{
    BProgramContainer* container = rack().slot(slot);
    // Containers of another kind keep their shownProgram untouched.
    if (container && container->kind() == BProgramContainer::kBank)
        container->shownProgram = index;
}

void BEngine::setMultiName(const char* name)
{
    // A null name clears both names, and both receive the same text.
    const char* text = name ? name : "";
    rack().soundInfo.name = text;
    rack().name = text;
}

// ---------------------------------------------------------------------------
// Instruments

void BEngine::setGroupSolo(int32_t address, int32_t group, bool on) noexcept
{
    // The render reads the solo and the effective mutes of the groups it
    // plays: they change between two blocks. The index is checked inside the
    // job, against the groups the instrument has then.
    jobQueue().runSync([this, address, group, on]() noexcept {
        BProgram* program = rack().program(address);
        if (!program || group < 0 || group >= program->groupCount() || !program->group(group))
            return;
        program->group(group)->soloed = on;
        // With soloMode 0 the other groups lose their solo, even when this call switches one off.
        // With other modes solos add up: if groups 0 and 2 are soloed and 1 is switched on, mode 0
        // leaves only 1, the others leave all three.
        if (gPreferences.soloMode == 0)
            for (int32_t g = 0; g < program->groupCount(); ++g)
                if (BGroup* other = program->group(g); other && g != group)
                    other->soloed = false;
        // Must follow the loop, since the effective mutes depend on the solo flags of all groups.
        program->updateGroupMuteStates();
    });
}

// The index is an instrument address when isInstrument is true, otherwise a slot number. A
// negative slot number together with changed == false stands for the whole multi.
void BEngine::setInstrumentChanged(int32_t index, bool isInstrument, bool changed, bool notify) noexcept
{
    bool marked = false;
    // An instrument that exists counts as marked even if its flag already had this value, so the
    // notice may go out without a real change.
    const auto mark = [&](BProgram* p) {
        if (p) {
            p->unsavedChanges = changed;
            marked = true;
        }
    };
    if (isInstrument) {
        mark(rack().program(index));
    } else if (BProgramContainer* container = rack().slot(index)) {
        for (int16_t number : container->programList)
            mark(container->program(number));
        // Unlike the instruments, the bank flag counts as marked only when it flips.
        if (container->kind() == BProgramContainer::kBank && container->bankChanged != changed) {
            container->bankChanged = changed;
            marked = true;
        }
    } else if (index < 0 && !changed) {
        // Clearing the whole multi resets the script flag, the instruments in each slot and the
        // bank flags. Only instruments found here set `marked`, so an empty multi gives no notice.
        // A negative index with changed == true does nothing.
        rack().multiScriptsEdited = false;
        for (int32_t s = 0; s < BBank::kSlotCount; ++s)
            if (BProgramContainer* c = rack().slot(s)) {
                for (int16_t number : c->programList)
                    mark(c->program(number));
                c->bankChanged = false;
            }
    }
    if (marked && notify)
        instrumentChangeNotice.store(true, std::memory_order_release);
}

void BEngine::setEditAllBuses(int32_t address, bool on) noexcept
{
    if (BProgram* p = rack().program(address))
        p->editAllBuses = on;
}

void BEngine::setShownBus(int32_t address, int32_t bus) noexcept
{
    if (BProgram* p = rack().program(address))
        p->storedEditor.selectedBus = bus;
}

void BEngine::setActiveGroup(int32_t address, int32_t group)
{
    if (BProgram* p = rack().program(address))
        p->setActiveGroup(group);
}

void BEngine::setDfdSetting(int32_t target, bool isInstrument, bool on) noexcept
{
    if (isInstrument) {
        if (BProgram* p = rack().program(target))
            p->autoLoadMode = on;
        return;
    }
    // Target 3 gives the range 3 .. 3, and a negative target gives 0 .. kSlotCount - 1, so one
    // loop serves both cases.
    const int32_t first = target < 0 ? 0 : target;
    const int32_t last = target < 0 ? BBank::kSlotCount - 1 : target;
    for (int32_t s = first; s <= last; ++s)
        if (BProgramContainer* container = rack().slot(s))
            for (int16_t number : container->programList)
                if (BProgram* p = container->program(number))
                    p->autoLoadMode = on;
}

void BEngine::setBusName(int32_t address, int32_t bus, const char* name)
{
    BProgram* p = rack().program(address);
    // The bus number is checked before it indexes the array; a null name empties the bus name.
    if (p && bus >= 0 && bus < BProgram::kBuses)
        p->buses[bus].name = name ? name : "";
}

void BEngine::setBusSolo(int32_t address, bool on) noexcept
{
    if (BProgram* p = rack().program(address))
        p->busSolo = on;
}

void BEngine::setCategoryIcon(int32_t address, int32_t index) noexcept
{
    if (BProgram* p = rack().program(address))
        p->catIconIdx = index;
}

void BEngine::setInstrumentIconPicture(int32_t address, const char* name)
{
    if (BProgram* p = rack().program(address))
        p->iconPictureName = name ? name : "";
}

void BEngine::setSelectedZonesOnly(int32_t address, bool on) noexcept
{
    if (BProgram* p = rack().program(address))
        p->zoneSolo = on;
}

void BEngine::notifyAutomationValue(float value, int32_t address, int32_t tag, int32_t column, int32_t index,
                                    int32_t /*source*/)
{
    constexpr int32_t kFinalChange = 3;
    // The order differs from this method's own parameters: column and index go ahead of the tag.
    // The source is not passed on.
    applyAutomationValue(value, address, -1, column, index, tag, kFinalChange, 0);
}

// ---------------------------------------------------------------------------
// Zone mapping

namespace {

// Keeps both fades of a range at or above 0 and together within the range's
// width (high - low + 1), `first` given way to when both were too long.
void clampFades(int16_t& first, int16_t& second, int32_t low, int32_t high) noexcept
{
    // Both ends belong to the range, so keys 60 .. 71 are 12 wide. An inverted range counts as 0
    // wide.
    const int32_t width = std::max(high - low + 1, 0);
    // With width 12, fades of 8 and 6 become 6 and 6; fades of 8 and 15 become 0 and 12. The outer
    // max keeps the upper bound from falling below 0, which std::clamp does not allow.
    first = int16_t(std::clamp<int32_t>(first, 0, std::max(width - std::max<int32_t>(second, 0), 0)));
    second = int16_t(std::clamp<int32_t>(second, 0, width - first));
}

// A fade set alone: negative gives 0, else at most what the other fade
// leaves of the range.
int16_t limitedFade(int32_t value, int32_t other, int32_t low, int32_t high) noexcept
{
    // In a range of 0 .. 127 with another fade of 100, 28 steps are left: a value of 40 gives 28
    // and -5 gives 0. The other fade is never changed.
    const int32_t room = std::max(high - low + 1 - other, 0);
    return int16_t(std::clamp(value, 0, room));
}

} // namespace

void BEngine::setZoneMapValue(int32_t address, int32_t zone, int32_t kind, int32_t value, bool notify)
{
    BProgram* p = rack().program(address);
    BZone* z = p ? p->zone(zone) : nullptr;
    if (!z)
        return;
    // Both readings are made up front and the kind decides which one is used. The bits 0x3F800000
    // are 0 as a 16-bit number and 1.0 as a float; 65535 reads as -1.
    const int32_t v = int16_t(value);
    const float f = std::bit_cast<float>(value);
    // Ordered like kinds 1 .. 4, so that kind - 1 finds the edge that was written. Reordering the
    // enum or this array breaks the comparison at the end.
    const int16_t before[4] = {z->highKey, z->lowKey, z->highVelocity, z->lowVelocity};
    switch (kind) {
    case kMapHighKey:
        // The high edge can't pass below the low one: with lowKey 60, a value of 50 gives 60 and
        // 200 gives 127.
        z->highKey = int16_t(std::min(std::max(v, int32_t(z->lowKey)), 127));
        // A narrower range may no longer hold both fades, so they are refitted after each edge
        // change; the low fade gives way first.
        clampFades(z->fadeLowKey, z->fadeHighKey, z->lowKey, z->highKey);
        break;
    case kMapLowKey:
        z->lowKey = int16_t(v < 0 ? 0 : std::min(v, int32_t(z->highKey)));
        clampFades(z->fadeLowKey, z->fadeHighKey, z->lowKey, z->highKey);
        break;
    case kMapHighVelocity:
        z->highVelocity = int16_t(std::min(std::max(v, int32_t(z->lowVelocity)), 127));
        clampFades(z->fadeLowVelo, z->fadeHighVelo, z->lowVelocity, z->highVelocity);
        break;
    case kMapLowVelocity:
        // Velocities start at 1, not at 0 as keys do, so 0 and below become 1.
        z->lowVelocity = int16_t(v <= 0 ? 1 : std::min(v, int32_t(z->highVelocity)));
        clampFades(z->fadeLowVelo, z->fadeHighVelo, z->lowVelocity, z->highVelocity);
        break;
    case kMapRootKey:
        // The root key may lie outside the zone's own key range.
        z->rootKey = int16_t(std::clamp(v, 0, 127));
        break;
    case kMapLowKeyFade:
        z->fadeLowKey = limitedFade(v, z->fadeHighKey, z->lowKey, z->highKey);
        break;
    case kMapHighKeyFade:
        z->fadeHighKey = limitedFade(v, z->fadeLowKey, z->lowKey, z->highKey);
        break;
    case kMapLowVelocityFade:
        z->fadeLowVelo = limitedFade(v, z->fadeHighVelo, z->lowVelocity, z->highVelocity);
        break;
    case kMapHighVelocityFade:
        z->fadeHighVelo = limitedFade(v, z->fadeLowVelo, z->lowVelocity, z->highVelocity);
        break;
    case kMapVolume:
        z->zoneVolume = f;
        break;
    case kMapPan:
        z->zonePan = std::clamp(f, -1.0f, 1.0f);
        break;
    case kMapTune:
        z->zoneTune = f;
        break;
    default:
        // An unknown kind leaves the zone as it was and skips the refresh.
        return;
    }
    const int16_t after[4] = {z->highKey, z->lowKey, z->highVelocity, z->lowVelocity};
    // Only a key or velocity edge that really moved causes a refresh: a high key of 127 set to 200
    // is clamped back to 127 and causes none. The range test on kind must stand before the array
    // accesses, as kinds from 5 up would index past the four entries.
    if (notify && kind >= kMapHighKey && kind <= kMapLowVelocity && before[kind - 1] != after[kind - 1])
        refreshInstruments(address, false, false);
}
