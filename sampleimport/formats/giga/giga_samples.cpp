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
constexpr int32_t kBlockFrames = 2048;

int32_t s16At(const ByteArray& bytes, int64_t at)
{
    return static_cast<int16_t>(bytes.data()[at] | (bytes.data()[at + 1] << 8));
}

void putS16(ByteArray& out, int64_t value, int32_t sample)
{
    const auto word = static_cast<uint16_t>(sample);
    out.data()[2 * value] = static_cast<unsigned char>(word & 0xFF);
    out.data()[2 * value + 1] = static_cast<unsigned char>(word >> 8);
}

// One channel's delta decoder: dy −= delta, y −= dy, the value wrapping in
// 16 bits.
struct DeltaChannel {
    int32_t y;
    int32_t dy;
    int32_t next(int32_t delta)
    {
        dy -= delta;
        y -= dy;
        return static_cast<int16_t>(static_cast<uint16_t>(y));
    }
};

int32_t s8At(const ByteArray& bytes, int64_t at) { return static_cast<int8_t>(bytes.data()[at]); }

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
    const int64_t size = static_cast<int64_t>(source.size());
    if (position < 0 || position + 2 > size || values < 0 || int64_t { values } * 2 > static_cast<int64_t>(out.size()))
        return 0;
    const int32_t mode = source.data()[position] | (source.data()[position + 1] << 8);
    const int64_t n = values;
    const auto fits = [&](int64_t count) { return position + count <= size; };
    if (channels == 1) {
        if (mode == 0) {
            if (!fits(2 + 2 * n))
                return 0;
            if (n > 0)
                std::memcpy(out.data(), source.data() + position + 2, static_cast<size_t>(2 * n));
            return 4098;
        }
        if (mode == 1) {
            if (!fits(6 + n))
                return 0;
            DeltaChannel channel { s16At(source, position + 2), s16At(source, position + 4) };
            for (int64_t i = 0; i < n; ++i)
                putS16(out, i, channel.next(s8At(source, position + 6 + i)));
            return 2054;
        }
        return 0;
    }
    if (channels != 2)
        return 0;
    const int64_t frames = n / 2;
    switch (mode) {
    case 0:
        if (!fits(2 + 2 * n))
            return 0;
        if (n > 0)
            std::memcpy(out.data(), source.data() + position + 2, static_cast<size_t>(2 * n));
        return 8194;
    case 1:
    case 256: {
        if (!fits(6 + 3 * frames))
            return 0;
        DeltaChannel channel { s16At(source, position + 2), s16At(source, position + 4) };
        for (int64_t f = 0; f < frames; ++f) {
            const int64_t at = position + 6 + 3 * f;
            if (mode == 1) {
                putS16(out, 2 * f, channel.next(s8At(source, at)));
                putS16(out, 2 * f + 1, s16At(source, at + 1));
            } else {
                putS16(out, 2 * f, s16At(source, at));
                putS16(out, 2 * f + 1, channel.next(s8At(source, at + 2)));
            }
        }
        return 6150;
    }
    case 257: {
        if (!fits(10 + 2 * frames))
            return 0;
        DeltaChannel left { s16At(source, position + 2), s16At(source, position + 4) };
        DeltaChannel right { s16At(source, position + 6), s16At(source, position + 8) };
        for (int64_t f = 0; f < frames; ++f) {
            const int64_t at = position + 10 + 2 * f;
            putS16(out, 2 * f, left.next(s8At(source, at)));
            putS16(out, 2 * f + 1, right.next(s8At(source, at + 1)));
        }
        return 4106;
    }
    default:
        return 0;
    }
}

