/*
 * Turns the leading bytes of sampler files into the fields of a CWAVFileInfo. ReadSamplerHeaderMEM
 * picks a reader by type code, while ReadSamplerHeaderFile loads a block or the resource fork,
 * sends it mostly through GetWAVInfoMEM and then corrects what needs the path or the file length.
 * The readers set the fields their format states and leave others as they were, so info must hold
 * usable defaults on entry. Sizes multiplied up from header counts are computed in 64 bits and
 * clamped. The one shared state is the installed Motif locator.
 */
#include "sampleimport/samples/sampler_headers.h"

#include "sampleimport/samples/akai_text.h"
#include "sampleimport/samples/header_fields.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <cstdint>
#include <atomic>

namespace morvex {
namespace {

constexpr const char* kSamplerHeadersSource = "SamplerHeaders";
constexpr int64_t kHeaderBlock = 512;

// Null until SetMotifDataLocator runs; atomic, so one thread may install a locator while another
// reads a header.
std::atomic<MotifDataLocator> motifLocator{nullptr};

// The byte at `at`; 0 outside the bytes.
uint8_t byteAt(const ByteArray& bytes, int64_t at) { return static_cast<uint8_t>(GetIntelBytes(bytes, at, 1)); }
// A size or offset computed from header fields, as a field value: 0 .. INT32_MAX.
int32_t sizeField(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, 0, INT32_MAX)); }
int32_t signedAt(const ByteArray& bytes, int64_t at) { return SignedByte(byteAt(bytes, at)); }
int32_t bitsFromCode(uint8_t code) { return code == 2 ? 8 : code <= 1 ? 16 : 32; }

// A loop stored as a start and a length, each any 32-bit value: the end is
// taken in 64 bits, and a loop that does not lie inside the sample's
// `frames` is no loop (no count, no points; a loop mode goes with it, a
// play mode of a header without a loop stays).
void setLoopInside(CWAVFileInfo& info, uint32_t start, uint32_t length, int64_t frames)
{
    // Start 0xFFFFFFF0 with length 0x20 ends at 4,294,967,312 and is refused; a 32-bit sum would
    // wrap to 16 and pass.
    const int64_t end = int64_t(start) + length;
    if (end <= frames) {
        info.loopStart = static_cast<int32_t>(start);
        info.loopEnd = static_cast<int32_t>(end);
        return;
    }
    // Tested before the count is cleared below: loop byte 5 in readSplx sets count 0 with mode 7,
    // and that mode must survive.
    if (info.loopCount != 0)
        info.loopMode = 0;
    info.loopCount = info.loopFlag = info.loopStart = info.loopEnd = 0;
}

// The sample data are taken to end the bytes given, so dataOffset is right when `b` is the whole
// file; for a 512-byte block ReadSamplerHeaderFile works it out again.
void readAkaiP(const ByteArray& b, CWAVFileInfo& info)
{
    info.spare2 = 1;
    info.channels = 1;
    info.rootKey = byteAt(b, 2);
    info.name = GetAkaiName(b, 3);
    info.loopEnd = GetFourIntel(b, 38);
    // The loop's length as stored: any 32-bit value, so the start is taken in
    // 64 bits and kept to the field's range.
    info.loopStart = SaturateToInt32(int64_t { info.loopEnd } - GetFourIntel(b, 44));
    info.sampleEnd = GetFourIntel(b, 34);
    // The factor is 100/256: a stored 256 becomes 100, and the coarse tune, a hundredth of that,
    // becomes 1.
    const int32_t tune = FloatToInt(static_cast<float>(GetTwoIntelSigned(b, 20)) * 0.390625f);
    info.coarseTune = FloatToInt(static_cast<float>(tune) * 0.01f);
    info.fineTune = tune;
    info.loopCount = byteAt(b, 48) != 0 && byteAt(b, 16) != 0 && byteAt(b, 19) <= 1 ? 1 : 0;
    info.sampleRate = GetTwoIntel(b, 138);
    info.dataBytes = sizeField(2 * static_cast<int64_t>(GetFourIntel(b, 26)));
    // 10,192 bytes with 5,000 two-byte frames give 10,192 − 10,000 = 192; a stated size larger
    // than the bytes gives 0, not a negative offset.
    const int64_t offset = std::max<int64_t>(0, static_cast<int64_t>(b.size()) - info.dataBytes);
    info.dataOffset = info.dataChunkPosition = static_cast<int32_t>(offset);
}

