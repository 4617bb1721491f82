#pragma once
// BModTarget: one of the sixteen target records of a modulator block: where
// the modulator's signal goes, how strongly, how smoothed, and its optional
// shaping (a table or a curve, one of them selected by the table mode).
//
// The record owns its shaping objects: copies clone them, a reset deletes
// them. The stored form of the record belongs to the modulator block's
// target list (par_mod_base.h); the shaping's stored form is here.
//
// Threads: control thread (editing, loading); the engine builds its
// modulator objects from copies of the values.

#include "engine/serialisation/blocks/mod_shaping.h"

#include "varave/gp/stream.h"

#include <cstdint>
#include <memory>

namespace modtarget_detail {
// The ids of destinationHasObjectIndex as bits of four words (ids 0 .. 255).
constexpr bool objectIndexedRange(int32_t d) noexcept
{
    return (d >= 18 && d <= 20) || (d >= 23 && d <= 122) || (d >= 125 && d <= 156) || d == 164
        || (d >= 167 && d <= 198);
}
struct ObjectIndexedBits {
    uint64_t words[4] = {};
    constexpr ObjectIndexedBits() noexcept
    {
        for (int32_t d = 0; d < 256; ++d)
            if (objectIndexedRange(d))
                words[d >> 6] |= uint64_t(1) << (d & 63);
    }
};
inline constexpr ObjectIndexedBits kObjectIndexedBits{};
} // namespace modtarget_detail

// True for the destination ids that address an object (a slot, a bus, a
// zone envelope...): their stored record carries the object index. Inline,
// one bit test: the voice render asks it for every target of every block.
inline bool destinationHasObjectIndex(int32_t d) noexcept
{
    const uint32_t id = static_cast<uint32_t>(d);
    return id < 256u && ((modtarget_detail::kObjectIndexedBits.words[id >> 6] >> (id & 63u)) & 1u) != 0;
}

class BModTarget {
public:
    BModTarget() = default;
    // Copies every field and clones the shaping objects.
    BModTarget(const BModTarget& other);
    BModTarget& operator=(const BModTarget& other);
    BModTarget(BModTarget&&) noexcept = default;
    BModTarget& operator=(BModTarget&&) noexcept = default;
    ~BModTarget() = default;

    // Destination 0, object index 255, flags 0, smoothing 0, intensity 1.0,
    // slot index -1, editor and changed flags off, the shapings deleted,
    // curve mode.
    void reset();

    // The shaping the table mode selects, when it exists; else null.
    BModShaping* activeShaping() const noexcept;
    // Curve mode; a reset curve is made when the target has none. Null when
    // it cannot be made (the target is then in curve mode without one). The
    // caller may change the curve: the step table is no longer valid.
    BModCurve* useCurve() noexcept;
    // Table mode; a reset table is made when the target has none. Null when
    // it cannot be made.
    BModTable* activateTable() noexcept;
    // Deletes both shapings.
    void removeShapings() noexcept;

    // The target's two alternative shapers, the table and the curve, with
    // tableMode choosing the active one; a shaper is ready while its
    // `active` byte is set.
    // The active shaper exists.
    bool hasActiveShaper() const noexcept { return activeShaping() != nullptr; }
    // The active shaper exists and is ready.
    bool activeShaperReady() const noexcept
    {
        const BModShaping* shaper = activeShaping();
        return shaper && shaper->active;
    }
    // The curve exists and is the active shaper.
    bool curveActive() const noexcept { return curve && !tableMode; }
    // The table exists and is the active shaper.
    bool tableActive() const noexcept { return table && tableMode; }

    // The modulation destination (0: none).
    int32_t destination = 0;
    // The addressed object, for destinations that address one (255: none).
    uint8_t objectIndex = 255;
    // Bit 1 (0x02): the signal is inverted; bit 4 (kInitialisedFlag): the
    // engine has given the target its default intensity once; the other bits
    // belong to the modulation engine and the readers that set them.
    uint8_t flags = 0;
    static constexpr uint8_t kInitialisedFlag = 0x10;
    // Milliseconds; negative asks for a linear ramp, 0 for none.
    int16_t smoothing = 0;
    float intensity = 1.0f;
    // The group's stored Mod program text to use; -1 generates one.
    int16_t slotIndex = -1;
    bool tableEditorOpen = false;
    // Set when a read changed the shaping: the engine rebuilds the target.
    bool shapingChanged = false;
    std::unique_ptr<BModTable> table;
    std::unique_ptr<BModCurve> curve;
    // Selects the table (true) or the curve (false) as the active shaping.
    bool tableMode = false;
    // The table holds the steps of the curve as it is now
    // (BModTableHolder::buildTable); cleared whenever the curve may change.
    // Not stored; copied.
    bool stepTableValid = false;
    // Asks the next synchronisation to give the target's object its Mod
    // program text again. Not stored; copied.
    bool formulaRequest = false;
};

// The shaping after the target records: u8 tag (0 none, 1 table, 2 curve),
// then the shaping's own record. Tag 1 is written when the table is selected
// and exists, 2 when the curve is selected and exists.
void writeModShaping(const BModTarget& target, QV::GP::Stream& stream);
// Reads one target's shaping. Without merging, a stored table or curve
// replaces whatever the target owned and marks the target changed. When
// merging (snapshots) into a target whose selected shaping is of the stored
// kind, only the values that differ are taken, and the target is marked
// changed only when something differed; a stored tag 0 deletes the
// selected shaping, when there is one, and marks the target changed. Any
// other tag reads and changes nothing.
void readModShaping(BModTarget& target, QV::GP::Stream& stream, bool merge);
