/*
 * Builds the bytes that surround raw sample data in WAV, AIFF and Akai S1000 files, and saves the
 * pieces as one file. GetSampleFileVariant can change the file type as well as pick the variant,
 * so its result has to be known before a header is built. WriteSampleHeader completes the caller's
 * info, checks WAV and AIFF sizes and hands over to one builder per format, for most WAV variants
 * with a trailer. The sizes it stores come from info.dataBytes, so WriteSampleFile must then
 * receive exactly that much data and the same file type.
 */
#include "sampleimport/samples/sample_writer.h"

#include "sampleimport/samples/akai_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/numeric_helpers.h"

#include <algorithm>

namespace morvex {
namespace {

constexpr int32_t kWavHeaderSize = 44;
constexpr int32_t kSmplCommonSize = 44;
constexpr int32_t kLoopRecordSize = 24;
// A COMM chunk of 8 + 18 bytes and an INST chunk of 8 + 20 bytes; the 12-byte FORM header is
// counted separately.
constexpr int32_t kAiffCommonSize = 54;
constexpr int32_t kAiffApplSize = 48;
constexpr int32_t kAkaiHeaderSize = 192;

int32_t padOf(int32_t dataBytes) { return (dataBytes & 1) != 0 ? 1 : 0; }

// The unity note and the pitch fraction of a root key and fine tune: the
// note plus the fraction (unsigned, in 1/2^32 semitone) is root + cents/100.
void unityAndFraction(int32_t root, int32_t cents, int32_t& unity, int32_t& fraction)
{
    // One hundredth of 2^32, so that cents times this value is the fraction field.
    constexpr float kPerCent = 42949672.0f;
    cents = ClampInt(cents, -99, 99);
    unity = root;
    // As a float, 50 × kPerCent rounds to 2^31, which does not fit a signed 32-bit integer, so one
    // half is stored as its bit pattern.
    if (cents == 50) {
        fraction = static_cast<int32_t>(0x80000000u);
        return;
    }
    if (cents >= 0 && cents < 50) {
        fraction = RoundToInt(static_cast<float>(cents) * kPerCent);
    } else if (cents > 50) {
        // The negative result reads as unsigned: 75 cents gives -25 hundredths, whose bits stand
        // for 0.75, with the note unchanged.
        fraction = RoundToInt(static_cast<float>(cents - 100) * kPerCent);
    } else if (cents >= -50) {
        // A fraction cannot be negative, so the note drops by one: root 60 at -25 cents becomes
        // note 59 plus 0.75.
        unity = root - 1;
        fraction = RoundToInt(static_cast<float>(cents) * kPerCent);
    } else {
        // Here the fraction is below one half and stays positive: root 60 at -75 cents becomes
        // note 59 plus 0.25.
        unity = root - 1;
        fraction = RoundToInt(static_cast<float>(cents + 100) * kPerCent);
    }
}

// Loop modes without a row of their own, such as 2 to 5 and 8, share code 33.
int32_t machFiveLoopType(int32_t loopMode)
{
    switch (loopMode) {
    case 0: return 32;
    case 1: return 39;
    case 6: return 1;
    case 7: return 2;
    case 9: return 36;
    case 10: return 40;
    case 11: return 41;
    case 12: return 42;
    default: return 33;
    }
}

// The 80-bit extended value of a sample rate, big-endian, at `at`.
void putExtendedRate(ByteArray& header, int64_t at, int32_t rate)
{
    const uint32_t value = static_cast<uint32_t>(rate);
    // Rates up to 65,535 use the fixed exponent 0x400E (16383 + 15) and put the value in the top
    // 16 mantissa bits: 44,100 is 0xAC44 and gives 40 0E AC 44.
    if (rate >= 0 && value <= 0xFFFF) {
        header[static_cast<uint64_t>(at)] = 0x40;
        header[static_cast<uint64_t>(at + 1)] = 0x0E;
        header[static_cast<uint64_t>(at + 2)] = static_cast<unsigned char>(value >> 8);
        header[static_cast<uint64_t>(at + 3)] = static_cast<unsigned char>(value);
        return;
    }
    int32_t e = 31;
    // Stops at the highest set bit; there is one, since zero took the short path above. 96,000
    // gives e = 16, so the exponent is 16,399 and the mantissa starts with BB 80.
    while (((value >> e) & 1u) == 0)
        --e;
    SetTwoMotorola(header, at, 16383 + e);
    const uint64_t mantissa = static_cast<uint64_t>(value) << (63 - e);
    for (int32_t i = 0; i < 8; ++i)
        header[static_cast<uint64_t>(at + 2 + i)] = static_cast<unsigned char>(mantissa >> (56 - 8 * i));
}

// The "fmt " chunk's bytes per second, in 64 bits: a rate read from a file
// may make the product overflow 32 bits.
int64_t wavByteRate(const CWAVFileInfo& info)
{
    return static_cast<int64_t>(info.bitsPerSample / 8) * info.sampleRate * info.channels;
}

// Whether the format's fields hold what `info` states: a WAV's byte rate
// and RIFF size, an AIFF's FORM size, within 32 bits.
bool fitsHeaderFields(const CWAVFileInfo& info, int32_t fileType)
{
    // Zero fields are refused here, so the defaults must be filled in before this check. The limit
    // of 255 bits matches the single byte the header builders keep of the width.
    if (info.sampleRate <= 0 || info.channels <= 0 || info.bitsPerSample <= 0 || info.bitsPerSample > 0xFF ||
        info.dataBytes < 0)
        return false;
    constexpr int64_t kLargestField = INT32_MAX;
    // Room for every header chunk and trailer the writer adds.
    constexpr int64_t kHeaderRoom = 1024;
    // The WAV writer keeps a channel count's low byte only.
    if (fileType == kSampleTypeWav && (info.channels > 0xFF || wavByteRate(info) > kLargestField))
        return false;
    return static_cast<int64_t>(info.dataBytes) + kHeaderRoom <= kLargestField;
}

void buildWavHeader(ByteArray& header, const CWAVFileInfo& info, int32_t variant)
{
    // Bytes 4 to 7, the RIFF size, are left to WriteSampleHeader, because they depend on the
    // trailer, which is built later.
    header.Allocate(kWavHeaderSize);
    header.CopyString(0, variant == 202 ? "LIST" : "RIFF");
    header.CopyString(8, "WAVEfmt ");
    SetFourIntel(header, 16, 16);
    SetTwoIntel(header, 20, 1);
    const int32_t bytes = info.bitsPerSample / 8;
    SetTwoIntel(header, 22, info.channels & 0xFF);
    SetFourIntel(header, 24, info.sampleRate);
    SetFourIntel(header, 28, static_cast<int32_t>(wavByteRate(info)));
    SetTwoIntel(header, 32, (info.channels * bytes) & 0xFF);
    SetTwoIntel(header, 34, info.bitsPerSample & 0xFF);
    header.CopyString(36, "data");
    SetFourIntel(header, 40, info.dataBytes);
}

void buildAiffHeader(ByteArray& header, CWAVFileInfo& info, int32_t variant)
{
    const int32_t frames = info.FrameCount();
    // This changes the caller's info: a sample without a loop leaves with its loop range set to
    // the whole sample, while loopCount stays 0.
    if (info.loopCount == 0) {
        info.loopStart = 0;
        info.loopEnd = frames - 1;
    }
    // The APPL chunk of variant 220 goes between the FORM header and COMM, so every later offset
    // is counted from c.
    const int32_t c = variant == 220 ? 12 + kAiffApplSize : 12;
    header.Allocate(static_cast<uint64_t>(c + kAiffCommonSize));
    header.CopyString(0, "FORM");
    header.CopyString(8, "AIFF");
    if (variant == 220) {
        header.CopyString(12, "APPL");
        SetFourMotorola(header, 16, 40);
        header.CopyString(20, "ENSQ");
        header[24] = LowByte(info.loopCount);
        header[25] = 3;
        header[26] = LowByte(info.rootKey);
        header[27] = LowByte(info.fineTune);
    }
    const uint64_t u = static_cast<uint64_t>(c);
    header.CopyString(u, "COMM");
    SetFourMotorola(header, c + 4, 18);
    SetTwoMotorola(header, c + 8, info.channels);
    SetFourMotorola(header, c + 10, frames);
    SetTwoMotorola(header, c + 14, info.bitsPerSample & 0xFF);
    putExtendedRate(header, c + 16, info.sampleRate);
    header.CopyString(u + 26, "INST");
    SetFourMotorola(header, c + 30, 20);
    header[u + 34] = LowByte(info.rootKey);
    header[u + 36] = LowByte(info.lowKey);
    header[u + 37] = LowByte(info.highKey);
    header[u + 38] = LowByte(info.lowVelocity);
    header[u + 39] = LowByte(info.highVelocity);
    SetTwoMotorola(header, c + 42, LowByte(info.loopCount));
    // The sustain loop ends at marker id 1 and begins at id 0, the numbers AddAIFFMarker gives to
    // the first two markers. The loop markers must therefore be added before the sample start
    // marker.
    SetTwoMotorola(header, c + 46, 1);

    // This equals the header's current size, which tells AddAIFFMarker that no MARK chunk exists
    // yet. The first call creates one there and a second call extends it.
    int32_t marks = c + kAiffCommonSize;
    if (info.loopCount > 0)
        AddAIFFMarker(header, marks, info.loopStart, info.loopEnd);
    if (info.sampleStart > 0)
        AddAIFFMarker(header, marks, info.sampleStart, -1);

    // SSND has to come last: the sample data follow its 16 bytes directly, and markers can only be
    // appended while MARK ends the header.
    const uint64_t at = header.size();
    header.ResizePreserve(at + 16);
    header.CopyString(at, "SSND");
    SetFourMotorola(header, static_cast<int64_t>(at + 4), info.dataBytes + 8);
    // FORM counts everything after its own 8 bytes, the pad byte included. An 82-byte header with
    // 1,001 data bytes gives 82 + 1,001 + 1 - 8 = 1,076.
    const int64_t formSize = static_cast<int64_t>(header.size()) + info.dataBytes + padOf(info.dataBytes) - 8;
    SetFourMotorola(header, 4, static_cast<int32_t>(formSize));
}

void buildAkaiHeader(ByteArray& header, const CWAVFileInfo& info)
{
    // Words per channel, taking the data as 16-bit: 88,200 bytes of mono are 44,100 words.
    const int32_t words = info.channels != 0 ? info.dataBytes / info.channels / 2 : 0;
    const bool looped = info.loopCount > 0;
    header.Allocate(kAkaiHeaderSize);
    header[0] = 3;
    header[1] = 1;
    header[2] = LowByte(info.rootKey);
    SetAkaiName(header, 3, info.name);
    header[15] = 128;
    header[16] = LowByte(info.loopCount);
    header[19] = looped ? 0 : 2;
    SetAkaiTune(header, 20, info.TuneCents());
    SetFourIntel(header, 22, 0x00336840);
    SetFourIntel(header, 26, words);
    SetFourIntel(header, 30, info.sampleStart);
    SetFourIntel(header, 34, words);
    // A loop end of 0 counts as not set, so the last word is used here and words - 1 becomes the
    // length below.
    SetFourIntel(header, 38, info.loopEnd == 0 ? words - 1 : info.loopEnd);
    SetFourIntel(header, 44, info.loopEnd == 0 ? words - 1 : info.loopEnd - info.loopStart);
    SetTwoIntel(header, 48, looped ? 9999 : 0);
    SetTwoIntel(header, 136, 750);
    SetTwoIntel(header, 138, info.sampleRate & 0xFFFF);
}

} // namespace

int32_t WriteSampleHeader(ByteArray& header, ByteArray& trailer, int32_t tagMode, CWAVFileInfo& info,
                          int32_t fileType, int32_t variant)
{
    // Zero means not set for these six fields, and the defaults are written back to the caller's
    // info. A root key of 0 can therefore not be requested; it becomes 60.
    if (info.channels == 0)
        info.channels = 1;
    if (info.sampleRate == 0)
        info.sampleRate = 44100;
    if (info.bitsPerSample == 0)
        info.bitsPerSample = 16;
    if (info.rootKey == 0)
        info.rootKey = 60;
    if (info.highKey == 0)
        info.highKey = 127;
    if (info.highVelocity == 0)
        info.highVelocity = 127;
    if ((fileType == kSampleTypeWav || fileType == kSampleTypeAiff) && !fitsHeaderFields(info, fileType)) {
        header.Clear();
        trailer.Clear();
        return 0;
    }

    switch (fileType) {
    case kSampleTypeWav: {
        buildWavHeader(header, info, variant);
        // For variants 232 and 292 the trailer stays as the caller passed it, and its size still
        // counts in the RIFF size below.
        if (variant != 232 && variant != 292)
            BuildSampleTrailer(trailer, tagMode, info, variant);
        // The 36 is the 44-byte header less the 8 bytes of tag and size. With 1,000 data bytes and
        // a 68-byte trailer the field holds 1,104.
        const int64_t riffSize =
            36 + static_cast<int64_t>(info.dataBytes) + padOf(info.dataBytes) + static_cast<int64_t>(trailer.size());
        SetFourIntel(header, 4, static_cast<int32_t>(riffSize));
        return kWavHeaderSize;
    }
    case kSampleTypeAiff:
        buildAiffHeader(header, info, variant);
        return static_cast<int32_t>(header.size());
    case kSampleTypeAkaiS1000:
        buildAkaiHeader(header, info);
        return kAkaiHeaderSize;
    default:
        return 0;
    }
}

void BuildSampleTrailer(ByteArray& trailer, int32_t /*tagMode*/, const CWAVFileInfo& info, int32_t variant)
{
    // The count is cut to one byte before the size is computed, so the trailer never has more than
    // 255 loop records.
    const int32_t loops = LowByte(std::max(info.loopCount, 0));
    int32_t size = kSmplCommonSize + kLoopRecordSize * loops;
    int32_t smplSize = size;
    switch (variant) {
    // The smpl chunk of 68 bytes holds one loop record; the other 12 bytes are a second chunk with
    // its tag, size and 4 data bytes.
    case 202: size = 80; smplSize = 68; break;
    case 232: size = smplSize = 86; break;
    case 237:
    case 238: size = smplSize = 68; break;
    case 292: size = smplSize = 88; break;
    default: break;
    }
    trailer.Allocate(static_cast<uint64_t>(size));
    trailer.CopyString(0, "smpl");
    SetFourIntel(trailer, 4, smplSize - 8);

    switch (variant) {
    case 202:
        trailer.CopyString(68, "3gix");
        SetFourIntel(trailer, 72, 4);
        break;
    case 232: {
        SetFourIntel(trailer, 8, 0x01000047);
        SetFourIntel(trailer, 12, 94);
        // Length of the extra data behind the loop record: 44 + 24 + 18 gives this variant's 86
        // bytes. Variant 292 states 20 in the same place and comes to 88.
        SetFourIntel(trailer, 40, 18);
        trailer.CopyString(44, "loop");
        SetTwoIntel(trailer, 68, 1);
        trailer[70] = LowByte(info.rootKey);
        trailer[71] = LowByte(info.coarseTune);
        trailer[72] = LowByte(info.fineTune);
        trailer[73] = info.loopCount > 0 ? 2 : 0;
        // Without a sample end the range written is the whole sample, from 0 to the frame count.
        const bool known = info.sampleEnd > 0;
        SetFourIntel(trailer, 78, known ? info.sampleStart : 0);
        SetFourIntel(trailer, 82, known ? info.sampleEnd : info.FrameCount());
        break;
    }
    case 237:
    case 238:
        SetFourIntel(trailer, 8, 0x01000041);
        SetFourIntel(trailer, 12, 0x02000010);
        SetFourIntel(trailer, 44, 1);
        SetFourIntel(trailer, 64, 1);
        break;
    case 292:
        trailer.CopyString(8, "UVI Mch5");
        SetFourIntel(trailer, 40, 20);
        if (info.loopCount == 0) {
            SetFourIntel(trailer, 52, 0);
            SetFourIntel(trailer, 56, info.sampleEnd - 1);
        }
        SetFourIntel(trailer, 48, machFiveLoopType(info.loopMode));
        SetFourIntel(trailer, 76, 0x3F2AA64C);
        SetFourIntel(trailer, 80, 0x3F000000);
        SetFourIntel(trailer, 84, info.sampleStart);
        break;
    default:
        break;
    }

    const float rate = static_cast<float>(info.sampleRate) * 1e-9f;
    // The sample period in nanoseconds, about 22,676 for 44,100 Hz. A rate that is not positive
    // gives 0 instead of a division by zero.
    SetFourIntel(trailer, 16, rate > 0.0f ? FloatToInt(1.0f / rate) : 0);
    int32_t unity = 0;
    int32_t fraction = 0;
    unityAndFraction(info.rootKey, info.fineTune, unity, fraction);
    trailer[20] = LowByte(unity);
    SetFourIntel(trailer, 24, fraction);
    trailer[36] = static_cast<unsigned char>(loops);
    // The size test protects the writes at 52 and 56: a loopCount of 256 has a low byte of 0,
    // which leaves a default trailer of just 44 bytes. Variants 202 and 238 store the positions
    // even without a loop, and only the first record receives them.
    if (smplSize >= kSmplCommonSize + kLoopRecordSize && (info.loopCount > 0 || variant == 202 || variant == 238)) {
        SetFourIntel(trailer, 52, info.loopStart);
        SetFourIntel(trailer, 56, info.loopEnd);
    }
}

void AddAIFFMarker(ByteArray& header, int32_t& markerChunk, int32_t position, int32_t endPosition)
{
    // A markerChunk outside the header requests a new chunk, and the caller gets its position back
    // for the next call. The chunk size starts at 2 for the marker count alone.
    if (markerChunk < 0 || static_cast<uint64_t>(markerChunk) >= header.size()) {
        markerChunk = static_cast<int32_t>(header.size());
        header.ResizePreserve(header.size() + 10);
        header.CopyString(static_cast<uint64_t>(markerChunk), "MARK");
        SetFourMotorola(header, markerChunk + 4, 2);
    }
    auto addOne = [&](int32_t id, int32_t at, const char* name) {
        // Appends at the end of the header, so MARK must still be its last chunk. A marker takes
        // 16 bytes: id 2, position 4, name length 1, name 8 and one byte that keeps the name field
        // even.
        const uint64_t base = header.size();
        header.ResizePreserve(base + 16);
        SetTwoMotorola(header, static_cast<int64_t>(base), id);
        SetFourMotorola(header, static_cast<int64_t>(base + 2), at);
        header[base + 6] = 8;
        header.CopyString(base + 7, name, 8);
        SetFourMotorola(header, markerChunk + 4, GetFourMotorola(header, markerChunk + 4) + 16);
        SetTwoMotorola(header, markerChunk + 8, GetTwoMotorola(header, markerChunk + 8) + 1);
    };
    if (endPosition == -1) {
        addOne(2, position, "smpstart");
        return;
    }
    // The id is the marker count read before each addition, so a new chunk gets 0 and 1. Its size
    // then is 2 + 2 × 16 = 34.
    addOne(GetTwoMotorola(header, markerChunk + 8), position, "beg_loop");
    addOne(GetTwoMotorola(header, markerChunk + 8), endPosition, "end_loop");
}

int32_t WriteSampleFile(const std::u16string& path, const ByteArray& header, const ByteArray& data,
                        const ByteArray& trailer, int32_t fileType)
{
    // A header the writer refused is never replaced by bare sample data.
    if ((fileType == kSampleTypeWav || fileType == kSampleTypeAiff) && header.empty())
        return kNotWritten;
    // The 1 allows for the pad byte whether or not it is needed.
    const uint64_t total = header.size() + data.size() + 1 + trailer.size();
    if (!EnoughDiskSpace(path, total))
        return kNotWritten;
    ByteArray pad;
    // Chunks start at even offsets in both formats. The header sizes already count this byte, so
    // the two tests for odd data must agree.
    if ((fileType == kSampleTypeWav || fileType == kSampleTypeAiff) && (data.size() & 1) != 0)
        pad.Allocate(1);
    const ByteArray* tail = fileType == kSampleTypeWav && trailer.size() > 10 ? &trailer : nullptr;
    return SaveFileBlocksReplace(path, {&header, &data, &pad, tail});
}

void ChooseSampleExtension(int32_t options, int32_t fileType, std::u16string& extension)
{
    const bool temporary = (options & 0x200) != 0;
    // The order of the tests decides. Container types keep their extension even for temporary
    // files, and format code 6 gives ".wav" before the temporary flag or the file type is looked
    // at.
    if (fileType == 258)
        extension = u".stw";
    else if (fileType == 206)
        extension = u".sf2";
    else if (IsKurzweilType(fileType))
        extension = u".krz";
    else if ((options & 0xFF) == 6)
        extension = u".wav";
    else if (temporary)
        extension = fileType == kSampleTypeAiff ? u".aif" : fileType == kSampleTypeWav ? u".wav" : u".tmp";
    else if (fileType == 217)
        extension = u".ksf";
    else if (fileType == kSampleTypeAkaiS1000)
        extension = u".s";
    else if (fileType == 303)
        extension = u".ebl";
    else if (fileType == kSampleTypeAiff)
        extension = u".aif";
    else if (fileType == kSampleTypeWav || extension.empty())
        extension = u".wav";
}

int32_t GetSampleFileVariant(int32_t& fileType, int32_t options)
{
    // Codes 11 and 13 and those without a row leave fileType as the caller set it.
    switch (options & 0xFF) {
    case 2: fileType = 217; return 215;
    case 4: fileType = kSampleTypeWav; return 232;
    case 5: fileType = kSampleTypeWav; return 202;
    case 6:
    case 12: fileType = kSampleTypeWav; return 237;
    case 8: fileType = kSampleTypeAiff; return 220;
    case 11: return 305;
    case 13: return 292;
    default: return 0;
    }
}

} // namespace morvex
