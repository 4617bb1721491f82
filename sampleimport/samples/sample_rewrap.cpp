/*
 * Turns three foreign sample layouts into WAV or AIFF. Each converter takes its size fields from
 * the source header, cuts them to the bytes present, builds a data array and describes it in a
 * local CWAVFileInfo. Header and trailer are made from that description, so it must be complete
 * and agree with the data first. Float sources are rendered little-endian and swapped last for
 * AIFF, while Sound Designer words start big-endian and are swapped for WAV. One converter hands
 * back an image in memory, the other two write a file; nothing is kept between calls.
 */
#include "sampleimport/samples/sample_rewrap.h"

#include "sampleimport/samples/sample_file_utilities.h"
#include "sampleimport/samples/sample_transforms.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/writer/wav_file_info.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvex {
namespace {

constexpr const char* kRewrapSource = "SampleRewrap";
constexpr int64_t kSoundDesignerHeader = 1336;

// trunc(x × 2^(bits − 1)), clipped to the signed range of `bits`.
int64_t floatToWidth(float x, int32_t bits)
{
    // At 16 bits the scale is 32,768: 0.5 gives 16,384, −1.0 gives −32,768, and 1.0 would give
    // 32,768, which is clipped to 32,767.
    const double scale = std::ldexp(1.0, bits - 1);
    const double v = std::trunc(static_cast<double>(x) * scale);
    // NaN is unequal to itself. It would pass through the clamp unchanged, and converting it to an
    // integer is undefined, so it becomes silence.
    if (!(v == v))
        return 0;
    return static_cast<int64_t>(std::clamp(v, -scale, scale - 1.0));
}

// Stores the low `width` bytes of value, lowest first. The cast to unsigned keeps the two's
// complement pattern, so −2 in three bytes is FE FF FF. Bytes that would fall past the end of out
// are dropped.
void putLittle(ByteArray& out, uint64_t at, int64_t value, int32_t width)
{
    for (int32_t b = 0; b < width && at + static_cast<uint64_t>(b) < out.size(); ++b)
        out[at + static_cast<uint64_t>(b)] = static_cast<unsigned char>(static_cast<uint64_t>(value) >> (8 * b));
}

// Last step of both file-writing converters. info.dataBytes must already equal the size of data,
// since the header is made from info without sight of the array.
int32_t writeRewrapped(const std::u16string& targetPath, CWAVFileInfo& info, const ByteArray& data, int32_t type)
{
    ByteArray header;
    ByteArray trailer;
    WriteSampleHeader(header, trailer, 1, info, type, 0);
    if (WriteSampleFile(targetPath, header, data, trailer, type) == kWritten)
        return kWritten;
    WriteLog(targetPath + u" could not be written!");
    return kNotWritten;
}

} // namespace

