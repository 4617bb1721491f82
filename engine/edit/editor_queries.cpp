// Small engine reads the editor panels and the status bar poll.

#include "engine/edit/assignment_lists.h"
#include "engine/midi/midi_routing_state.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/object_class_ids.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_file_header.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/services/slot_setters.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Folds a missing program and a missing zone into one null result, so the zone reads below need a
// single check before they touch the zone.
const BZone* editorZoneAt(const BEngine& engine, int32_t address, int32_t zone) noexcept
{
    const BProgram* program = engine.instrumentAt(address);
    return program ? program->zone(zone) : nullptr;
}

// True when a zone of the group plays a sample that `test` picks.
template <class Test>
bool anyGroupSample(const BEngine& engine, int32_t address, int32_t group, Test test)
{
    const BProgram* program = engine.instrumentAt(address);
    if (!program)
        return false;
    // Stops at the first zone that passes. The conditions run left to right, so `test` is handed a
    // sample only from a present zone of this group that has one; a group without samples gives
    // false.
    for (int32_t n = 0; n < program->zoneCount(); ++n)
        if (const BZone* zone = program->zone(n); zone && zone->groupIndex == group && zone->sample &&
                                                  test(*zone->sample))
            return true;
    return false;
}

} // namespace

// Returns whether the message changed, not whether text was copied: a null `out` or zero
// `capacity` still gives true. With no change pending, `out` is left as it was.
bool BEngine::takeStatusMessage(char* out, size_t capacity) noexcept
{
    if (!takeStatusMessageChanged())
        return false;
    if (out && capacity > 0) {
        // The length is bounded twice: by the source array, in case its text fills it without a
        // terminator, and by the buffer less one byte for the terminator. With a capacity of 8, a
        // 20-character message gives 7 characters and a zero at index 7.
        const size_t length = std::min(strnlen(scriptMessage.text, sizeof scriptMessage.text), capacity - 1);
        std::memcpy(out, scriptMessage.text, length);
        out[length] = '\0';
    }
    return true;
}

// Key and velocity bounds are inclusive. Where zones overlap, the lowest zone index decides the
// group; -1 means no program or no zone covering the point.
int32_t BEngine::groupAtKey(int32_t address, int32_t key, int32_t velocity) const noexcept
{
    const BProgram* program = instrumentAt(address);
    if (!program)
        return -1;
    for (int32_t n = 0; n < program->zoneCount(); ++n) {
        const BZone* zone = program->zone(n);
        if (zone && key >= zone->lowKey && key <= zone->highKey && velocity >= zone->lowVelocity &&
            velocity <= zone->highVelocity)
            return zone->groupIndex;
    }
    return -1;
}

// Turns a zone's `uniqueID` into its current position in the program's zone list, the form of zone
// number the other queries here take. -1 when no zone carries the id.
int32_t BEngine::zoneIndexById(int32_t address, int32_t id) const noexcept
{
    const BProgram* program = instrumentAt(address);
    if (!program)
        return -1;
    for (int32_t n = 0; n < program->zoneCount(); ++n)
        if (const BZone* zone = program->zone(n); zone && zone->uniqueID == id)
            return n;
    return -1;
}

// The two outputs are written only on success; on -1 they keep the caller's values.
int32_t BEngine::zoneMeasure(int32_t address, int32_t zone, int32_t& numerator, int32_t& denominator) const noexcept
{
    const BZone* z = editorZoneAt(*this, address, zone);
    if (!z)
        return -1;
    numerator = z->measureNum;
    denominator = z->measureDenom;
    return 0;
}

// Unlike the measure query, this clears its output first, so a failed call leaves 0. A zone whose
// tempo is not above zero also counts as a failure.
int32_t BEngine::zoneTempo(int32_t address, int32_t zone, float& bpm) const noexcept
{
    bpm = 0.0f;
    const BZone* z = editorZoneAt(*this, address, zone);
    if (!z)
        return -1;
    bpm = float(z->tempoBpm());
    return bpm > 0.0f ? 0 : -1;
}

