/*
 * Turns a sliced loop into byte ranges over its audio and either writes the ranges as sample files
 * or returns the frames behind them. The type is settled first, then slice count, tempo, key and
 * meter are read from the layout that type uses, and one loop shared by the three layouts cuts the
 * slices. The table is read from `loop` and the sound from `audio`: for WAV and AIFF both hold the
 * same bytes, for a groove they are two files.
 */
#include "sampleimport/samples/loop_slices.h"

#include "sampleimport/samples/groove_keys.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <cstdint>

namespace morvex {
namespace {

enum class SliceSource { Wav, Aiff, Groove };

// Slice k's start and end frame, and whether a point follows it.
struct SlicePoint {
    // Both points count frames from the first frame of the sample data, not bytes from the start
    // of the file.
    int64_t start = 0;
    int64_t end = 0;
    bool hasNext = false;
};

// The count of a slice table at `table`, bounded by the records the bytes
// after its first record can hold.
int32_t boundedCount(int64_t count, const ByteArray& bytes, int64_t firstRecord, int64_t stride)
{
    // Limits a damaged count to what fits: with 400 bytes, a first record at 144 and a stride of
    // 32, at most (400 - 144) / 32 = 8 slices remain. A negative count gives 0.
    const int64_t room = std::max<int64_t>(0, (static_cast<int64_t>(bytes.size()) - firstRecord) / stride);
    return static_cast<int32_t>(std::clamp<int64_t>(count, 0, room));
}

} // namespace

int32_t ExportLoopSlices(const std::u16string& loopPath, const std::u16string& destination, StringVector& files,
                         std::vector<int32_t>& sliceStarts, std::vector<int32_t>& sliceEnds, int32_t& sourceType,
                         int32_t targetType, bool write, float& tempo, int32_t& rootKey, int32_t& meter1,
                         int32_t& meter2, CWAVFileInfo& info)
{
    rootKey = 60;
    if (sourceType == -1)
        sourceType = GetFileTypeCode(loopPath);

    ByteArray loop;
    ByteArray audio;
    int64_t table = 0;
    SliceSource kind = SliceSource::Wav;
    switch (sourceType) {
    case 198:
    case 199:
        FindOrAddString(files, loopPath);
        LoadFile(loopPath, loop);
        kind = sourceType == 198 ? SliceSource::Wav : SliceSource::Aiff;
        table = kind == SliceSource::Wav ? FindTag(loop, u"strc", 12, false) : FindTag(loop, u"trns", 12, true);
        if (table < 1)
            return kSlicesPlainSample;
        break;
    case 364: kind = SliceSource::Groove; break;
    case 201:
    case 217:
    case 218:
    case 240: FindOrAddString(files, loopPath); return kSlicesPlainSample;
    default: return kSlicesUnsupported;
    }

    int32_t count = 0;
    // For a groove this is replaced by the type of the audio file it names, since the byte order
    // below follows the audio.
    int32_t audioType = sourceType;
    std::vector<int64_t> positions;
    if (kind == SliceSource::Wav || kind == SliceSource::Aiff) {
        const bool wav = kind == SliceSource::Wav;
        count = wav ? boundedCount(GetFourIntel(loop, table + 12), loop, table + 44, 32)
                    : boundedCount(GetFourMotorola(loop, table + 80), loop, table + 88, 24);
        int32_t position = 0;
        GetWAVInfo(std::u16string(), loop, info, audioType, position);
        rootKey = info.rootKey;
        if (wav) {
            const int64_t acid = FindTag(loop, u"acid", 12, false);
            if (acid >= 1) {
                meter1 = GetTwoIntelSigned(loop, acid + 24);
                meter2 = GetTwoIntelSigned(loop, acid + 26);
                tempo = GetFloatIntel(loop, acid + 28);
            }
        } else {
            // 16 beats stand in when there is no "basc" chunk. With a sampleEnd of 352,800 at
            // 44,100 Hz the loop lasts 8 seconds, a beat 0.5, and the tempo is 60 / 0.5 = 120.
            int32_t beats = 16;
            const int64_t basc = FindTag(loop, u"basc", 12, true);
            if (basc >= 1) {
                beats = GetFourMotorola(loop, basc + 12);
                // The stored root lies an octave below the key reported: 48 gives 60. It replaces
                // the root key taken from the sample description.
                rootKey = GetTwoMotorolaSigned(loop, basc + 16) + 12;
                meter1 = GetTwoMotorolaSigned(loop, basc + 20);
                meter2 = GetTwoMotorolaSigned(loop, basc + 22);
            }
            // Beats per minute over the file's whole length.
            const float seconds = static_cast<float>(info.sampleEnd) / static_cast<float>(info.sampleRate);
            if (seconds > 0.0f && beats > 0)
                tempo = 60.0f / (seconds / static_cast<float>(beats));
        }
        audio = loop;
    } else {
        LoadFile(loopPath, loop);
        tempo = static_cast<float>(GetDoubleIntel(loop, 31));
        int32_t position = 0;
        count = GetGroovePositionCount(loopPath, loop, position);
        const int32_t key = GetGrooveGridKey(loopPath, loop);
        if (count == 0 || key == 0)
            return kSlicesGrooveIncomplete;
        const std::u16string audioPath = GetGrooveWavPath(loopPath, loop);
        if (audioPath.empty())
            return kSlicesGrooveIncomplete;
        FindOrAddString(files, audioPath);
        GetGrooveExtras(loopPath, loop, rootKey, meter1, meter2);
        LoadFile(audioPath, audio);
        audioType = GetFileTypeCode(audioPath);
        int32_t at = 0;
        GetWAVInfo(std::u16string(), audio, info, audioType, at);
        // Positions are unmasked by XOR with the key, so a stored 1005 with key 5 is frame 1000.
        for (int32_t i = 0; i < count; ++i)
            positions.push_back(GetFourIntel(loop, static_cast<int64_t>(position) + 13 + 4 * i) ^ key);
        // Neighbours become the start and end of a slice, so the positions must ascend.
        std::sort(positions.begin(), positions.end());
    }

    const int64_t frameBytes = static_cast<int64_t>(info.channels) * (info.bitsPerSample / 8);
    const int64_t dataStart = std::clamp<int64_t>(info.dataOffset, 0, static_cast<int64_t>(audio.size()));
    // Both bounds are fixed before the loop, because the loop overwrites info.dataBytes with the
    // length of the current slice.
    const int64_t dataEnd =
        std::clamp<int64_t>(static_cast<int64_t>(info.dataOffset) + info.dataBytes, dataStart,
                            static_cast<int64_t>(audio.size()));
    const bool sourceWav = audioType == 198;
    const bool sourceAiff = audioType == 199 || audioType == 227;
    const bool targetBigEndian = targetType == 199 || targetType == 217;
    // Bytes are swapped only when the orders differ: WAV to type 199 or 217, or AIFF to a type
    // other than those two.
    const bool swap = (sourceWav && targetBigEndian) || (sourceAiff && !targetBigEndian);
    const std::u16string base = GetFileNamePart(StripExtension(loopPath));

    for (int32_t k = 0; k < count; ++k) {
        SlicePoint point;
        if (kind == SliceSource::Wav) {
            point.start = static_cast<uint32_t>(GetFourIntel(loop, table + 44 + 32 * static_cast<int64_t>(k)));
            // The end is the start field of the next record, 32 bytes on. The unsigned cast keeps
            // values above 2,147,483,647 positive in the 64-bit field.
            point.end = static_cast<uint32_t>(GetFourIntel(loop, table + 76 + 32 * static_cast<int64_t>(k)));
            point.hasNext = point.end > 0;
        } else if (kind == SliceSource::Aiff) {
            point.start = static_cast<uint32_t>(GetFourMotorola(loop, table + 88 + 24 * static_cast<int64_t>(k)));
            point.end = static_cast<uint32_t>(GetFourMotorola(loop, table + 112 + 24 * static_cast<int64_t>(k)));
            point.hasNext = k < count - 1;
        } else {
            // Positions are boundaries: 0, 1000 and 2500 give two slices, 0 to 1000 and 1000 to
            // 2500.
            if (k >= count - 1)
                break;
            point.start = positions[static_cast<size_t>(k)];
            point.end = positions[static_cast<size_t>(k) + 1];
            point.hasNext = true;
        }
        // Slice points outside the data are cut to it.
        const int64_t from = std::clamp<int64_t>(dataStart + point.start * frameBytes, dataStart, dataEnd);
        // With `from` as the lower bound, an end before the start gives an empty slice, not a
        // negative length. In 16-bit stereo a frame is 4 bytes, so frames 1000 to 2500 are data
        // bytes 4000 to 10000.
        const int64_t to = point.hasNext
                               ? std::clamp<int64_t>(dataStart + point.end * frameBytes, from, dataEnd)
                               : dataEnd;
        info.dataBytes = static_cast<int32_t>(to - from);

        if (write) {
            ByteArray slice;
            slice.Allocate(static_cast<uint64_t>(to - from));
            if (to > from)
                slice.CopyMem(0, audio, static_cast<uint64_t>(from), static_cast<uint64_t>(to - from));
            if (swap)
                SwapArray(slice, info.bitsPerSample);
            const std::u16string path = AddPathSeparator(destination) + base + u" Slice " + IntToStr(k + 1) +
                                        GetExtensionForType(targetType);
            FindOrAddString(files, path);
            ByteArray header, trailer;
            WriteSampleHeader(header, trailer, 1, info, targetType, 0);
            // A slice that cannot be written is skipped; the others go on.
            WriteSampleFile(path, header, slice, trailer, targetType);
        } else {
            // The frames go back as read from the table; in a WAV table an end of 0 stands for the
            // end of the data.
            sliceStarts.push_back(static_cast<int32_t>(point.start));
            sliceEnds.push_back(static_cast<int32_t>(point.end));
        }
        // Tested after the slice has been handled, so the slice whose end is 0 is still delivered
        // as the last one.
        if (point.end == 0)
            break;
    }
    return kSlicesDone;
}

} // namespace morvex
