#pragma once
// Small tables of the rack that its records store: the slot order of the
// four rack pages and the output reference a slot or group keeps instead of
// a raw output index.
//
// Threads: pure functions; callers own the tables.

#include <cstdint>

class BOutputConfiguration;

namespace SER {

// Entries per slot-order table (one table per rack page of 16 slots).
constexpr int32_t kSlotOrderEntries = 16;

// Makes `table` a permutation of 0..15: an entry keeps its value when that
// lies in 0..15 and did not occur earlier in the table; every other entry
// becomes free, and the values that did not occur fill the free places in
// ascending order, first place first. A permutation stays unchanged.
void normaliseSlotOrder(int32_t (&table)[kSlotOrderEntries]) noexcept;
// The inverse of a permutation of 0..15: inverse[table[i]] = i. Entries of
// a table that is not one are skipped.
void invertSlotOrder(const int32_t (&table)[kSlotOrderEntries], int32_t (&inverse)[kSlotOrderEntries]) noexcept;
// The rack's 64-entry order, page by page (four pages of 16): each page
// made a permutation, `positions` its inverse.
void normaliseSlotOrderPages(int32_t (&order)[4 * kSlotOrderEntries], int32_t (&positions)[4 * kSlotOrderEntries]) noexcept;

// The output reference of output strip `index`: the strip's channel count
// in the high 16 bits and, in the low 16 bits, how many strips before it
// have that channel count. -1 for an index outside 0..127 or a strip
// without channels.
int32_t encodeOutputReference(const BOutputConfiguration& outputs, int32_t index) noexcept;
// The strip a reference names: among the strips in order, up to the first
// without channels, the ones with the reference's channel count; the one
// whose position among them is the low half. Output 0 when there is none.
int32_t decodeOutputReference(const BOutputConfiguration& outputs, uint32_t reference) noexcept;

} // namespace SER