// One integer channel for both integer and float fields. A result of 0 is ambiguous: it can be the
// stored value, a missing zone or an unknown `kind`.
int32_t BEngine::zoneMapValue(int32_t address, int32_t zone, int32_t kind) const noexcept
{
    const BZone* z = editorZoneAt(*this, address, zone);
    if (!z)
        return 0;
    switch (kind) {
    case kMapHighKey: return z->highKey;
    case kMapLowKey: return z->lowKey;
    case kMapHighVelocity: return z->highVelocity;
    case kMapLowVelocity: return z->lowVelocity;
    case kMapRootKey: return z->rootKey;
    case kMapLowKeyFade: return z->fadeLowKey;
    case kMapHighKeyFade: return z->fadeHighKey;
    case kMapLowVelocityFade: return z->fadeLowVelo;
    case kMapHighVelocityFade: return z->fadeHighVelo;
    // Volume, pan and tune travel as the bit pattern of a 32-bit float, not as a rounded number:
    // 1.0 comes back as 1065353216 (0x3F800000). The caller must cast the bits back to read them.
    case kMapVolume: return std::bit_cast<int32_t>(float(z->zoneVolume));
    case kMapPan: return std::bit_cast<int32_t>(float(z->zonePan));
    case kMapTune: return std::bit_cast<int32_t>(float(z->zoneTune));
    default: return 0;
    }
}

int32_t BEngine::zoneBeatLength(int32_t address, int32_t zone, int32_t& bars, int32_t& beats,
                                int32_t& thousandths) const noexcept
{
    const BZone* z = editorZoneAt(*this, address, zone);
    if (!z)
        return -1;
    // The played part, between the sample start and end: what the zone
    // length edits set.
    z->lengthAsBarsBeats(bars, beats, thousandths, true);
    return 0;
}

// Appends zone indices in ascending order without clearing `list`, so a caller can gather several
// groups into one list. The result tells whether this call added something, whatever the list held
// before.
bool BEngine::listGroupZones(int32_t address, int32_t group, std::vector<int32_t>& list) const
{
    const BProgram* program = instrumentAt(address);
    if (!program)
        return false;
    bool any = false;
    for (int32_t n = 0; n < program->zoneCount(); ++n)
        if (const BZone* zone = program->zone(n); zone && zone->groupIndex == group) {
            list.push_back(n);
            any = true;
        }
    return any;
}

// A negative `group` looks at zones of all groups. In either case a purged zone counts only if its
// own group is selected for edit, so naming an unselected group gives false.
bool BEngine::groupHasPurgedZones(int32_t address, int32_t group) const noexcept
{
    const BProgram* program = instrumentAt(address);
    if (!program)
        return false;
    for (int32_t n = 0; n < program->zoneCount(); ++n) {
        const BZone* zone = program->zone(n);
        if (!zone || !zone->purged || (group >= 0 && zone->groupIndex != group))
            continue;
        if (const BGroup* owner = program->group(zone->groupIndex); owner && owner->selectedForEdit)
            return true;
    }
    return false;
}

// Judges by the kind stored in the sample, with 5 and 19 both inside the range, whereas the
// streaming query below works the kind out from the sample's path.
bool BEngine::groupHasNonEditableSamples(int32_t address, int32_t group) const noexcept
{
    return anyGroupSample(*this, address, group,
                          [](const BSample& sample) { return sample.fileKind >= 5 && sample.fileKind <= 19; });
}

bool BEngine::groupHasUnstreamableSamples(int32_t address, int32_t group) const noexcept
{
    return anyGroupSample(*this, address, group, [](const BSample& sample) {
        const int32_t kind = sampleFileKind(sample.path);
        return kind != BSample::kKindWav && kind != BSample::kKindAiff && kind != BSample::kKindCompressed;
    });
}

// Gives -1 for a single program and the current program change number for a bank. An absent
// container and the remaining kinds give 0, which a bank at number 0 gives too.
int32_t BEngine::slotBankProgram(int32_t slot) const noexcept
{
    const BProgramContainer* container = rack().slot(slot);
    if (!container)
        return 0;
    switch (container->kind()) {
    case BProgramContainer::kSingle:
        return -1;
    case BProgramContainer::kBank:
        return container->curProgramChangeNum;
    default:
        return 0;
    }
}

void BEngine::setSlotMute(int32_t slot, bool mute) noexcept
{
    if (slot < 0 || slot >= BBank::kSlotCount)
        return;
    // The mute flag is stored before the rack update runs and before the change is published. The
    // release store comes last, so a thread that sees `mixerChanged` through an acquire load also
    // sees these writes.
    rack().mute[slot] = mute;
    rack().updateSlotMuteStates();
    mixerChanged.store(true, std::memory_order_release);
}