// The high nibble of byte 68 picks which stored positions bound the data. Only the default case
// sets channels; the other two keep the caller's value, from which spare1, the bytes per frame, is
// computed.
void readEmuEos(const ByteArray& b, CWAVFileInfo& info)
{
    info.name = GetStringFromByteArray(b, 10, 16);
    const uint8_t channelByte = byteAt(b, 68);
    auto w = [&](int64_t at) { return static_cast<int64_t>(GetFourIntel(b, at)); };
    int64_t offset = 0;
    int64_t size = 0;
    switch (ClassifyHighNibble(channelByte)) {
    case 2:
        // The data begin 14 bytes past the stored position: w(34) = 1,000 and w(42) = 3,000 give
        // offset 1,014 and size 1,994.
        offset = w(34) + 14;
        size = w(42) - w(34) - 6;
        break;
    case 1:
        offset = w(30) + 14;
        size = w(38) - w(30) - 6;
        break;
    default:
        offset = w(30) + 14;
        size = (w(38) < w(42) ? w(42) - w(30) : w(38) - w(34)) - 14;
        info.channels = 2;
        break;
    }
    info.dataOffset = sizeField(offset);
    info.dataBytes = sizeField(size);
    info.sampleRate = GetFourIntel(b, 62);
    info.rootKey = 60;
    info.bitsPerSample = 16;
    info.spare1 = 2 * info.channels;
    // Without the loop bit the reader stops here, and sampleStart and sampleEnd keep the caller's
    // values.
    if ((channelByte & 1) == 0) {
        info.loopCount = info.loopMode = info.loopFlag = info.loopStart = info.loopEnd = 0;
        return;
    }
    info.loopCount = 1;
    info.loopMode = 2;
    info.loopFlag = 1;
    GetEmuLoopPoints(b, 0, info.sampleStart, info.sampleEnd, info.loopStart, info.loopEnd);
}

// Finds both chunks by tag: name and loop points come from SMP1; rate, loop switch and length from
// SMD1. position is written twice and so ends at SMD1.
void readKorg(const ByteArray& b, CWAVFileInfo& info, int32_t& position)
{
    const int64_t s = FindTagInRange(b, u"SMP1", 0, true);
    if (s < 0)
        AssertFailed(kSamplerHeadersSource, "ReadSamplerHeaderMEM", __LINE__);
    position = static_cast<int32_t>(s);
    info.name = GetStringFromByteArray(b, s + 8, 16);
    info.sampleStart = GetFourMotorola(b, s + 25);
    info.loopStart = GetFourMotorola(b, s + 32);
    info.loopEnd = GetFourMotorola(b, s + 36);
    const int64_t d = FindTagInRange(b, u"SMD1", 0, true);
    if (d < 0)
        AssertFailed(kSamplerHeadersSource, "ReadSamplerHeaderMEM", __LINE__);
    position = static_cast<int32_t>(d);
    info.sampleRate = GetFourMotorola(b, d + 8);
    info.loopTuning = signedAt(b, d + 13);
    // A set top bit switches the loop off: 0x80 gives 0, 0x00 gives 1.
    info.loopCount = (byteAt(b, d + 12) & 0x80) == 0 ? 1 : 0;
    info.channels = 1;
    info.sampleEnd = GetFourMotorola(b, d + 16);
    info.dataBytes = sizeField(2 * static_cast<int64_t>(info.sampleEnd));
    info.dataOffset = static_cast<int32_t>(d + 20);
    info.spare2 = 2;
}

