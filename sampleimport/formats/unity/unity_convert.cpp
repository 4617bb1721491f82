// The conversions of the Unity module: programs of a bank into instruments
// with the samples they use, and one bank sample into a ".wav" file.

#include "sampleimport/formats/unity/unity_module.h"

#include "sampleimport/formats/items/sample_item_frame.h"
#include "sampleimport/formats/unity/unity_locator.h"
#include "sampleimport/formats/unity/unity_samples.h"
#include "sampleimport/samples/sample_utilities.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/session/sample_file_instrument.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/host_callbacks.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wav_file_info.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace morvex {

namespace {

constexpr const char* kConvertSource = "Import_Unity";
// The program data and a multisample record are read through a window of this size, so offsets
// taken from them must be checked against the bytes loaded.
constexpr int64_t kProgramBytes = 65536;
// Large enough for the longest header that headerLength gives, 596 bytes.
constexpr int64_t kHeaderBytes = 600;
constexpr int64_t kMaxMultisamples = 255;
constexpr int64_t kMaxSamples = 998;
constexpr int64_t kMaxZones = 1023;
constexpr int32_t kUnityTagMode = 2;
constexpr int32_t kUnityNamingWord = 3;

// Variable-length fields fill an even number of bytes: a length of 5 takes 6, a length of 6 stays
// 6. Leaving the padding out would put what follows an odd-length field one byte off.
int64_t convertPadded(int64_t n)
{
    return n + (n & 1);
}
// Reads an unsigned big-endian 32-bit number, or gives 0 when the four bytes do not all lie in the
// array. Callers lean on that 0 as "no count" or "no length".
int64_t convertFour(const ByteArray& bytes, int64_t at)
{
    if (at < 0 || at + 4 > static_cast<int64_t>(bytes.size()))
        return 0;
    // The cast to unsigned keeps FFFFFFFF as 4294967295 instead of -1, so a huge length fails the
    // upper bound checks and does not move an offset backwards.
    return static_cast<uint32_t>(GetFourMotorola(bytes, at));
}
int64_t headerLength(int32_t variant)
{
    return variant == 1 ? 56 : variant == 3 ? 592 : 596;
}

// The file positions of the bank's sample records, in order.
std::vector<int32_t> samplePositions(const std::u16string& path, int32_t type, int32_t variant, int64_t count)
{
    std::vector<int32_t> positions;
    // This search works on the file named by the path, so the byte array stays empty. The search
    // in program data does the reverse, with filled bytes and an empty path.
    const int32_t firstSample = GetUnityLoc(ByteArray(), kUnitySample, type, variant, path);
    if (firstSample <= 0)
        return positions;
    const int64_t fileLength = FileLen(path);
    // Distance from the fixed fields behind the name to the sample data. UnityWAVToEXS uses the
    // same two values, and they must stay equal for both to meet the same data.
    const int64_t dataOffset = variant == 1 ? 58 : 70;
    int64_t r = firstSample;
    // The INT32_MAX test protects the cast below, as positions are kept in 32 bits. A walk that
    // ends early gives fewer positions than count.
    for (int64_t s = 0; s < count && r + 8 <= fileLength && r <= INT32_MAX; ++s) {
        positions.push_back(static_cast<int32_t>(r));
        ByteArray head;
        LoadFile(path, head, r, 8);
        // Eight bytes of head, then the padded name: a record at 1000 with a name of 5 bytes has
        // its fields at 1000 + 8 + 6 = 1014.
        const int64_t fields = r + 8 + convertPadded(convertFour(head, 4));
        ByteArray counts;
        // The twelve bytes hold three numbers: channels, bits per sample and frames. The middle
        // one is not needed for the walk.
        LoadFile(path, counts, fields + 20, 12);
        const int64_t channels = convertFour(counts, 0);
        const int64_t frames = convertFour(counts, 8);
        // Bounding both factors by the file length before they are multiplied keeps the product
        // from overflowing 64 bits.
        if (frames > fileLength || channels > fileLength)
            break;
        const int64_t next = fields + channels * frames * 2 + dataOffset;
        // The step must go forward and stay in the file, else the loop could repeat a record or
        // read past the end. The current record is already in the list at this point.
        if (next <= r || next > fileLength)
            break;
        r = next;
    }
    return positions;
}

// The file positions of the program entries that lie in the bank, each
// found once (a walk whose step does not advance or that leaves the file
// ends the list).
std::vector<int32_t> programPositions(const std::u16string& path, int32_t count, int32_t variant)
{
    // The result is an unbroken run from the first program on, so entry k belongs to program
    // number k + 1. A negative count gives an empty list.
    std::vector<int32_t> positions;
    const int64_t fileLength = FileLen(path);
    int32_t position = 0;
    for (int32_t i = 0; i < count; ++i) {
        // A fresh copy goes into each call, so the variant given by the caller holds for the whole
        // walk.
        int32_t v = variant;
        // The walker starts from the previous entry, so the entries have to be visited in order.
        const int32_t next = GetUnityProgramLoc(path, i, v, position);
        if ((i > 0 && next <= position) || next <= 0 || int64_t { next } + 8 > fileLength)
            break;
        positions.push_back(next);
        position = next;
    }
    return positions;
}

// The file positions of the bank's multisample records, in order.
std::vector<int32_t> multisamplePositions(const std::u16string& path, int32_t type, int32_t variant)
{
    std::vector<int32_t> positions;
    int32_t v = variant;
    const int32_t first = GetUnityLoc(ByteArray(), kUnityMultisample, type, v, path);
    // The record count is stored in the four bytes before the first record, so a position of 4 or
    // less leaves no place for it.
    if (first <= 4)
        return positions;
    ByteArray countBytes;
    LoadFile(path, countBytes, first - 4, 4);
    const int64_t count = std::min<int64_t>(convertFour(countBytes, 0), kMaxMultisamples);
    const int64_t fileLength = FileLen(path);
    int64_t at = first;
    // The length call below takes at + 4 as a 32-bit position, hence the limit on at + 4 and not
    // on at alone.
    for (int64_t m = 0; m < count && at + 8 <= fileLength && at + 4 <= INT32_MAX; ++m) {
        positions.push_back(static_cast<int32_t>(at));
        // The length is measured from four bytes into the record, so these four are added back to
        // reach the next one.
        const int64_t next = at + 4 + GetUnityMultisampleLen(path, type, static_cast<int32_t>(at + 4), variant);
        if (next <= at)
            break;
        at = next;
    }
    return positions;
}

// Where a program entry's header and data lie: the header behind the name,
// the data behind the header and the block that follows it.
struct UnityProgramPlace {
    // Both positions count from the start of the bank file, not from the entry.
    int64_t header = 0;
    int64_t data = 0;
    std::u16string name;
};

// Finds the two places by adding up lengths stored in the entry, without checking them against the
// file; the caller has to do that before it loads from them. With an entry at 1000, a name of 5
// bytes and variant 3, the header is at 1014, the following block's length at 1606, and a block
// length of 11 puts the data at 1606 + 4 + 12 = 1622.
UnityProgramPlace programPlace(const std::u16string& path, int32_t entry, int32_t variant)
{
    UnityProgramPlace place;
    ByteArray bytes;
    LoadFile(path, bytes, entry, kProgramBytes);
    const int64_t n = convertFour(bytes, 4);
    // The name length comes from the file and may be any 32-bit value; the limit makes the cast
    // safe to take as a count.
    place.name = RTrimStr(GetStringFromByteArray(bytes, 8, static_cast<int32_t>(std::min<int64_t>(n, kProgramBytes)),
                                                 1, false, true));
    const int64_t header = 8 + convertPadded(n);
    const int64_t block = header + headerLength(variant);
    ByteArray length;
    // Read straight from the file, because a long name can push this position beyond the window
    // loaded above.
    LoadFile(path, length, entry + block, 4);
    place.header = entry + header;
    place.data = entry + block + 4 + convertPadded(convertFour(length, 0));
    return place;
}

bool cancelled(void* owner)
{
    bool cancel = false;
    return AskCancel(owner, cancel);
}

} // namespace

