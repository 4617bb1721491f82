#pragma once
// Small routines of the engine shared by the parameter code, the loaders,
// the effect objects, the editor panels and the modulators: the predicates
// over modulation destination ids, byte-order conversion of fixed records,
// the sizing of latency-compensation delay rings, the sorted value table of
// the zones, one step of a load and the resizing of a heap block.
//
// Threads: all are plain functions over the objects they are given; the
// caller's rules for those objects hold. None is for the audio thread except
// the predicates and testBit, which any thread may call.

#include <cstddef>
#include <cstdint>

class BHeapMem;
class BMultiChannelDelayBuffer;

namespace QV::GP {
class Stream;
}

namespace SER {
class Context;
}

// ---------------------------------------------------------------------------
// Modulation destination ids (int32). Each predicate also comes in a form
// over a record whose first int32 is the id (`has...`); the record must hold
// at least four bytes.

// Whether a destination id names a modulation target whose sub-index joins a
// modulation buffer's key: 18 .. 20, 23 .. 122, 125 .. 156, 164, 167 .. 198.
// It refuses no target; the modulators accept every target they are given.
bool isValidModulationDestination(int32_t id) noexcept;
bool hasValidModulationDestination(const void* record) noexcept;
// A parameter of a rack slot: 18 .. 20, 125 .. 156, 164, 167 .. 198.
bool isSlotParameterDestination(int32_t id) noexcept;
bool hasSlotParameterDestination(const void* record) noexcept;
// A parameter of a group: 23 .. 122.
bool isGroupModulationDestination(int32_t id) noexcept;
bool hasGroupModulationDestination(const void* record) noexcept;
bool isDestinationTwoOrThree(int32_t id) noexcept;
bool hasDestinationTwoOrThree(const void* record) noexcept;
// 159 and above.
bool isDestinationAbove158(int32_t id) noexcept;
bool hasDestinationAbove158(const void* record) noexcept;
bool isDestination97To121(int32_t id) noexcept;
bool hasDestination97To121(const void* record) noexcept;
// 6 .. 15, 160, 161.
bool isDestination6To15Or160To161(int32_t id) noexcept;
bool hasDestination6To15Or160To161(const void* record) noexcept;

// True when bit n % 8 of byte n / 8 is set. `n` must lie inside `bytes`.
bool testBit(const uint8_t* bytes, uint32_t n) noexcept;

// ---------------------------------------------------------------------------
// Byte-order conversion in place: each field's bytes are reversed.

// Seven 32-bit fields (28 bytes).
void swapRecord28(void* record) noexcept;
// Eight 32-bit fields (32 bytes).
void swapRecord32(void* record) noexcept;
// Four 32-bit fields, two 16-bit fields, four 32-bit fields (36 bytes).
void swapRecord36(void* record) noexcept;

// The analysis record: a 60-byte head whose u16 count A lies at byte 16 and
// u16 count B at byte 18 (read in the record's current order), followed by
// A × B entries of two 32-bit fields each. `bytes` is the record's length.
// Converts the entries when A × B is above 0 and all of them lie inside the
// record; answers A × B (A when the product is 0), or -1, converting
// nothing, for a record shorter than its head or than its entries.
int64_t swapSampleEntries(void* record, std::size_t bytes) noexcept;

// ---------------------------------------------------------------------------
// Latency compensation

// Frames of a compensation ring for `latency` frames: latency + 1,024 rounded
// up to a multiple of 4; a latency of 0 or less is answered unchanged.
int32_t delayBufferFrames(int32_t latency) noexcept;

// Sets the ring's read position to 0 and sizes its frames (the base class's
// resizing, the channel count kept) to delayBufferFrames(latency).
// Control thread; not while the audio thread uses the ring.
void sizeDelayBuffer(BMultiChannelDelayBuffer& buffer, int32_t latency);

// ---------------------------------------------------------------------------
// The zones' value table: one block holding an int32 `first`, an int32
// `count`, then `count` entries of 12 bytes.

struct BValueTableEntry {
    int32_t key;
    float value;
    int32_t extra;
};

struct BValueTable {
    int32_t first;
    int32_t count;

    // The entries follow the header in the same block.
    BValueTableEntry* entries() noexcept { return reinterpret_cast<BValueTableEntry*>(this + 1); }
    const BValueTableEntry* entries() const noexcept
    {
        return reinterpret_cast<const BValueTableEntry*>(this + 1);
    }
};
static_assert(sizeof(BValueTable) == 8 && sizeof(BValueTableEntry) == 12);

// Sorts the entries by key, ascending (stable). Null or a count of 0 or
// less does nothing.
void sortValueTable(BValueTable* table) noexcept;

// Writes u32 count, u32 first (note: the reverse of the block's order), then
// per entry the int32 key, the float value when `withValues` is set, and the
// u32 extra. A null table is written as u32 0 alone; a negative count as 0
// entries. Answers whether the stream took every byte.
bool writeValueTable(const BValueTable* table, QV::GP::Stream& stream, bool withValues);

// ---------------------------------------------------------------------------
// One step of a load

// The result a load step stores when it fails with anything but a
// serialisation error.
constexpr int32_t kLoadStepFailed = 11;

struct BLoadStep {
    using Function = void (*)(SER::Context& context, void* data);

    // The phase reported to the context's progress observer (null: none).
    const char* phase = nullptr;
    int32_t phaseTotal = 0;
    // What the function works on; handed to it with the context.
    void* data = nullptr;
    Function function = nullptr;
    // 0 after success; the serialisation error's code; or kLoadStepFailed.
    int32_t result = 0;
};

// Reports the step's phase, runs its function over the context and the
// step's data, and stores the outcome in `step.result` (see there). Never
// throws. A step without a function succeeds. Control thread (the loader).
void runLoadStep(SER::Context& context, BLoadStep& step) noexcept;

// ---------------------------------------------------------------------------
// Heap blocks

// Gives the block `size` bytes, keeping the old contents up to the smaller
// size and clearing any added tail, then locks it in memory when the engine
// locks memory. A size of 0 frees the block. False, with the old block and
// size kept, for a size outside 0 .. 0xFFFFFFFF or when no memory was to be
// had. Control thread.
bool resizeHeapArray(BHeapMem& block, int64_t size);
