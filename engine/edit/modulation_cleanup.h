#pragma once
// The modulation-assignment clean-up: when an internal modulator, an effect
// slot or a group's source mode goes away, or an instrument has just been
// read, a group's modulators can keep target records that point at nothing.
// These operations remove such records, delete modulators left without a
// destination, and keep the zone envelopes in line with the external
// modulators that drive them. The removal itself is
// BEngine::removeModulationTargets (engine.h), whose kinds are below.
//
// Threads: control thread, with the instrument's slot or the engine
// suspended (or before the instrument is played); the groups' rebuilt
// modulator objects reach the audio thread through the object
// synchronisation.

#include <cstdint>

class BEngine;
class BGroup;
class BParModBase;
class BProgram;

// The kinds of BEngine::removeModulationTargets: which destinations go, and
// whether the record's index byte must name `index`.
enum ModulationRemovalKind : int32_t {
    // The parameters of internal modulator `index`: destinations 18..20,
    // 125..156, 164 and 167..198.
    kRemoveModulatorParameters = 0,
    // The parameters of insert-effect slot `index`: destinations 23..122.
    kRemoveEffectSlotParameters = 1,
    // The source-mode parameters 10..14 (every index).
    kRemoveSourceModeParameters = 2,
    // The source mode's speed parameters 11 and 12 (every index).
    kRemoveSourceModeSpeedParameters = 3,
};

// The destinations that address a parameter of an internal modulator (the
// target's index byte names the modulator) and of an insert effect (the
// index byte names the effect slot).
constexpr bool isModulatorParameterDestination(int32_t destination) noexcept
{
    return (destination >= 18 && destination <= 20) || (destination >= 125 && destination <= 156)
        || destination == 164 || (destination >= 167 && destination <= 198);
}
constexpr bool isEffectParameterDestination(int32_t destination) noexcept
{
    return destination >= 23 && destination <= 122;
}

// An index of kinds 0 and 1 with this bit set matches the record of every
// modulator or effect slot.
constexpr int32_t kAnyModulationIndex = 0x80;

// Target records of removed entries are marked with this flag bit before
// the modulator is compacted.
constexpr uint8_t kTargetRemovalMark = 0x20;

// After an instrument is read: the assignments to internal modulators that
// are empty, of type 0 or without a destination (kind 0), to empty effect
// slots (kind 1) and, unless the source mode is one of 1, 2, 4 .. 8, to the
// source mode (kind 2) are removed. Nothing for a missing instrument or
// group.
void pruneGroupModulation(BEngine& engine, int32_t address, int32_t group);

// After the effect in group insert slot `slot` turned into another type
// (a filter into the graphic EQ, say): its modulation targets on parameters
// the new type does not have go, as reading the instrument again would drop
// them, and the group's objects are rebuilt. Nothing for a missing
// instrument or group.
void pruneEffectSlotModulation(BEngine& engine, int32_t address, int32_t group, int32_t slot);

// Deletes each considered modulator (an internal one of a type other than 0,
// an external source that counts) that has a destination and also a target
// record without one. Nothing for a missing instrument or group.
void dropModulatorsWithEmptyTargets(BEngine& engine, int32_t address, int32_t group);

// Whether a considered modulator of the group drives a destination 97..121.
bool groupModulatesDestinations97To121(const BGroup& group) noexcept;

// Keeps the zone envelopes of the group's zones consistent with their
// zone-envelope sources (external sources of kind 2 with a destination): an
// envelope whose source no longer has exactly the one target it was made
// for is freed and reset (and no longer shown), and a zone-envelope source
// that no envelope uses is deleted. Nothing for a missing instrument or
// group.
void pruneZoneEnvelopes(BEngine& engine, int32_t address, int32_t group);

// Morphing filters (effect type 5) in the groups' insert slots whose morph
// map no longer exists in the instrument refer to none (-1); a group where
// one changed has its objects rebuilt.
void resetLostEffectLinks(BProgram& program);

// After a read of the instrument at `address` (every instrument of the
// rack for -1; every program of a bank slot): each group's modulation
// targets and automation on effect parameters name the first insert slot
// holding the matching effect type, targets whose modulator or effect is
// gone are removed (modulators left without targets deleted, the group's
// objects re-synchronised), then the instrument's automation is linked to
// its insert chain. Installed as the loader's after-read step.
void linkModulationAfterRead(BEngine& engine, int32_t address);

// Takes target `target` (below the block's target count) out of a
// modulator: the later targets move down one place with their names, the
// freed last place is cleared and named "<none>" and the count drops by
// one; with `markFreed` the freed place's bit is set in the block's
// changed-targets mask (autoNameMask).
void removeTargetRow(BParModBase& block, int32_t target, bool markFreed);
