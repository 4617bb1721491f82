/*
 * Turns one map entry into the values of one zone. GetDrovaneMapParams works forward through the
 * entry: the path record gives the position of the block size, the block size gives the position
 * of the mapping, and the tag there decides which mapping is read. Each part is checked against
 * the bytes present before its values are read. The sample path is then settled through the wave
 * map and the map's folder, and the sample block and mapping fill the zone. AddDrovaneMapSample
 * passes the zone to the writer only after an answer of 2.
 */
#include "sampleimport/formats/drovane/drovane_zone.h"

#include "sampleimport/formats/drovane/drovane_path.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"

#include <memory>

namespace morvex {
namespace {

constexpr int32_t kDrovaneTagVersion = 355;
constexpr int32_t kDrovaneTaggedBytes = 80;
constexpr int32_t kDrovaneUntaggedBytes = 56;
constexpr int32_t kDrovaneShortestLoopEnd = 32;

bool drovaneFits(const ByteArray& bytes, int64_t at, int64_t length)
{
    // Both numbers are known to be non-negative before the casts, so their unsigned 64-bit sum
    // cannot wrap around.
    return at >= 0 && length >= 0 && static_cast<uint64_t>(at) + static_cast<uint64_t>(length) <= bytes.size();
}

// Reads numbers in the map's byte order without a bounds check of its own, so callers use
// drovaneFits first. It holds a reference, so the bytes must outlive it.
struct DrovaneReader {
    const ByteArray& bytes;
    bool big;
    int32_t i(int64_t at) const { return big ? GetFourMotorola(bytes, at) : GetFourIntel(bytes, at); }
    float f(int64_t at) const { return big ? GetFloatMotorola(bytes, at) : GetFloatIntel(bytes, at); }
};

// The sample the entry names: its stored path when the wave map holds it,
// else a file of that name beside the map, else the wave map's fallback.
std::u16string drovaneSamplePath(const std::u16string& stored, const CWaveMap& waveMap, const DrovaneEntryRef& ref)
{
    // An empty stored path skips the search, so it cannot match a wave-map entry whose path is
    // empty.
    for (int32_t k = 0; k < waveMap.GetLen() && !stored.empty(); ++k)
        if (waveMap.Get(k, CWaveMap::kPath) == stored)
            return stored;
    const std::u16string name = GetFileNamePart(stored);
    if (!name.empty() && name != u"." && name != u".." && !ref.mapFolder.empty()) {
        const std::u16string beside = AddPathSeparator(ref.mapFolder) + name;
        if (FileExists(beside))
            return beside;
    }
    return waveMap.Get(ref.waveIndex, CWaveMap::kName);
}

// flagA wins over flagB: 1 and 1 give 6, 0 and 1 give 3, 0 and 0 give 2. A flag counts only when
// it is exactly 1.
int32_t drovaneLoopMode(int32_t flagA, int32_t flagB) { return flagA == 1 ? 6 : flagB == 1 ? 3 : 2; }

} // namespace

int32_t GetDrovaneMapParams(CZantrelStruct& zone, const ByteArray& entryData, const ByteArray& mapData,
    const CWaveMap& waveMap, const DrovaneEntryRef& ref)
{
    if ((ref.byteOrder != 0 && ref.byteOrder != 1) || !drovaneFits(mapData, 0, 8))
        return 1;
    const DrovaneReader map { mapData, ref.byteOrder == 1 };
    const DrovaneReader entry { entryData, ref.byteOrder == 1 };

    // 1. Where the tagged mapping starts.
    const int32_t version = map.i(4);
    const bool qvMap = drovaneFits(mapData, 8, 9) && GetStringFromByteArray(mapData, 8, 9) == u"QVMapFile";
    // Moves the mapping's offsets but not the tag, which is looked for at e. With c 30 and d 1000,
    // B is 34 and e is 1034; in a tagged map before version 355 E is then 1030 and the low key is
    // read at 1042.
    const int64_t adj = version < kDrovaneTagVersion && qvMap ? -4 : 0;

    // 2. Path record and block size.
    std::u16string stored;
    int32_t kind = 0;
    const int32_t start = 0;
    const int32_t c = GetDrovanePath(entryData, start, ref.mapFolder, stored, kind, ref.byteOrder, version);
    if (c < 0 || !drovaneFits(entryData, c, 4))
        return 1;
    const int64_t d = entry.i(c);
    const int64_t B = int64_t { c } + 4;
    // Loop and root are read back from the block's end, as far as d - 16, so a shorter block would
    // put those reads in front of it. A size of 0 means there is no block.
    if (d < 0 || (d != 0 && (d < 16 || !drovaneFits(entryData, B, d))))
        return 1;
    const int64_t e = B + d;
    const bool tagged = drovaneFits(entryData, e, 4) && GetStringFromByteArray(entryData, e, 4) == u"entr";
    const int64_t E = tagged ? e + adj : e;
    if (!drovaneFits(entryData, E, tagged ? kDrovaneTaggedBytes : kDrovaneUntaggedBytes))
        return 1;

    CWAVFileInfo& s = zone.sample;
    // All refusals come before this first write, so an answer of 1 leaves the zone untouched.
    zone.sampleFile = drovaneSamplePath(stored, waveMap, ref);

    // 3. The sample file and the entry's sample block.
    if (d != 0) {
        // The file is read before the block, so the entry's own frames, channels and rate are the
        // values that stay.
        int32_t type = GetFileTypeCode(zone.sampleFile);
        ReadWAVFileInfo(zone.sampleFile, s, type);
        for (int32_t k = 0; k < waveMap.GetLen(); ++k) {
            if (waveMap.Get(k, CWaveMap::kPath) == zone.sampleFile) {
                // Links the zone to the first wave-map entry with this path; without a match the
                // index is left as it was.
                s.csoIndex = k;
                break;
            }
        }
        s.sampleEnd = entry.i(B);
        s.channels = entry.i(B + 4);
        s.sampleRate = entry.i(B + 8);
        s.sampleStart = 0;
        s.loopStart = entry.i(B + d - 16);
        s.loopEnd = entry.i(B + d - 12);
        s.rootKey = entry.i(B + d - 8);
    }

    if (tagged) {
        // 4. Tagged mapping.
        const int32_t t = entry.i(E + 32);
        // Stored values can be anything: the transposed keys saturate.
        s.rootKey = SaturateToInt32(int64_t { entry.i(E + 28) } + t);
        // Root and both keys move together, the velocities do not. With a transpose of -12, root
        // 60 and keys 48 to 72 become root 48 and keys 36 to 60.
        s.lowKey = SaturateToInt32(int64_t { entry.i(E + 12) } + t);
        s.highKey = SaturateToInt32(int64_t { entry.i(E + 16) } + t);
        s.lowVelocity = entry.i(E + 20);
        s.highVelocity = entry.i(E + 24);
        zone.pan = FloatToInt(entry.f(E + 44) * 127.0f);
        // Start and end are replaced as a pair, and only when the stored end is above 4; otherwise
        // both keep their earlier values.
        if (entry.i(E + 52) > 4) {
            s.sampleStart = entry.i(E + 48);
            s.sampleEnd = entry.i(E + 52);
        }
        zone.reverse = entry.i(E + 56);
        s.loopFlag = 0;
        s.loopMode = 6;
        s.loopCount = entry.i(E + 60);
        s.loopStart = entry.i(E + 72);
        s.loopEnd = entry.i(E + 76);
        // A loop end below 32 counts as no loop: the range becomes the whole sample, the count 0,
        // and the mode stays 6. With a sample end of 44100 and a stored loop end of 10, the loop
        // runs from 0 to 44099.
        if (s.loopEnd < kDrovaneShortestLoopEnd) {
            s.loopStart = 0;
            s.loopEnd = SaturateToInt32(int64_t { s.sampleEnd } - 1);
            s.loopCount = 0;
        } else {
            s.loopCount = 1;
            s.loopMode = drovaneLoopMode(entry.i(E + 64), entry.i(E + 68));
        }
    } else {
        // 5. Untagged mapping.
        s.rootKey = entry.i(E + 4);
        zone.pan = FloatToInt(entry.f(E + 20) * 127.0f);
        zone.reverse = entry.i(E + 32);
        s.loopCount = entry.i(E + 36);
        s.loopMode = drovaneLoopMode(entry.i(E + 40), entry.i(E + 44));
        s.loopStart = entry.i(E + 48);
        s.loopEnd = entry.i(E + 52);
        // The keys come from the caller, because an untagged entry's high key depends on the next
        // entry, which is not in these bytes. Velocities are not set in this branch.
        s.lowKey = ref.lowKey;
        s.highKey = ref.highKey;
    }

    // 6.
    zone.Finalize();
    return 2;
}

int32_t AddDrovaneMapSample(CSampler& writer, const ByteArray& entryData, const ByteArray& mapData,
    const CWaveMap& waveMap, const DrovaneEntryRef& ref)
{
    // A new model for each entry keeps fields that this entry does not set from carrying over from
    // the one before. It is destroyed on return, so a reference to it must not be kept past this
    // call.
    auto zone = std::make_unique<CZantrelStruct>();
    if (GetDrovaneMapParams(*zone, entryData, mapData, waveMap, ref) != 2)
        return 1;
    return writer.AddSample(*zone);
}

} // namespace morvex