// Walks a classic Mac OS resource map: a type list, then reference lists whose entries lead to the
// resource data. The lists are taken to follow in the order of the types, so one running position
// serves them all.
void readSoundDesigner(const ByteArray& b, CWAVFileInfo& info)
{
    // Cleared first so that 0 afterwards means no loop was found; ReadSamplerHeaderFile relies on
    // this when it sets the sample's end.
    info.loopMode = 0;
    const int64_t map = static_cast<uint32_t>(GetFourMotorola(b, 4));
    const int64_t size = static_cast<int64_t>(b.size());
    // Counts are bounded by the entries the fork can hold.
    const int64_t types = std::clamp<int64_t>(GetTwoMotorolaSigned(b, map + 28) + 1, 0,
                                              std::max<int64_t>(0, (size - map - 30) / 8));
    // Counts are stored less one: a stored 2 means three types, so the first reference lies at map
    // + 30 + 24, behind the 8-byte type entries.
    int64_t reference = map + 30 + 8 * types;
    for (int64_t t = 0; t < types; ++t) {
        const int64_t entry = map + 30 + 8 * t;
        const std::u16string type = GetStringFromByteArray(b, entry, 4, 1, false, true);
        const int64_t refs = std::clamp<int64_t>(GetTwoMotorolaSigned(b, entry + 4) + 1, 0,
                                                 std::max<int64_t>(0, (size - reference) / 12));
        // reference also moves on through types that are not used, since the next type's list
        // starts where this one stops.
        for (int64_t r = 0; r < refs; ++r, reference += 12) {
            const int32_t id = GetTwoMotorolaSigned(b, reference);
            // The data area is taken to start at byte 256. The upper byte of the field holds
            // attributes, so the mask keeps the 24-bit offset.
            const int64_t data = 256 + (static_cast<int64_t>(static_cast<uint32_t>(GetFourMotorola(b, reference + 4))) &
                                        0xFFFFFF);
            if (type == u"STR ") {
                // After the resource's four-byte length comes a Pascal string: one length byte,
                // then the text. A text of 2 under id 1000 gives 16 bits.
                const uint8_t length = byteAt(b, data + 4);
                const double value = ValDouble(GetStringFromByteArray(b, data + 5, length));
                const int32_t whole = DoubleToInt(value);
                if (id == 1000)
                    info.bitsPerSample = 8 * whole;
                else if (id == 1001)
                    info.sampleRate = whole;
                else if (id == 1002)
                    info.channels = whole;
            } else if (type == u"sdLL" && id == 1000) {
                if (GetTwoMotorolaSigned(b, data + 4 + 6) > 0) {
                    info.loopCount = 1;
                    info.loopStart = GetFourMotorola(b, data + 4 + 8);
                    info.loopEnd = GetFourMotorola(b, data + 4 + 12);
                    info.loopMode = 2;
                }
            } else if (type == u"UviA" && id == 1000) {
                info.sampleStart = GetFourMotorola(b, data + 4 + 8);
                info.update(GetFourMotorola(b, data + 4 + 12), 218);
            }
        }
    }
    // 176,400 bytes at 16 bits and 2 channels give 44,100 frames; the tests keep zero out of the
    // divisions.
    if (info.dataBytes > 0 && info.bitsPerSample > 0 && info.channels > 0)
        info.sampleEnd = FloatToInt(static_cast<float>(info.dataBytes) / (static_cast<float>(info.bitsPerSample) * 0.125f) /
                                    static_cast<float>(info.channels));
    // Order matters: sampleEnd first grows to cover the loop, then an unlooped sample whose
    // loopEnd is under 32 takes that final length.
    if (info.sampleEnd < info.loopEnd)
        info.sampleEnd = info.loopEnd;
    if (info.loopCount == 0 && info.loopEnd < 32)
        info.loopEnd = info.sampleEnd;
    info.spare2 = 2;
}

// The byte at p + 1 picks the layout: 2 has a 38-byte header with a fixed rate and no loop, 4 a
// 42-byte header that stores both. Other values leave rate, loop count and data offset as the
// caller set them.
void readMpc(const ByteArray& b, CWAVFileInfo& info, int64_t p)
{
    info.name = GetStringFromByteArray(b, p + 2, 16);
    info.channels = ClampInt(byteAt(b, p + 21), 1, 2);
    info.dataBytes = sizeField(static_cast<int64_t>(GetFourIntel(b, p + 30)) * info.channels * 2);
    switch (byteAt(b, p + 1)) {
    case 2:
        info.sampleRate = 44100;
        info.loopCount = 0;
        info.dataOffset = static_cast<int32_t>(p + 38);
        break;
    case 4:
        info.sampleRate = GetTwoIntel(b, p + 40);
        info.loopCount = byteAt(b, p + 38);
        info.dataOffset = static_cast<int32_t>(p + 42);
        break;
    default: break;
    }
    info.fineTune = signedAt(b, p + 20);
    info.bitsPerSample = 16;
    info.rootKey = 60;
    info.sampleStart = GetFourIntel(b, p + 22);
    info.sampleEnd = GetFourIntel(b, p + 26);
    // The loop ends with the sample and stores its length: end 10,000 and length 4,000 give start
    // 6,000. With any other count the points span the whole sample.
    if (info.loopCount == 1) {
        info.loopStart = GetFourIntel(b, p + 26) - GetFourIntel(b, p + 34);
        info.loopEnd = GetFourIntel(b, p + 26);
    } else {
        info.loopStart = GetFourIntel(b, p + 22);
        info.loopEnd = GetFourIntel(b, p + 26);
    }
}

