/*
 * Fills one CWAVFileInfo record with the format, data position, key, tuning and loop of a sample
 * held in a byte array or a file. GetWAVInfo chooses the source by whether the path is empty; the
 * type code then selects a chunk walk for WAV or AIFF, or hands the header to the sampler readers.
 * The walks record what they meet, and the passes after them clamp the format, fill in missing
 * lengths and settle the loop, in that order, because the later ones use the clamped format and
 * the computed length.
 */
#include "sampleimport/samples/sample_reader.h"

#include "sampleimport/samples/sampler_headers.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>

namespace morvex {
namespace {

constexpr const char* kSampleReaderSource = "SampleReader";
// Stands in loopCount while no chunk has stated a loop; applyNotRead turns it into an unlooped
// whole-sample range, so it must be set before a walk begins.
constexpr int32_t kNotRead = 233;
// Begin-marker id held until an INST chunk gives one; resolveMarkers answers it by falling back to
// ids 0 and 1.
constexpr int32_t kNoMarker = 247;
// Chunks are copied whole only where their fields are read; none of those
// needs more than this, and a size field cannot make the copy larger.
constexpr int64_t kLargestChunkCopy = 1 << 20;

SampleReaderHooks& hooks()
{
    static SampleReaderHooks installed;
    return installed;
}

// The bytes a walk reads: an array in memory or an open file. Reads past the
// end give zero bytes.
class ByteSource {
public:
    explicit ByteSource(const ByteArray& bytes) : bytes_(&bytes), size_(static_cast<int64_t>(bytes.size())) {}
    ByteSource(std::FILE* file, int64_t size) : file_(file), size_(size) {}

    bool memory() const { return bytes_ != nullptr; }
    int64_t size() const { return size_; }

