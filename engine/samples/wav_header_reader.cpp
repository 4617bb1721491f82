// The RIFF WAVE header and "smpl" loop reader.

#include "engine/files/byte_order.h"
#include "engine/files/file.h"
#include "engine/files/file_utilities.h"
#include "engine/model/loop.h"
#include "playback_state.h"
#include "sample_file_header.h"

#include <algorithm>
#include <cstring>

using namespace engine_bytes;
using namespace sample_file_detail;

namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;
constexpr uint32_t kFmtReadLimit = 2048;
constexpr uint32_t kFmtMinimum = 16;
constexpr uint32_t kFmtExtensibleMinimum = 40;
constexpr uint32_t kSmplHead = 36;
constexpr uint32_t kSmplLoopRecord = 24;
constexpr uint32_t kSmplUnityNoteMinimum = 60;

// The tail shared by the PCM and IEEE-float sub-format identifiers, and their
// first three fields in the standard (little-endian) and in big-endian layout.
constexpr uint8_t kGuidTail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The format tag an extensible sub-format stands for: 1, 3, or 0 for any
// other identifier.
uint16_t extensibleTag(const uint8_t* guid)
{
    if (std::memcmp(guid + 8, kGuidTail, sizeof kGuidTail) != 0)
        return 0;
    for (uint16_t tag : {kTagPcm, kTagFloat}) {
        const uint8_t little[8] = {uint8_t(tag), 0, 0, 0, 0x00, 0x00, 0x10, 0x00};
        const uint8_t big[8] = {0, 0, 0, uint8_t(tag), 0x00, 0x00, 0x00, 0x10};
        if (std::memcmp(guid, little, 8) == 0 || std::memcmp(guid, big, 8) == 0)
            return tag;
    }
    return 0;
}

// Fills the loops from the loop records inside the "smpl" chunk. The
// record's length is worked out in its own 32 bits, so the unlooped mark
// some writers store (a loop from 0 to 0xFFFFFFFF) comes out as length 0.
// A record shorter than 4 frames plays nothing and takes no slot. An end
// past the last frame is cut to the sample's end, so the loop still plays;
// a start past it leaves an empty loop at 0 the user can see and move.
void readSmplLoops(BFileBase& file, const ChunkRecord& smpl, const uint8_t* head, int32_t frames, BLoop* loops)
{
    const uint32_t recordsInChunk = (smpl.dataSize - kSmplHead) / kSmplLoopRecord;
    const uint32_t count = std::min({load32(head + 28), recordsInChunk, uint32_t(SampleFileHeader::kMaxFileLoops)});
    if (!seekTo(file, uint64_t(smpl.dataOffset) + kSmplHead))
        return;
    int32_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t record[kSmplLoopRecord];
        if (!readExactly(file, record, sizeof record))
            return;
        const uint32_t start = load32(record + 8);
        const int32_t length = static_cast<int32_t>(load32(record + 12) - start + 1u);
        if (length < 4)
            continue; // too short to play: it takes no slot
        int64_t loopStart = start;
        int64_t loopLength = length;
        if (loopStart >= frames)
            loopStart = loopLength = 0;
        loopLength = std::min(loopLength, std::max<int64_t>(frames - loopStart, 0));
        setFileLoop(loops[used++], int32_t(loopStart), int32_t(loopLength),
                    static_cast<int32_t>(load32(record + 20)), false, BLoop::kModeUntilEnd);
    }
}

} // namespace

int32_t readWavHeader(PlaybackState& info, BFileBase& file, BLoop* loops)
{
    const uint32_t fileStart = file.tell();
    ChunkRecord form;
    form.id = fourCc("RIFF");
    form.secondId = fourCc("WAVE");
    if (fileStart == UINT32_MAX || !findForm(file, form, false, 0))
        return SampleFileHeader::kWrongKind;
    const uint32_t rangeStart = form.dataOffset;
    const uint32_t rangeLength = form.dataSize - 4; // the size counts the form type

    ChunkRecord fmt;
    fmt.id = fourCc("fmt ");
    if (!findChunk(file, fmt, rangeStart, rangeLength, false, false, 0))
        return SampleFileHeader::kReadFailed;
    uint8_t format[kFmtReadLimit];
    const uint32_t formatBytes = std::min(fmt.dataSize, kFmtReadLimit);
    if (!seekTo(file, fmt.dataOffset) || !readExactly(file, format, formatBytes) || formatBytes < kFmtMinimum)
        return SampleFileHeader::kReadFailed;
    uint16_t tag = load16(format);
    if (tag == kTagExtensible) {
        if (formatBytes < kFmtExtensibleMinimum)
            return SampleFileHeader::kReadFailed;
        tag = extensibleTag(format + 24);
    }
    if (tag != kTagPcm && tag != kTagFloat)
        return SampleFileHeader::kUnsupported;
    const int32_t channels = load16(format + 2);
    const uint32_t statedRate = load32(format + 4);
    const int32_t bits = load16(format + 14);
    if (!playableFormat(statedRate, channels))
        return SampleFileHeader::kUnsupported;
    const auto rate = static_cast<int32_t>(statedRate);
    int32_t code = -1;
    if (tag == kTagFloat)
        code = bits == 32 ? 0 : -1;
    else
        code = bits == 8 ? 1 : bits == 16 ? 2 : bits == 24 ? 3 : bits == 32 ? 4 : -1;
    if (code < 0)
        return SampleFileHeader::kUnsupported;

    ChunkRecord data;
    data.id = fourCc("data");
    if (!findChunk(file, data, rangeStart, rangeLength, false, false, 0) || data.dataSize == 0)
        return SampleFileHeader::kReadFailed;
    const int32_t frameBytes = bits / 8 * channels;
    const auto frames = static_cast<int32_t>(data.dataSize / uint32_t(frameBytes));

    int32_t rootKey = 60;
    uint8_t rootKeyStored = 0;
    resetFileLoops(loops);
    ChunkRecord smpl;
    smpl.id = fourCc("smpl");
    if (findChunk(file, smpl, rangeStart, rangeLength, false, false, 0) && smpl.dataSize >= kSmplHead) {
        uint8_t head[kSmplHead];
        if (seekTo(file, smpl.dataOffset) && readExactly(file, head, sizeof head)) {
            if (smpl.dataSize >= kSmplUnityNoteMinimum) {
                rootKey = load32(head + 12) & 0xFFFF;
                rootKeyStored = 1;
            }
            if (loops)
                readSmplLoops(file, smpl, head, frames, loops);
        }
    }

    info.describe(code, rate, channels, frames, static_cast<int32_t>(data.dataOffset),
                  static_cast<int32_t>(fileStart), rootKey, 1.0f, 0, frames * frameBytes);
    info.rootKeyStored = rootKeyStored;
    return SampleFileHeader::kOk;
}