void readSplx(const ByteArray& b, CWAVFileInfo& info)
{
    info.name = GetStringFromByteArray(b, 50, 16);
    info.spare2 = 2;
    info.sampleRate = GetTwoMotorola(b, 124);
    info.rootKey = byteAt(b, 126);
    info.fineTune = signedAt(b, 127);
    info.highKey = signedAt(b, 130);
    info.lowKey = signedAt(b, 131);
    struct Loop {
        int32_t count, play, mode;
    };
    // Indexed by the byte at 133, so the row count must match the test below. Byte 2 gives a loop
    // in mode 2, byte 5 no loop but mode 7; 8 and above keep the caller's values.
    static constexpr Loop kLoops[] = {{0, 0, 0}, {1, 1, 1}, {1, 1, 2}, {1, 1, 3}, {1, 1, 6}, {0, 0, 7}, {1, 1, 8}, {1, 1, 11}};
    const uint8_t loop = byteAt(b, 133);
    if (loop < 8) {
        info.loopCount = kLoops[loop].count;
        info.loopFlag = kLoops[loop].play;
        info.loopMode = kLoops[loop].mode;
    }
    info.sampleStart = GetFourMotorola(b, 142);
    info.sampleEnd = GetFourMotorola(b, 146);
    // Must follow the loop byte and sampleEnd: it checks against that end and may clear the count
    // and mode. Start 100 and length 400 end at 500, so a sampleEnd of 450 drops the loop.
    setLoopInside(info, static_cast<uint32_t>(GetFourMotorola(b, 150)), static_cast<uint32_t>(GetFourMotorola(b, 154)),
                  info.sampleEnd);
    info.channels = 1;
    info.dataBytes = sizeField(2 * static_cast<int64_t>(info.sampleEnd));
    info.dataOffset = 512;
}

// Works on a copy because SwapHeaderWords changes its argument in place; the offsets below hold
// for the swapped bytes.
void readFusion(const ByteArray& bytes, CWAVFileInfo& info)
{
    ByteArray b;
    b.Allocate(48);
    b.CopyMem(0, bytes, 0, std::min<uint64_t>(48, bytes.size()));
    SwapHeaderWords(b);
    info.spare2 = 2;
    info.rootKey = b[14];
    info.name.clear();
    // Byte 12 is channels less one, byte 13 the bytes per sample: 1 and 2 give stereo, 16 bits and
    // 4 bytes per frame, so 1,000 frames take 4,000 bytes.
    info.channels = b[12] + 1;
    info.spare1 = b[13] * info.channels;
    info.bitsPerSample = 8 * b[13];
    info.sampleStart = 0;
    info.sampleEnd = GetFourIntel(b, 28);
    info.loopStart = GetFourIntel(b, 32);
    info.loopEnd = GetFourIntel(b, 36);
    info.loopCount = 1;
    info.loopMode = info.loopStart == 0 && info.loopEnd == 0 ? 0 : 2;
    info.sampleRate = GetFourIntel(b, 16);
    info.dataOffset = 48;
    info.dataBytes = sizeField(static_cast<int64_t>(info.sampleEnd) * info.spare1);
}

// Fields are relative to p. No data offset is read here; ReadSamplerHeaderFile asks the locator
// for it.
void readMotifElement(const ByteArray& b, CWAVFileInfo& info, int64_t p)
{
    info.spare2 = 1;
    info.rootKey = byteAt(b, p + 8);
    info.name = u"Sample";
    info.bitsPerSample = bitsFromCode(byteAt(b, p + 14));
    info.loopCount = GetFourIntel(b, p + 15) == 0 ? 1 : 0;
    info.lowKey = byteAt(b, p);
    info.highKey = byteAt(b, p + 1);
    // A stored lower limit of 1 becomes 0, so that the zone reaches the bottom of the velocity
    // range.
    info.lowVelocity = byteAt(b, p + 2) == 1 ? 0 : byteAt(b, p + 2);
    info.highVelocity = byteAt(b, p + 3);
    // 0.007874016 is 1/127: byte 127 gives 0 dB, byte 0 gives −96 dB.
    info.spare8 = FloatToInt(static_cast<float>(byteAt(b, p + 4)) * 0.007874016f * 96.0f - 96.0f);
    // Both tunings are stored around 64: 64 means no change, 52 means −12.
    info.coarseTune = byteAt(b, p + 9) - 64;
    info.fineTune = byteAt(b, p + 10) - 64;
    info.sampleRate = GetFourIntel(b, p + 32);
    info.sampleStart = GetFourIntel(b, p + 36);
    info.loopStart = GetFourIntel(b, p + 40);
    info.loopEnd = GetFourIntel(b, p + 44);
    info.sampleEnd = GetFourIntel(b, p + 48);
    info.channels = byteAt(b, p + 11);
    if (info.channels > 2)
        AssertFailed(kSamplerHeadersSource, "ReadSamplerHeaderMEM", __LINE__);
    // The check below uses this unclamped size, so a negative length or zero channels is reported
    // although dataBytes becomes 0.
    const int64_t size = static_cast<int64_t>(info.bitsPerSample / 8) * info.sampleEnd * info.channels;
    info.dataBytes = sizeField(size);
    if (size < 1)
        AssertFailed(kSamplerHeadersSource, "ReadSamplerHeaderMEM", __LINE__);
}

