#pragma once
// The readers with which the Kurzweil parameter translation turns one zone
// of the zone table (kurzweil_objects.h) into target parameters: pitch and
// sample rate, key tracking, the tuning of a keymap entry, modulation
// depths, envelope segments and cutoff frequencies. They read a Kurzweil
// file image (big-endian, offsets from the start of the file) and never
// write to it.
//
// Positions passed in:
// - the entry position and layout: values 2 and 3 of a zone-table cell;
// - C: the layer's tag-64 segment (signed bytes: 2 coarse tune, 4 and 20 the
//   two parts of the key-tracking value, 18 a second coarse tune, 19 fine
//   tune in cents; byte 30 the depth selector);
// - X: the layer's tag-83 segment (byte 15 bits 0x0C, and the depth nibbles
//   at 12i + 3);
// - D: the data start of the zone's sample object (byte 12 the root key,
//   signed 16-bit 16 a pitch adjustment in cents, 40 the sample period).
//
// Threads: any thread; the cutoff table is built once, thread-safely.

#include "sampleimport/support/smart_array.h"

#include <cstdint>

namespace morvex {

// The zone's pitch in cents: 100 × (coarse C + 2 and C + 18) + `addedCents`
// + fine C + 19 + GetKurzweilEntryTuning; without key tracking plus 100 ×
// (60 - root), so that the zone sounds at key 60 whatever its root (and
// `fixedPitch` becomes 1; it is left as it is otherwise); then plus 100 ×
// root, minus the adjustment at D + 16, plus the rate correction 1200 ×
// log2(48,000 / rate) rounded to the nearest cent (exact halves toward
// zero): about 147 cents at 44,100 Hz. `rootKey` receives byte D + 12 and
// `sampleRate` GetKurzweilSampleRate(D); a rate of 0 (a period beyond a
// second) adds no correction. The caller splits the result into a root key
// (× 0.01, truncated) and a fine tuning (modulo 100).
int32_t GetKurzweilPitch(const ByteArray& image, int64_t entryPosition, int32_t entryLayout, int64_t c,
    int64_t d, int32_t& rootKey, int32_t& sampleRate, int32_t& fixedPitch, int32_t addedCents);

// True when signed byte C + 4 plus signed byte C + 20 is above 10 or below
// -10: 6 and 5 track, 5 and 5 do not.
bool HasKurzweilKeyTracking(const ByteArray& image, int64_t c);

// The tuning in cents of a keymap entry: the signed byte at the entry for
// the layouts 9, 11, 13 and 15, the signed 16-bit value there for 17, 19,
// 21, 23 and 25, and 0 for every other layout (3 has no tuning field).
int32_t GetKurzweilEntryTuning(const ByteArray& image, int64_t entryPosition, int32_t entryLayout);

// The modulation depth -7 .. 8 of index `i`: 0 for a non-zero index when the
// bits 0x0C of byte X + 15 are 8 or 12; for the selectors 2, 13, 24 and 26
// (byte C + 30) the depth at X + 12i + 3 plus the one 16 bytes earlier,
// clamped to -7 .. 7; otherwise the depth at X + 12i + 3. A depth is the
// upper nibble of its byte, 9 .. 15 standing for -7 .. -1. The caller scales
// the result by 127 / 7.
int32_t GetKurzweilModDepth(const ByteArray& image, int32_t i, int64_t c, int64_t x);

// Copies the 16 bytes at `position` into `envelope` (resized to 16; bytes
// beyond the image are 0) and sets `count` to 0; then for the byte pairs 4-5
// and 6-7 in that order, a pair whose second byte is 0 takes the first byte
// of the pair before it (bytes 2 resp. 4) as its first byte and decreases
// the count by 1. 0,0, 10,20, 30,0, 40,0 gives 0,0, 10,20, 10,0, 10,0 with
// count -2.
void CopyKurzweilEnvelope(const ByteArray& image, int64_t position, ByteArray& envelope, int32_t& count);

// The cutoff frequency in Hz of a cutoff parameter value -48 .. 79: entry
// v + 48 of floor(440 × 2^((i - 57) / 12) + 0.5), so 0 gives 262, 9 gives
// 440, -48 gives 16 and 79 gives 25,088. Any other value is reported to
// AssertFailed and gives 25,088.
int32_t GetKurzweilCutoffFreq(int32_t value);

} // namespace morvex
