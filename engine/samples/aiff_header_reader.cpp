// The AIFF and AIFF-C header reader with the loops of the "INST" chunk.

#include "engine/files/byte_order.h"
#include "engine/files/file.h"
#include "engine/files/file_utilities.h"
#include "engine/model/loop.h"
#include "playback_state.h"
#include "sample_file_header.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

using namespace engine_bytes;
using namespace sample_file_detail;

namespace {

constexpr uint32_t kCommAiff = 18;
constexpr uint32_t kCommAifc = 22;
constexpr uint32_t kSsndHead = 8;
constexpr uint32_t kInstBytes = 20;
// Marker count (2) and, per marker, id (2), position (4), name length (1).
constexpr uint32_t kMarkerCountBytes = 2;
constexpr uint32_t kMarkerFixedBytes = 7;

struct Compression {
    uint32_t type;
    bool bigEndian;
    bool isFloat;
};

constexpr Compression kCompressions[] = {
    {fourCc("NONE"), true, false}, {fourCc("twos"), true, false},  {fourCc("in24"), true, false},
    {fourCc("in32"), true, false}, {fourCc("sowt"), false, false}, {fourCc("ni24"), false, false},
    {fourCc("ni32"), false, false}, {fourCc("fl32"), true, true},  {fourCc("FL32"), true, true},
};

// The 80-bit extended rate as a whole number of hertz; false when it is not
// finite, below 1 or not below 2^31.
bool extendedRate(const uint8_t* bytes, int32_t& rate)
{
    const uint16_t signAndExponent = loadBig16(bytes);
    const uint64_t mantissa = uint64_t(loadBig32(bytes + 2)) << 32 | loadBig32(bytes + 6);
    if ((signAndExponent & 0x7FFF) == 0x7FFF || (signAndExponent & 0x8000) != 0)
        return false;
    const double value = std::ldexp(double(mantissa), int(signAndExponent & 0x7FFF) - 16383 - 63);
    if (!std::isfinite(value) || value < 1.0 || value >= 2147483648.0)
        return false;
    rate = static_cast<int32_t>(value);
    return true;
}

struct Marker {
    int16_t id;
    uint32_t position;
};

struct MarkerList {
    Marker markers[SampleFileHeader::kMaxFileLoops];
    int32_t count = 0;
};

// Reads every marker of a "MARK" chunk's bytes (the first eight are kept).
// With padded, a name whose count byte and text make an odd length is
// followed by a pad byte. False when a marker lies beyond the bytes;
// `exact` tells whether the markers end exactly at the chunk's end.
bool parseMarkers(const std::vector<uint8_t>& bytes, bool padded, MarkerList& list, bool& exact)
{
    list.count = 0;
    if (bytes.size() < kMarkerCountBytes)
        return false;
    const uint32_t stated = loadBig16(bytes.data());
    std::size_t at = kMarkerCountBytes;
    for (uint32_t i = 0; i < stated; ++i) {
        if (at + kMarkerFixedBytes > bytes.size())
            return false;
        const uint8_t* m = bytes.data() + at;
        std::size_t next = at + kMarkerFixedBytes + m[6];
        if (padded && ((1u + m[6]) & 1u) != 0)
            ++next;
        if (next > bytes.size())
            return false;
        if (list.count < SampleFileHeader::kMaxFileLoops)
            list.markers[list.count++] = {static_cast<int16_t>(loadBig16(m)), loadBig32(m + 2)};
        at = next;
    }
    exact = at == bytes.size();
    return true;
}

// The markers: first read without pad bytes; when that does not end at the
// chunk's end, again with them. False when neither reading fits the chunk.
bool readMarkers(BFileBase& file, const ChunkRecord& mark, MarkerList& list)
{
    const uint32_t available = file.size() > mark.dataOffset ? file.size() - mark.dataOffset : 0;
    std::vector<uint8_t> bytes(std::min(mark.dataSize, available));
    if (!seekTo(file, mark.dataOffset) || !readExactly(file, bytes.data(), uint32_t(bytes.size())))
        return false;
    bool exact = false;
    const bool plainFits = parseMarkers(bytes, false, list, exact);
    if (plainFits && exact)
        return true;
    MarkerList padded;
    bool paddedExact = false;
    if (parseMarkers(bytes, true, padded, paddedExact)) {
        list = padded;
        return true;
    }
    return plainFits && parseMarkers(bytes, false, list, exact);
}

bool markerPosition(const MarkerList& list, int16_t id, int64_t& position)
{
    for (int32_t i = 0; i < list.count; ++i)
        if (list.markers[i].id == id) {
            position = static_cast<int32_t>(list.markers[i].position);
            return true;
        }
    return false;
}

// One INST loop (play mode, begin and end marker ids at `fields`) into the
// next free loop; mode 4 for the sustain loop, 3 for the release loop.
void addInstLoop(const uint8_t* fields, const MarkerList& markers, int32_t mode, BLoop* loops, int32_t& used)
{
    const auto playMode = static_cast<int16_t>(loadBig16(fields));
    int64_t begin = 0;
    int64_t end = 0;
    if (playMode < 1 || !markerPosition(markers, static_cast<int16_t>(loadBig16(fields + 2)), begin)
        || !markerPosition(markers, static_cast<int16_t>(loadBig16(fields + 4)), end))
        return;
    // An end before its begin would give a negative length.
    if (begin < 0 || end < 5 || end <= begin)
        return;
    setFileLoop(loops[used++], int32_t(begin), int32_t(end - begin), 0, playMode == 2, mode);
}

} // namespace