// Size, depth and channels must be set before the loop, which is checked against the frames they
// give. dataOffset is left to ReadSamplerHeaderFile.
void readMotifWave(const ByteArray& b, CWAVFileInfo& info, int64_t p)
{
    info.dataBytes = GetFourMotorola(b, p);
    info.spare2 = 2;
    info.rootKey = byteAt(b, p + 17);
    info.name = u"Sample";
    const uint8_t depth = byteAt(b, p + 76);
    info.bitsPerSample = bitsFromCode(depth);
    if (depth > 2)
        AssertFailed(kSamplerHeadersSource, "ReadSamplerHeaderMEM", __LINE__);
    info.loopCount = byteAt(b, p + 48) == 0 ? 1 : 0;
    info.sampleRate = 44100;
    // The stored size covers one channel, so stereo doubles it, 50,000 to 100,000, and centres the
    // pan; mono takes its pan from a byte centred on 64.
    if (byteAt(b, p + 75) == 1) {
        info.channels = 2;
        info.spare7 = 0;
        info.dataBytes = sizeField(2 * static_cast<int64_t>(info.dataBytes));
    } else {
        info.channels = 1;
        info.spare7 = FloatToInt((static_cast<float>(byteAt(b, p + 74)) - 64.0f) * 2.015873f);
    }
    info.lowKey = byteAt(b, p + 49);
    info.highKey = byteAt(b, p + 51);
    info.lowVelocity = byteAt(b, p + 52) == 1 ? 0 : byteAt(b, p + 52);
    info.highVelocity = byteAt(b, p + 53);
    // An attenuation, the reverse of readMotifElement's scale: 0 is 0 dB, 32 is −48 dB, 64 is −96
    // dB.
    info.spare8 = FloatToInt(static_cast<float>(byteAt(b, p + 16)) * 0.015625f * -96.0f);
    info.coarseTune = byteAt(b, p + 55) - 64;
    info.fineTune = byteAt(b, p + 56) - 64;
    // The loop, once the data's size, width and channels give the frames.
    setLoopInside(info, static_cast<uint32_t>(GetNibbleValue(b, p + 56)), static_cast<uint32_t>(GetNibbleValue(b, p + 30)),
                  info.FrameCount());
}

// The bank's header holds its size; the data after the 292 header bytes are
// cut to those present in the file.
void readVaz(const ByteArray& b, CWAVFileInfo& info, int64_t fileLength)
{
    constexpr int64_t kDataStart = 292;
    // A stated 10,292 means 10,000 data bytes, which a file of 8,292 bytes cuts to 8,000; a stated
    // size below 292 gives 0.
    const int64_t stated = static_cast<int64_t>(static_cast<uint32_t>(GetFourMotorola(b, 4))) - kDataStart;
    info.dataBytes = std::min(sizeField(stated), sizeField(fileLength - kDataStart));
    info.dataOffset = info.dataChunkPosition = kDataStart;
    // Positions are stored as byte offsets counted from 182, two bytes a step: 382 becomes 100.
    info.sampleStart = (GetFourIntel(b, 182) - 182) / 2;
    info.loopStart = (GetFourIntel(b, 198) - 182) / 2;
    info.loopEnd = (GetFourIntel(b, 206) - 182) / 2;
    info.sampleRate = GetFourIntel(b, 214);
    info.loopCount = byteAt(b, 220);
    if (info.loopCount != 0)
        info.loopMode = 2;
    info.channels = byteAt(b, 224) == 3 ? 2 : 1;
    // The index of the last frame, not a count: 8,000 mono bytes give 3,999. It needs channels set
    // above.
    info.sampleEnd = info.dataBytes / info.channels / 2 - 1;
    info.bitsPerSample = 16;
}