// Converts the whole bank when location is 0, else the one program with that 1-based number. The
// order is fixed by the data: the record positions are found first, the samples are extracted and
// fill the wave map, and then the zones are built with that map and added to the writer, program
// by program. A step that reports a stop ends the run with kStatusFailed.
int32_t UnityToEXS(void* owner, std::u16string& source, int32_t& typeCode, int32_t& location,
                   const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                   void*, CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
                   SamplerObjectList& results, uint8_t&)
{
    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kUnityBankType, writer) != kStatusConverted) {
        AssertFailed(kConvertSource, "UnityToEXS", __LINE__);
        return kStatusFailed;
    }
    StringVector written;
    // Exits from here on go through this, so files written before a stop or failure are still
    // reported to the caller.
    const auto finish = [&](int32_t status) {
        ReportWrittenFiles(results, written);
        return status;
    };
    ConversionSwitches switches;
    if (!GetConversionOptions(owner, options, target, instrumentFolder, u"", switches))
        return finish(0);

    std::u16string name = TrimControlChars(StripExtension(GetFileNamePart(source)));
    std::u16string programFolder = switches.outputFolder;
    std::u16string samples = sampleFolder;
    // A whole bank gets a subfolder named after it, for instruments and samples alike; a single
    // program goes directly into the given folders.
    if (location == 0) {
        programFolder = AddPathSeparator(programFolder) + SanitizeFileName(name);
        samples = AddPathSeparator(samples) + SanitizeFileName(name);
    }
    CreateFolder(RemovePathSeparator(programFolder), true);
    CreateFolder(RemovePathSeparator(samples), true);
    if (ReportStep(owner, context, slots, 0, 0.0f, ConvertingText(name, u"reading Unity file")))
        return finish(kStatusFailed);
    const uint8_t noIndexes = 0;
    writer->SetCsoIdxOption(&noIndexes);
    if (ReportStep(owner, context, slots, 0, 0.35f, ConvertingText(name, u"extracting samples from source")))
        return finish(kStatusFailed);

    int32_t first = 0, variant = 0, type = typeCode;
    const int32_t programs = GetUnityNumInst(source, first, variant, type);
    // The searches below are given one of these two types, so any other value is treated as a
    // bank.
    if (type != kUnityBankType && type != kUnityProgramType)
        type = kUnityBankType;

    // The samples: every one for the whole bank, those the program's
    // multisamples use for one program.
    int32_t v = variant;
    // A negative program count skips the search; the sample count then stays 0.
    const int32_t firstSample = programs >= 0 ? GetUnityLoc(ByteArray(), kUnitySample, type, v, source) : 0;
    int64_t sampleCount = 0;
    // As with the multisamples, the count sits in the four bytes before the first record.
    if (firstSample > 4) {
        ByteArray countBytes;
        LoadFile(source, countBytes, firstSample - 4, 4);
        sampleCount = convertFour(countBytes, 0);
    }
    // The limit also bounds the size of the skip list, which would otherwise follow whatever
    // number the file holds.
    if (sampleCount > kMaxSamples) {
        AssertFailed(kConvertSource, "UnityToEXS", __LINE__);
        sampleCount = kMaxSamples;
    }
    // One entry per sample, where 0 means extract and 1 means leave out. Starting with zeros
    // selects every sample for the whole bank.
    std::vector<int32_t> skip(static_cast<std::size_t>(sampleCount), 0);
    const std::vector<int32_t> entries = programPositions(source, programs, variant);
    const std::vector<int32_t> multisamples = multisamplePositions(source, type, variant);
    if (location != 0) {
        // For one program the list is turned round: all samples are left out, then
        // GetUnitySampleList clears the entries of those its multisamples use. A location outside
        // the bank leaves played empty, so no sample is selected.
        std::fill(skip.begin(), skip.end(), 1);
        std::vector<int32_t> played;
        if (location > 0 && location <= static_cast<int32_t>(entries.size()))
            GetUnityMSList(source, variant, type, location - 1, played);
        // These numbers are 0-based indexes into multisamples, unlike the 1-based numbers stored
        // in the program data. The walk may have found fewer records than a program refers to.
        for (const int32_t m : played) {
            if (m >= static_cast<int32_t>(multisamples.size())) {
                AssertFailed(kConvertSource, "UnityToEXS", __LINE__);
                continue;
            }
            GetUnitySampleList(source, variant, type, multisamples[static_cast<std::size_t>(m)], skip);
        }
    }
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);
    CWaveMap waveMap;
    SamplerObjectList extracted;
    // Must run before the zone loop, since GetUnityParams is given the wave map that this call is
    // passed to fill.
    UnityToWAV(source, kUnityTagMode, AddPathSeparator(samples), waveMap, skip, sampleType, name, extracted,
               kUnityNamingWord);
    if (cancelled(owner))
        return finish(kStatusFailed);
    writer->AddWaveMap(waveMap);
    const std::vector<int32_t> positions = samplePositions(source, type, variant, sampleCount);
    const int64_t fileLength = FileLen(source);

    // Only the programs that lie in the bank are converted.
    const auto present = static_cast<int32_t>(entries.size());
    // The bank announces more programs than the walk could reach; the ones found are still
    // converted.
    if (present < programs)
        AssertFailed(kConvertSource, "UnityToEXS", __LINE__);
    // With 5 programs present, location 3 gives the range 2 to 3, which is one pass. Location 7
    // gives 6 to 6 and a negative location also gives an empty range, so entries is not indexed
    // out of bounds.
    int32_t begin = 0;
    int32_t end = present;
    if (location != 0) {
        begin = location - 1;
        end = location <= present && location > 0 ? location : begin;
    }
    const int32_t range = std::max(end - begin, 0);
    for (int32_t k = begin, c = 0; k < end; ++k, ++c) {
        // Covers the span from 0.55 up to 0.9: the second of four programs reports 0.25 * 0.35 +
        // 0.55 = 0.6375. The division is reached only inside the loop, where range is at least 1.
        const float progress = static_cast<float>(c) / static_cast<float>(range) * 0.35f + 0.55f;
        const UnityProgramPlace place = programPlace(source, entries[static_cast<std::size_t>(k)], variant);
        const std::u16string& programName = place.name;
        const std::u16string parsing = u"parsing " + QuoteStr(programName);
        if (ReportStep(owner, context, slots, 0, progress, ConvertingText(name, parsing)))
            return finish(kStatusFailed);
        const int64_t h = place.header;
        const int64_t chunk = place.data;
        // A program whose header or data does not lie in the bank gives no
        // instrument.
        if (h + headerLength(variant) > fileLength || chunk + 8 > fileLength) {
            AssertFailed(kConvertSource, "UnityToEXS", __LINE__);
            continue;
        }
        ByteArray header;
        LoadFile(source, header, h, kHeaderBytes);
        ByteArray program;
        LoadFile(source, program, chunk, kProgramBytes);

        for (int32_t i = 0; i < 2; ++i) {
            v = variant;
            // Here the search runs on the loaded program data, so the result is an offset into
            // program and not a file position.
            const int64_t o = GetUnityLoc(program, kUnityOsc1 + i, type, v, u"");
            // Two lengths follow at o + 4 and o + 8. The first must be 0, because the block offset
            // below allows for the body of the second alone.
            if (o <= 0 || o + 12 > static_cast<int64_t>(program.size()) || convertPadded(convertFour(program, o + 4)) != 0)
                continue;
            const int64_t block = o + 12 + convertPadded(convertFour(program, o + 8));
            // The multisample number is 1-based, with 0 for none. A block outside the loaded bytes
            // also reads as 0 and is passed over by the next test.
            const int64_t m = convertFour(program, block);
            if (m < 1 || block + 8 > static_cast<int64_t>(program.size()))
                continue;
            if (m > kMaxMultisamples) {
                AssertFailed(kConvertSource, "UnityToEXS", __LINE__);
                continue;
            }
            const std::u16string ms = parsing + u" MS " + IntToStr(static_cast<int32_t>(m));
            if (ReportStep(owner, context, slots, 0, progress, ConvertingText(name, ms)))
                return finish(kStatusFailed);
            // The number can be within the limit and still point past the records that were found.
            if (m > static_cast<int64_t>(multisamples.size())) {
                AssertFailed(kConvertSource, "UnityToEXS", __LINE__);
                continue;
            }
            const int32_t at = multisamples[static_cast<std::size_t>(m - 1)];
            const int64_t length = GetUnityMultisampleLen(source, type, at + 4, variant);
            if (length > 32767)
                AssertFailed(kConvertSource, "UnityToEXS", __LINE__);
            ByteArray record;
            // The length leaves out the record's first four bytes, so they are added. The clamp
            // holds the read to the window whatever length was reported.
            LoadFile(source, record, at, std::clamp<int64_t>(length + 4, 0, kProgramBytes));
            // The zones start behind the name and a fixed part whose last four bytes are the zone
            // count. For variant 1 and a name of 7 bytes, the first zone is at 8 + 8 + 14 = 30 and
            // the count at 26. GetUnitySampleList works out the same places and has to agree, or
            // zones would name samples that were not extracted.
            const int64_t firstZone = 8 + convertPadded(convertFour(record, 4)) + (variant == 1 ? 14 : 18);
            int64_t zones = convertFour(record, firstZone - 4);
            if (zones > kMaxZones) {
                AssertFailed(kConvertSource, "UnityToEXS", __LINE__);
                zones = kMaxZones;
            }
            // Made anew for each oscillator and passed along with all of its zones, so what
            // GetUnityParams keeps in it does not reach the other oscillator.
            CZantrelStruct groupTemplate;
            // The view holds pointers to header, program and positions, which must outlive it;
            // they are declared in enclosing scopes for that reason.
            UnityProgramView view;
            view.path = source;
            view.type = type;
            view.variant = variant;
            view.header = &header;
            view.program = &program;
            view.block = static_cast<int32_t>(block);
            view.oscillator = i;
            view.samplePositions = &positions;
            int64_t z = firstZone;
            for (int64_t n = 1; n <= zones; ++n) {
                const std::u16string zoneText = ms + u" Zone " + IntToStr(static_cast<int32_t>(n));
                if (ReportStep(owner, context, slots, 0, progress, ConvertingText(name, zoneText)))
                    return finish(kStatusFailed);
                // A zone is a padded name plus a fixed part, so zones differ in size and must be
                // walked in order: a name of 9 bytes gives 10 + 80 = 90 outside variant 1.
                const int64_t zoneLength = convertPadded(convertFour(record, z + 8)) + (variant == 1 ? 72 : 80);
                if (zoneLength > 8191)
                    AssertFailed(kConvertSource, "UnityToEXS", __LINE__);
                // A zone that is cut off ends the list, which keeps the copy below inside the
                // record. The zones already added stay in the instrument.
                if (z + zoneLength > static_cast<int64_t>(record.size()))
                    break;
                ByteArray zoneBytes;
                zoneBytes.Allocate(static_cast<uint64_t>(zoneLength));
                zoneBytes.CopyMem(0, record, static_cast<uint64_t>(z), static_cast<uint64_t>(zoneLength));
                CZantrelStruct zone;
                GetUnityParams(zone, view, zoneBytes, groupTemplate, waveMap);
                // A zone without a sample file has nothing to play.
                if (!zone.sampleFile.empty())
                    writer->AddSample(zone);
                z += zoneLength;
            }
        }
        // Last point at which a stop keeps this program's AddParameters call from being made.
        if (ReportStep(owner, context, slots, 0, -1.0f, u""))
            return finish(kStatusFailed);
        StringVector files;
        // The flag is 0 when programs are to be combined, the case in which the joint file is
        // written after the loop.
        writer->AddParameters(programFolder, SanitizeFileName(programName), switches.combinePrograms != 1 ? 1 : 0,
                              files);
        written.insert(written.end(), files.begin(), files.end());
    }
    // Placed after the loop because the writer has to have received the zones and parameters of
    // all converted programs.
    if (target == 303 || switches.combinePrograms == 1) {
        if (ReportStep(owner, context, slots, 0, 0.9f, ConvertingText(name, u"creating and writing Zantrel file")))
            return finish(kStatusFailed);
        StringVector files;
        writer->WriteFile(programFolder, SanitizeFileName(name), files);
        written.insert(written.end(), files.begin(), files.end());
    }
    LogMessageHook(target, name);
    return finish(kStatusConverted);
}