int32_t ConvertSoundDesignerSample(const std::u16string& path, const ByteArray& bytes, ByteArray& image,
                                   int32_t type)
{
    ByteArray source;
    if (!path.empty()) {
        // A file that is missing or cannot be loaded falls back to the caller's bytes; the source
        // counts as absent when those are empty too.
        if (!FileExists(path) || !LoadFile(path, source)) {
            if (bytes.empty())
                return 1;
            source = bytes;
        }
    } else {
        if (bytes.empty())
            return 1;
        source = bytes;
    }

    CWAVFileInfo info;
    // A rate of 0 has no header to make: the file's error, image untouched
    // (the header writer would refuse it and leave the data bare).
    info.sampleRate = GetTwoMotorola(source, 1022);
    if (info.sampleRate < 1) {
        WriteLog(path + u": the Sound Designer file states a sample rate of 0 Hz: not converted");
        return 1;
    }
    // The size stated at 184 is read as unsigned, so a value with its top bit set is large and
    // gets cut, not negative. A 5,336-byte file has 4,000 bytes behind its header; a stated 10,000
    // becomes 4,000.
    const int64_t present = std::max<int64_t>(0, static_cast<int64_t>(source.size()) - kSoundDesignerHeader);
    info.dataBytes = static_cast<int32_t>(
        std::min<int64_t>(static_cast<uint32_t>(GetFourMotorola(source, 184)), present));
    info.spare2 = 2;
    info.bitsPerSample = 16;
    info.channels = 1;
    // A negative loop start marks a sample without a loop. The range then spans the whole sample:
    // 8,000 data bytes give an end of 3,999.
    const int32_t loopWord = GetFourMotorola(source, 752);
    if (loopWord < 0) {
        info.loopCount = info.loopMode = info.loopFlag = info.loopStart = 0;
        info.loopEnd = info.dataBytes / 2 - 1;
    } else {
        // Stored positions count bytes and a 16-bit mono frame has two, so byte 2,000 becomes
        // frame 1,000.
        info.loopCount = 1;
        info.loopMode = 2;
        info.loopFlag = 1;
        info.loopStart = loopWord / 2;
        info.loopEnd = static_cast<int32_t>(static_cast<uint32_t>(GetFourMotorola(source, 756)) / 2);
    }

    ByteArray data;
    data.Allocate(static_cast<uint64_t>(info.dataBytes));
    // With no data the source may end before byte 1,336, so there is no valid place to copy from.
    if (!data.empty())
        data.CopyMem(0, source, static_cast<uint64_t>(kSoundDesignerHeader), data.size());
    // The data are big-endian words; a WAV holds them little-endian.
    if (type == kSampleTypeWav)
        SwapArray(data, 16);
    ByteArray header;
    ByteArray trailer;
    WriteSampleHeader(header, trailer, 1, info, type, 0);
    BuildSampleImage(header, data, trailer, type, image);
    return 2;
}

int32_t ConvertFloatSampleBlock(const std::u16string& sourcePath, const std::u16string& targetPath,
                                int64_t position, int32_t type)
{
    ByteArray head;
    if (position < 0 || !LoadFile(sourcePath, head, position, 12) || head.size() < 12) {
        WriteLog(sourcePath + u": no float sample block at this position");
        return kNotWritten;
    }
    const int64_t available = std::max<int64_t>(0, FileLen(sourcePath) - position - 12);
    int64_t channels = static_cast<uint32_t>(GetFourIntel(head, 4));
    int64_t frames = static_cast<uint32_t>(GetFourIntel(head, 8));
    // Tested in 64 bits, where four times the largest count cannot overflow. Rejecting 0 here also
    // keeps the division below from dividing by zero.
    if (channels < 1 || channels * 4 > available) {
        WriteLog(sourcePath + u": the float sample block holds no whole frame");
        return kNotWritten;
    }
    // Two channels with 4,000 bytes available allow 500 frames, so a stated 1,000 is cut to 500.
    frames = std::min(frames, available / (channels * 4));
    const int64_t n = frames * channels * 4;
    // Three output bytes replace four input bytes. This limit keeps the output size within the
    // 32-bit dataBytes of the header description.
    if (n > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) / 3 * 4) {
        WriteLog(sourcePath + u": the float sample block is too large");
        return kNotWritten;
    }
    ByteArray floats;
    if (!LoadFile(sourcePath, floats, position + 12, n)) {
        return kNotWritten;
    }

    ByteArray out;
    out.Allocate(static_cast<uint64_t>(n / 4 * 3));
    const int64_t half = n / 2;
    for (int64_t i = 0; i + 4 <= n; i += 4) {
        const int64_t v = floatToWidth(GetFloatIntel(floats, i), 24);
        // Gives the output place of each float. Stereo holds the left channel in the first half
        // and the right in the second, and an output frame has six bytes. With four stereo frames
        // n is 32: the second left float (i = 4) goes to byte 6, the first right one (i = 16) to
        // byte 3.
        int64_t at = 0;
        if (channels == 1)
            at = i / 4 * 3;
        else if (i < half)
            at = 2 * (i / 4 * 3);
        else
            at = 2 * ((i - half) / 4 * 3) + 3;
        putLittle(out, static_cast<uint64_t>(at), v, 3);
    }
    if (type == kSampleTypeAiff)
        SwapArray(out, 24);

    // No sample rate is taken from the block, so info keeps the one it was constructed with.
    CWAVFileInfo info;
    info.channels = static_cast<int32_t>(channels);
    info.bitsPerSample = 24;
    info.dataBytes = static_cast<int32_t>(out.size());
    return writeRewrapped(targetPath, info, out, type);
}

