// The reader of the sound files with a 42-byte header: 16-bit little-endian
// data at 44,100 Hz, a tuning in tenths of a semitone and one optional loop.

#include "engine/files/byte_order.h"
#include "engine/files/file.h"
#include "engine/model/loop.h"
#include "playback_state.h"
#include "sample_file_header.h"

#include <algorithm>
#include <climits>
#include <cmath>

using namespace engine_bytes;
using namespace sample_file_detail;

namespace {

constexpr uint32_t kSndHeaderBytes = 42;
constexpr int32_t kRate = 44100;
constexpr int32_t kBytesPerSample = 2;
constexpr int32_t kSndShortestLoop = 4;

} // namespace

int32_t readSndHeader(PlaybackState& info, BFileBase& file, BLoop* loops)
{
    const uint32_t fileStart = file.tell();
    uint8_t header[kSndHeaderBytes];
    if (fileStart == UINT32_MAX || !readExactly(file, header, sizeof header))
        return SampleFileHeader::kReadFailed;
    if (header[0] == 1 && header[1] == 1)
        return SampleFileHeader::kCannotOpen; // a variant without support

    const float tune = static_cast<float>(std::exp2(static_cast<int8_t>(header[20]) / 120.0));
    const int32_t channels = header[21] + 1;
    if (channels != 1 && channels != 2)
        return SampleFileHeader::kReadFailed;
    const uint32_t start = load32(header + 22);
    const uint32_t end = load32(header + 30);
    // An end before the start would wrap into a huge frame count.
    if (end < start)
        return SampleFileHeader::kReadFailed;
    const uint64_t frames = end - start;
    const uint64_t dataStart = uint64_t(fileStart) + kSndHeaderBytes + uint64_t(start) * kBytesPerSample;
    const uint64_t dataSize = frames * uint64_t(channels) * kBytesPerSample;
    if (dataStart > uint64_t(INT32_MAX) || dataSize > uint64_t(INT32_MAX))
        return SampleFileHeader::kReadFailed;

    resetFileLoops(loops);
    const uint32_t loopLength = load32(header + 34);
    // Below four frames no loop fits.
    if (loops && loopLength >= uint32_t(kSndShortestLoop) && header[38] == 1 && frames >= uint64_t(kSndShortestLoop)) {
        const uint32_t loopEnd = load32(header + 26);
        const uint64_t loopStart =
            std::min<uint64_t>(loopEnd > loopLength ? loopEnd - loopLength : 0, frames - kSndShortestLoop);
        const uint64_t length = std::min<uint64_t>(frames - loopStart, loopLength);
        setFileLoop(loops[0], int32_t(loopStart), int32_t(length), 0, false, BLoop::kModeUntilEnd);
    }

    info.describe(2, kRate, channels, int32_t(frames), int32_t(dataStart), static_cast<int32_t>(fileStart), 60, tune,
                  0, int32_t(dataSize));
    return SampleFileHeader::kOk;
}
