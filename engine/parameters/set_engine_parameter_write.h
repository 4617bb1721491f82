#pragma once
// The parts of the parameter setter (set_engine_parameter.h) that its
// instrument path and its group path share.

#include "engine/parameters/par_value_request.h"
#include "engine/parameters/parameter_write_services.h"

#include <cstdint>
#include <cstring>

class BEngine;
class BParFX;
class BNoteValue;

namespace parwrite {

// One write by tag as the setter's entry prepared it.
struct Write {
    BEngine& engine;
    BParameterWriteServices& services;
    int32_t address;
    BParTag tag;
    int32_t kind;
    const void* value;
    int32_t column;
    int32_t groupIndex;
    int32_t selector;
    bool singleTarget;
    bool resync;
    bool onEngineThread;
    bool exclusive;
    float tempo;
    // Set by writes after which the instrument's system script is rebuilt.
    bool rebuildMark = false;
    // Set by the convolution tags: their re-sync waits for `resync`.
    bool deferred = false;

    // The physical value of a described tag, through its companion when it
    // has one.
    float converted(const BNoteValue* companion = nullptr) const;
    // The raw value read as the tag's field takes it.
    int32_t rawInt() const noexcept
    {
        int32_t v;
        std::memcpy(&v, value, sizeof v);
        return v;
    }
    float rawFloat() const noexcept
    {
        float v;
        std::memcpy(&v, value, sizeof v);
        return v;
    }
    uint8_t rawByte() const noexcept { return *static_cast<const uint8_t*>(value); }
    const char* text() const noexcept { return kind == BParValueRequest::kText ? static_cast<const char*>(value) : nullptr; }
};

bool isInsertEffectTag(BParTag tag) noexcept;   // 14..239, 429..483
bool isSendEffectTag(BParTag tag) noexcept;     // 242..292, 486..503

// The class signature of a slot: 0x40000 | class x 256 (plus the filter
// type for filters) for an occupied slot, -1 for an empty one.
int32_t classSignature(const BParFX* fx) noexcept;

// The effect-slot writes both paths share (the instrument-level table's
// rows 15..238 and 429..483, with the group-only rows when `groupPath`).
// `place` names the slot for the cutoff text parser. True when written.
struct SlotPlace {
    int32_t groupIndex; // -1: not a group slot
    int32_t bus;        // -1: the insert chain
};
bool writeInsertEffectTag(Write& w, BParFX& fx, const SlotPlace& place, bool groupPath);
// The raw slot fields 429..483; `written` false when nothing changed.
bool writeEffectRawTag(Write& w, BParFX& fx, bool& written);

// The group path.
void writeGroupParameter(Write& w);

} // namespace parwrite