int32_t readAiffHeader(PlaybackState& info, BFileBase& file, BLoop* loops)
{
    const uint32_t fileStart = file.tell();
    if (fileStart == UINT32_MAX)
        return SampleFileHeader::kWrongKind;
    ChunkRecord form;
    form.id = fourCc("FORM");
    form.secondId = fourCc("AIFF");
    bool isAifc = false;
    if (!findForm(file, form, true, 0)) {
        form.secondId = fourCc("AIFC");
        isAifc = true;
        if (!seekTo(file, fileStart) || !findForm(file, form, true, 0))
            return SampleFileHeader::kWrongKind;
    }
    const uint32_t rangeStart = form.dataOffset;
    const uint32_t rangeLength = form.dataSize - 4;

    ChunkRecord comm;
    comm.id = fourCc("COMM");
    uint8_t common[kCommAifc] = {};
    const uint32_t needed = isAifc ? kCommAifc : kCommAiff;
    // Fields beyond the bytes the chunk holds are never taken.
    if (!findChunk(file, comm, rangeStart, rangeLength, true, false, 0) || comm.dataSize < needed
        || !seekTo(file, comm.dataOffset) || !readExactly(file, common, needed))
        return SampleFileHeader::kReadFailed;
    bool bigEndian = true;
    bool isFloat = false;
    if (isAifc) {
        const uint32_t type = loadBig32(common + 18);
        const auto* found = std::find_if(std::begin(kCompressions), std::end(kCompressions),
                                         [type](const Compression& c) { return c.type == type; });
        if (found == std::end(kCompressions))
            return SampleFileHeader::kUnsupported;
        bigEndian = found->bigEndian;
        isFloat = found->isFloat;
    }
    const int32_t channels = loadBig16(common);
    const uint32_t commFrames = loadBig32(common + 2);
    const int32_t bits = loadBig16(common + 6);
    int32_t rate = 0;
    if (!extendedRate(common + 8, rate) || !playableFormat(rate, channels) || (isFloat && bits != 32))
        return SampleFileHeader::kUnsupported;
    int32_t code = -1;
    if (isFloat)
        code = 0;
    else
        code = bits == 8 ? 21 : bits == 16 ? 2 : bits == 24 ? 3 : bits == 32 ? 4 : -1;
    if (code < 0)
        return SampleFileHeader::kUnsupported;

    ChunkRecord ssnd;
    ssnd.id = fourCc("SSND");
    uint8_t soundHead[kSsndHead];
    if (!findChunk(file, ssnd, rangeStart, rangeLength, true, false, 0) || ssnd.dataSize < kSsndHead
        || !seekTo(file, ssnd.dataOffset) || !readExactly(file, soundHead, sizeof soundHead))
        return SampleFileHeader::kReadFailed;
    // The data must start inside the chunk; its size leaves out the head.
    const uint32_t soundOffset = loadBig32(soundHead);
    if (soundOffset > ssnd.dataSize - kSsndHead)
        return SampleFileHeader::kReadFailed;
    const uint64_t dataStart = uint64_t(ssnd.dataOffset) + kSsndHead + soundOffset;
    if (dataStart > uint64_t(INT32_MAX))
        return SampleFileHeader::kReadFailed;
    const uint32_t soundBytes = ssnd.dataSize - kSsndHead - soundOffset;
    const int32_t frameBytes = bits / 8 * channels;
    const auto frames = static_cast<int32_t>(std::min<uint64_t>(commFrames, soundBytes / uint32_t(frameBytes)));

    int32_t rootKey = 60;
    uint8_t rootKeyStored = 0;
    resetFileLoops(loops);
    ChunkRecord inst;
    inst.id = fourCc("INST");
    if (findChunk(file, inst, rangeStart, rangeLength, true, false, 0)) {
        uint8_t instrument[kInstBytes] = {}; // loops the chunk leaves out stay off
        const uint32_t instBytes = std::min(inst.dataSize, kInstBytes);
        if (instBytes > 0 && seekTo(file, inst.dataOffset) && readExactly(file, instrument, instBytes)) {
            rootKey = instrument[0];
            rootKeyStored = 1;
            ChunkRecord mark;
            mark.id = fourCc("MARK");
            MarkerList markers;
            if (loops && findChunk(file, mark, rangeStart, rangeLength, true, false, 0)
                && readMarkers(file, mark, markers)) {
                int32_t used = 0;
                addInstLoop(instrument + 8, markers, BLoop::kModeUntilRelease, loops, used);
                addInstLoop(instrument + 14, markers, BLoop::kModeUntilEnd, loops, used);
            }
        }
    }

    info.describe(code, rate, channels, frames, static_cast<int32_t>(dataStart), static_cast<int32_t>(fileStart),
                  rootKey, 1.0f, bigEndian ? 1 : 0, frames * frameBytes);
    info.rootKeyStored = rootKeyStored;
    return SampleFileHeader::kOk;
}
