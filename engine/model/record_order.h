#pragma once
// Two orderings the engine sorts fixed records by (std::qsort comparators):
// ascending by a record's first or second 32-bit field, compared signed.
// Each answers -1, 0 or 1. The records need only begin with those fields;
// they are read without regard to alignment. Any thread.

#include <cstdint>
#include <cstring>

namespace record_order_detail {
inline int32_t field(const void* record, int32_t index) noexcept
{
    int32_t value = 0;
    std::memcpy(&value, static_cast<const unsigned char*>(record) + index * sizeof(int32_t), sizeof value);
    return value;
}
inline int compareField(const void* a, const void* b, int32_t index) noexcept
{
    const int32_t x = field(a, index);
    const int32_t y = field(b, index);
    return x < y ? -1 : (x > y ? 1 : 0);
}
} // namespace record_order_detail

inline int compareFirstField(const void* a, const void* b) noexcept
{
    return record_order_detail::compareField(a, b, 0);
}
inline int compareSecondField(const void* a, const void* b) noexcept
{
    return record_order_detail::compareField(a, b, 1);
}