int32_t DecompressGigaSample(ByteArray& image)
{
    TraceArray(image, 2);
    const int64_t ewav = FindTag(image, u"ewav", 12);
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
    source.Allocate(static_cast<uint64_t>(length + (length & 1)));
    source.CopyMem(0, image, static_cast<uint64_t>(start), static_cast<uint64_t>(length));
    const int64_t sourceSize = static_cast<int64_t>(source.size());

    const int64_t blockBytes = frameCount * channels * 2;
    const int64_t blocks = total / channels;
    // The shortest block holds 2054 (mono) or 4106 (stereo) bytes: a block
    // count the data cannot hold is refused before anything is allocated.
    const int64_t shortest = channels == 1 ? 2054 : 4106;
    if (blocks < 1 || (blocks - 1) > sourceSize / shortest) {
        AssertFailed(kGigaSampleSource, "DecompressGigaSample", 1207);
        return 1;
    }
    ByteArray work;
    ByteArray output;
    int64_t position = 0;
    for (int64_t k = 0; k < blocks; ++k) {
        int64_t workBytes = blockBytes;
        if (k == blocks - 1) {
            if (position + 2 > sourceSize) {
                AssertFailed(kGigaSampleSource, "DecompressGigaSample", 1216);
                return 1;
            }
            const int64_t word = source.data()[position] + 256 * source.data()[position + 1];
            const int64_t rest = sourceSize - position;
            if (word == 0)
                workBytes = rest - 2;
            else if (word == 1 && channels == 1)
                workBytes = (rest - 6) * 2;
            else if ((word == 1 || word == 256) && channels == 2)
                workBytes = (rest - 6) / 3 * 4;
            else if (word == 257)
                workBytes = 2 * rest - 20;
            workBytes = std::max<int64_t>(workBytes, 0);
            output.ResizePreserve(static_cast<uint64_t>(k * blockBytes + workBytes));
        } else if (k == 0) {
            output.Allocate(static_cast<uint64_t>(blocks * blockBytes));
        }
        work.Allocate(static_cast<uint64_t>(workBytes));
        const int32_t advance = DecompressGigaBlock(source, position, work, static_cast<int32_t>(workBytes / 2),
                                                    static_cast<int32_t>(channels));
        if (advance <= 0) {
            AssertFailed(kGigaSampleSource, "DecompressGigaSample", 1236);
            return 1;
        }
        if (workBytes > 0)
            output.CopyMem(static_cast<uint64_t>(k * blockBytes), work, 0, static_cast<uint64_t>(workBytes));
        position += advance;
    }

    // The decoded data replace the stored ones (with their pad byte); an odd
    // result gets a pad byte of its own.
    const int64_t stored = std::min(sourceSize, imageSize - start);
    const int64_t resultBytes = static_cast<int64_t>(output.size());
    if (resultBytes > INT32_MAX - imageSize) {
        AssertFailed(kGigaSampleSource, "DecompressGigaSample", 1250);
        return 1;
    }
    if (resultBytes & 1)
        output.Grow(1);
    image.ReplaceRange(output, static_cast<int32_t>(start), static_cast<int32_t>(stored));
    SetFourIntel(image, data + 4, static_cast<int32_t>(resultBytes));
    setRiffSize(image);

    const int64_t after = FindTag(image, u"ewav", 12);
    if (after > data) {
        cutAt(image, after);
    } else if (after > 0) {
        // An "ewav" chunk before the data: only the chunk itself goes.
        const int64_t size = GetFourIntel(image, after + 4);
        image.RemoveRange(static_cast<int32_t>(after), static_cast<int32_t>(size + 8 + (size & 1)));
        setRiffSize(image);
    }
    return 2;
}

int32_t RemoveGiga3gixChunk(ByteArray& image)
{
    const int64_t found = FindTag(image, u"3gix", 12);
    if (found > 0)
        cutAt(image, found);
    return 2;
}

int32_t RemoveEmptySampleLoop(ByteArray& image)
{
    const int64_t smpl = FindTag(image, u"smpl", 12);
    if (smpl < 1 || smpl + 40 > static_cast<int64_t>(image.size()) || image[static_cast<uint64_t>(smpl + 36)] != 0)
        return 2;
    SetFourIntel(image, smpl + 36, 0);
    const int64_t size = GetFourIntel(image, smpl + 4);
    if (size >= 60 && smpl + 68 <= static_cast<int64_t>(image.size())) {
        image.RemoveRange(static_cast<int32_t>(smpl + 44), 24);
        SetFourIntel(image, smpl + 4, static_cast<int32_t>(size - 24));
        AddToIntel(image, 4, 4, -24);
    }
    return 2;
}

int32_t GigaSingleSampleToWAV(ByteArray& image, int32_t targetType, const std::u16string& path, int32_t& frames,
                              int32_t& dataLength, CWAVFileInfo& info)
{
    if (image.size() < 12) {
        AssertFailed(kGigaSampleSource, "GigaSingleSampleToWAV", 1105);
        return 1;
    }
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
    info.channels = channels;
    info.bitsPerSample = bits;
    info.sampleRate = GetFourIntel(image, format + 12);
    info.fileKind = 1;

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
        frames = static_cast<int32_t>(static_cast<float>(dataLength) / (static_cast<float>(bits) * 0.125f)
                                      / static_cast<float>(channels));
    } else {
        if (targetType == kSampleTypeAiff && ConvertSampleImage(image, kSampleTypeWav, targetType) != 2) {
            AssertFailed(kGigaSampleSource, "GigaSingleSampleToWAV", 1160);
            return 1;
        }
        info.fileKind = 2;
        if (targetType == kSampleTypeAiff) {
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
