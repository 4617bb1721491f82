/*
 * Passes values in two stages of packed words, the float's bits in the low half and the count in
 * bits 32 to 47. After construction only the audio thread touches rendered_, so relaxed order is
 * enough there. display_ is shared: publish stores into it while takeDisplayValue lowers it by
 * compare-exchange, so neither side takes a lock.
 */
#include "engine/parameters/modulation_display_table.h"

#include <cstring>

static_assert(std::atomic<uint64_t>::is_always_lock_free, "a display cell is one lock-free word");

BModulationDisplayTable::BModulationDisplayTable() noexcept
{
    for (int32_t i = 0; i < kCells; ++i) {
        rendered_[i].store(0, std::memory_order_relaxed);
        display_[i].store(0, std::memory_order_relaxed);
    }
}

int32_t BModulationDisplayTable::cellOf(int32_t destination, int32_t subIndex) noexcept
{
    if (destination < 0 || destination >= kDestinations || subIndex < 0 || subIndex >= kSubIndices)
        return -1;
    // The largest pair, 218 and 15, gives 218 * 16 + 15 = 3503, the last cell.
    return destination * kSubIndices + subIndex;
}

uint64_t BModulationDisplayTable::pack(float value, int16_t count) noexcept
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The step through uint16_t keeps a negative count from spreading its sign into bits 48 to 63.
    return uint64_t(bits) | (uint64_t(uint16_t(count)) << 32);
}

float BModulationDisplayTable::valueOf(uint64_t word) noexcept
{
    const uint32_t bits = uint32_t(word);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int16_t BModulationDisplayTable::countOf(uint64_t word) noexcept { return int16_t(uint16_t(word >> 32)); }

void BModulationDisplayTable::write(int32_t cell, float value, int16_t count) noexcept
{
    if (cell < 0 || cell >= kCells)
        return;
    rendered_[cell].store(pack(value, count), std::memory_order_relaxed);
}

void BModulationDisplayTable::publish() noexcept
{
    for (int32_t i = 0; i < kCells; ++i) {
        const uint64_t word = rendered_[i].load(std::memory_order_relaxed);
        // A count of 0 means no write since the last publish; copying it would wipe out readings
        // the display still has left.
        if (countOf(word) < 1)
            continue;
        display_[i].store(word, std::memory_order_release);
        rendered_[i].store(pack(valueOf(word), 0), std::memory_order_relaxed);
    }
}

bool BModulationDisplayTable::takeDisplayValue(int32_t cell, float& value) noexcept
{
    if (cell < 0 || cell >= kCells)
        return false;
    uint64_t word = display_[cell].load(std::memory_order_acquire);
    for (;;) {
        int16_t count = countOf(word);
        if (count > 0)
            --count;
        // A published count of 3 yields true, true, then false, so a count of 1 never shows.
        const uint64_t lowered = pack(valueOf(word), count);
        // A copy the audio thread made meanwhile wins: read it afresh.
        if (lowered == word
            || display_[cell].compare_exchange_weak(word, lowered, std::memory_order_acq_rel,
                                                    std::memory_order_acquire)) {
            value = valueOf(word);
            return count > 0;
        }
    }
}
