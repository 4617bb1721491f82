#pragma once
// An EXS24 instrument held chunk by chunk, so that it can be reworked and
// written back into one image: the instrument header, the zones, the groups,
// the samples and the parameter chunk, each keeping its bytes unchanged.
//
// Offsets inside a chunk count from the start of its 84-byte chunk header.
// A zone keeps its low key at 90, its high key at 91 and its group index at
// 172 (signed 32-bit; negative: no group); a sample chunk its data size
// (chunk length - 84) at 4.
//
// Reading is bounded by the image: a chunk that does not lie whole inside
// it ends the walk of its kind, so a count beyond what the bytes hold reads
// only the chunks that are there; a zone whose group index is not below the
// number of groups read belongs to no group.
//
// Threads: one conversion's thread; a model is never shared.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace morvex {

// The bytes of one chunk with bounded single-byte access: reading outside
// the chunk gives 0, writing outside it changes nothing.
class CEXS24Chunk {
public:
    virtual ~CEXS24Chunk() = default;

    uint8_t GetByte(int64_t offset) const;
    void SetByte(int64_t offset, uint8_t value);

    ByteArray bytes;
};

// A chunk whose 32-bit values follow the model's byte order.
class CEXS24OrderedChunk : public CEXS24Chunk {
public:
    int32_t GetInt(int64_t offset) const;
    void SetInt(int64_t offset, int32_t value);

    // 1: big-endian, 0: little-endian.
    int32_t bigEndian = 0;
};

class CEXS24Inst : public CEXS24Chunk {};
class CEXS24Param : public CEXS24Chunk {};
class CEXS24Wave : public CEXS24Chunk {};

class CEXS24Group;

class CEXS24Zone : public CEXS24OrderedChunk {
public:
    // The group that holds the zone (not owned), or null.
    CEXS24Group* group = nullptr;
};

class CEXS24Group : public CEXS24OrderedChunk {
public:
    // The zones of the group in zone order (not owned).
    std::vector<CEXS24Zone*> zones;
    // Filled by SplitEXSOutputGroups: the indices of the groups split off.
    std::vector<int32_t> indices;
};

class CEXS24 {
public:
    virtual ~CEXS24() = default;

    // Groups longer than 176 bytes, or, without groups, zones longer than
    // 188 bytes.
    uint8_t extendedLayout = 0;
    // The first sample chunk is longer than 750 bytes: sample chunks carry
    // their audio and each has its own length.
    uint8_t longSampleChunks = 0;
    int32_t bigEndian = 0;

    // Declared so that the zones, which point into the groups, go first.
    std::vector<std::unique_ptr<CEXS24Inst>> insts;
    std::vector<std::unique_ptr<CEXS24Group>> groups;
    std::vector<std::unique_ptr<CEXS24Zone>> zones;
    std::vector<std::unique_ptr<CEXS24Wave>> waves;
    std::vector<std::unique_ptr<CEXS24Param>> params;
};

// Fills an empty model from a file image: the 124-byte header, the first
// parameter chunk (388 bytes; a second is not read), the groups, the zones
// (each entered in its group), the samples (with long sample chunks, the
// first 420 bytes of each, the next one at offset + the little-endian size
// at offset + 4 + 84), then drops the groups without zones at the end of the
// group list. An image shorter than the header gives a model without one.
// Always 2.
int32_t ReadEXSModel(CEXS24& model, const ByteArray& image);

// For each key from 0 to 127: the zones that start on it and end above the
// lowest high key m among them end at m, and a copy of each (in no group)
// takes the rest from m + 1; so no two zones that start on one key end on
// different keys.
void SplitEXSZoneRanges(CEXS24& model);

// Replaces `image` by the header with the five counts at 84 .. 100 (header,
// zones, groups, samples, parameter chunks) and every chunk after it; with
// long sample chunks each sample's size field becomes its length - 84. 1
// and the image unchanged when the model has no header, else 2.
int32_t WriteEXSModel(const CEXS24& model, ByteArray& image);

// Moves zones that use an output of their own (bit 0x40 at 84, the output
// code at 166) into copies of their group on that output, names every group
// after its output ("Main", "3-4", "5-6", "7-8", "9-10", "11" .. "16") and,
// when a group holds 2 at 168, 176 or 177, splits the key ranges; then
// writes the model back into `image`. Every group with at least one such
// zone is split. A grown name is cut to the 64-byte field; a group on an
// output above 10 keeps its name. `model` must be empty. 2 when a group was
// split, else 1; an image without the extended layout is left unchanged.
int32_t SplitEXSOutputGroups(CEXS24& model, ByteArray& image);
inline int32_t PrepareEXSGroups(CEXS24& model, ByteArray& image)
{
    return SplitEXSOutputGroups(model, image);
}

} // namespace morvex
