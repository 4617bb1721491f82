/*
 * Finds segments by type in a chain of blocks inside a byte array. A block starts with its type
 * byte, which also fixes its length and so the place of the next block. The index repeats the walk
 * from the same start for each type it records, so the order of the blocks does not matter.
 */
#include "sampleimport/support/kurzweil_segments.h"

namespace morvex {

int32_t KurzweilSegmentLength(uint8_t type)
{
    if (type >= 120)
        return 32;
    switch (type) {
    case 8: case 9: case 32: case 33: case 34: case 35: case 39: case 80: case 81: case 82: case 83:
        return 16;
    case 11: case 15: case 16: case 17: case 20: case 21: case 104: case 105:
        return 8;
    case 19: case 24: case 25: case 26: case 27:
        return 4;
    case 64:
        return 32;
    default:
        return 0;
    }
}

// The segment at start gives only its length and is never a match itself. With type 9 at 100, type
// 33 at 116 and type 64 at 132, a search for 64 from 100 steps 16 bytes twice and returns 132.
int32_t FindKurzweilSegment(const ByteArray& array, int32_t start, int32_t type)
{
    if (start < 0)
        return 0;
    uint64_t p = static_cast<uint64_t>(start);
    while (p < array.size()) {
        const int32_t length = KurzweilSegmentLength(array.data()[p]);
        // A type without a listed length ends the walk, since a step of zero would loop forever.
        if (length == 0)
            return 0;
        p += static_cast<uint64_t>(length);
        if (p >= array.size() || p > static_cast<uint64_t>(INT32_MAX))
            return 0;
        const uint8_t next = array.data()[p];
        if (next == 0)
            return 0;
        if (next == type)
            return static_cast<int32_t>(p);
    }
    return 0;
}

void IndexKurzweilSegments(KurzweilSegmentIndex& index, const ByteArray& array, int32_t start)
{
    index.start = start;
    // Zero marks an absent type; of duplicates, the first one after start is recorded.
    const auto find = [&](int32_t type) { return FindKurzweilSegment(array, start, type); };
    index.layerParameters = find(64);
    index.function1 = find(80);
    index.function2 = find(81);
    index.function3 = find(82);
    index.function4 = find(83);
    index.envelopeControl = find(32);
    index.amplitudeEnvelope = find(33);
    index.envelope2 = find(34);
    index.envelope3 = find(35);
    index.segment16 = find(16);
    index.segment17 = find(17);
    index.segment20 = find(20);
    index.segment21 = find(21);
    index.segment24 = find(24);
    index.segment25 = find(25);
    index.segment26 = find(26);
    index.segment27 = find(27);
}

} // namespace morvex