ByteArray loadBlock(const std::u16string& path, int64_t from)
{
    ByteArray block;
    LoadFile(path, block, from, kHeaderBlock);
    return block;
}

} // namespace

void SetMotifDataLocator(MotifDataLocator locator) { motifLocator = locator; }

bool ReadSamplerHeaderMEM(const ByteArray& bytes, CWAVFileInfo& info, int32_t type, int32_t& position)
{
    switch (type) {
    case 201: readAkaiP(bytes, info); return true;
    case 210: readEmuEos(bytes, info); return true;
    case 217: readKorg(bytes, info, position); return true;
    case 218: readSoundDesigner(bytes, info); return true;
    case 240: readMpc(bytes, info, position); return true;
    case 363: readSplx(bytes, info); return true;
    case 374: readFusion(bytes, info); return true;
    case 450: readMotifElement(bytes, info, position); return true;
    case 470: readMotifWave(bytes, info, position); return true;
    default: return false;
    }
}

// A block is loaded from where its header starts, so the readers get `zero` as their position; the
// caller's position is never changed here, not even by the Korg search.
bool ReadSamplerHeaderFile(const std::u16string& path, CWAVFileInfo& info, int32_t type, int32_t& position,
                           int64_t fileLength)
{
    int32_t zero = 0;
    switch (type) {
    case 201: {
        // The data end the file: a stated size beyond it is cut to the file.
        GetWAVInfoMEM(loadBlock(path, 0), info, type, zero);
        // The reader saw 512 bytes at most, so its offset is replaced. The size is cut first
        // because the offset is computed from it.
        info.dataBytes = std::min(sizeField(info.dataBytes), sizeField(fileLength));
        info.dataOffset = info.dataChunkPosition = sizeField(fileLength - info.dataBytes);
        return true;
    }
    case 217:
    case 363:
    case 309:
    case 407:
        GetWAVInfoMEM(loadBlock(path, 0), info, type, zero);
        return true;
    case 374:
        GetWAVInfoMEM(loadBlock(path, 0), info, type, zero);
        // Must follow the read, since readFusion clears the name.
        info.name = StripExtension(GetFileNamePart(path));
        return true;
    case 240:
        GetWAVInfoMEM(loadBlock(path, position == 12 ? 0 : position), info, type, zero);
        return true;
    case 450: {
        GetWAVInfoMEM(loadBlock(path, position), info, type, zero);
        // Loaded once, so that the test and the call use the same pointer even if another thread
        // installs a new one in between. The locator writes to a copy, which is taken over on
        // success.
        const MotifDataLocator locator = motifLocator.load();
        int32_t offset = info.dataOffset;
        if (!locator || !locator(path, position, offset))
            AssertFailed(kSamplerHeadersSource, "ReadSamplerHeaderFile", __LINE__);
        else
            info.dataOffset = offset;
        return true;
    }
    case 470:
        GetWAVInfoMEM(loadBlock(path, position), info, type, zero);
        // readMotifWave sets no offset; the data lie 80 bytes past position, summed in 64 bits and
        // capped.
        info.dataOffset = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(position) + 80, INT32_MAX));
        return true;
    case 303:
        readVaz(loadBlock(path, 0), info, fileLength);
        return true;
    case 218: {
        ByteArray fork;
        LoadResourceFork(path, fork);
        // Without a fork, depth, channels and loop mode stay as the caller set them.
        if (!fork.empty())
            GetWAVInfoMEM(fork, info, type, zero);
        // The description sits in the resource fork, so the file's main content is sample data
        // from its first byte to its last.
        info.dataOffset = 0;
        info.dataBytes = sizeField(fileLength);
        // Without a loop, an end already known serves both fields; otherwise it comes from the
        // file length, with a channel count of 0 taken as 1.
        if (info.loopMode == 0) {
            if (info.loopEnd < 1)
                info.sampleEnd = info.loopEnd = FloatToInt(
                    static_cast<float>(fileLength) / (static_cast<float>(info.bitsPerSample) * 0.125f) /
                    static_cast<float>(std::max(info.channels, 1)));
            else
                info.sampleEnd = info.loopEnd;
        }
        return true;
    }
    default: return false;
    }
}

} // namespace morvex
