/*
 * Answers by a linear scan over constant tag ranges, after splitting the class id into its three
 * bytes. A row must pass the family, range, class and subtype tests, and the first one that does
 * settles the answer, so the order of the rows has no effect.
 */
#include "engine/parameters/module_class_parameters.h"

#include <iterator>

namespace {

// Cannot collide with a real class, since the extracted class byte lies in 0 to 255.
constexpr int32_t kAnyClass = -1;

// One row: tags low .. high belong to family `family` with class `moduleClass`
// (kAnyClass: every class) and, for the envelopes, subtype `subtype` (-1: any).
struct TagRange {
    int32_t family;
    int32_t low;
    int32_t high;
    int32_t moduleClass;
    int32_t subtype;
};

// Tag 352 has two rows because a row names one family.
constexpr TagRange kRanges[] = {
    {1, 316, 321, 2, 0}, // AHDSR envelope
    {1, 324, 326, 2, 2}, // DBD envelope
    {1, 329, 329, 5, -1}, // glide
    {1, 332, 338, 1, -1}, // LFO
    {1, 341, 344, 4, -1}, // envelope follower
    {1, 347, 348, kAnyClass, -1},
    {1, 352, 352, kAnyClass, -1},
    {2, 352, 352, kAnyClass, -1},
    {3, 2, 11, kAnyClass, -1},
    {4, 15, 17, kAnyClass, -1},
    {4, 243, 247, kAnyClass, -1},
    {4, 20, 58, 8, -1},
    {4, 61, 62, 5, -1},
    {4, 65, 66, 11, -1},
    {4, 69, 73, 13, -1},
    {4, 76, 81, 14, -1},
    {4, 84, 87, 15, -1},
    {4, 90, 95, 16, -1},
    {4, 98, 105, 17, -1},
    {4, 108, 114, 18, -1},
    {4, 117, 124, 19, -1},
    {4, 127, 130, 20, -1},
    {4, 133, 136, 9, -1},
    {4, 139, 140, 10, -1},
    {4, 143, 143, 7, -1},
    {4, 146, 149, 2, -1},
    {4, 152, 154, 21, -1},
    {4, 157, 159, 22, -1},
    {4, 162, 168, 23, -1},
    {4, 171, 180, 24, -1},
    {4, 183, 188, 25, -1},
    {4, 191, 192, 3, -1},
    {4, 195, 201, 6, -1},
    {4, 204, 238, 12, -1},
    {4, 250, 252, 30, -1},
    {4, 255, 259, 29, -1},
    {4, 262, 265, 28, -1},
    {4, 268, 269, 34, -1},
    {4, 272, 276, 31, -1},
    {4, 279, 282, 32, -1},
    {4, 285, 291, 33, -1},
};

} // namespace

bool isParameterOfModuleClass(int32_t tag, int32_t classId) noexcept
{
    // For 0x010202 this gives family 1, class 2, subtype 2: tag 325 matches the row 324 to 326,
    // while tag 317 fails on subtype 0.
    const int32_t family = (classId >> 16) & 0xFF;
    const int32_t moduleClass = (classId >> 8) & 0xFF;
    const int32_t subtype = classId & 0xFF;
    for (const TagRange& range : kRanges) {
        if (range.family != family || tag < range.low || tag > range.high)
            continue;
        if (range.moduleClass != kAnyClass && range.moduleClass != moduleClass)
            continue;
        if (range.subtype >= 0 && range.subtype != subtype)
            continue;
        return true;
    }
    return false;
}
