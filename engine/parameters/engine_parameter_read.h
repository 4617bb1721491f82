#pragma once
// The parts of the parameter getter (get_engine_parameter.h) that its group
// path and its instrument path share: the request as read, the answers
// without a value, and the readers of an effect slot's tags, which both
// paths apply to the slot they chose.
//
// Threads: as the getter's; nothing here allocates or locks.

#include "engine/parameters/par_value_request.h"

#include <cstdint>

class BEngine;
class BParFX;

namespace parread {

// One read by tag as the getter's entry built it.
struct Read {
    BEngine& engine;
    BParValueRequest request;
    int32_t address;
    int32_t column;
    int32_t groupIndex;
    int32_t selector;

    BParTag tag() const noexcept { return request.tag; }
    int32_t kind() const noexcept { return request.kind; }
    bool wantsText() const noexcept { return request.kind == BParValueRequest::kText; }
    bool wantsExistence() const noexcept { return request.kind == BParValueRequest::kAvailability; }
};

// The shared empty text; never written.
extern const char kEmptyText[];

// The empty text for kind 3, false for kind 4, else the integer 0.
BParValue emptyAnswer(int32_t kind) noexcept;
// The empty text for kind 3, true for kind 4, else the integer 0.
BParValue unknownAnswer(int32_t kind) noexcept;
inline BParValue zeroAnswer() noexcept { return BParValue::ofInt(0); }

// v printed by the auto-range rule into the calling thread's getter text.
BParValue compactNumberText(float v) noexcept;

// The group path and the instrument path (the entry has handled the empty
// descriptors and tags 355 and 356).
BParValue readGroupParameter(const Read& r) noexcept;
BParValue readInstrumentParameter(const Read& r) noexcept;

// Where an effect tag reads: the slot's block (null: absent) and, for the
// cutoff text, the slot as BEngine::filterCutoffHz names it.
struct EffectPlace {
    BParFX* fx;
    int32_t groupIndex; // negative: not a group slot
    int32_t bus;        // negative: the instrument's insert chain
};

// The described effect tags 16, 17 and 20..238 of the insert-effect side on
// the slot `place`. `groupPath` admits the tags only a group slot answers
// (61, 62, 212, 221..236); `cpuLoadWhileVoices` gives tag 17 the group's
// rule (the load while the group plays, else -1). False when the tag is
// not one of them.
bool readInsertEffectTag(const Read& r, const EffectPlace& place, bool groupPath, int32_t groupVoices,
                         BParValue& out) noexcept;
// The send-effect tags 244..291 on slot `fx`. False for any other tag.
bool readSendEffectTag(const Read& r, BParFX* fx, BParValue& out) noexcept;
// The raw effect tags 429..483 on slot `fx` (463 and 464 only with
// `groupPath`). False for any other tag.
bool readEffectRawTag(const Read& r, BParFX* fx, bool groupPath, BParValue& out) noexcept;
// The raw send-effect tags 486..500 on slot `fx`. False for any other tag.
bool readSendRawTag(const Read& r, BParFX* fx, BParValue& out) noexcept;

} // namespace parread