// Takes the record position from the request, checks the record's fields against the file, writes
// the sample as a wave file and, unless kUnityWaveOnlyFlag is set, has WAVToEXS build an
// instrument from it. The wave file is added to results once it has been written.
int32_t UnityWAVToEXS(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                      CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                      SamplerObjectList& results, uint8_t& session)
{
    constexpr const char* member = "UnityWAVToEXS";
    if (request == nullptr)
        return kStatusFailed;
    const std::u16string itemName = SampleItemText(request->name);
    SampleItemOutput out;
    if (!PrepareSampleItemOutput(*request, options, false, SanitizeFileName(itemName), member, out))
        return kStatusFailed;

    // The item carries only the record's position: the bank's header tells
    // where the data starts.
    int32_t first = 0, variant = 0, type = 0;
    // Called for the variant, which decides where the sample data starts; first and type are not
    // used afterwards.
    GetUnityNumInst(source, first, variant, type);
    const int64_t fileLength = FileLen(source);
    const int64_t r = request->offset;
    ByteArray head;
    if (r <= 0 || r + 8 > fileLength || !LoadFile(source, head, r, 8))
        return SampleItemFailed(member, QuoteStr(source) + u": the sample record lies outside the file");
    const int64_t n = convertFour(head, 4);
    // Offset of the fixed fields within the record. The last one read starts at s + 36, so 40
    // bytes are needed: with a name of 5 bytes, s is 14 and the record read is 54 bytes long.
    const int64_t s = 8 + convertPadded(n);
    if (r + s + 40 > fileLength)
        return SampleItemFailed(member, QuoteStr(source) + u": the sample record lies outside the file");
    ByteArray record;
    LoadFile(source, record, r, s + 40);
    const double rate = GetDoubleMotorola(record, s);
    const int64_t channels = convertFour(record, s + 20);
    const int64_t bits = convertFour(record, s + 24);
    const int64_t frames = convertFour(record, s + 28);
    // The rate test is written as a negated range so that a NaN, which fails both comparisons, is
    // rejected too.
    if (!(rate >= 1.0 && rate <= kLargestSampleRate) || channels < 1 || channels > 64 || (bits != 16 && bits != 24 && bits != 32)
        || frames < 1)
        return SampleItemFailed(member, QuoteStr(source) + u": the sample record gives no sample");
    // The checks above bound the factors, so the product stays far below the 64-bit limit. The
    // INT32_MAX test that follows then makes the casts of dataBytes and frames valid.
    const int64_t dataBytes = frames * (bits / 8) * channels;
    const int64_t dataAt = r + s + (variant == 1 ? 58 : 70);
    if (dataBytes > INT32_MAX || dataAt + dataBytes > fileLength)
        return SampleItemFailed(member, QuoteStr(source) + u": the sample data lies outside the file");

    CWAVFileInfo info;
    info.name = GetStringFromByteArray(record, 8, static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX)), 1, false, true);
    info.sampleRate = static_cast<int32_t>(rate);
    info.channels = static_cast<int32_t>(channels);
    info.bitsPerSample = static_cast<int32_t>(bits);
    info.dataBytes = static_cast<int32_t>(dataBytes);
    info.rootKey = 60;
    info.sampleStart = 0;
    // Sample positions are inclusive: 1000 frames end at 999.
    info.sampleEnd = static_cast<int32_t>(frames - 1);
    const int64_t loopEnd = convertFour(record, s + 36);
    // A loop start behind the last frame is pulled back to it, as is the loop end below: with 1000
    // frames, a stored end of 1200 becomes 999.
    info.loopStart = static_cast<int32_t>(std::min<int64_t>(convertFour(record, s + 32), frames - 1));
    // A stored loop end of 0 marks a sample without a loop.
    if (loopEnd == 0) {
        info.loopCount = 0;
        info.loopEnd = info.sampleEnd - 1;
    } else {
        info.loopCount = 1;
        info.loopEnd = static_cast<int32_t>(std::min<int64_t>(loopEnd, frames - 1));
    }
    ByteArray data;
    LoadFile(source, data, dataAt, dataBytes);
    // The bank's numbers are stored high byte first while WAV data is low byte first, so the bytes
    // are swapped before writing. The sample width tells how many bytes belong together.
    SwapArray(data, info.bitsPerSample);
    if (WriteSampleItemFile(out, info, data) != kStatusConverted)
        return kStatusFailed;
    if ((request->spare & kUnityWaveOnlyFlag) == 0) {
        // Local copies are passed on, so out.path is unchanged when the result entry is made from
        // it below.
        std::u16string sample = out.path;
        std::u16string control;
        int32_t location = 0;
        ScratchList scratch;
        WAVToEXS(owner, sample, control, location, out.instrumentFolder, RemovePathSeparator(GetFolderPart(out.path)),
                 target, scratch, spare, context, slots, options, results, session);
    }
    SamplerObjectPtr entry = NewSamplerObject();
    SetItemNameAndPath(*entry, StripExtension(GetFileNamePart(out.path)), out.path);
    entry->typeCode = kSampleTypeWav;
    results.push_back(std::move(entry));
    return kStatusConverted;
}

} // namespace morvex
