/*
 * Turns the in-memory chunk image of one sample into a finished sample file. GigaSingleSampleToWAV
 * drives the work: it stamps the RIFF ids, checks the format, has DecompressGigaSample expand
 * packed data, drops chunks that are not wanted, converts to AIFF if asked and saves. These steps
 * edit the same array in place, so a chunk position is valid only until something in front of it
 * changes size. Unpacking works on a copy of the data, and the image gets the result only after
 * every block has decoded. A status of 2 means done, including nothing to do, and 1 means refused.
 */
#include "sampleimport/formats/giga/giga_samples.h"

#include "sampleimport/samples/sample_image.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/numeric_helpers.h"

#include <algorithm>
#include <cstring>

namespace morvex {

namespace {

constexpr const char* kGigaSampleSource = "giga4";
// The frames a full block holds, which is what the lengths in blockLength are built from, and so
// the most that a file may state per block.
constexpr int32_t kBlockFrames = 2048;

int32_t s16At(const unsigned char* bytes, int64_t at)
{
    // Joined low byte first, then narrowed to a signed 16-bit value, so FF FF gives -1. Callers
    // check that both bytes exist.
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
}

int32_t s8At(const unsigned char* bytes, int64_t at) { return static_cast<int8_t>(bytes[at]); }

// `value` counts 16-bit values, not bytes: frame f of a stereo block goes to 2 * f and 2 * f + 1.
void putS16(unsigned char* out, int64_t value, int32_t sample)
{
    const auto word = static_cast<uint16_t>(sample);
    out[2 * value] = static_cast<unsigned char>(word & 0xFF);
    out[2 * value + 1] = static_cast<unsigned char>(word >> 8);
}

// One channel's delta decoder: dy −= delta, y −= dy, the value wrapping in
// 16 bits.
struct DeltaChannel {
    int32_t y;
    int32_t dy;
    // With y = 100 and dy = 5, a delta of 2 gives dy = 3 and y = 97, then a delta of -1 gives dy =
    // 4 and y = 93. The state stays in 32 bits; only the returned value wraps. The starting y
    // itself is never put out.
    int32_t next(int32_t delta)
    {
        dy -= delta;
        y -= dy;
        return static_cast<int16_t>(static_cast<uint16_t>(y));
    }
};

// The fixed length of a block by its mode word; 0 for unknown modes.
int64_t blockLength(int32_t mode, int32_t channels)
{
    // For 2048 frames, mode 0 is a 2-byte mode word and 16-bit values, 2 + 4096 = 4098. Mode 1 is
    // a 6-byte header and one delta byte per frame, 6 + 2048 = 2054.
    if (channels == 1)
        return mode == 0 ? 4098 : mode == 1 ? 2054 : 0;
    if (channels != 2)
        return 0;
    // Stereo, again for 2048 frames: both channels plain take 2 + 4 * 2048 = 8194, one packed
    // takes 6 + 3 * 2048 = 6150, and both packed take 10 + 2 * 2048 = 4106.
    switch (mode) {
    case 0: return 8194;
    case 1:
    case 256: return 6150;
    case 257: return 4106;
    default: return 0;
    }
}

// Decodes `values` 16-bit values of the block at `position` of the `size`
// source bytes into `out`; the block's length, 0 when the mode is unknown
// or the values do not lie in the source.
int64_t decodeBlock(const unsigned char* source, int64_t size, int64_t position, unsigned char* out, int64_t values,
                    int32_t channels)
{
    if (position < 0 || position + 2 > size || values < 0)
        return 0;
    const int32_t mode = source[position] | (source[position + 1] << 8);
    const int64_t length = blockLength(mode, channels);
    const int64_t frames = channels == 2 ? values / 2 : values;
    // Tests just the bytes that the requested values need, not the full block length, so a last
    // block that stops early can still be decoded.
    const auto fits = [&](int64_t count) { return position + count <= size; };
    const unsigned char* p = source + position;
    if (length == 0)
        return 0;
    if (mode == 0) {
        if (!fits(2 + 2 * values))
            return 0;
        if (values > 0)
            std::memcpy(out, p + 2, static_cast<size_t>(2 * values));
        // The fixed length is returned even if fewer values were asked for, because the next block
        // starts there.
        return length;
    }
    if (channels == 1) {
        if (!fits(6 + values))
            return 0;
        // The header gives the starting value at 2 and the starting step at 4, with the deltas
        // from 6 on.
        DeltaChannel channel { s16At(p, 2), s16At(p, 4) };
        for (int64_t i = 0; i < values; ++i)
            putS16(out, i, channel.next(s8At(p, 6 + i)));
        return length;
    }
    if (mode == 257) {
        if (!fits(10 + 2 * frames))
            return 0;
        // Each channel has its own value and step, so the header is 10 bytes long and the delta
        // bytes alternate left and right.
        DeltaChannel left { s16At(p, 2), s16At(p, 4) };
        DeltaChannel right { s16At(p, 6), s16At(p, 8) };
        for (int64_t f = 0; f < frames; ++f) {
            putS16(out, 2 * f, left.next(s8At(p, 10 + 2 * f)));
            putS16(out, 2 * f + 1, right.next(s8At(p, 11 + 2 * f)));
        }
        return length;
    }
    if (!fits(6 + 3 * frames))
        return 0;
    // One channel is packed and the other plain, so the header holds a single value and step, used
    // for the packed one.
    DeltaChannel channel { s16At(p, 2), s16At(p, 4) };
    for (int64_t f = 0; f < frames; ++f) {
        const int64_t at = 6 + 3 * f;
        // A frame is 3 bytes: in mode 1 the left delta and then the plain right value, in mode 256
        // the plain left value and then the right delta. The low byte of the mode word thus marks
        // a packed left channel and the high byte a packed right one; 257 sets both.
        if (mode == 1) {
            putS16(out, 2 * f, channel.next(s8At(p, at)));
            putS16(out, 2 * f + 1, s16At(p, at + 1));
        } else {
            putS16(out, 2 * f, s16At(p, at));
            putS16(out, 2 * f + 1, channel.next(s8At(p, at + 2)));
        }
    }
    return length;
}

// The size field leaves out the id and itself, hence the 8. It has to be renewed after every
// change of the image's length.
void setRiffSize(ByteArray& image) { SetFourIntel(image, 4, static_cast<int32_t>(image.size() - 8)); }

// Cuts the image at `position` (the chunk there and all after it go).
void cutAt(ByteArray& image, int64_t position)
{
    image.ResizePreserve(static_cast<uint64_t>(position));
    setRiffSize(image);
}

} // namespace

int32_t DecompressGigaBlock(const ByteArray& source, int64_t position, ByteArray& out, int32_t values,
                            int32_t channels)
{
    // `out` must already have room for the values, 2 bytes each. The product is formed in 64 bits
    // so that a large count cannot wrap and pass the test.
    if (values < 0 || int64_t { values } * 2 > static_cast<int64_t>(out.size()))
        return 0;
    return static_cast<int32_t>(
        decodeBlock(source.data(), static_cast<int64_t>(source.size()), position, out.data(), values, channels));
}

// Finds where the last block starts, works out how much it holds, decodes everything into a new
// array and only then swaps that in and removes the "ewav" chunk.
int32_t DecompressGigaSample(ByteArray& image)
{
    TraceArray(image, 2);
    const int64_t ewav = FindTag(image, u"ewav", 12);
    // Without this chunk the data are not packed, and the image stays as it is.
    if (ewav < 1)
        return 2;
    const int64_t frameCount = GetFourIntel(image, ewav + 16);
    const int64_t total = GetFourIntel(image, ewav + 20);
    const int64_t format = FindTag(image, u"fmt", 12);
    const int64_t data = FindTag(image, u"data", 12);
    const int64_t channels = format > 0 ? GetTwoIntelSigned(image, format + 10) : 0;
    const int64_t imageSize = static_cast<int64_t>(image.size());
    if (data < 1 || (channels != 1 && channels != 2) || frameCount < 1 || frameCount > kBlockFrames) {
        AssertFailed(kGigaSampleSource, "DecompressGigaSample", 1190);
        return 1;
    }
    const int64_t length = GetFourIntel(image, data + 4);
    const int64_t start = data + 8;
    if (length < 2 || start + length > imageSize) {
        AssertFailed(kGigaSampleSource, "DecompressGigaSample", 1196);
        return 1;
    }
    ByteArray source;
    // Rounded up to an even length, so the copy of an odd chunk has room for its pad byte.
    source.Allocate(static_cast<uint64_t>(length + (length & 1)));
    source.CopyMem(0, image, static_cast<uint64_t>(start), static_cast<uint64_t>(length));
    const int64_t sourceSize = static_cast<int64_t>(source.size());

    // The decoded size of a full block: 2048 stereo frames give 8192 bytes.
    const int64_t blockBytes = frameCount * channels * 2;
    // The stated total counts a block once per channel, so 20 in a stereo file means 10 blocks.
    const int64_t blocks = total / channels;
    // The shortest block holds 2054 (mono) or 4106 (stereo) bytes: a block
    // count the data cannot hold is refused before anything is allocated.
    const int64_t shortest = channels == 1 ? 2054 : 4106;
    // The last block may be short and is left out of the test. 10000 bytes of mono data hold at
    // most 4 of the shortest blocks, so up to 5 blocks are accepted.
    if (blocks < 1 || (blocks - 1) > sourceSize / shortest) {
        AssertFailed(kGigaSampleSource, "DecompressGigaSample", 1207);
        return 1;
    }
    // The blocks' positions from their mode words; the last block's output
    // size from what remains of the data.
    int64_t last = 0;
    // Blocks have no index here: each mode word gives the length that leads to the next one. Every
    // block before the last must be complete and of a known mode.
    for (int64_t k = 0; k + 1 < blocks; ++k) {
        const int64_t length = last + 2 <= sourceSize
            ? blockLength(source.data()[last] | (source.data()[last + 1] << 8), static_cast<int32_t>(channels))
            : 0;
        if (length == 0 || last + length > sourceSize) {
            AssertFailed(kGigaSampleSource, "DecompressGigaSample", 1216);
            return 1;
        }
        last += length;
    }
    if (last + 2 > sourceSize) {
        AssertFailed(kGigaSampleSource, "DecompressGigaSample", 1222);
        return 1;
    }
    const int64_t word = source.data()[last] + 256 * source.data()[last + 1];
    const int64_t rest = sourceSize - last;
    // Kept for an unknown mode word, which decodeBlock then refuses.
    int64_t lastBytes = blockBytes;
    // Reverses the block layouts to find how many bytes the remaining data decode to. With 1006
    // bytes left, mono mode 1 has 1000 deltas and gives 2000 bytes. With 306 left, stereo mode 1
    // has 100 frames and gives 400. With 210 left, mode 257 has 200 deltas and also gives 400.
    if (word == 0)
        lastBytes = rest - 2;
    else if (word == 1 && channels == 1)
        lastBytes = (rest - 6) * 2;
    else if ((word == 1 || word == 256) && channels == 2)
        lastBytes = (rest - 6) / 3 * 4;
    else if (word == 257)
        lastBytes = 2 * rest - 20;
    // A rest shorter than its header comes out negative and would spoil the allocation below.
    lastBytes = std::max<int64_t>(lastBytes, 0);

    ByteArray output;
    output.Allocate(static_cast<uint64_t>((blocks - 1) * blockBytes + lastBytes));
    int64_t position = 0;
    for (int64_t k = 0; k < blocks; ++k) {
        // Blocks before the last fill exactly blockBytes each, which is why block k can be written
        // at k * blockBytes.
        const int64_t bytes = k + 1 < blocks ? blockBytes : lastBytes;
        const int64_t advance = decodeBlock(source.data(), sourceSize, position, output.data() + k * blockBytes,
                                            bytes / 2, static_cast<int32_t>(channels));
        if (advance <= 0) {
            AssertFailed(kGigaSampleSource, "DecompressGigaSample", 1236);
            return 1;
        }
        position += advance;
    }

    // The decoded data replace the stored ones (with their pad byte); an odd
    // result gets a pad byte of its own.
    const int64_t stored = std::min(sourceSize, imageSize - start);
    // Taken before a pad byte is added, since the chunk's size field must not count it.
    const int64_t resultBytes = static_cast<int64_t>(output.size());
    // Keeps the new image within the 32-bit sizes and positions used below.
    if (resultBytes > INT32_MAX - imageSize) {
        AssertFailed(kGigaSampleSource, "DecompressGigaSample", 1250);
        return 1;
    }
    if (resultBytes & 1)
        output.Grow(1);
    image.ReplaceRange(output, static_cast<int32_t>(start), static_cast<int32_t>(stored));
    SetFourIntel(image, data + 4, static_cast<int32_t>(resultBytes));
    setRiffSize(image);

    // Searched again, because a chunk behind the data has moved with the replacement. `data`
    // itself still holds, as the change began after its header.
    const int64_t after = FindTag(image, u"ewav", 12);
    if (after > data) {
        cutAt(image, after);
    } else if (after > 0) {
        // An "ewav" chunk before the data: only the chunk itself goes.
        const int64_t size = GetFourIntel(image, after + 4);
        // Header, content and the pad byte of an odd size: a size of 25 removes 34 bytes.
        image.RemoveRange(static_cast<int32_t>(after), static_cast<int32_t>(size + 8 + (size & 1)));
        setRiffSize(image);
    }
    return 2;
}

// Everything behind the chunk goes too, so whatever must be kept has to stand in front of it.
int32_t RemoveGiga3gixChunk(ByteArray& image)
{
    const int64_t found = FindTag(image, u"3gix", 12);
    if (found > 0)
        cutAt(image, found);
    return 2;
}

// Deals with a "smpl" chunk that counts no loops but still carries a loop record, so that count
// and content agree.
int32_t RemoveEmptySampleLoop(ByteArray& image)
{
    const int64_t smpl = FindTag(image, u"smpl", 12);
    // The loop count is at 36. The test reads its lowest byte, and the whole field is written as 0
    // below.
    if (smpl < 1 || smpl + 40 > static_cast<int64_t>(image.size()) || image[static_cast<uint64_t>(smpl + 36)] != 0)
        return 2;
    SetFourIntel(image, smpl + 36, 0);
    const int64_t size = GetFourIntel(image, smpl + 4);
    // 60 is the 36 bytes of fixed fields plus one 24-byte loop record. The record starts at 44
    // from the chunk's id, so 68 bytes must be present.
    if (size >= 60 && smpl + 68 <= static_cast<int64_t>(image.size())) {
        image.RemoveRange(static_cast<int32_t>(smpl + 44), 24);
        SetFourIntel(image, smpl + 4, static_cast<int32_t>(size - 24));
        // The RIFF size shrinks along with the chunk's own: a chunk of 60 becomes 36, and the file
        // size drops by the same 24.
        AddToIntel(image, 4, 4, -24);
    }
    return 2;
}

// The checks run before anything is unpacked, and the file is saved last, so a refused sample
// leaves no file. `info` may be partly filled by then and counts only when the answer is 2.
int32_t GigaSingleSampleToWAV(ByteArray& image, int32_t targetType, const std::u16string& path, int32_t& frames,
                              int32_t& dataLength, CWAVFileInfo& info)
{
    if (image.size() < 12) {
        AssertFailed(kGigaSampleSource, "GigaSingleSampleToWAV", 1105);
        return 1;
    }
    // Only the two ids are replaced; the size between them stays. The chunk searches that follow
    // start at 12, right behind this header.
    image.CopyMem(0, reinterpret_cast<const unsigned char*>("RIFF"), 4);
    image.CopyMem(8, reinterpret_cast<const unsigned char*>("WAVE"), 4);
    const int64_t format = FindTag(image, u"fmt", 12);
    if (format < 1) {
        AssertFailed(kGigaSampleSource, "GigaSingleSampleToWAV", 1109);
        return 1;
    }
    const int32_t channels = GetTwoIntelSigned(image, format + 10);
    if (channels <= 0) {
        AssertFailed(kGigaSampleSource, "GigaSingleSampleToWAV", 1114);
        return 1;
    }
    const int32_t bits = GetTwoIntelSigned(image, format + 22);
    if (bits < 1 || bits > 32) {
        AssertFailed(kGigaSampleSource, "GigaSingleSampleToWAV", 1119);
        return 1;
    }
    // A rate the engine cannot play makes a file it would refuse.
    const int32_t rate = GetFourIntel(image, format + 12);
    if (rate < 1 || rate > kLargestSampleRate) {
        AssertFailed(kGigaSampleSource, "GigaSingleSampleToWAV", 1121);
        return 1;
    }
    // Filled before readData, because FrameCount takes no arguments and can only work from what
    // `info` already holds.
    info.channels = channels;
    info.bitsPerSample = bits;
    info.sampleRate = rate;
    info.fileKind = 1;

    // Runs twice: first on the stored data, to refuse a missing or tiny chunk, then after
    // unpacking, when the length and perhaps the position have changed.
    const auto readData = [&]() -> int64_t {
        const int64_t data = FindTag(image, u"data", 12);
        if (data < 1)
            return data;
        dataLength = GetFourIntel(image, data + 4);
        info.dataBytes = dataLength;
        info.sampleEnd = info.FrameCount() - 1;
        info.dataOffset = static_cast<int32_t>(data + 8);
        info.dataChunkPosition = static_cast<int32_t>(data);
        return data;
    };
    if (readData() < 1) {
        AssertFailed(kGigaSampleSource, "GigaSingleSampleToWAV", 1129);
        return 1;
    }
    if (dataLength < 32) {
        AssertFailed(kGigaSampleSource, "GigaSingleSampleToWAV", 1142);
        return 1;
    }
    if (DecompressGigaSample(image) != 2)
        return 1;
    const int64_t data = readData();
    RemoveGiga3gixChunk(image);
    RemoveEmptySampleLoop(image);

    if (targetType == kSampleTypeWav) {
        // Bytes divided by bytes per value and by channels: 176400 bytes of 16-bit stereo are
        // 44100 frames. For other targets `frames` keeps the caller's value.
        frames = static_cast<int32_t>(static_cast<float>(dataLength) / (static_cast<float>(bits) * 0.125f)
                                      / static_cast<float>(channels));
    } else {
        if (targetType == kSampleTypeAiff && ConvertSampleImage(image, kSampleTypeWav, targetType) != 2) {
            AssertFailed(kGigaSampleSource, "GigaSingleSampleToWAV", 1160);
            return 1;
        }
        info.fileKind = 2;
        if (targetType == kSampleTypeAiff) {
            // The WAV positions in `info` no longer hold after the conversion. In AIFF the audio
            // starts 16 bytes into the "SSND" chunk, behind its id, size, offset and block size.
            const int64_t ssnd = FindTagInRange(image, u"SSND", 12, true);
            if (ssnd + 16 <= 16)
                AssertFailed(kGigaSampleSource, "GigaSingleSampleToWAV", 1166);
            info.dataChunkPosition = static_cast<int32_t>(ssnd);
            info.dataOffset = static_cast<int32_t>(ssnd + 16);
        } else {
            AssertFailed(kGigaSampleSource, "GigaSingleSampleToWAV", 1168);
            info.dataOffset = static_cast<int32_t>(data);
        }
    }
    if (SaveFileReplace(path, image) != kWritten) {
        AssertFailed(kGigaSampleSource, "GigaSingleSampleToWAV", 1172);
        return 1;
    }
    return 2;
}

} // namespace morvex
