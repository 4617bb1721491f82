#include "engine/model/engine_support.h"

#include "engine/files/byte_order.h"
#include "engine/memory/heap_mem.h"
#include "engine/render/multichannel_buffer.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/ser_errors.h"
#include "varave/gp/stream.h"

#include <algorithm>
#include <cstring>

namespace {

int32_t recordId(const void* record) noexcept
{
    int32_t id;
    std::memcpy(&id, record, sizeof id);
    return id;
}

bool within(int32_t id, int32_t lo, int32_t hi) noexcept { return id >= lo && id <= hi; }

} // namespace

bool isSlotParameterDestination(int32_t id) noexcept
{
    return within(id, 18, 20) || within(id, 125, 156) || id == 164 || within(id, 167, 198);
}

bool isGroupModulationDestination(int32_t id) noexcept { return within(id, 23, 122); }

bool isValidModulationDestination(int32_t id) noexcept
{
    return isSlotParameterDestination(id) || isGroupModulationDestination(id);
}

bool isDestinationTwoOrThree(int32_t id) noexcept { return id == 2 || id == 3; }
bool isDestinationAbove158(int32_t id) noexcept { return id > 158; }
bool isDestination97To121(int32_t id) noexcept { return within(id, 97, 121); }

bool isDestination6To15Or160To161(int32_t id) noexcept
{
    return within(id, 6, 15) || id == 160 || id == 161;
}

bool hasValidModulationDestination(const void* record) noexcept
{
    return isValidModulationDestination(recordId(record));
}
bool hasSlotParameterDestination(const void* record) noexcept
{
    return isSlotParameterDestination(recordId(record));
}
bool hasGroupModulationDestination(const void* record) noexcept
{
    return isGroupModulationDestination(recordId(record));
}
bool hasDestinationTwoOrThree(const void* record) noexcept { return isDestinationTwoOrThree(recordId(record)); }
bool hasDestinationAbove158(const void* record) noexcept { return isDestinationAbove158(recordId(record)); }
bool hasDestination97To121(const void* record) noexcept { return isDestination97To121(recordId(record)); }
bool hasDestination6To15Or160To161(const void* record) noexcept
{
    return isDestination6To15Or160To161(recordId(record));
}

bool testBit(const uint8_t* bytes, uint32_t n) noexcept { return (bytes[n / 8] >> (n % 8)) & 1u; }

// ---------------------------------------------------------------------------

namespace {

void swap32Fields(uint8_t* bytes, std::size_t offset, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        engine_bytes::swap32At(bytes, offset + 4 * i);
}

constexpr std::size_t kAnalysisHead = 60;
constexpr std::size_t kAnalysisCountA = 16;
constexpr std::size_t kAnalysisCountB = 18;
constexpr std::size_t kAnalysisEntry = 8;

} // namespace

void swapRecord28(void* record) noexcept { swap32Fields(static_cast<uint8_t*>(record), 0, 7); }

void swapRecord32(void* record) noexcept { swap32Fields(static_cast<uint8_t*>(record), 0, 8); }

void swapRecord36(void* record) noexcept
{
    auto* bytes = static_cast<uint8_t*>(record);
    swap32Fields(bytes, 0, 4);
    engine_bytes::swap16At(bytes, 16);
    engine_bytes::swap16At(bytes, 18);
    swap32Fields(bytes, 20, 4);
}

int64_t swapSampleEntries(void* record, std::size_t bytes) noexcept
{
    if (!record || bytes < kAnalysisHead)
        return -1;
    const auto* head = static_cast<const uint8_t*>(record);
    uint16_t a;
    uint16_t b;
    std::memcpy(&a, head + kAnalysisCountA, sizeof a);
    std::memcpy(&b, head + kAnalysisCountB, sizeof b);
    // At most 65,535² entries: the product and the byte count fit in 64 bits.
    const uint64_t entries = uint64_t(a) * uint64_t(b);
    if (entries == 0)
        return a;
    if (entries > (bytes - kAnalysisHead) / kAnalysisEntry)
        return -1;
    swap32Fields(static_cast<uint8_t*>(record), kAnalysisHead, std::size_t(entries) * 2);
    return int64_t(entries);
}

// ---------------------------------------------------------------------------

int32_t delayBufferFrames(int32_t latency) noexcept
{
    if (latency <= 0)
        return latency;
    // In 64 bits: a latency near the int32 limit must not wrap; the ring's
    // setters treat anything beyond as no storage.
    const int64_t frames = (int64_t(latency) + 1024 + 3) & ~int64_t(3);
    return int32_t(std::min<int64_t>(frames, INT32_MAX & ~3));
}

void sizeDelayBuffer(BMultiChannelDelayBuffer& buffer, int32_t latency)
{
    buffer.readPosition = 0;
    buffer.BMultiChannelProcessBuffer::setFrameCount(delayBufferFrames(latency));
}

// ---------------------------------------------------------------------------

void sortValueTable(BValueTable* table) noexcept
{
    if (!table || table->count <= 0)
        return;
    BValueTableEntry* first = table->entries();
    std::stable_sort(first, first + table->count,
                     [](const BValueTableEntry& x, const BValueTableEntry& y) { return x.key < y.key; });
}

bool writeValueTable(const BValueTable* table, QV::GP::Stream& stream, bool withValues)
{
    if (!table)
        return stream.writeUInt32(0) == 4;
    const int32_t count = std::max(table->count, 0);
    bool complete = stream.writeUInt32(uint32_t(count)) == 4;
    complete = stream.writeUInt32(uint32_t(table->first)) == 4 && complete;
    const BValueTableEntry* entry = table->entries();
    for (int32_t i = 0; i < count && complete; ++i, ++entry) {
        complete = stream.writeInt32(entry->key) == 4;
        if (withValues)
            complete = stream.writeFloat32(entry->value) == 4 && complete;
        complete = stream.writeUInt32(uint32_t(entry->extra)) == 4 && complete;
    }
    return complete;
}

// ---------------------------------------------------------------------------

void runLoadStep(SER::Context& context, BLoadStep& step) noexcept
{
    try {
        if (step.phase)
            if (SER::ProgressObserver* progress = context.progress())
                progress->beginPhase(step.phase, step.phaseTotal);
        if (step.function)
            step.function(context, step.data);
        step.result = 0;
    } catch (const SER::BSerError& error) {
        step.result = error.code();
    } catch (...) {
        step.result = kLoadStepFailed;
    }
}

// ---------------------------------------------------------------------------

bool resizeHeapArray(BHeapMem& block, int64_t size)
{
    if (size < 0 || size > int64_t(UINT32_MAX))
        return false;
    if (size == 0) {
        block.free();
        return true;
    }
    // Keep the old block until the new one exists: a failed resize leaves
    // the caller's contents and size untouched.
    const int result = block.isAllocated() ? block.resize(uint32_t(size), true) : block.alloc(uint32_t(size), true);
    if (result != kHeapOk)
        return false;
    if (isMemoryLockEnabled())
        block.lock();
    return true;
}
