#pragma once
// The objects of a Kurzweil file image (".krz", ".k25", ".k26": the file
// itself, without the 512-byte header a disk read puts in front): the object
// walk, the segments of a program, the keymaps and sample headers, and the
// zone table that the Kurzweil conversion fills program by program.
//
// Numbers are big-endian. The file:
// - byte 4: the end of the object area, which is also the start of the
//   sample data (16-bit words: word address a lies at end + 2a);
// - objects from byte 32. An object at p: its length, negated, at p (the
//   next object lies at p minus it); the id word at p + 4, whose upper six
//   bits (byte p + 4 AND 0xFC) are the type and lower ten bits the number;
//   at p + 8 the signed offset of its data from p + 8 (data start D =
//   p + 8 + that value); its name at p + 10 (18 characters).
// - a program (0x90) is a run of segments from D (NextSegment); byte D + 2
//   is its layer count. A layer opens with a tag-9 segment and holds a
//   tag-64 segment with its keymap ids and transposition.
// - a keymap (0x94): at D its sample id (0 or less when every entry names
//   its own), at D + 3 the entry layout, at D + 11 the entry size, at D + 12
//   eight velocity-zone pointers, and the first entry table at D + 28.
// - a sample (0x98): at D + 6 the number of its sample headers minus one
//   (odd for a stereo sample); 32-byte headers from D + 12, each with two
//   sample-word addresses at 12 and 20.
//
// Walks trust nothing: an object walk ends where an object would not move
// the walk forward or its header leaves the image, a segment walk where a
// segment leaves it; ids, positions and counts that point nowhere contribute
// nothing.
//
// Threads: stateless; any thread. A zone table is used by one thread.

#include "sampleimport/support/kurzweil_segments.h"
#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <vector>

namespace morvex {

class CWaveMap;

// Object types (byte 4 of an object AND 0xFC).
inline constexpr uint8_t kKurzweilProgramObject = 0x90;
inline constexpr uint8_t kKurzweilKeymapObject = 0x94;
inline constexpr uint8_t kKurzweilSampleObject = 0x98;
// Where the first object lies, from the start of the file.
inline constexpr int32_t kKurzweilFirstObject = 32;
// The sample ids that name sample objects of the file.
inline constexpr int32_t kKurzweilFirstSampleId = 200;
inline constexpr int32_t kKurzweilLastSampleId = 999;
// The file-type code of ".gig" targets, which need no extracted samples.
inline constexpr int32_t kKurzweilGigTarget = 202;

// ---- The object walk ----

// The position of the first object of the file that starts at `base`
// (base + 32); 0 when the object area holds none.
int32_t FirstKurzweilObject(const ByteArray& image, int32_t base);
// The object after the one at `position`; 0 when the walk ends there: the
// next position would not lie further on, or with it + 5 at or past the end
// of the object area (base + the value at base + 4), or its 10-byte header
// would leave the image.
int32_t NextKurzweilObject(const ByteArray& image, int32_t base, int32_t position);
// The data start D of the object at `position`.
int32_t KurzweilObjectData(const ByteArray& image, int32_t position);

// The first object of `type` whose number (id word AND 0x3FF) is `id`,
// walking from base + 32; 0 when there is none. The import library passes
// base 0. The two-argument form finds sample objects (type 0x98).
int32_t FindKurzweilObject(const ByteArray& image, uint8_t type, int32_t id, int32_t base);
inline int32_t FindKurzweilObject(const ByteArray& image, int32_t id)
{
    return FindKurzweilObject(image, kKurzweilSampleObject, id, 0);
}

// The segment of `tag` after the one at `position` (support/
// kurzweil_segments.h): 0 when a tag without a length or tag 0 is met, or
// the walk leaves the image. From a segment of tag 77 it is 0.
inline int32_t NextSegment(const ByteArray& image, int32_t position, int32_t tag)
{
    return FindKurzweilSegment(image, position, tag);
}

// ---- The zone table ----

// 32 layer slots × 128 keys × 128 velocities × 6 values (12,582,912 bytes):
// cell (slot, key, velocity) holds its values at FlatIndex4(slot, key,
// velocity, value). A cell is free while its value 0 is negative:
//   0 the sample id,
//   1 the position of the layer segment (tag 9),
//   2 the position of the keymap entry of the run of equal entries the key
//     belongs to,
//   3 the keymap's entry layout byte,
//   4 1 for the layer's first keymap, 0 for its second,
//   5 the program's data position.
class KurzweilZoneTable {
public:
    static constexpr int32_t kSlots = 32;
    static constexpr int32_t kKeys = 128;
    static constexpr int32_t kVelocities = 128;
    static constexpr int32_t kValues = 6;

    // Every value -1.
    KurzweilZoneTable();
    // Sets every value to -1 again (the conversion does so before each
    // program).
    void Reset();
    // The six values of a cell; slot, key and velocity must lie in range.
    int32_t* cell(int32_t slot, int32_t key, int32_t velocity);
    const int32_t* cell(int32_t slot, int32_t key, int32_t velocity) const;
    bool isFree(int32_t slot, int32_t key, int32_t velocity) const { return cell(slot, key, velocity)[0] < 0; }
    const std::vector<int32_t>& values() const { return values_; }

private:
    std::vector<int32_t> values_;
};

// Fills `table` for the program whose data starts at `program`:
// - each of its layers (byte program + 2 of them, found one after the other
//   with NextSegment) not skipped by byte 13 (10 or more) covers its keys
//   (bytes 4 and 5, clamped to 12 .. 127) and velocities (byte 6, or with
//   byte 7 = 0x82 the signed bytes 1 and 11 as low - 64 and high - 127,
//   clamped to 0 .. 127);
// - its first keymap, and with flag 0x20 in byte 9 its second, takes the
//   first slot whose cells over the whole range are free (a keymap that
//   finds none, or whose id names no keymap, is dropped);
// - the keymap's sample id (1 or more: one sample on every key) or each
//   key's entry (id 0 or less; the layouts 1, 5, 9, ..., 25 are not looked
//   up per key) names the sample; ids outside 200 .. 999, ids without a
//   sample object and, unless `destinationType` is 202 (".gig"), samples
//   without a second text in `waveMap` give no cells;
// - keymaps whose eight velocity pointers are 16, 14, ..., 2 are one table
//   for every velocity; otherwise each 16-velocity zone that meets the
//   layer's range uses its own table;
// - after a first keymap whose samples were all stereo, the second keymap
//   is not visited.
// `cellsWritten` becomes 1 when a cell is written, `keysVisited` when a key
// of a zone is visited; neither is ever cleared. A program with no layers
// leaves both and the table as they are.
void BuildKurzweilZoneTable(const ByteArray& image, int32_t program, KurzweilZoneTable& table,
    const CWaveMap& waveMap, int32_t destinationType, uint8_t& cellsWritten, uint8_t& keysVisited);

// Where the sample data of the word address `address` begins: one past the
// largest header end address (the larger of its two addresses) below it
// over all sample headers of the file (at most the first 1,000), or the
// address itself when none lies below it; 0 when the file holds fewer than
// two sample headers in all, and for a negative result.
int32_t GetKurzweilSampleStart(const ByteArray& image, int32_t address);

} // namespace morvex
