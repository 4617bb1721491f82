#pragma once
// One entry of a Drovane synthesiser sample map as one zone of the target
// model: GetDrovaneMapParams reads the entry's path record, its optional
// sample block (frames, channels, rate, loop, root) and its mapping, tagged
// ("entr": keys, velocities, root, transpose, pan, start, end, reverse,
// loop) or untagged (root, pan, reverse, loop; keys from the driver).
// AddDrovaneMapSample runs it on a fresh model and hands it to the writer.
//
// Values are 32-bit in the map's byte order (0 little-endian, 1
// big-endian). Entry layout: the path record at 0 ending at c; the block
// size d at c; the block at B = c + 4 (frames at B, channels at B + 4, rate
// at B + 8, loop start, loop end and root at B + d - 16, - 12, - 8); at
// e = B + d the tag "entr" or the untagged mapping. Maps before version 355
// whose header says "QVMapFile" at 8 keep the tagged mapping 4 bytes before
// the tag.
//
// The stored path is used only when it is a sample of the wave map (its
// kind-3 path) or, by its file name alone, a file beside the map; any other
// stored path falls back to the wave map's entry at `waveIndex`. A name of
// "." or ".." is never joined to the map's folder.
//
// An entry, block or mapping that does not fit in the bytes, a map header
// shorter than 8 bytes and a byte order other than 0 and 1 give 1 and no
// zone.
//
// Threads: the calling conversion's thread.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>
#include <string>

namespace morvex {

// What the Drovane driver passes for one entry beside its bytes.
struct DrovaneEntryRef {
    std::u16string mapFolder;
    int32_t waveIndex = 0;
    int32_t lowKey = 0;
    int32_t highKey = 127;
    int32_t byteOrder = 0;
};

// Fills `zone` from the entry; 2 when filled, 1 as above.
int32_t GetDrovaneMapParams(CZantrelStruct& zone, const ByteArray& entryData, const ByteArray& mapData,
    const CWaveMap& waveMap, const DrovaneEntryRef& ref);
inline int32_t GetDrovaneParams(CZantrelStruct& zone, const ByteArray& entryData, const ByteArray& mapData,
    const CWaveMap& waveMap, const DrovaneEntryRef& ref)
{
    return GetDrovaneMapParams(zone, entryData, mapData, waveMap, ref);
}

// GetDrovaneMapParams on a fresh model handed to `writer`: the writer's
// answer when the converter gave 2, else 1 (the writer is not called).
int32_t AddDrovaneMapSample(CSampler& writer, const ByteArray& entryData, const ByteArray& mapData,
    const CWaveMap& waveMap, const DrovaneEntryRef& ref);
inline int32_t ConvertDrovaneEntry(CSampler& writer, const ByteArray& entryData, const ByteArray& mapData,
    const CWaveMap& waveMap, const DrovaneEntryRef& ref)
{
    return AddDrovaneMapSample(writer, entryData, mapData, waveMap, ref);
}

} // namespace morvex