int32_t BEngine::selectNextLoadedSlot(int32_t direction) noexcept
{
    constexpr int32_t kSlots = BBank::kSlotCount;
    // The remainder of a negative number is negative in C++, so the slot count is added before the
    // second remainder: -1 becomes the last slot and `kSlots` becomes 0.
    auto wrap = [](int32_t slot) { return (slot % kSlots + kSlots) % kSlots; };
    auto holds = [this](int32_t slot) {
        const BProgramContainer* container = rack().slot(slot);
        return container && container->kind() != BProgramContainer::kEmpty;
    };
    // The step starts at the slot the user selected in the rack (a click on
    // its row), else at the last one stepped to.
    const int32_t selected = guiState.selectedSlot;
    const int32_t from = selected >= 0 && selected < kSlots ? selected : currentRackSlot_;
    // Direction 0 keeps the starting slot as the first candidate, and the search then runs upwards
    // from it if it is empty.
    const int32_t candidate = wrap(from + (direction < 0 ? -1 : direction > 0 ? 1 : 0));
    const int32_t step = direction < 0 ? -1 : 1;
    // Slot 0 is the fallback when no slot is loaded, and it is then selected like a real find. The
    // loop visits each slot once and reaches the starting slot last when stepping, so a sole
    // loaded slot finds itself again.
    int32_t found = 0;
    for (int32_t n = 0, slot = candidate; n < kSlots; ++n, slot = wrap(slot + step))
        if (holds(slot)) {
            found = slot;
            break;
        }
    currentRackSlot_ = found;
    currentRackPage_ = found / 16;
    // The found slot is the rack's selection: the single-instrument view
    // shows its row and the window takes its width.
    guiState.selectedSlot = found;
    guiState.currentSlot = found;
    guiState.currentPage = found / BEngineGuiState::kSlotsPerPage;
    return found;
}

bool BEngine::engineHostParameterTouched(int32_t number) const noexcept
{
    if (number < 0 || number >= 1024)
        return false;
    // The flags are packed 64 to a word: parameter 130 is bit 2 of word 2. The range check above
    // keeps the word index within 0 to 15.
    return (touchedHostParameters[number / 64].load(std::memory_order_acquire) >> (number % 64) & 1) != 0;
}

bool BEngine::engineMidiControllerTouched(int32_t controller) const noexcept
{
    const auto& received = midiRoutingState().changedControllers;
    // The sign is tested before the cast, since a negative number would turn into a huge unsigned
    // index.
    return controller >= 0 && size_t(controller) < received.size() && received.test(size_t(controller));
}

// Finds the slot in group B whose source has the same class id as slot `index` of group A, as
// equal sources may sit in different slots. The first match wins, so duplicates in A map to the
// same slot of B. For equal groups `index` is returned unchecked, even if that slot is unused.
int32_t BEngine::matchExternalSource(int32_t address, int32_t groupA, int32_t groupB, int32_t index) const noexcept
{
    if (groupA == groupB)
        return index;
    const BProgram* program = instrumentAt(address);
    const BGroup* a = program ? program->group(groupA) : nullptr;
    const BGroup* b = program ? program->group(groupB) : nullptr;
    if (!a || !b || index < 0 || index >= BGroup::kExternalModulators)
        return -1;
    const BParExternalMod* wanted = a->externalModulators.slot(index);
    if (!externalModInUse(wanted))
        return -1;
    const int32_t id = wantedExternalModClassId(wanted);
    for (int32_t n = 0; n < BGroup::kExternalModulators; ++n)
        if (const BParExternalMod* source = b->externalModulators.slot(n);
            externalModInUse(source) && wantedExternalModClassId(source) == id)
            return n;
    return -1;
}

// Works like the external source match, but compares the modulators' `type`, and again only slots
// in use can match.
int32_t BEngine::matchInternalModulator(int32_t address, int32_t groupA, int32_t groupB, int32_t index) const noexcept
{
    if (groupA == groupB)
        return index;
    const BProgram* program = instrumentAt(address);
    const BGroup* a = program ? program->group(groupA) : nullptr;
    const BGroup* b = program ? program->group(groupB) : nullptr;
    if (!a || !b || index < 0 || index >= BGroup::kInternalModulators)
        return -1;
    const BParInternalMod* wanted = a->internalModulators.slot(index);
    if (!internalModInUse(wanted))
        return -1;
    for (int32_t n = 0; n < BGroup::kInternalModulators; ++n)
        if (const BParInternalMod* modulator = b->internalModulators.slot(n);
            internalModInUse(modulator) && modulator->type == wanted->type)
            return n;
    return -1;
}

