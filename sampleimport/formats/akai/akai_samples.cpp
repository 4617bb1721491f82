/*
 * Converts the samples of an Akai volume image to sample files, then finds the file a program's
 * zone should use. The conversion walks the 24-byte directory entries, reads each sample's header
 * at the entry's block, joins stereo partners into one interleaved file, and records path and name
 * in the wave map. The lookup works on that map, so the conversion has to come first; it can split
 * one channel off a joined file when a keygroup uses one side alone. The walk marks joined pairs
 * in the image's directory and puts the directory back when it ends.
 */
#include "sampleimport/formats/akai/akai_samples.h"

#include "sampleimport/formats/akai/akai_directory.h"
#include "sampleimport/formats/akai/akai_values.h"
#include "sampleimport/samples/akai_text.h"
#include "sampleimport/samples/sample_file_utilities.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/samples/stereo_pairing.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/registry_settings.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/wav_file_info.h"
#include "sampleimport/writer/wave_map.h"

#include <algorithm>
#include <climits>

namespace morvex {
namespace {

constexpr int64_t kAkaiHeaderRead = 150; // the fields read lie below this
constexpr int32_t kAkaiWaveEntries = 510;

bool isAkaiSample(uint8_t type) { return type == kAkaiS1000Sample || type == kAkaiS3000Sample; }

bool isChannelSuffix(const std::u16string& s) { return s == u" L" || s == u"-L" || s == u" R" || s == u"-R"; }

// One sample's words in the image: where they start and how many are
// present (fewer than the header states when the image ends first).
struct AkaiWords {
    int64_t start = 0;
    int64_t count = 0;
};

// The words are located from the end of the object, so the header's length is not needed. With the
// header at 8192, a size of 2150 and 1000 words stated, they start at 8192 + 2150 - 2000 = 8342;
// in an image of 10000 bytes (10000 - 8342) / 2 = 829 of them are present. False when the start
// falls before the header, as when more words are stated than the size holds, or past the image's
// end.
bool akaiWords(const ByteArray& image, int64_t entry, int64_t header, AkaiWords& words)
{
    const int64_t stated = static_cast<uint32_t>(GetFourIntel(image, header + 26));
    const int64_t size = AkaiSize3(image, entry + 17);
    words.start = header + size - 2 * stated;
    const int64_t length = static_cast<int64_t>(image.size());
    if (words.start < header || words.start > length)
        return false;
    words.count = std::min(stated, (length - words.start) / 2);
    if (words.count < stated)
        WriteLog(u"Sample data cut to the image: " + IntToStr(static_cast<int32_t>(words.count)) + u" words");
    return true;
}

} // namespace

// Returns 2 after a full walk, even if samples were skipped on the way, and 1 when the directory
// holds no sample or a file cannot be written.
int32_t AkaiToWAV(ByteArray& image, int32_t tagMode, const std::u16string& folder, CWaveMap& waveMap, int32_t type,
                  int32_t options)
{
    const bool combine = GetRegistryInt(kConverterApplicationC, kConverterSection, u"CombineStereo", 1, kRegistryText) != 0 &&
                         (options & kAkaiNoStereoPairs) == 0;
    std::u16string extension;
    ChooseSampleExtension(options, type, extension);
    // Whole entries only, less one: a directory of 512 bytes gives 504 - 1 = 503, and the last
    // entry visited starts at 480. Anything under 24 bytes gives -1 and ends here.
    const int64_t limit = std::min<int64_t>(GetAkaiVolumeDirSize(image) / 24 * 24 - 1, static_cast<int64_t>(image.size()));
    if (limit <= 0)
        return 1;
    // The walk overwrites type bytes in the image, so the directory is copied first. Each exit
    // from the walk has to call restore, or joined pairs would no longer count as samples for the
    // caller.
    ByteArray directory;
    directory.Allocate(static_cast<uint64_t>(limit));
    directory.CopyMem(0, image, 0, static_cast<uint64_t>(limit));
    auto restore = [&] { image.CopyMem(0, directory, 0, directory.size()); };
    auto typeAt = [&](int64_t entry) { return AkaiByte(image, entry + 16); };

    bool anySample = false;
    for (int64_t entry = 0; entry < limit && !anySample; entry += 24)
        anySample = isAkaiSample(typeAt(entry));
    if (!anySample)
        return 1;

    StereoUsedList used;
    // Shared by all samples, so a field left unset in one pass would carry over from the sample
    // before; that is why the branch without a loop sets every loop field too.
    CWAVFileInfo info;
    int32_t counter = 0;
    for (int64_t entry = 0; entry < limit; entry += 24) {
        const uint8_t sampleType = typeAt(entry);
        if (!isAkaiSample(sampleType))
            continue;
        const int64_t header = int64_t { GetTwoIntel(image, entry + 20) } * kAkaiBlockBytes;
        if (AkaiByte(image, header) != 3)
            continue;
        std::u16string name = RTrimStr(GetAkaiName(image, entry));
        if (header + kAkaiHeaderRead > static_cast<int64_t>(image.size())) {
            WriteLog(QuoteStr(name) + u": the sample header lies beyond the image, skipped");
            continue;
        }
        if (AkaiByte(image, header + 1) == 0x3A) {
            WriteLog(QuoteStr(name) + u": the sample data lie in an outside file, skipped");
            continue;
        }
        // The rate is taken once, here: one the engine cannot play is this
        // sample's error, and the rest of the volume converts.
        int32_t fineTune = 0;
        GetAkaiSamplePitch(image, header, info.rootKey, info.sampleRate, fineTune);
        if (info.sampleRate < 1 || info.sampleRate > kLargestSampleRate) {
            WriteLog(QuoteStr(name) + u" states a sample rate of " + IntToStr(info.sampleRate) + u" Hz, outside 1 to " +
                     IntToStr(kLargestSampleRate) + u": skipped");
            continue;
        }
        WriteLog(u"");
        WriteLog(u"Got Sample " + QuoteStr(name));
        int32_t channels = 1;
        int64_t partnerHeader = 0;
        int64_t partnerEntry = 0;
        info.name = name;
        const std::u16string suffix = RightStr(name, 2);
        if (!combine) {
            WriteLog(u"\tWAVEMAP_NOCOMBINE FileName = " + folder + SanitizeFileName(name) + extension);
        } else {
            std::u16string partnerName;
            CombineStereo(image, name, {}, entry, header, used, partnerName, partnerHeader, channels, kStereoKindAkai,
                          partnerEntry);
            WriteLog(u"Checking for partner; Channels: " + IntToStr(channels));
            WriteLog(u"\t...done");
            if (LeftStr(name, 7) != u"#R#C#S#") {
                const std::u16string shown =
                    channels == 2 ? LTrimStr(name.substr(0, name.size() >= 2 ? name.size() - 2 : 0)) : name;
                WriteLog(u"\t#R#C#S# FileName = " + folder + SanitizeFileName(shown) + extension);
            }
        }
        if (channels == 2) {
            // With both type bytes cleared, the walk passes over the partner when it gets there,
            // so a pair is written once. The name search below relies on this as well: it
            // considers only entries whose type is 0.
            image[static_cast<uint64_t>(entry + 16)] = 0;
            image[static_cast<uint64_t>(partnerEntry + 16)] = 0;
            if (isChannelSuffix(suffix)) {
                const std::u16string base = LeftStr(name, static_cast<int32_t>(name.size()) - 2);
                const bool left = suffix == u" L" || suffix == u"-L";
                for (int64_t other = 0; other < limit; other += 24) {
                    if (other == entry || typeAt(other) != 0)
                        continue;
                    const std::u16string otherName = GetAkaiName(image, other);
                    const std::u16string otherSuffix = RightStr(otherName, 2);
                    const bool opposite = left ? (otherSuffix == u" R" || otherSuffix == u"-R")
                                               : (otherSuffix == u" L" || otherSuffix == u"-L");
                    if (!opposite || LeftStr(otherName, static_cast<int32_t>(otherName.size()) - 2) != base)
                        continue;
                    WriteLog(u"Found Partner Sample " + QuoteStr(otherName));
                    partnerHeader = int64_t { GetTwoIntel(image, other + 20) } * kAkaiBlockBytes;
                    // For PIANO-L with the partner PIANO-R the map gets the text PIANO-L-R, while
                    // the file and the sample become plain PIANO, the base name that
                    // GetAkaiWaveIndex compares with.
                    waveMap.InsertOne(counter, CWaveMap::kPath, name + otherSuffix);
                    name = RTrimStr(base);
                    info.name = name;
                    break;
                }
            }
        }
        const std::u16string path = folder + SanitizeFileName(RTrimStr(name)) + extension;

        AkaiWords own;
        if (!akaiWords(image, entry, header, own)) {
            WriteLog(QuoteStr(name) + u": the sample data lie beyond the image, skipped");
            continue;
        }
        WriteLog(u"DataStart " + IntToStr(static_cast<int32_t>(own.start)));
        AkaiWords partner;
        int64_t dataSize = 2 * own.count;
        // A partner that cannot be read turns the pair back into one channel, with dataSize still
        // 2 x own.count. Otherwise the longer side sets the length: 1000 and 900 words make 4 x
        // 1000 bytes.
        if (channels == 2) {
            if (partnerHeader + kAkaiHeaderRead > static_cast<int64_t>(image.size()) ||
                !akaiWords(image, partnerEntry, partnerHeader, partner)) {
                WriteLog(QuoteStr(name) + u": the partner's data lie beyond the image; written as one channel");
                channels = 1;
            } else {
                WriteLog(u"DataStart2 " + IntToStr(static_cast<int32_t>(partner.start)));
                WriteLog(u"DataSize1 " + IntToStr(static_cast<int32_t>(own.count)));
                WriteLog(u"DataSize2 " + IntToStr(static_cast<int32_t>(partner.count)));
                dataSize = 4 * std::max(own.count, partner.count);
            }
        }
        WriteLog(u"Pre DataSize " + IntToStr(static_cast<int32_t>(std::min<int64_t>(dataSize, INT32_MAX))));

        const int32_t typeCode = sampleType == kAkaiS1000Sample ? 112 : 240;
        if (GetAkaiLoopPoints(image, header, typeCode, info.loopStart, info.loopEnd)) {
            info.loopCount = 1;
            info.loopMode = 2;
        } else {
            info.loopCount = 0;
            info.loopMode = 0;
            info.loopStart = 0;
            info.loopEnd = static_cast<int32_t>(own.count);
        }
        info.coarseTune = 0;
        info.fineTune = fineTune;
        info.sampleStart = GetFourIntel(image, header + 30);
        info.channels = channels;
        info.bitsPerSample = 16;
        info.dataBytes = static_cast<int32_t>(std::min<int64_t>(dataSize, INT32_MAX));
        WriteLog(u"Ready DataSize " + IntToStr(info.dataBytes));
        WriteLog(u"Ready DataSize " + IntToStr(info.dataBytes));
        if (dataSize <= 0) {
            WriteLog(u"Data Size was zero, skipping");
            continue;
        }

        ByteArray headerBytes;
        ByteArray trailer;
        WriteSampleHeader(headerBytes, trailer, tagMode, info, type, 0);
        ByteArray data;
        data.Allocate(static_cast<uint64_t>(dataSize));
        if (channels == 1) {
            data.CopyMem(0, image, static_cast<uint64_t>(own.start), static_cast<uint64_t>(dataSize));
        } else {
            // Each frame takes four bytes: the entry's own word at 4k, the partner's at 4k + 2.
            // There are two loops because the sides may differ in length.
            unsigned char* out = data.data();
            const unsigned char* in = image.data();
            for (int64_t k = 0; k < own.count; ++k)
                out[4 * k] = in[own.start + 2 * k], out[4 * k + 1] = in[own.start + 2 * k + 1];
            for (int64_t k = 0; k < partner.count; ++k)
                out[4 * k + 2] = in[partner.start + 2 * k], out[4 * k + 3] = in[partner.start + 2 * k + 1];
        }
        // Registered only after the last skip test, so the indexes run on without gaps.
        // GetAkaiWaveIndex matches on kName2 and takes the file's path from kName.
        waveMap.InsertOne(counter, CWaveMap::kName, path);
        waveMap.InsertOne(counter, CWaveMap::kName2, name);
        waveMap.SetValue(counter, 0, counter);
        ++counter;
        // AIFF holds big-endian words; the other types take the image's byte order unchanged.
        if (type == kSampleTypeAiff)
            SwapArray16(data);
        if (WriteSampleFile(path, headerBytes, data, trailer, type) != kWritten) {
            restore();
            return 1;
        }
    }
    restore();
    return 2;
}

// Gives the map index for the sample a zone names, or -1 for the right side of a joined pair. A
// 12-character name with a channel suffix first has the keygroup's zones counted, because a joined
// file serves a balanced pair but not a side left without a partner.
int32_t GetAkaiWaveIndex(CWaveMap& waveMap, const std::u16string& name, bool considerPan, const ByteArray& program,
                         int32_t zone, int64_t keygroup)
{
    auto entryText = [&](int32_t i) { return waveMap.Get(i, CWaveMap::kName2); };
    const int32_t entries = std::min(waveMap.GetLen(), kAkaiWaveEntries);
    const std::u16string suffix = RightStr(name, 2);
    // Other names take the first equal entry, then the first empty one, then the index after the
    // last; with all 510 taken the result is 0.
    if (name.size() != 12 || !isChannelSuffix(suffix)) {
        for (int32_t i = 0; i < entries; ++i)
            if (entryText(i) == name)
                return i;
        for (int32_t i = 0; i < entries; ++i)
            if (entryText(i).empty())
                return i;
        return entries < kAkaiWaveEntries ? entries : 0;
    }
    const std::u16string base = RTrimStr(name.substr(0, 10));
    const bool left = suffix == u"-L" || suffix == u" L";
    auto zoneName = [&](int32_t z) { return GetAkaiName(program, keygroup + 34 + 24 * int64_t { z }); };
    int32_t lefts = 0;
    int32_t rights = 0;
    for (int32_t z = 0; z < 4; ++z) {
        const std::u16string other = zoneName(z);
        if (other.size() != 12 || RTrimStr(other.substr(0, 10)) != base)
            continue;
        const std::u16string end = other.substr(10);
        lefts += end == u"-L" || end == u" L";
        rights += end == u"-R" || end == u" R";
    }
    const bool larger = left ? lefts > rights : rights > lefts;
    bool partnerInGroup = false;
    if (larger) {
        const std::u16string partner = name.substr(0, 11) + (name.back() == u'L' ? u"R" : u"L");
        // Earlier zones of the same name use up partners first. With zones L, R, L, zone 0 finds
        // the R; for zone 2 skip is 1, the only R is spent on it, and the zone counts as alone.
        int32_t skip = 0;
        for (int32_t z = 0; z < zone && z < 4; ++z)
            skip += zoneName(z) == name;
        for (int32_t z = 0; z < 4 && !partnerInGroup; ++z) {
            if (zoneName(z) != partner)
                continue;
            if (skip > 0)
                --skip;
            else
                partnerInGroup = true;
        }
        if (!partnerInGroup) {
            // The signed pan byte lies 18 bytes into the zone. If the caller lets pan count, a
            // left name at -50 or a right one at 50 uses the joined file as it is, and no channel
            // is split off.
            const auto pan = static_cast<int8_t>(AkaiByte(program, keygroup + 52 + 24 * int64_t { zone }));
            const bool hardPanned = considerPan && pan == (left ? -50 : 50);
            int32_t remembered = -1;
            int32_t fresh = entries;
            // An entry that already carries the full name is returned before any extraction. The
            // first empty slot ends the search and becomes the index for the split-off channel.
            for (int32_t i = 0; i < entries; ++i) {
                const std::u16string text = entryText(i);
                if (text == name)
                    return i;
                if (text == base) {
                    if (hardPanned)
                        return i;
                    remembered = i;
                }
                if (text.empty()) {
                    fresh = i;
                    break;
                }
            }
            const std::u16string file = waveMap.Get(remembered < 0 ? 0 : remembered, CWaveMap::kName);
            if (GetExtension(file, true) != u".stw")
                ExtractChannelFile(file, name, waveMap, fresh, left ? 0 : 1);
            return fresh;
        }
    }
    // The pair was joined: the left zone takes the file and the right one gets -1, so the stereo
    // file is not assigned twice.
    for (int32_t i = 0; i < entries; ++i)
        if (entryText(i) == base)
            return left ? i : -1;
    // Sides stored under their own names end here. Unlike the direct match above, the last equal
    // entry wins.
    int32_t last = -1;
    for (int32_t i = 0; i < entries; ++i)
        if (entryText(i) == name)
            last = i;
    return last >= 0 ? last : entries;
}

} // namespace morvex
