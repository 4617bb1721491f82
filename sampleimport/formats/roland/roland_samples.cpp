/*
 * Turns the samples of a Roland object into sound files and records each file in the wave map.
 * RolandToWAV walks the 48-byte records in order: it renders the loop, takes the resulting data,
 * describes it in one CWAVFileInfo and hands header, data and trailer to the file writer. A sample
 * whose name carries a channel suffix first looks for its partner, and the two are interleaved
 * into one file. The done flags keep a partner from getting a file of its own later, and the
 * scratch array carries a rendering from RenderRolandLoop to takeData, which resets it for the
 * next call.
 */
#include "sampleimport/formats/roland/roland_samples.h"

#include "sampleimport/formats/roland/roland_values.h"
#include "sampleimport/samples/sample_transforms.h"
#include "sampleimport/samples/sample_utilities.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/registry_settings.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/wav_file_info.h"
#include "sampleimport/writer/wave_map.h"

#include <algorithm>
#include <vector>

namespace morvex {
namespace {

// Section pointers in the object count these sectors; a segment is 18 of them (18 × 512 = 9,216).
constexpr int64_t kRolandSector = 512;
constexpr int64_t kRolandSegment = 9216;
constexpr int64_t kRolandRecord = 48;
constexpr int64_t kRolandListEntry = 32;

// Any position outside the array reads as 0, so record fields can be fetched without a bounds
// check at each use.
uint8_t rolandByte(const ByteArray& bytes, int64_t at)
{
    return at >= 0 && static_cast<uint64_t>(at) < bytes.size() ? bytes[static_cast<uint64_t>(at)] : 0;
}

// `count` bytes from `at` of the object, zeros where it ends.
void rolandData(const ByteArray& object, int64_t at, int64_t count, ByteArray& data)
{
    data.Allocate(static_cast<uint64_t>(std::max<int64_t>(count, 0)));
    const int64_t present = std::clamp<int64_t>(static_cast<int64_t>(object.size()) - at, 0, count);
    if (present > 0)
        data.CopyMem(0, object, static_cast<uint64_t>(at), static_cast<uint64_t>(present));
}

// The parameter bytes a stereo pair must share: 16 to 36 and 44, 45.
bool sameRolandParameters(const ByteArray& snapshot, int64_t a, int64_t b)
{
    // Bytes past the end of the snapshot read 0 on both sides and therefore count as equal.
    for (int64_t k = 16; k <= 45; ++k) {
        if (k > 36 && k < 44)
            continue;
        if (rolandByte(snapshot, a + k) != rolandByte(snapshot, b + k))
            return false;
    }
    return true;
}

// The test ignores case, so "Piano-l" qualifies as well as "Piano-L".
bool endsInChannel(const std::u16string& name)
{
    const std::u16string end = UCaseStr(RightStr(name, 2));
    return end == u"-L" || end == u"-R";
}

// A file that could not be written, when it is one channel of a stereo
// file written before under the name without its suffix: that channel's
// words from the stereo file.
void writeChannelOfStereoFile(const std::u16string& path, CWAVFileInfo info, int32_t tagMode, int32_t type)
{
    // Assumes a four-character extension: in "Kick-L.wav" the two characters six from the end are
    // "-L". Unlike endsInChannel, this comparison is case-sensitive.
    const std::u16string suffix = path.size() >= 6 ? path.substr(path.size() - 6, 2) : u"";
    if (suffix != u"-L" && suffix != u"-R")
        return;
    // "Kick-L.wav" gives "Kick.wav": the suffix goes, the extension stays.
    const std::u16string stereo = path.substr(0, path.size() - 6) + path.substr(path.size() - 4);
    ByteArray bytes;
    if (!FileExists(stereo) || !LoadFile(stereo, bytes))
        return;
    // The search starts at 12, behind the RIFF header (tag, size and form type).
    const int64_t chunk = FindTag(bytes, u"data", 12);
    if (chunk <= 0)
        return;
    // The chunk's own length is cut to the bytes that follow its 8-byte header, so a length field
    // that is too large cannot carry the copy past the end of the file.
    const int64_t length = std::clamp<int64_t>(static_cast<uint32_t>(GetFourIntel(bytes, chunk + 4)), 0,
                                               static_cast<int64_t>(bytes.size()) - (chunk + 8));
    ByteArray words;
    // Counts whole stereo frames only: 4,002 bytes hold 1,000 frames of 4 bytes, so one channel
    // takes 2,000 bytes.
    words.Allocate(static_cast<uint64_t>(length / 4 * 2));
    // Each frame holds the left word at offset 0 and the right word at offset 2.
    const int64_t first = chunk + 8 + (suffix == u"-L" ? 0 : 2);
    for (int64_t k = 0; 2 * k + 1 < static_cast<int64_t>(words.size()); ++k) {
        words[static_cast<uint64_t>(2 * k)] = bytes[static_cast<uint64_t>(first + 4 * k)];
        words[static_cast<uint64_t>(2 * k + 1)] = bytes[static_cast<uint64_t>(first + 4 * k + 1)];
    }
    // `info` came by value, so turning it into a mono description leaves the caller's copy as it
    // was.
    info.channels = 1;
    info.dataBytes = static_cast<int32_t>(words.size());
    ByteArray header;
    ByteArray trailer;
    WriteSampleHeader(header, trailer, tagMode, info, type, 0);
    WriteSampleFile(path, header, words, trailer, type);
}

} // namespace

// The wave map is cleared before the sample count is checked, so a result of 1 leaves it empty.
// Names and parameters come from the object's records, while the stereo comparison uses a snapshot
// of the parameter area taken at entry.
int32_t RolandToWAV(ByteArray& object, int32_t tagMode, const std::u16string& folder, CWaveMap& waveMap, int32_t type,
                    StringVector& writtenFiles)
{
    std::u16string extension;
    ChooseSampleExtension(0, type, extension);
    ByteArray snapshot;
    rolandData(object, 0,
               std::min<int64_t>(static_cast<int64_t>(static_cast<uint32_t>(GetFourIntel(object, 72))) * kRolandSector,
                                 static_cast<int64_t>(object.size())),
               snapshot);
    // Pairing is on unless the setting says otherwise; the second setting, off by default, drops
    // the demand for equal parameters and leaves the names as the only condition.
    const bool combine =
        GetRegistryInt(kConverterApplicationA, kConverterSection, u"CombineStereo", 1, kRegistryText) == 1;
    const bool unconditional =
        GetRegistryInt(kConverterApplicationA, kConverterSection, u"CombineStereoUnconditional", 0, kRegistryText) == 1;
    waveMap.Clear();

    const int64_t list = static_cast<int64_t>(static_cast<uint32_t>(GetFourIntel(object, 48))) * kRolandSector;
    const int64_t tones = static_cast<int64_t>(static_cast<uint32_t>(GetFourIntel(object, 68))) * kRolandSector;
    const int64_t size = static_cast<int64_t>(object.size());
    // Only the records and list entries the object holds.
    int64_t count = GetTwoIntel(object, 84);
    // Example: a tone table at 15,360 in an object of 15,600 bytes leaves 240 bytes, so at most
    // 240 / 48 = 5 samples are taken, whatever the count field says.
    count = std::min(count, std::max<int64_t>(0, (size - tones) / kRolandRecord));
    count = std::min(count, std::max<int64_t>(0, (size - list) / kRolandListEntry));
    if (count <= 0)
        return 1;

    auto record = [&](int64_t i) { return tones + kRolandRecord * i; };
    auto sampleName = [&](int64_t i) { return GetStringFromByteArray(object, record(i), 16); };
    // The list entry gives a segment number counted from the start of the object: segment 2 lies
    // at 18,432, which is also sector 36.
    auto dataPosition = [&](int64_t i) { return int64_t { GetTwoIntel(object, list + kRolandListEntry * i + 28) } * kRolandSegment; };
    // The data RenderRolandLoop left: its rendering, else the object's bytes.
    auto takeData = [&](ByteArray& scratch, int64_t at, int64_t length, ByteArray& data) {
        // A size of 12 marks the scratch array as empty; anything larger is a rendering that
        // replaces the object's own bytes.
        if (scratch.size() > 12)
            rolandData(scratch, 0, length, data);
        else
            rolandData(object, at, length, data);
        // Back to the empty mark, or the next sample would take this rendering for its own.
        scratch.Allocate(12);
    };

    std::vector<uint8_t> done(static_cast<std::size_t>(count), 0);
    CWAVFileInfo info;
    ByteArray scratch;
    scratch.Allocate(12);
    // Entries are numbered without gaps, so they fall behind the sample index after a pair: when
    // samples 0 and 1 share entry 0, sample 2 gets entry 1.
    int32_t counter = 0;
    bool built = false;
    for (int64_t i = 0; i < count; ++i) {
        if (done[static_cast<std::size_t>(i)] != 0)
            continue;
        std::u16string name = sampleName(i);
        const std::u16string fileName = TrimControlChars(SanitizeFileName(name));
        std::u16string path = folder + fileName + extension;
        const int32_t entry = counter++;
        waveMap.InsertOne(entry, CWaveMap::kName, path);
        waveMap.InsertOne(entry, CWaveMap::kName2, name);
        // GetRolandParams finds the file through this value, not through the entry number. A pair
        // is listed under the index of the member met first.
        waveMap.SetValue(entry, 0, static_cast<int32_t>(i));
        done[static_cast<std::size_t>(i)] = 1;

        const int64_t at = dataPosition(i);
        int32_t start = 0, length = 0, loopLength = 0, end = 0;
        RenderRolandLoop(object, scratch, record(i), at, start, length, loopLength, end, 0);
        ByteArray data;
        takeData(scratch, at, length, data);

        const int64_t r = record(i);
        info.sampleRate = GetRolandSampleRate(rolandByte(object, r + 44));
        info.rootKey = rolandByte(object, r + 45);
        info.coarseTune = info.fineTune = 0;
        const uint8_t mode = rolandByte(object, r + 36);
        info.loopCount = mode == 2 || mode == 5 ? 0 : 1;
        info.loopMode = info.loopCount != 0 ? 2 : 0;
        info.loopEnd = end;
        // The loop start is counted back from the end. One frame is added only when byte 20
        // exceeds byte 24 by more than 128: 200 and 50 add it, 50 and 200 do not, since the
        // difference is taken as a signed integer.
        info.loopStart = end - loopLength + (rolandByte(object, r + 20) - rolandByte(object, r + 24) > 128 ? 1 : 0);
        info.channels = 1;

        if (combine && endsInChannel(name)) {
            for (int64_t j = 0; j < count; ++j) {
                const std::u16string other = sampleName(j);
                if (!IsStereoPair(other, name, true) ||
                    (!unconditional && !sameRolandParameters(snapshot, record(j), r)))
                    continue;
                name = TrimControlChars(LeftStr(other, static_cast<int32_t>(other.size()) - 2));
                // Both parts come from the old path: "Kick-L.wav" loses its last six characters
                // and gets its extension back. The entry is then rewritten with the new path and
                // name.
                path = TrimControlChars(LeftStr(path, static_cast<int32_t>(path.size()) - 6)) + GetExtension(path, true);
                waveMap.InsertOne(entry, CWaveMap::kName, path);
                waveMap.InsertOne(entry, CWaveMap::kName2, name);
                done[static_cast<std::size_t>(j)] = 1;

                const int64_t partnerAt = dataPosition(j);
                // The partner's data is rendered with record r of the first sample, so one set of
                // loop parameters shapes both channels.
                RenderRolandLoop(object, scratch, r, partnerAt, start, length, loopLength, end, 0);
                ByteArray partner;
                takeData(scratch, partnerAt, length, partner);
                ByteArray both;
                both.Allocate(2 * static_cast<uint64_t>(std::max(length, 0)));
                // Each 4-byte frame takes one word from either channel. A channel that runs out
                // early leaves zeros, so the other one still plays to its end.
                for (uint64_t k = 0; 4 * k + 3 < both.size(); ++k) {
                    if (2 * k + 1 < data.size())
                        both[4 * k] = data[2 * k], both[4 * k + 1] = data[2 * k + 1];
                    if (2 * k + 1 < partner.size())
                        both[4 * k + 2] = partner[2 * k], both[4 * k + 3] = partner[2 * k + 1];
                }
                data = std::move(both);
                info.channels = 2;
                break;
            }
        }
        info.name = name;
        // Taken after the merge, so that the size covers both channels; the header below depends
        // on it and on the channel count.
        info.dataBytes = static_cast<int32_t>(data.size());
        ByteArray header;
        ByteArray trailer;
        header.Allocate(12);
        trailer.Allocate(12);
        if (info.loopCount > 0)
            ++info.loopStart;
        WriteSampleHeader(header, trailer, tagMode, info, type, 0);
        built = true;
        // AIFF stores its samples big-endian, so the words are swapped last, once pairing and
        // rendering are done with the little-endian data.
        if (type == kSampleTypeAiff)
            SwapArray16(data);
        WriteSampleFile(path, header, data, trailer, type);
        FindOrAddString(writtenFiles, path);
        // When the file is not there after writing, the entry is pointed at the first written path
        // with the same file name, which may lie in another folder, and the channel is then sought
        // in a stereo file.
        if (LeftStr(path, 9) != u"Refers to" && !FileExists(path)) {
            for (const std::u16string& written : writtenFiles) {
                if (GetFileNamePart(written) == GetFileNamePart(path)) {
                    waveMap.InsertOne(entry, CWaveMap::kName, written);
                    break;
                }
            }
            writeChannelOfStereoFile(path, info, tagMode, type);
        }
    }
    return built ? 2 : 1;
}

} // namespace morvex