int32_t ConvertDrovaneSample(const ByteArray& bytes, const std::u16string& targetPath, int64_t position,
                             int32_t type, int32_t targetBits, bool toInteger, int32_t headerVariant,
                             int32_t byteOrder)
{
    const bool big = byteOrder == 1;
    auto word = [&](int64_t at) { return big ? GetFourMotorola(bytes, at) : GetFourIntel(bytes, at); };
    auto inside = [&](int64_t at) { return at >= 0 && at + 4 <= static_cast<int64_t>(bytes.size()); };
    const int64_t d = position;
    // The first test rejects a negative position, the second covers the last of the seven header
    // words.
    if (!inside(d) || !inside(d + 24)) {
        WriteLog(targetPath + u": the sample header lies past the end of its map");
        return kNotWritten;
    }
    int64_t c = static_cast<uint32_t>(word(d));
    int64_t frames = static_cast<uint32_t>(word(d + 4));
    int64_t channels = static_cast<uint32_t>(word(d + 8));
    const int32_t rate = word(d + 12);
    const int32_t planarFlag = word(d + 16);
    const int32_t storedBits = word(d + 20);
    if (planarFlag != 0 || storedBits != 32 || word(d + 24) != 1)
        AssertFailed(kRewrapSource, "ConvertDrovaneSample", __LINE__);
    // The floats stop where the map does.
    const int64_t present = std::max<int64_t>(0, static_cast<int64_t>(bytes.size()) - (d + 28));
    // The stated size c is kept beside the cut one: c places the trailer, while stored limits the
    // floats that are read.
    const int64_t stored = std::min(c, present);
    if (channels < 1 || channels > 2) {
        AssertFailed(kRewrapSource, "ConvertDrovaneSample", __LINE__);
        channels = std::clamp<int64_t>(channels, 1, 2);
    }
    const int64_t m =
        RoundUpToMultiple(RoundUpToMultiple(static_cast<int32_t>(stored), static_cast<int32_t>(channels)), 4);
    if (frames == 1) {
        // A one-frame sample is handled as mono with 44 data bytes. This moves the trailer to 44
        // bytes after the header start and limits the conversion to 11 floats.
        AssertFailed(kRewrapSource, "ConvertDrovaneSample", __LINE__);
        channels = 1;
        c = 44;
    }
    if (frames > std::max<int64_t>(1, stored / (4 * channels))) {
        WriteLog(targetPath + u": the sample's frames are cut to the data present");
        frames = std::max<int64_t>(1, stored / (4 * channels));
    }

    // The trailer is placed from the header start, not from the first float. With position 0 and c
    // = 1,000 the root key is read at 1,008, or at 1,032 for variant 1. Words outside the map read
    // as 0, so a missing trailer means root key 0 and no loop.
    const int64_t trailer = d + c + (headerVariant == 1 ? 24 : 0);
    auto trailerWord = [&](int64_t at) { return inside(at) ? word(at) : 0; };
    int32_t rootKey = trailerWord(trailer + 8);
    int32_t loopOn = trailerWord(trailer + 40);
    int32_t loopStart = trailerWord(trailer + 52);
    int32_t loopEnd = trailerWord(trailer + 56);
    if (loopOn != 0 && loopOn != 1) {
        AssertFailed(kRewrapSource, "ConvertDrovaneSample", __LINE__);
        loopOn = 0;
    }
    if (rootKey < 0 || rootKey > 127) {
        AssertFailed(kRewrapSource, "ConvertDrovaneSample", __LINE__);
        rootKey = 60;
    }
    const int32_t lastFrame = static_cast<int32_t>(frames - 1);
    if (loopOn == 0) {
        loopStart = 0;
        loopEnd = lastFrame;
    } else {
        // The start is compared with the end as stored, before that is corrected. A start of 100
        // with an end of −1 therefore resets both, to 0 and the last frame.
        if (loopStart < 0 || loopStart > loopEnd || loopStart > frames) {
            AssertFailed(kRewrapSource, "ConvertDrovaneSample", __LINE__);
            loopStart = 0;
        }
        if (loopEnd < 0 || loopEnd > frames) {
            AssertFailed(kRewrapSource, "ConvertDrovaneSample", __LINE__);
            loopEnd = lastFrame;
        }
    }

    const int32_t width = storedBits == 64 ? 4 : targetBits / 8;
    ByteArray out;
    out.Allocate(static_cast<uint64_t>(std::max<int64_t>(0, m / 4 * width)));
    const int64_t floats = std::min(c, stored) / 4;
    // Floats are kept as they are, but rewritten little-endian whichever order the map uses.
    if (targetBits == 32 && !toInteger) {
        for (int64_t k = 0; k < floats && (k + 1) * 4 <= static_cast<int64_t>(out.size()); ++k) {
            const float x = big ? GetFloatMotorola(bytes, d + 28 + 4 * k) : GetFloatIntel(bytes, d + 28 + 4 * k);
            SetFloatIntel(out, 4 * k, x);
        }
    } else if (targetBits == 16 || targetBits == 24 || targetBits == 32) {
        if (targetBits != 16 && static_cast<int64_t>(out.size()) < c / 4 * width)
            AssertFailed(kRewrapSource, "ConvertDrovaneSample", __LINE__);
        for (int64_t k = 0; k < floats && (k + 1) * width <= static_cast<int64_t>(out.size()); ++k) {
            const float x = big ? GetFloatMotorola(bytes, d + 28 + 4 * k) : GetFloatIntel(bytes, d + 28 + 4 * k);
            putLittle(out, static_cast<uint64_t>(k * width), floatToWidth(x, targetBits), width);
        }
    }
    // The size must be settled before the split below, because the midpoint of out is taken as the
    // start of the right channel.
    out.ResizePreserve(static_cast<uint64_t>(width * channels * frames));
    if (channels == 2) {
        // Despite its name, a flag of 0 is the case handled as planar: left channel first, right
        // channel behind it. With another value the data stay in the order they have.
        if (planarFlag == 0) {
            ByteArray right;
            const uint64_t halfSize = out.size() / 2;
            right.Allocate(out.size() - halfSize);
            right.CopyMem(0, out, halfSize, right.size());
            out.ResizePreserve(halfSize);
            Interleave(out, right, targetBits, 0);
        } else {
            AssertFailed(kRewrapSource, "ConvertDrovaneSample", __LINE__);
        }
    }
    if (frames != m)
        out.ResizePreserve(static_cast<uint64_t>(targetBits / 8 * (frames + 1) * channels));

    CWAVFileInfo info;
    info.sampleRate = rate > 0 && rate <= kLargestSampleRate ? rate : 44100;
    info.channels = static_cast<int32_t>(channels);
    info.rootKey = rootKey;
    info.loopCount = loopOn;
    info.loopMode = loopOn != 0 ? 2 : 0;
    info.loopStart = loopStart;
    info.loopEnd = loopEnd;
    info.bitsPerSample = targetBits;
    // Read after the last resize, so the header states the size that is really written.
    info.dataBytes = static_cast<int32_t>(out.size());
    if (type == kSampleTypeAiff)
        SwapArray(out, targetBits);
    CreateFolder(GetFolderPart(targetPath), true);
    return writeRewrapped(targetPath, info, out, type);
}

} // namespace morvex