// Returns 0 in every case; an invalid slot shows only as both outputs being zero.
int32_t BEngine::keyboardControllerState(int32_t slot, float& modulationWheel, float& pitchBend) const noexcept
{
    modulationWheel = 0.0f;
    pitchBend = 0.0f;
    if (slot < 0 || slot >= BBank::kSlotCount)
        return 0;
    // The stored channel counts from 1 and the tables from 0. Clamping sends a stored 0 or less to
    // the first channel and too large a value to the last, so the table index stays in range.
    const int32_t channel = std::clamp(rack().midiChannel[slot] - 1, 0, BMidiInputTables::kChannels - 1);
    // Controller 1 is the modulation wheel in MIDI, and its top value 127 maps to 1.0. A stored
    // bend of 4096 becomes 0.5.
    modulationWheel = float(midiInputTables.controllers[channel][1]) / 127.0f;
    pitchBend = float(midiInputTables.pitchBend[channel]) / 8192.0f;
    return 0;
}

// An iterator over the assignments of one controller or host parameter across the rack: pass null
// to start, then the last result to continue, until null comes back. `previous` is read for its
// address, so it must still exist.
const BAutomationObject* BEngine::nextAutomationAssignment(const BAutomationObject* previous, int32_t number,
                                                           int32_t kind) const noexcept
{
    // An unknown `kind` gets a count of 0, which makes the range check reject every number. Past
    // that check `kind` can only be 1 or 2.
    const int32_t numbers = kind == 1 ? BProgramContainer::kControllers
                            : kind == 2 ? BProgramContainer::kHostParameters
                                        : 0;
    if (number < 0 || number >= numbers)
        return nullptr;
    // Addresses are grouped 128 to a slot, so owner address 300 resumes in slot 2; a negative
    // address is taken as slot 0. `previous` is cleared on moving to the next slot, so later lists
    // are read from their head.
    int32_t slot = previous ? std::max(previous->ownerAddress, 0) / 128 : 0;
    for (; slot < BBank::kSlotCount; ++slot, previous = nullptr) {
        const BProgramContainer* container = rack().slot(slot);
        if (!container || container->kind() == BProgramContainer::kEmpty)
            continue;
        const BAutomationList& list =
            kind == 1 ? container->midiControllers[number] : container->hostParameters[number];
        // The one after `previous`, found by walking the list rather than
        // by its link, which a relink may have left stale.
        bool passed = previous == nullptr;
        for (const BAutomationObject& a : list) {
            if (passed)
                return &a;
            // Set after the return test, so the entry following `previous` is returned and not
            // `previous` itself. If `previous` is no longer in this list, nothing here is returned
            // and the search goes on in the next slot.
            passed = &a == previous;
        }
    }
    return nullptr;
}

// True when at least one assignment was added, even if others in the same call failed.
bool BEngine::addAutomationToGroups(int32_t address, int32_t group, int32_t column, int32_t valueIndex, int32_t tag,
                                    int32_t sourceId, int32_t controller, bool onlyThisGroup)
{
    constexpr int32_t kFirstBusTag = 3, kLastBusTag = 18;
    // A bank's own volume, pan and aux levels belong to its rack slot: they
    // are assigned whether or not the bank holds a program at this address.
    if (isSlotLevelParameter(tag))
        return addAutomationAssignment(address, -1, column, valueIndex, tag, sourceId, controller);
    const BProgram* program = instrumentAt(address);
    if (!program)
        return false;
    bool added = false;
    auto add = [&](int32_t g, int32_t t) {
        // The call stands left of `||` so that it runs for each target; with `added` first, one
        // success would skip all the later ones.
        added = addAutomationAssignment(address, g, column, valueIndex, t, sourceId, controller) || added;
    };
    if (group < 0) {
        // With all buses edited together, one bus tag spreads over the 16 tags 3 to 18. Other
        // tags, or a single bus, get one assignment at instrument level, marked by group -1.
        if (tag >= kFirstBusTag && tag <= kLastBusTag && program->editAllBuses)
            for (int32_t t = kFirstBusTag; t <= kLastBusTag; ++t)
                add(-1, t);
        else
            add(-1, tag);
        return added;
    }
    // A group that does not exist ends the call before the other selected groups are touched.
    if (!program->group(group))
        return false;
    // The named group receives the assignment whether or not it is selected. The loop then skips
    // it, so it is not assigned twice.
    add(group, tag);
    if (!onlyThisGroup)
        for (int32_t g = 0; g < program->groupCount(); ++g)
            if (const BGroup* other = program->group(g); g != group && other && other->selectedForEdit)
                add(g, tag);
    return added;
}

bool BEngine::isInstrumentBusFlagSet(int32_t address, int32_t bit) const noexcept
{
    const BProgram* program = instrumentAt(address);
    if (!program || bit < 0 || bit >= 16)
        return false;
    // The shift binds tighter than the mask, so the wanted bit is moved to the bottom and then
    // isolated: with bits 0x0005, numbers 0 and 2 give true and 1 gives false.
    return (uint16_t(program->busBits) >> bit & 1) != 0;
}
