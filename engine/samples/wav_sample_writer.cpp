/*
 * Turns a sample into WAV bytes in a single forward pass. The encoder settles the format, picks
 * the loops and works out every chunk size first, because the header goes out before the frames
 * and is not patched later. Frames are then read as floats piece by piece and stored in the output
 * format, followed by the pad byte and loop chunk where needed. The path version runs this encoder
 * on a replacing file and commits it only after the encoder succeeds.
 */
#include "wav_sample_writer.h"

#include "engine/files/byte_order.h"
#include "engine/files/file.h"
#include "engine/model/loop.h"
#include "engine/model/sample.h"
#include "playback_state.h"
#include "replacing_file.h"
#include "sample_frame_reader.h"
#include "sample_pool.h"
#include "sample_value_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Loops the smpl chunk considers, and the modes it carries.
constexpr int32_t kSmplLoopsConsidered = 8;

// Collects header fields in memory so that a chunk goes out in one write. The number methods grow
// the vector first and take data() afterwards, since growing may move the buffer.
struct ByteWriter {
    std::vector<uint8_t> bytes;
    void tag(const char* four) { bytes.insert(bytes.end(), four, four + 4); }
    void u16(uint32_t v)
    {
        bytes.resize(bytes.size() + 2);
        engine_bytes::store16(bytes.data() + bytes.size() - 2, v);
    }
    void u32(uint32_t v)
    {
        bytes.resize(bytes.size() + 4);
        engine_bytes::store32(bytes.data() + bytes.size() - 4, v);
    }
};

// Decides what 32-bit output means: a sample with code 3 is written as code 4, integer, while one
// with code 0 stays float.
bool isIntegerData(int32_t formatCode) noexcept
{
    switch (formatCode) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 21:
        return true;
    default:
        return false;
    }
}

// The stored format code of an output depth; -1 when it cannot be written.
int32_t outputCode(int32_t bits, const BSample& sample) noexcept
{
    switch (bits) {
    case 8:
        return 1;
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return isIntegerData(sample.playback.formatCode) ? 4 : 0;
    default:
        return -1;
    }
}

// A write that comes short counts as failed.
bool writeAll(BFileBase& file, const std::vector<uint8_t>& bytes)
{
    return file.write(bytes.data(), uint32_t(bytes.size())) == bytes.size();
}

} // namespace