    // `count` bytes from `position`: bytes outside the source read as 0, and
    // the copy is no larger than the bytes present (at least the 128 bytes
    // that hold every field the walks read) and kLargestChunkCopy.
    ByteArray read(int64_t position, int64_t count) const
    {
        const int64_t present = position >= 0 && position < size_ ? size_ - position : 0;
        // A chunk claiming 4,000,000,000 bytes with 500 present yields 500 here, while a 26-byte
        // header read two bytes before the end still yields 26, the last 24 being zero.
        count = std::clamp<int64_t>(count, 0, std::min(kLargestChunkCopy, std::max<int64_t>(present, 128)));
        ByteArray out;
        out.Allocate(static_cast<uint64_t>(count));
        const int64_t n = std::min(count, present);
        if (n <= 0)
            return out;
        // ReadBytesAt takes a 32-bit position, so file bytes starting beyond INT32_MAX are left as
        // zeros.
        if (bytes_) {
            out.CopyMem(0, *bytes_, static_cast<uint64_t>(position), static_cast<uint64_t>(n));
        } else if (position <= INT32_MAX) {
            ByteArray part;
            part.Allocate(static_cast<uint64_t>(n));
            ReadBytesAt(file_, static_cast<int32_t>(position), part);
            out.CopyMem(0, part, 0, static_cast<uint64_t>(n));
        }
        return out;
    }

private:
    // Neither the array nor the file is owned: both must outlive this object, and GetWAVInfo
    // closes the file itself.
    const ByteArray* bytes_ = nullptr;
    std::FILE* file_ = nullptr;
    int64_t size_ = 0;
};

std::u16string chunkId(const ByteArray& head) { return GetStringFromByteArray(head, 0, 4); }

uint32_t unsignedFour(int32_t value) { return static_cast<uint32_t>(value); }

// A data range of `size` bytes at `offset`, cut to the bytes present.
int32_t presentBytes(const ByteSource& source, int64_t offset, int64_t size)
{
    // With 1,000 bytes in the source and data at 44, a stated size of 0xFFFFFFFF becomes 956; an
    // offset past the end gives 0.
    const int64_t rest = std::max<int64_t>(0, source.size() - offset);
    return static_cast<int32_t>(std::clamp<int64_t>(size, 0, std::min<int64_t>(rest, INT32_MAX)));
}

void readSmpl(const ByteSource& source, int64_t position, int64_t size, CWAVFileInfo& info)
{
    // The copy starts at the chunk id, so offsets here are 8 more than those within the chunk
    // body: byte 36 begins the loop count and 44 the first loop record.
    const ByteArray chunk = source.read(position, size + 8);
    if (source.memory()) {
        ReadSmplUnityNote(chunk, 0, info);
        info.loopCount = chunk[36];
    }
    // 36 fixed bytes plus one 24-byte loop record make 60, the smallest body with a complete loop
    // record.
    if (size > 59) {
        info.loopStart = GetFourIntel(chunk, 52);
        info.loopEnd = GetFourIntel(chunk, 56);
    }
    if (unsignedFour(GetFourIntel(chunk, 8)) == 0x01000047u && GetFourIntel(chunk, 12) == 94) {
        // The 18-byte block read here follows the fixed part at 44, or lies at 68 when one loop
        // record comes between: 36 + 24 + 18 = 78.
        const int64_t b = size == 78 ? 68 : 44;
        info.rootKey = chunk[static_cast<uint64_t>(b + 2)];
        info.coarseTune = SignedByte(chunk[static_cast<uint64_t>(b + 3)]);
        info.fineTune = SignedByte(chunk[static_cast<uint64_t>(b + 4)]);
        info.loopMode = chunk[static_cast<uint64_t>(b + 6)];
        info.sampleStart = GetFourIntel(chunk, b + 10);
        info.sampleEnd = GetFourIntel(chunk, b + 14);
        info.loopCount = info.loopMode >= 2 && info.loopMode <= 4 ? 1 : 0;
        // Leaving now keeps the general unity note from replacing the key and tuning just read.
        return;
    }
    ReadSmplUnityNote(chunk, 0, info);
    // Only the low three bits count for a file; from memory the whole byte was taken above, and
    // GetWAVInfoMEM supplies a missing loop mode later.
    if (!source.memory()) {
        info.loopCount = chunk[36] & 7;
        if (info.loopCount != 0)
            info.loopMode = 2;
    }
    const std::u16string maker = TrimControlChars(GetStringFromByteArray(chunk, 8, 8));
    if (maker == u"Mch5xFad" || maker == u"UVI Mch5" || maker == u"daFx5hcM" || maker == u"IVU5hcM") {
        info.update(GetFourIntel(chunk, 48) & 0x7F, 198);
        if (size > 79)
            info.sampleStart = GetFourIntel(chunk, 84);
        // Without a loop mode the loop end field carries the end of the sample, so it is taken as
        // such before defaultData would compute one.
        if (info.loopMode == 0)
            info.sampleEnd = info.loopEnd;
    }
}

void walkWav(const ByteSource& source, CWAVFileInfo& info, int32_t& position)
{
    // Chunks begin after the 12 bytes of RIFF, size and form type; a non-zero position resumes at
    // that chunk instead.
    int64_t pos = position == 0 ? 12 : position;
    info.spare2 = 1;
    for (;;) {
        const ByteArray head = source.read(pos, 24);
        const std::u16string id = chunkId(head);
        const int64_t size = unsignedFour(GetFourIntel(head, 4));
        if (id == u"smpl") {
            readSmpl(source, pos, size, info);
        } else if (id == u"fmt") {
            info.sampleRate = GetFourIntel(head, 12);
            info.channels = head[10];
            info.bitsPerSample = source.memory() ? head[22] : GetTwoIntel(head, 22);
            info.formatPosition = static_cast<int32_t>(pos);
        } else if (id == u"LIST") {
            if (GetStringFromByteArray(head, 8, 8) == u"INFOINAM") {
                const int64_t length = std::min<int64_t>(unsignedFour(GetFourIntel(head, 16)), size);
                const ByteArray text = source.read(pos + 20, length);
                info.name = GetStringFromByteArray(text, 0, static_cast<int32_t>(text.size()));
            }
        } else if (id == u"data") {
            info.dataChunkPosition = static_cast<int32_t>(pos);
            info.dataOffset = static_cast<int32_t>(pos + 8);
            info.dataBytes = presentBytes(source, pos + 8, size);
        } else if (id == u"RLND") {
            if (hooks().readRolandChunk)
                hooks().readRolandChunk(source.read(pos, size + 8), info);
        }
        // Odd chunks carry a pad byte: size 5 at position 12 puts the next chunk at 26. An empty
        // chunk ends this walk, and a walk over memory also stops when four bytes or fewer would
        // remain.
        const int64_t rounded = size + (size & 1);
        const int64_t next = pos + rounded + 8;
        const bool more = source.memory() ? next < source.size() - 4 && rounded > 0
                                          : next < source.size() && size != 0;
        pos = next;
        if (!more || pos > INT32_MAX)
            break;
    }
    position = static_cast<int32_t>(std::min<int64_t>(pos, INT32_MAX));
}

// The rate of an AIFF "COMM" chunk from the exponent's low byte and the top
// 16 bits of the mantissa; a rate of 0 or one that does not fit keeps 44,100.
int32_t aiffRate(int32_t exponentLow, int32_t mantissaTop)
{
    // An exponent low byte of 14 means the mantissa's top 16 bits are the rate itself, 0xAC44
    // being 44,100; 15 with 48,000 doubles to 96,000, and 13 with 44,100 halves to 22,050.
    int64_t rate = mantissaTop;
    if (exponentLow > 14)
        rate = exponentLow - 14 > 31 ? 0 : rate << (exponentLow - 14);
    else if (exponentLow < 14)
        rate >>= 14 - exponentLow;
    return rate <= 0 || rate > INT32_MAX ? 44100 : static_cast<int32_t>(rate);
}

// True when the loop's begin marker was found.
bool resolveMarkers(const ByteArray& marks, int32_t beginId, int32_t endId, CWAVFileInfo& info)
{
    if (beginId == kNoMarker) {
        beginId = 0;
        endId = 1;
    }
    const int32_t count = GetTwoMotorolaSigned(marks, 8);
    auto find = [&](int32_t id, int32_t& target) {
        int64_t at = 10;
        for (int32_t i = 0; i < count && static_cast<uint64_t>(at) + 7 <= marks.size(); ++i) {
            if ((GetTwoMotorola(marks, at) & 0xFFFF) == (id & 0xFFFF)) {
                target = GetFourMotorola(marks, at + 2);
                return true;
            }
            // Entries are padded to an even length: an empty name gives a step of 8, names of four
            // or five characters give 12.
            at += 8 + 2 * (marks[static_cast<uint64_t>(at + 6)] / 2);
        }
        return false;
    };
    const bool found = find(beginId, info.loopStart);
    // A missing end marker leaves loopEnd as it was; the result depends on the begin marker alone.
    find(endId, info.loopEnd);
    return found;
}

void walkAiff(const ByteSource& source, CWAVFileInfo& info, int32_t& position)
{
    int64_t pos = position == 0 ? 12 : position;
    info.rootKey = 60;
    info.lowKey = 0;
    info.highKey = 127;
    info.lowVelocity = 0;
    info.highVelocity = 127;
    info.spare2 = 2;
    // Cleared by an ENSQ chunk, after which INST no longer sets the root key or loop count and
    // COMM no longer sets the rate, so the values ENSQ gave hold in either chunk order.
    bool rateFromComm = true;
    bool haveMarks = false;
    bool sawMch5 = false;
    ByteArray marks;
    int32_t beginId = kNoMarker;
    int32_t endId = 0;
    while (pos < source.size()) {
        const ByteArray head = source.read(pos, 26);
        const std::u16string id = chunkId(head);
        const int64_t size = unsignedFour(GetFourMotorola(head, 4));
        if (id == u"INST") {
            if (rateFromComm)
                info.rootKey = head[8];
            if (source.memory()) {
                info.lowKey = head[10];
                info.highKey = head[11];
                info.lowVelocity = head[12];
                info.highVelocity = head[13];
            } else {
                info.fineTune = SignedByte(head[9]);
            }
            if (size >= 14) {
                if (rateFromComm)
                    info.loopCount = GetTwoMotorolaSigned(head, 16);
                beginId = GetTwoMotorola(head, 18);
                endId = GetTwoMotorola(head, 20);
            }
        } else if (id == u"MARK") {
            const bool keep = source.memory() ? GetTwoMotorolaSigned(head, 8) >= 1 : size > 2;
            if (keep) {
                // Kept until after the walk, since the INST chunk naming the markers may follow.
                marks = source.read(pos, size + 8);
                haveMarks = true;
            }
        } else if (id == u"COMM") {
            if (rateFromComm)
                info.sampleRate = aiffRate(head[17], GetTwoMotorola(head, 18));
            info.channels = GetTwoMotorola(head, 8);
            info.bitsPerSample = GetTwoMotorola(head, 14);
            info.formatPosition = static_cast<int32_t>(pos);
        } else if (id == u"SSND") {
            const int64_t offset = unsignedFour(GetFourMotorola(head, 8));
            const int64_t dataOffset = std::min<int64_t>(pos + 16 + offset, INT32_MAX);
            info.dataOffset = static_cast<int32_t>(dataOffset);
            info.dataChunkPosition = static_cast<int32_t>(pos);
            // Eight bytes of offset and block size precede the samples: size 1,008 with offset 0
            // at position 100 gives 1,000 bytes from 116.
            info.dataBytes = presentBytes(source, dataOffset, size - 8 - offset);
        } else if (id == u"APPL") {
            const std::u16string signature = GetStringFromByteArray(head, 8, 4);
            if (signature == u"Mch5") {
                info.sampleStart = GetFourMotorola(head, 16);
                info.update(GetFourMotorola(head, 20), 199);
                sawMch5 = source.memory();
            } else if (signature == u"ENSQ") {
                static constexpr int32_t kCount[] = {0, 0, 1, 1, 1, 1};
                static constexpr int32_t kPlay[] = {0, 7, 2, 6, 2, 2};
                const int32_t kind = head[13];
                if (kind <= 5) {
                    info.loopCount = kCount[kind];
                    info.loopFlag = kPlay[kind];
                }
                // The mask keeps bytes 14 and 15 of the chunk, not the kind byte at 13.
                const int32_t code = GetFourMotorola(head, 12) & 0xFFFF;
                if (hooks().extractEnsoniqRate) {
                    hooks().extractEnsoniqRate(code, info.rootKey, info.sampleRate);
                } else {
                    info.rootKey = 60;
                    info.sampleRate = 44100;
                }
                rateFromComm = false;
            }
        }
        // Chunks lie at even positions: an odd chunk is followed by a pad byte.
        pos += size + (size & 1) + 8;
    }
    position = static_cast<int32_t>(std::min<int64_t>(pos, INT32_MAX));

    // A zero count here, unlike the not-read value, keeps the root key INST gave, because
    // applyNotRead then does nothing.
    if (!haveMarks) {
        info.loopCount = 0;
        info.loopFlag = 0;
        info.loopMode = 0;
    } else if (resolveMarkers(marks, beginId, endId, info) && info.loopCount == kNotRead) {
        // Markers without an "INST" chunk still describe the loop; left at
        // "not read", the final rule would replace it by the whole sample.
        info.loopCount = 1;
    }
    if (sawMch5 && info.loopMode == 0)
        info.sampleEnd = info.loopEnd;
}

// A rate no file can mean (0, negative as 32 signed bits, or above
// kLargestSampleRate) is the reader's default, with a logged line: the
// writers and zones downstream take the rate as it stands.
void checkRate(CWAVFileInfo& info)
{
    if (info.sampleRate >= 1 && info.sampleRate <= kLargestSampleRate)
        return;
    WriteLog(u"The sample states a rate of " + IntToStr(info.sampleRate) + u" Hz, outside 1 to " +
             IntToStr(kLargestSampleRate) + u": read as 44100 Hz");
    info.sampleRate = 44100;
}

void clampFormat(CWAVFileInfo& info)
{
    // Rate, channels and width are bounded first because defaultData divides by the last two; 24
    // bits in stereo then give 6 bytes per frame in spare1.
    checkRate(info);
    info.channels = ClampInt(info.channels, 1, 32);
    info.bitsPerSample = ClampInt(info.bitsPerSample, 8, 128);
    info.spare1 = static_cast<int32_t>(static_cast<float>(info.bitsPerSample) * 0.125f) * info.channels;
}

void defaultData(CWAVFileInfo& info)
{
    const float bytes = static_cast<float>(info.bitsPerSample) * 0.125f;
    // Without sample data the record describes 8,192 bytes of mono at 44,100 Hz, which is 4,096
    // frames at 16 bits.
    if (info.dataBytes == 0) {
        info.channels = 1;
        info.sampleRate = 44100;
        info.dataBytes = 8192;
        info.sampleEnd = FloatToInt(8192.0f / bytes);
    } else if (info.sampleEnd == 0) {
        // 176,400 bytes of 16-bit stereo give 44,100 frames. A sampleEnd already set, by a chunk
        // or by the caller, is kept.
        info.sampleEnd = FloatToInt(static_cast<float>(info.dataBytes) / bytes / static_cast<float>(info.channels));
    }
}

// A WAV loop that runs backwards or ends past the sample's frames (an end
// one past the last frame, as exclusive ends give, still fits) is no loop:
// some writers mark an unlooped sample by a loop from 0 to 0xFFFFFFFF.
// Its points stay as read.
void dropUnplayableLoop(CWAVFileInfo& info)
{
    // A loop from 0 to 0xFFFFFFFF arrives as 0 to -1 in signed fields and fails the first
    // comparison. The not-read value is left for applyNotRead.
    if (info.loopCount > 0 && info.loopCount != kNotRead
        && (info.loopEnd < info.loopStart || info.loopStart < 0 || info.loopEnd > info.sampleEnd)) {
        info.loopCount = 0;
        info.loopMode = 0;
    }
}

void applyNotRead(CWAVFileInfo& info)
{
    if (info.loopCount != kNotRead)
        return;
    info.loopStart = 0;
    info.loopEnd = SaturateToInt32(int64_t { info.sampleEnd } - 1);
    info.rootKey = 60;
    info.loopCount = 0;
}

std::u16string shortNameOf(const std::u16string& path)
{
    return UCaseStr(StripExtension(GetFileNamePart(path)).substr(0, 12));
}

} // namespace

void SetSampleReaderHooks(const SampleReaderHooks& installed) { hooks() = installed; }

const SampleReaderHooks& InstalledSampleReaderHooks() { return hooks(); }

void ReadSmplUnityNote(const ByteArray& bytes, int64_t position, CWAVFileInfo& info)
{
    info.rootKey = GetIntelBytes(bytes, position + 20, 1);
    const int32_t fraction = GetFourIntel(bytes, position + 24);
    // The factor is 100 divided by 2 to the 32nd, the cents per unit. Read as signed, 0xC0000000
    // over key 60 gives -25 cents and, through the correction below, key 61: the same pitch as 75
    // cents above 60.
    info.fineTune = RoundToInt(static_cast<float>(fraction) * 2.3283064e-8f);
    if (fraction < 0)
        info.rootKey = ClampInt(info.rootKey + 1, 0, 127);
}

void GetWAVInfoMEM(const ByteArray& bytes, CWAVFileInfo& info, int32_t& type, int32_t& position)
{
    WriteLog(u"Entering GetWAVInfoMEM()... with size of " + IntToStr(static_cast<int32_t>(
                                                               std::min<uint64_t>(bytes.size(), INT32_MAX))));
    info.loopCount = kNotRead;
    const ByteSource source(bytes);
    switch (type) {
    case 198: walkWav(source, info, position); break;
    case 199:
    case 227: walkAiff(source, info, position); break;
    default:
        if (!ReadSamplerHeaderMEM(bytes, info, type, position))
            AssertFailed(kSampleReaderSource, "GetWAVInfoMEM", __LINE__);
        break;
    }
    clampFormat(info);
    // For type 218 the lengths stay as the sampler reader left them, without the 8,192-byte
    // default.
    if (type != 218)
        defaultData(info);
    // Needs the sampleEnd that defaultData may just have computed, and runs for WAV only.
    if (type == 198)
        dropUnplayableLoop(info);
    applyNotRead(info);
    if (info.loopCount > 0 && info.loopMode == 0)
        info.loopMode = 2;
    if (info.loopMode == 0 && info.loopEnd == 0)
        info.loopEnd = info.sampleEnd;
}

void GetWAVInfoMEM(const ByteArray& bytes, CWAVFileInfo& info, int32_t& type)
{
    int32_t position = 0;
    GetWAVInfoMEM(bytes, info, type, position);
}

void GetWAVInfo(const std::u16string& path, const ByteArray& bytes, CWAVFileInfo& info, int32_t& type,
                int32_t& position)
{
    // Defaults come first so that a file that cannot be opened still leaves a key, a channel count
    // and a rate.
    info.spare2 = 2;
    info.rootKey = 60;
    info.channels = 1;
    info.sampleRate = 44100;
    if (path.empty()) {
        if (type < 0)
            AssertFailed(kSampleReaderSource, "GetWAVInfo", __LINE__);
        GetWAVInfoMEM(bytes, info, type, position);
    } else {
        const int64_t length = std::max<int64_t>(FileLen(path), 0);
        if (type == -1)
            type = GetFileTypeCode(path);
        info.shortName = shortNameOf(path);
        info.loopCount = kNotRead;
        info.sampleStart = 0;
        if (type == 198 || type == 199) {
            std::FILE* file = OpenFileXKW(path);
            if (!file) {
                // The failure is reported but does not end the call: the passes below still
                // complete the record, with the empty-data defaults if dataBytes is 0.
                AssertFailed(kSampleReaderSource, "GetWAVInfo", __LINE__);
            } else {
                const ByteSource source(file, length);
                if (type == 198)
                    walkWav(source, info, position);
                else
                    walkAiff(source, info, position);
                std::fclose(file);
            }
        } else if (!ReadSamplerHeaderFile(path, info, type, position, length)) {
            AssertFailed(kSampleReaderSource, "GetWAVInfo", __LINE__);
        }
        clampFormat(info);
        defaultData(info);
        if (type == 198)
            dropUnplayableLoop(info);
        applyNotRead(info);
    }
    // For files this gives looped AIFF samples their mode; the file branch of readSmpl has already
    // set its own.
    if (info.loopCount > 0 && info.loopMode == 0)
        info.loopMode = 2;
}

void GetWAVInfo(const std::u16string& path, const ByteArray& bytes, CWAVFileInfo& info, int32_t& type)
{
    int32_t position = 0;
    GetWAVInfo(path, bytes, info, type, position);
}

void ReadSampleInfo(const ByteArray& bytes, CWAVFileInfo& info, int32_t& type)
{
    GetWAVInfo(std::u16string(), bytes, info, type);
}

void ReadWAVFileInfoAt(const std::u16string& path, CWAVFileInfo& info, int32_t& type, int32_t& position)
{
    // An empty path would make GetWAVInfo read the empty array as a sample, so the record is left
    // untouched instead.
    if (path.empty())
        return;
    const ByteArray none;
    GetWAVInfo(path, none, info, type, position);
}

void ReadWAVFileInfo(const std::u16string& path, CWAVFileInfo& info, int32_t& type)
{
    int32_t position = 0;
    ReadWAVFileInfoAt(path, info, type, position);
}

} // namespace morvex
