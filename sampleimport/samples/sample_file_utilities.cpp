/*
 * Rewrites sample files and images once their sound has been extracted. The WAV and AIFF
 * operations let GetWAVInfo describe the image, take the data out, build the new bytes in a
 * separate array and move that over the old one as the last step. Re-encoding and the Sound
 * Designer II wrapping write a new header and meet in BuildSampleImage, while channel extraction
 * patches the existing header, so the chunks behind the data survive. ExtractChannelFile also
 * records the new name in the wave map, whether or not a file could be written.
 */
#include "sampleimport/samples/sample_file_utilities.h"

#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_rewrap.h"
#include "sampleimport/samples/sample_transforms.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/samples/sound_designer.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/wav_file_info.h"
#include "sampleimport/writer/wave_map.h"

#include <algorithm>

namespace morvex {
namespace {

constexpr int32_t kEblType = 309;
constexpr int64_t kEblHeader = 292;
constexpr int32_t kMostNumberedFiles = 10000;

std::u16string paddedTen(const std::u16string& text)
{
    // "Kick" becomes "Kick" and six spaces, and a longer name is cut. The fixed width puts the
    // suffix that callers append at position 11.
    std::u16string out = text.substr(0, 10);
    out.resize(10, u' ');
    return out;
}

std::u16string threeDigits(int32_t n) { return RightStr(u"000" + IntToStr(n), 3); }

// The data of `image` as described by `info`, cut to the bytes present.
void copyData(const ByteArray& image, const CWAVFileInfo& info, ByteArray& data)
{
    // A negative offset or size counts as 0, and a range past the end is cut. `data` can therefore
    // be shorter than info.dataBytes, so callers go by its own size.
    const int64_t from = std::clamp<int64_t>(info.dataOffset, 0, static_cast<int64_t>(image.size()));
    const int64_t count = std::clamp<int64_t>(info.dataBytes, 0, static_cast<int64_t>(image.size()) - from);
    data.Allocate(static_cast<uint64_t>(count));
    data.CopyMem(0, image, static_cast<uint64_t>(from), static_cast<uint64_t>(count));
}

// One channel of the interleaved data in a WAV or AIFF image, with every
// size and format field that depends on it.
bool monoImage(ByteArray& image, int32_t type, int32_t channel)
{
    CWAVFileInfo info;
    int32_t readType = type;
    int32_t position = 0;
    GetWAVInfo(u"", image, info, readType, position);
    const int32_t bytesPerSample = std::max(info.bitsPerSample / 8, 1);
    ByteArray left;
    copyData(image, info, left);
    const int64_t from = std::clamp<int64_t>(info.dataOffset, 0, static_cast<int64_t>(image.size()));
    // Taken before the split, after which `left` holds one channel only; the old length is needed
    // to find the chunks behind the data.
    const int64_t oldSize = static_cast<int64_t>(left.size());
    ByteArray right;
    SplitStereo(left, right, info.bitsPerSample, 0);
    ByteArray& kept = channel == 0 ? left : right;
    const int64_t newSize = static_cast<int64_t>(kept.size());

    // The chunks behind the data stay at even positions.
    const bool oldPad = (oldSize & 1) != 0 && from + oldSize < static_cast<int64_t>(image.size());
    const int64_t restFrom = std::min<int64_t>(from + oldSize + (oldPad ? 1 : 0), static_cast<int64_t>(image.size()));
    const int64_t rest = static_cast<int64_t>(image.size()) - restFrom;
    // 6 bytes of 8-bit stereo become 3, so a pad byte appears that the source did not have. With
    // nothing behind the data none is added.
    const int64_t newPad = (newSize & 1) != 0 && rest > 0 ? 1 : 0;
    ByteArray out;
    out.Allocate(static_cast<uint64_t>(from + newSize + newPad + rest));
    out.CopyMem(0, image, 0, static_cast<uint64_t>(from));
    out.CopyMem(static_cast<uint64_t>(from), kept, 0, static_cast<uint64_t>(newSize));
    out.CopyMem(static_cast<uint64_t>(from + newSize + newPad), image, static_cast<uint64_t>(restFrom),
                static_cast<uint64_t>(rest));

    const int32_t size = static_cast<int32_t>(newSize);
    const int32_t total = static_cast<int32_t>(out.size());
    if (type == kSampleTypeAiff) {
        // The chunk size lies 12 bytes before the samples and also counts the 8 bytes of offset
        // and block size between them. The form size below leaves out its own 8-byte head.
        SetFourMotorola(out, from - 12, size + 8);
        SetFourMotorola(out, 4, total - 8);
        const int64_t comm = FindTag(out, u"COMM", 12, true);
        if (comm > 0) {
            SetTwoMotorola(out, comm + 8, 1);
            SetFourMotorola(out, comm + 10, size / bytesPerSample);
        }
    } else {
        // With data at 44, 4,000 stereo bytes and no chunk behind them, 2,000 bytes stay: the data
        // size becomes 2,000 and the RIFF size 2,044 - 8 = 2,036.
        SetFourIntel(out, from - 4, size);
        SetFourIntel(out, 4, total - 8);
        const int64_t fmt = FindTag(out, u"fmt", 12);
        if (fmt > 0) {
            SetTwoIntel(out, fmt + 10, 1);
            SetTwoIntel(out, fmt + 20, bytesPerSample);
            // The rate the reader took (a rate the file cannot mean reads
            // as its default), so that both fields agree.
            SetFourIntel(out, fmt + 12, info.sampleRate);
            // A mono block is one sample, so 44,100 Hz at 16 bits gives 88,200 bytes per second.
            // The product is formed in 64 bits to avoid signed overflow.
            SetFourIntel(out, fmt + 16, static_cast<int32_t>(static_cast<int64_t>(info.sampleRate) * bytesPerSample));
        }
    }
    image = std::move(out);
    return true;
}

// One channel of an ".ebl" image: the 292-byte header, then J bytes of the
// channel, J being half the data the header counts.
bool monoEbl(ByteArray& image, int32_t channel)
{
    if (static_cast<int64_t>(image.size()) < kEblHeader)
        return false;
    // A counted size of 4,292 gives J = 2,000: the left data start at 292, the right data at
    // 2,292.
    const int64_t j = std::max<int64_t>(0, (static_cast<int64_t>(GetFourMotorola(image, 4)) - kEblHeader) / 2);
    const int64_t from = kEblHeader + (channel == 0 ? 0 : j);
    const int64_t present = std::clamp<int64_t>(static_cast<int64_t>(image.size()) - from, 0, j);
    ByteArray out;
    out.Allocate(static_cast<uint64_t>(kEblHeader + j));
    out.CopyMem(0, image, 0, static_cast<uint64_t>(kEblHeader));
    out.CopyMem(static_cast<uint64_t>(kEblHeader), image, static_cast<uint64_t>(from), static_cast<uint64_t>(present));
    const int32_t cut = static_cast<int32_t>(j);
    // These three fields shrink by the J bytes dropped; the one at 4 goes from 4,292 to 2,292, the
    // size of the new image.
    for (int64_t at : {4, 24, 104})
        SetFourMotorola(out, at, GetFourMotorola(out, at) - cut);
    // In these four pairs of 4-byte fields the second takes the value of the first.
    for (int64_t at : {182, 190, 198, 206})
        SetFourMotorola(out, at + 4, GetFourMotorola(out, at));
    out[224] = 1;
    image = std::move(out);
    return true;
}

std::u16string numberedPath(const std::u16string& folder, const std::u16string& prefix, int32_t n)
{
    return AddPathSeparator(folder) + prefix + RightStr(u"0000" + IntToStr(n), 4) + u".wav";
}

int32_t soundDesignerIIHook(const ByteArray& resourceFork, ByteArray& data, int32_t targetType)
{
    if (targetType != kSampleTypeAiff)
        return 1;
    return MakeAIFFFromSD2(resourceFork, data);
}

} // namespace

void BuildSampleImage(const ByteArray& header, const ByteArray& data, const ByteArray& trailer, int32_t type,
                      ByteArray& image)
{
    // 5 data bytes behind a 44-byte header end at 49, so the trailer starts at 50. `image` is
    // assigned only after the parts are copied, so it may be one of the inputs.
    const bool pad = (type == kSampleTypeWav || type == kSampleTypeAiff) && (data.size() & 1) != 0;
    ByteArray out;
    out.Allocate(header.size() + data.size() + (pad ? 1 : 0) + trailer.size());
    out.CopyMem(0, header, 0, header.size());
    out.CopyMem(header.size(), data, 0, data.size());
    out.CopyMem(header.size() + data.size() + (pad ? 1 : 0), trailer, 0, trailer.size());
    image = std::move(out);
}

int32_t ExtractChannelFile(const std::u16string& path, const std::u16string& name, CWaveMap& waveMap, int32_t entry,
                           int32_t channel)
{
    const int32_t type = GetFileTypeCode(path);
    const std::u16string suffix = MidStr(name, 11, 1) + (channel == 0 ? u"L" : u"R");
    std::u16string newPath;
    ByteArray image;
    const bool loaded = LoadFile(path, image);
    if (type == kSampleTypeWav || type == kSampleTypeAiff) {
        newPath = GetFolderPart(path) + paddedTen(GetFileNamePart(StripExtension(path))) + suffix +
                  GetExtension(path, true);
        if (loaded && monoImage(image, type, channel))
            SaveFileReplace(newPath, image);
    } else if (type == kEblType || GetExtension(path, true) == u".ebl") {
        const std::u16string file = GetFileNamePart(path);
        // Drops the last 9 characters, the length of an ending like "SL001.ebl": "PianoSL001.ebl"
        // becomes "PianoSL003.ebl" for entry 2. A name of 9 characters or fewer leaves nothing
        // before "SL".
        newPath = GetFolderPart(path) + file.substr(0, file.size() > 9 ? file.size() - 9 : 0) + u"SL" +
                  threeDigits(entry + 1) + u".ebl";
        if (loaded && monoEbl(image, channel))
            SaveFileReplace(newPath, image);
    }
    waveMap.InsertOne(entry, CWaveMap::kName, newPath);
    waveMap.InsertOne(entry, CWaveMap::kName2, paddedTen(name) + suffix);
    return 2;
}

void ReencodeSampleFile(ByteArray& image, int32_t sourceType, int32_t targetType)
{
    CWAVFileInfo info;
    int32_t type = sourceType;
    int32_t position = 0;
    GetWAVInfo(u"", image, info, type, position);
    ByteArray data;
    copyData(image, info, data);
    info.dataBytes = static_cast<int32_t>(data.size());
    ByteArray header;
    ByteArray trailer;
    WriteSampleHeader(header, trailer, 2, info, targetType, 0);
    // spare2 tells the byte order of the source data, 1 little-endian and 2 big-endian; data
    // already in the target's order stay as they are.
    if ((info.spare2 == 1 && targetType == kSampleTypeAiff) || (info.spare2 == 2 && targetType == kSampleTypeWav))
        SwapArray(data, info.bitsPerSample);
    // 8-bit AIFF samples are signed, 8-bit WAV samples offset by 128.
    const bool wavAiff = (sourceType == kSampleTypeWav && targetType == kSampleTypeAiff) ||
                         (sourceType == kSampleTypeAiff && targetType == kSampleTypeWav);
    if (info.bitsPerSample == 8 && wavAiff) {
        // Flipping the top bit moves the zero level in either direction: 0x80 becomes 0x00, and
        // 0x00 becomes 0x80.
        for (uint64_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<unsigned char>(data[i] ^ 0x80);
    }
    BuildSampleImage(header, data, trailer, targetType, image);
}

int32_t MakeAIFFFromSD2(const ByteArray& header, ByteArray& data)
{
    CWAVFileInfo info;
    int32_t type = 218;
    int32_t position = 0;
    GetWAVInfo(u"", header, info, type, position);
    info.dataBytes = static_cast<int32_t>(std::min<uint64_t>(data.size(), INT32_MAX));
    // Both factors are at least 1, so the division below cannot be by zero. 400,000 bytes of
    // 16-bit stereo are 100,000 frames: sampleEnd is 99,999, and without a loop loopEnd is 99,998.
    const int32_t frameBytes = std::max(info.channels, 1) * std::max(info.bitsPerSample / 8, 1);
    const int32_t frames = info.dataBytes / frameBytes;
    info.sampleEnd = frames - 1;
    if (info.loopCount == 0)
        info.loopEnd = frames - 2;
    ByteArray aiffHeader;
    ByteArray trailer;
    WriteSampleHeader(aiffHeader, trailer, 1, info, kSampleTypeAiff, 0);
    ByteArray image;
    // The data go in unswapped, as Sound Designer II and AIFF samples are both big-endian.
    BuildSampleImage(aiffHeader, data, trailer, kSampleTypeAiff, image);
    data = std::move(image);
    return 2;
}

void CountNumberedSamples(const std::u16string& folder, int32_t& number, int32_t namingMode)
{
    int32_t n = 0;
    if (namingMode == 6 || namingMode == 11) {
        const std::u16string prefix = namingMode == 11 ? u"smpl" : u"";
        while (n < kMostNumberedFiles) {
            if (FileExists(numberedPath(folder, prefix, n + 1))) {
                ++n;
                continue;
            }
            // The first gap ends the count, and files beyond it are not seen. With 0001 to 0003
            // present the result is 3 when 0003 is mono and 4 when it is stereo.
            const std::u16string last = numberedPath(folder, prefix, n);
            if (n == 0 || !FileExists(last))
                break;
            CWAVFileInfo info;
            int32_t type = -1;
            ReadWAVFileInfo(last, info, type);
            if (info.channels == 1)
                break;
            ++n;
            break;
        }
    }
    number = n;
}

void InstallSoundDesignerConverters()
{
    SoundDesignerConverters real;
    real.soundDesignerI = ConvertSoundDesignerSample;
    real.soundDesignerII = soundDesignerIIHook;
    // The setter reveals the earlier pair only by replacing it, so the own pair goes in first. If
    // either earlier hook was set, that whole pair is put back, including a null member.
    const SoundDesignerConverters previous = SetSoundDesignerConverters(real);
    if (previous.soundDesignerI != nullptr || previous.soundDesignerII != nullptr)
        SetSoundDesignerConverters(previous);
}

} // namespace morvex