// Writes from the stream's current position and may leave part of a file there when it fails, so
// the caller has to discard the output then.
int32_t encodeWavSample(const BSample& sample, BFileBase& file, int32_t bits, const BLoop* loops)
{
    const PlaybackState& facts = sample.playback;
    if (bits == 0)
        bits = sampleFormatBits(facts.formatCode);
    const int32_t code = outputCode(bits, sample);
    const int32_t channels = facts.channelCount;
    // The channel count is stored in a 16-bit field, hence the upper bound.
    if (code < 0 || channels < 1 || channels > 0xFFFF || facts.frameCount < 0)
        return WavSampleFormat::kFailed;

    // Declared at function level because smplLoops keeps pointers into it until the tail is
    // written.
    BLoop fileLoops[kLoopsPerZone];
    if (loops == nullptr && samplePool().services().readFileLoops(sample, fileLoops))
        loops = fileLoops;
    std::vector<const BLoop*> smplLoops;
    for (int32_t i = 0; loops && i < kSmplLoopsConsidered; ++i) {
        if (loops[i].mode == BLoop::kModeUntilEnd || loops[i].mode == BLoop::kModeUntilRelease)
            smplLoops.push_back(&loops[i]);
    }

    const uint32_t bytesPerSample = uint32_t(bits) / 8;
    const uint64_t dataSize = uint64_t(facts.frameCount) * uint64_t(channels) * bytesPerSample;
    const uint32_t fmtSize = channels > 2 ? 40 : 20;
    const uint32_t smplSize = smplLoops.empty() ? 0 : 36 + 24 * uint32_t(smplLoops.size());
    // Each chunk adds 8 bytes for its id and size. Five mono 8-bit frames without loops give 4 + 8
    // + 20 + 8 + 5 + 1 = 46; one loop adds 8 + 60, making 114.
    const uint64_t riffSize = 4 + 8 + fmtSize + 8 + dataSize + (dataSize & 1) + (smplSize ? 8 + smplSize : 0);
    // The RIFF size leaves out its own 8-byte head, so that is added to keep the whole file within
    // 32 bits.
    if (riffSize + 8 > UINT32_MAX)
        return WavSampleFormat::kFailed;

    const bool isFloat = code == 0;
    const uint32_t blockAlign = uint32_t(channels) * bytesPerSample;
    ByteWriter head;
    head.tag("RIFF");
    head.u32(uint32_t(riffSize));
    head.tag("WAVE");
    head.tag("fmt ");
    head.u32(fmtSize);
    head.u16(channels > 2 ? 0xFFFE : isFloat ? 3 : 1);
    head.u16(uint32_t(channels));
    head.u32(uint32_t(facts.sampleRate));
    head.u32(uint32_t(facts.sampleRate) * blockAlign);
    head.u16(blockAlign);
    head.u16(uint32_t(bits));
    if (channels > 2) {
        static const uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        // Counts the bytes that follow: 2 for valid bits, 4 for the mask and 16 for the
        // sub-format. With the 18 before them they make the 40 of fmtSize.
        head.u16(22);
        head.u16(uint32_t(bits));
        head.u32(0); // no channel mask: the channels carry no speaker positions
        // The format tag forms the first two bytes of the 16-byte sub-format identifier; the fixed
        // tail supplies the other 14.
        head.u16(isFloat ? 3 : 1);
        head.bytes.insert(head.bytes.end(), kSubFormatTail, kSubFormatTail + 14);
    } else {
        head.u16(0);
        head.u16(0);
    }
    head.tag("data");
    head.u32(uint32_t(dataSize));
    if (!writeAll(file, head.bytes))
        return WavSampleFormat::kFailed;

    // Short samples get a buffer of just their length, and an empty one still gets room for one
    // frame. A sample of 60000 frames goes out as 24576, 24576 and 10848.
    const int32_t pieceFrames = std::min(WavSampleFormat::kPieceFrames, std::max(facts.frameCount, 1));
    std::vector<float> values(size_t(pieceFrames) * size_t(channels));
    std::vector<uint8_t> stored(values.size() * bytesPerSample);
    for (int32_t first = 0; first < facts.frameCount; first += pieceFrames) {
        const int32_t n = std::min(pieceFrames, facts.frameCount - first);
        const int32_t count = n * channels;
        readFramesOrSilence(sample, first, n, 0, channels, values.data());
        for (int32_t i = 0; i < count; ++i)
            storeSampleValue(stored.data(), i, code, values[size_t(i)], false);
        if (file.write(stored.data(), uint32_t(count) * bytesPerSample) != uint32_t(count) * bytesPerSample)
            return WavSampleFormat::kFailed;
    }

    ByteWriter tail;
    // An odd chunk is followed by a pad byte, so the next chunk starts even.
    if (dataSize & 1)
        tail.bytes.push_back(0);
    if (smplSize) {
        tail.tag("smpl");
        tail.u32(smplSize);
        tail.u32(0); // manufacturer
        tail.u32(0); // product
        // Whole nanoseconds per frame, rounded down: 44100 Hz gives 22675. A rate of 0 or less is
        // stored as 0 and never divided by.
        tail.u32(facts.sampleRate > 0 ? uint32_t(1000000000u / uint32_t(facts.sampleRate)) : 0);
        for (int i = 0; i < 4; ++i)
            tail.u32(0); // unity note, pitch fraction, SMPTE format and offset
        tail.u32(uint32_t(smplLoops.size()));
        tail.u32(0); // sampler data
        for (const BLoop* loop : smplLoops) {
            tail.u32(0); // cue point id
            tail.u32(0); // type
            tail.u32(uint32_t(loop->loopStart));
            // The stored end is the last frame played: start 100 and length 50 give 149. The sum
            // is made in 64 bits so that two large values cannot overflow.
            tail.u32(uint32_t(int64_t(loop->loopStart) + loop->loopLength - 1));
            tail.u32(0); // fraction
            tail.u32(0); // play count
        }
    }
    // With an even data size and no loops there is nothing left to write.
    if (!tail.bytes.empty() && !writeAll(file, tail.bytes))
        return WavSampleFormat::kFailed;
    return WavSampleFormat::kOk;
}

int32_t writeWavSample(const BSample& sample, const BPath& path, int32_t bits, const BLoop* loops,
                       bool replaceExisting)
{
    // The new file would be renamed over one marked read-only whatever its
    // mode: such a file stays as it is.
    if (isReadOnlyFile(path))
        return WavSampleFormat::kFailed;
    BReplacingFile target;
    if (!target.open(path))
        return WavSampleFormat::kFailed;
    // A failed encode skips the commit, so incomplete output never takes the place of the file at
    // path. Whether an existing file may be replaced is settled only in the commit, after all the
    // encoding.
    if (encodeWavSample(sample, target.file(), bits, loops) != WavSampleFormat::kOk ||
        !target.commit(replaceExisting))
        return WavSampleFormat::kFailed;
    return WavSampleFormat::kOk;
}
