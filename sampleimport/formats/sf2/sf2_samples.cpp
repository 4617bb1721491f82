/*
 * Converts the selected samples of a SoundFont bank to WAV or AIFF files and notes each written
 * one in the wave map. SoundFontToWAV takes headers from the bank image but point data from the
 * open bank file. A first pass fixes the unique names, because stereo pairing is handed the whole
 * array; the second checks, pairs, reads, widens to 24 bits when sm24Data finds usable low bytes,
 * orders the channels and writes. A bad sample is logged and skipped without ending the run. A
 * pair is claimed in a shared list, and a later step that fails must release it.
 */
#include "sampleimport/formats/sf2/sf2_samples.h"

#include "sampleimport/formats/sf2/sf2_chunks.h"
#include "sampleimport/samples/sample_transforms.h"
#include "sampleimport/samples/sample_utilities.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/samples/stereo_pairing.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace morvex {
namespace {

// The same value as the listing's kSoundFontSampleEntry, so records from a conversion and entries
// from a listing carry one type code.
constexpr int32_t kSoundFontSampleItem = 247;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The sample's data inside "smpl": byte position and length in the file.
struct SampleData {
    int64_t position = 0;
    int64_t length = 0;
    // Counted in points, not bytes, because "sm24" holds one byte per point and is indexed by it
    // directly.
    int64_t startPoint = 0;
};

// The data of record `r`, or a length of 0 when they are empty or do not lie
// wholly inside "smpl".
SampleData sampleData(const ByteArray& image, int64_t r, int64_t base, int64_t smplBytes)
{
    SampleData d;
    const int64_t start = static_cast<uint32_t>(GetFourIntel(image, r + 20));
    const int64_t end = static_cast<uint32_t>(GetFourIntel(image, r + 24));
    // Data may end exactly at the end of "smpl": with 8000 bytes, end 4000 is accepted and 4001 is
    // not. The 64-bit values keep 2 * end from overflowing.
    if (end <= start || 2 * end > smplBytes)
        return d;
    d.startPoint = start;
    d.position = base + 2 * start;
    d.length = 2 * (end - start);
    return d;
}

// The position of the "sm24" data in the file, or 0 when the bank has none
// that may be used.
int64_t sm24Data(std::FILE* file, const ByteArray& image, int64_t fileLength, int64_t smplBytes)
{
    const int64_t ifil = FindTag(image, u"ifil", 12);
    if (ifil <= 0)
        return 0;
    const int32_t major = GetTwoIntel(image, ifil + 8);
    const int32_t minor = GetTwoIntel(image, ifil + 10);
    // The version words follow the chunk's tag and size. A bank of version 2.01 is refused here
    // even if it has an "sm24" chunk.
    if (major < 2 || (major == 2 && minor < 4))
        return 0;
    int32_t limit = static_cast<int32_t>(fileLength);
    const int32_t tag = FindTagInFile(file, u"sm24", false, 12, limit);
    if (tag <= 8)
        return 0;
    int32_t size = 0;
    ReadFourBytesAt(file, tag + 4, size);
    // One byte per point, padded to an even size.
    const int64_t points = smplBytes / 2;
    // For 8000 bytes of "smpl" there are 4000 points, so a size of 4000 or 4001 passes. A size
    // field that reads as negative fails the first test, and a chunk cut off by the end of the
    // file fails the last.
    if (size < points || size > points + 1 || tag + 8 + points > fileLength)
        return 0;
    return tag + 8;
}

// The name of a stereo file: the left name without its channel suffix.
std::u16string withoutChannel(const std::u16string& name)
{
    std::u16string stem = name;
    const std::u16string ends[] = { u"(L)", u"(R)", u"-L", u"-R", u" L", u" R" };
    for (const std::u16string& end : ends) {
        // The strict length test keeps a name that is nothing but a suffix from becoming empty. At
        // most one suffix goes, and the trim then removes the space before it: "Piano -L" becomes
        // "Piano".
        if (stem.size() > end.size() && stem.compare(stem.size() - end.size(), end.size(), end) == 0) {
            stem.erase(stem.size() - end.size());
            break;
        }
    }
    return RTrimStr(stem);
}

std::u16string decimalText(int64_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

bool readData(std::FILE* file, int64_t position, int64_t length, ByteArray& data)
{
    // The array's size is what tells ReadBytesAt how much to read, so it must be set first.
    data.Allocate(static_cast<uint64_t>(length));
    return ReadBytesAt(file, static_cast<int32_t>(position), data);
}

// Widens 16-bit `points` in place into 24-bit points, least significant
// byte first, taking the low bytes from the file's "sm24" data at
// `lowPosition` (one byte per point; a short read leaves them 0).
void widen24(std::FILE* file, int64_t lowPosition, ByteArray& points)
{
    const uint64_t n = points.size() / 2;
    ByteArray low;
    low.Allocate(n);
    ReadBytesAt(file, static_cast<int32_t>(lowPosition), low);
    // A separate array is needed: three bytes are written for every two read, so writing into the
    // source would overwrite points not yet read.
    ByteArray wide;
    wide.Allocate(n * 3);
    unsigned char* o = wide.data();
    const unsigned char* p = points.data();
    for (uint64_t i = 0; i < n; ++i) {
        // Low byte 56 and point bytes 34 12 (hex) become 56 34 12, the value 123456.
        o[3 * i] = i < low.size() ? low.data()[i] : 0;
        o[3 * i + 1] = p[2 * i];
        o[3 * i + 2] = p[2 * i + 1];
    }
    points = std::move(wide);
}

} // namespace

int32_t SoundFontToWAV(const std::u16string& bankPath, ByteArray& image, const std::u16string& folder,
                       const ByteArray& selection, CWaveMap& waveMap, int32_t sampleType,
                       const std::u16string& displayName, const SoundFontProgress& progress,
                       SamplerObjectList& results, const ByteArray& unlooped)
{
    int32_t base = 0;
    int32_t pdta = 0;
    if (!LoadFileSoundFont(bankPath, image, base, pdta))
        return 1;
    const SoundFontBank bank(image);
    if (bank.shdr() <= 0)
        return 1;
    const int32_t count = bank.sampleCount();
    const std::u16string extension = sampleType == kSampleTypeAiff ? u".aif" : u".wav";
    const int64_t fileLength = FileLen(bankPath);
    // The deleter closes the bank on each return path below, cancelling included.
    File file(OpenFileXKW(bankPath), &std::fclose);
    if (!file)
        return 1;
    int32_t smplSize = 0;
    ReadFourBytesAt(file.get(), base - 4, smplSize);
    // The chunk's size field is the four bytes before its data. It is capped by what the file
    // still holds, so a bank cut short loses just the samples that reach past its end.
    const int64_t smplBytes = std::min<int64_t>(static_cast<uint32_t>(smplSize), std::max<int64_t>(0, fileLength - base));
    const int64_t sm24 = sm24Data(file.get(), image, fileLength, smplBytes);

    // Here 0 means extract, while in unlooped a nonzero byte marks the sample. Indexes past the
    // end of a nonempty selection are not extracted.
    auto selected = [&](int32_t i) { return selection.empty() || (uint64_t(i) < selection.size() && selection.data()[i] == 0); };
    // Accepts -1, the partner index of a mono sample, and answers false for it.
    auto playedUnlooped = [&](int64_t i) { return i >= 0 && uint64_t(i) < unlooped.size() && unlooped.data()[i] != 0; };
    std::vector<std::u16string> names(static_cast<std::size_t>(count));
    // All names must be final before the first CombineStereo call below. Samples that are not
    // selected keep an empty name.
    for (int32_t i = 0; i < count; ++i)
        if (selected(i))
            names[std::size_t(i)] =
                MakeUniqueName(GetStringFromByteArray(image, bank.sampleRecord(i), 20), names, -1);

    StereoUsedList used;
    // Counts written files, not samples, so skipped samples leave no gaps in the numbers.
    int32_t running = -1;
    bool wrote = false;
    for (int32_t i = 0; i < count; ++i) {
        if (!selected(i))
            continue;
        const int64_t r = bank.sampleRecord(i);
        std::u16string name = names[std::size_t(i)];
        if (progress.context && progress.slots &&
            ReportStep(progress.owner, *progress.context, *progress.slots, 0,
                       static_cast<float>(i) / static_cast<float>(count),
                       ConvertingText(displayName, u"parsing " + QuoteStr(name)))) {
            // Cancelling returns 1 just as a failure does; this flag is what tells the two apart.
            if (progress.cancelled != nullptr)
                *progress.cancelled = true;
            return 1;
        }

        std::u16string path = AddPathSeparator(folder) + SanitizeFileName(name) + extension;
        CheckFileExist(path, extension, kNameNumberWhenTaken);
        SamplerObjectPtr record = NewSamplerObject();
        SetItemNameAndPath(*record, GetStringFromByteArray(image, r, 20, 1, false, true), bankPath);
        const SampleData own = sampleData(image, r, base, smplBytes);
        record->part = pdta;
        record->volume = static_cast<int32_t>(own.length > 0 ? own.position : base);
        record->offset = static_cast<int32_t>(r);
        record->size = static_cast<int32_t>(own.length);
        record->typeCode = kSoundFontSampleItem;
        // Stored before the checks below, so a sample that is not converted still has its record,
        // with size 0 and the start of "smpl" as position when it has no usable data.
        results.push_back(std::move(record));

        // Tested before the data range, because a ROM sample's points do not refer to this bank's
        // "smpl" and would be logged for the wrong reason.
        if ((bank.sampleType(i) & kSampleTypeRom) != 0) {
            WriteLog(QuoteStr(name) + u" lies in a sound ROM, not in the bank: not converted");
            continue;
        }
        if (own.length <= 0) {
            const int64_t start = static_cast<uint32_t>(GetFourIntel(image, r + 20));
            const int64_t end = static_cast<uint32_t>(GetFourIntel(image, r + 24));
            if (end <= start)
                WriteLog(QuoteStr(name) + u" holds no sample data: not converted");
            else
                WriteLog(QuoteStr(name) + u" states sample data from point " + decimalText(start) + u" to "
                         + decimalText(end) + u", past the bank's " + decimalText(smplBytes / 2)
                         + u" points: not converted");
            continue;
        }

        std::u16string partnerName;
        int64_t partnerPosition = 0;
        int64_t partnerEntry = 0;
        int32_t channels = 1;
        // On success channels tells whether a partner was claimed; for a pair, the last entry of
        // used is then this one, which is what the pop_back calls below rely on.
        if (!CombineStereo(image, name, names, bank.shdr(), r, used, partnerName, partnerPosition, channels,
                           kStereoKindSoundFont, partnerEntry))
            continue;
        SampleData partner;
        if (channels == 2) {
            partner = sampleData(image, partnerPosition, base, smplBytes);
            if (partner.length <= 0) {
                // A partner without data of its own cannot be the right
                // channel: it is handed back and this sample stays mono.
                used.records.pop_back();
                channels = 1;
            } else {
                // The shortened name gives another file name, so it has to be checked against
                // existing files again.
                name = withoutChannel(name);
                path = AddPathSeparator(folder) + SanitizeFileName(name) + extension;
                CheckFileExist(path, extension, kNameNumberWhenTaken);
            }
        }

        // A rate no sample file can state is this sample's error alone: the
        // rest of the bank still converts.
        const int32_t rate = GetFourIntel(image, r + 36);
        // A rate field of 2^31 or more reads as negative and is caught by the first test.
        if (rate <= 0 || rate > kLargestSampleRate) {
            WriteLog(QuoteStr(name) + u" states a sample rate of " + IntToStr(rate) + u" Hz, outside 1 to " +
                     IntToStr(kLargestSampleRate) + u": not converted");
            // Releasing the pair leaves the partner free to be converted by itself when its turn
            // comes.
            if (channels == 2)
                used.records.pop_back();
            continue;
        }

        CWAVFileInfo info;
        info.name = name;
        info.channels = channels;
        info.sampleRate = rate;
        const uint8_t pitch = image[static_cast<uint64_t>(r + 40)];
        // The standard uses 255 for an unpitched sample and has it treated as key 60.
        info.rootKey = pitch == 255 ? 60 : pitch;
        // The correction is a signed byte in cents: 251 means -5.
        info.fineTune = static_cast<int8_t>(image[static_cast<uint64_t>(r + 41)]);
        // Turns the partner's record position back into an index: with the standard's 46-byte
        // headers and "shdr" at 2000, position 2100 gives (2100 - 2008) / 46 = 2.
        const int64_t partnerIndex = channels == 2 ? (partnerPosition - bank.shdr() - 8) / kSampleHeaderSize : -1;
        info.loopCount = playedUnlooped(i) || playedUnlooped(partnerIndex) ? 0 : 1;
        CWAVFileInfo points;
        ReadSoundFontSampleInfo(image, r, points);
        // The header's points count from the start of "smpl", the file's from its own first point:
        // start 1000, loop 1500 to 2900 and end 3000 become loop 500 to 1900 and end 2000.
        info.sampleEnd = points.sampleEnd - points.sampleStart;
        info.loopStart = points.loopStart - points.sampleStart;
        info.loopEnd = points.loopEnd - points.sampleStart;
        // A loop end that coincides with the sample start is replaced by the last point, 1999 in
        // that example.
        if (info.loopEnd == 0)
            info.loopEnd = info.sampleEnd - 1;

        ByteArray data;
        if (!readData(file.get(), own.position, own.length, data)) {
            WriteLog(QuoteStr(name) + u": its sample data could not be read: not converted");
            if (channels == 2)
                used.records.pop_back();
            continue;
        }
        info.bitsPerSample = 16;
        if (sm24 > 0) {
            // Start point 1000 lies 2000 bytes into "smpl" but 1000 bytes into "sm24". The depth
            // set next must match the widened data, as the channel and byte-order steps go by it.
            widen24(file.get(), sm24 + own.startPoint, data);
            info.bitsPerSample = 24;
        }
        if (channels == 2) {
            ByteArray right;
            // The partner is cut to this sample's length: with 6000 bytes here and 6400 there,
            // 6000 are read.
            readData(file.get(), partner.position, std::min(partner.length, own.length), right);
            if (sm24 > 0)
                widen24(file.get(), sm24 + partner.startPoint, right);
            // The left channel comes first whichever half the bank lists first.
            const bool ownIsRight = bank.sampleType(i) == 2 || (bank.sampleType(i) != 4 && !names[std::size_t(i)].empty() &&
                                                                 names[std::size_t(i)].back() == u'R');
            // In the standard, type 2 is a right and 4 a left sample. For other types a final R
            // decides, taken from names because name has already lost its suffix.
            if (ownIsRight)
                std::swap(data, right);
            Interleave(data, right, info.bitsPerSample, sampleType == kSampleTypeAiff ? 3 : 0);
        } else if (sampleType == kSampleTypeAiff) {
            // AIFF stores points most significant byte first, while the data have been least
            // significant first up to here.
            SwapArray(data, info.bitsPerSample);
        }
        // Taken after widening and interleaving, since the header states the final size: 6000
        // bytes of 16-bit mono become 9000 at 24 bits, and 18000 as a pair of equal halves.
        info.dataBytes = static_cast<int32_t>(data.size());

        ByteArray header;
        ByteArray trailer;
        WriteSampleHeader(header, trailer, 2, info, sampleType, 0);
        if (WriteSampleFile(path, header, data, trailer, sampleType) != 2) {
            WriteLog(QuoteStr(path) + u" could not be written!");
            if (channels == 2)
                used.records.pop_back();
            continue;
        }
        wrote = true;
        ++running;
        // Set after the file is written, so a zone that plays a failed sample finds no path in the
        // map and GetSoundFontParams returns 1 for it.
        waveMap.Set(i, path, name, running,
                    channels == 2 ? IntToStr(static_cast<int32_t>(partnerIndex)) : std::u16string());
    }
    return wrote ? 2 : 1;
}

} // namespace morvex
