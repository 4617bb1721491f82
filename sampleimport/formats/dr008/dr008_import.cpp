/*
 * Turns a drum kit into one instrument with a zone per sample record on its pad's note, and lists
 * the samples a kit names. Both jobs load the kit into a Dr008Kit and take each pad's records from
 * padRecords, so they share one set of bounds checks. The conversion walks the pads twice. The
 * first pass writes or locates each sample and fills the wave map and the index list; the second
 * builds zones that look their samples up there, so it cannot run earlier.
 */
#include "sampleimport/formats/dr008/dr008_import.h"

#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_rewrap.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <memory>

namespace morvex {
namespace {

constexpr const char* kDr008Source = "Import_DR008";
constexpr int64_t kDr008PadTableAt = 4;
constexpr int64_t kDr008PadTableBytes = int64_t{ kDR008Pads } * kDR008PadEntry;
constexpr int64_t kDr008SampleCountAt = 17828;
constexpr int64_t kDr008SampleTableAt = 17832;
constexpr int64_t kDr008Record = 536;
// Just long enough to end with the location word at 516. The full record goes on to the velocity
// limits at 520 and 524, which the first pass has no use for.
constexpr int64_t kDr008ShortRecord = 520;
// The pad table ends before the sample table's count.
static_assert(kDr008PadTableAt + kDr008PadTableBytes <= kDr008SampleCountAt);

// The kit read once, with every read bounded by its bytes.
struct Dr008Kit {
    ByteArray bytes;

    int64_t length() const { return static_cast<int64_t>(bytes.size()); }
    uint32_t u32(int64_t at) const
    {
        // Zero for a read past the end makes a cut-off kit look empty: a pad offset of 0 is no
        // pad, and a count of 0 is no records.
        if (at < 0 || at + 4 > length())
            return 0;
        return static_cast<uint32_t>(GetFourIntel(bytes, at));
    }
    int64_t padOffset(int32_t pad) const
    {
        // The sign matters: a stored 0xFFFFFFFF becomes -1, which the callers' tests for 0 or less
        // turn away as an empty pad.
        return static_cast<int32_t>(u32(kDr008PadTableAt + int64_t{ pad } * kDR008PadEntry + 20));
    }
    uint32_t padKind(int32_t pad) const { return u32(kDr008PadTableAt + int64_t{ pad } * kDR008PadEntry); }
    ByteArray slice(int64_t at, int64_t count) const
    {
        ByteArray out;
        if (at < 0 || at >= length() || count <= 0)
            return out;
        // Near the end of the kit the slice is shorter than asked for: with 530 bytes left, a
        // request for 536 gives 530. Readers of a record therefore check its size again.
        const int64_t n = std::min(count, length() - at);
        out.Allocate(static_cast<uint64_t>(n));
        out.CopyMem(0, bytes, static_cast<uint64_t>(at), static_cast<uint64_t>(n));
        return out;
    }
};

// The sample records of pad `pad`, each `recordBytes` long (a 536-byte
// record of a layered pad is always read whole): none for an empty pad, a
// silent or unknown kind (the last reported), or a block past the kit.
std::vector<ByteArray> padRecords(const Dr008Kit& kit, int32_t pad, int64_t recordBytes)
{
    std::vector<ByteArray> records;
    const int64_t f = kit.padOffset(pad);
    if (f <= 0 || f >= kit.length())
        return records;
    const uint32_t kind = kit.padKind(pad);
    const auto take = [&](int64_t at, int64_t bytes) {
        // The test is for the short length even when a full record is wanted. A single-sample
        // record at the very end may lack its last 16 bytes, which are read for layered pads only.
        if (at + kDr008ShortRecord > kit.length())
            return;
        records.push_back(kit.slice(at, bytes));
    };
    if (kind == kDR008SingleA) {
        take(f + 48, recordBytes);
    } else if (kind == kDR008SingleB) {
        take(f + 164, recordBytes);
    } else if (kind == kDR008Layered) {
        // A record count larger than the bytes that follow stops at the end.
        const int64_t stated = kit.u32(f + 12);
        // With the block at 1000 in a kit of 3000 bytes, 1984 bytes follow the 16-byte head, room
        // for 3 whole records, so a stated count of 500 still gives 3.
        const int64_t fit = std::max<int64_t>(0, (kit.length() - f - 16) / kDr008Record);
        const int64_t count = std::min(stated, fit);
        for (int64_t r = 0; r < count; ++r)
            records.push_back(kit.slice(f + 16 + r * kDr008Record, kDr008Record));
    } else if (kind != kDR008Silent) {
        AssertFailed(kDr008Source, "padRecords", __LINE__);
    }
    return records;
}

uint32_t recordU32(const ByteArray& record, int64_t at)
{
    // Missing fields read as 0, as in Dr008Kit::u32.
    if (at < 0 || at + 4 > static_cast<int64_t>(record.size()))
        return 0;
    return static_cast<uint32_t>(GetFourIntel(record, at));
}

std::u16string recordText(const ByteArray& record, int64_t at)
{
    // A text field is taken whole or not at all. The file name fills bytes 4 to 259 and the folder
    // 260 to 515, right up to the location word.
    if (at + 256 > static_cast<int64_t>(record.size()))
        return u"";
    return TrimControlChars(GetStringFromByteArray(record, at, 256));
}

bool isEmbedded(const ByteArray& record)
{
    // With 3 or 4 the sample is found by its index in the kit's own table; with any other value
    // the record's path is used.
    const uint32_t location = recordU32(record, 516);
    return location == 3 || location == 4;
}

// Nothing is put between folder and name, so the folder text has to bring its own separator. The
// result is also the key under which the wave map is searched, so both passes must build it here.
std::u16string externalPath(const ByteArray& record) { return recordText(record, 260) + recordText(record, 4); }

std::u16string programNameOf(const std::u16string& kitPath)
{
    return TrimControlChars(StripExtension(GetFileNamePart(kitPath)));
}

std::u16string translatingText(const std::u16string& name, const std::u16string& step)
{
    return u"Translating DR-008 Program " + QuoteStr(name) + u"; " + step;
}

} // namespace

SamplerObjectList SubDirs_DR008(const CSamplerObject& request, const uint8_t* stopFlag)
{
    SamplerObjectList list;
    // A missing path is treated like an empty one and gives an empty list.
    const std::u16string kitPath = request.path != nullptr ? std::u16string(request.path) : std::u16string();
    Dr008Kit kit;
    if (kitPath.empty() || !LoadFile(kitPath, kit.bytes))
        return list;
    const bool stop = stopFlag != nullptr && *stopFlag != 0;
    const std::u16string kitName = StripExtension(GetFileNamePart(kitPath));
    StringVector seen;
    for (int32_t pad = 0; pad < kDR008Pads; ++pad) {
        const int64_t f = kit.padOffset(pad);
        for (const ByteArray& record : padRecords(kit, pad, kDr008Record)) {
            const uint32_t index = recordU32(record, 0);
            const std::u16string folder = recordText(record, 260);
            std::u16string name;
            std::u16string path;
            if (recordU32(record, 516) == 4) {
                // Keeps the last three digits of the padded number: index 11 gives "00012" and
                // then "012".
                const std::u16string number = u"000" + IntToStr(static_cast<int32_t>(index + 1));
                name = kitName + u"Sample " + number.substr(number.size() - 3) + u".wav";
                path = AddPathSeparator(folder) + name;
            } else {
                name = recordText(record, 4);
                path = folder + name;
            }
            // -1 means the path was new. A sample used by several pads is listed once, with the
            // offset of the first pad that names it.
            if (FindOrAddString(seen, path) != -1)
                continue;
            SamplerObjectPtr entry = NewListingEntry(name, path);
            entry->typeCode = GetFileTypeCode(path);
            entry->offset = static_cast<int32_t>(f);
            // The entry owns this string as a heap block, so the old one is released before the
            // kit's path takes its place.
            free(entry->reference);
            entry->reference = DupWStr(kitPath);
            entry->hasContent = 0;
            entry->isContainer = 0;
            if (AppendListingEntry(list, std::move(entry), stop))
                return list;
        }
    }
    return list;
}

// Returns false only for an embedded sample with no written file. The index list must already be
// filled by the first pass.
bool GetDR008Params(CZantrelStruct& zone, const ByteArray& record, const CWaveMap& waveMap,
    const std::vector<int32_t>& indexList, uint32_t kind, int32_t lowKey, int32_t highKey)
{
    int32_t position = -1;
    std::u16string path;
    if (isEmbedded(record)) {
        const uint32_t index = recordU32(record, 0);
        // List values are the wave position plus one, so 5 means position 4; 0 was not handled and
        // -1 could not be written.
        if (index >= indexList.size() || indexList[index] <= 0)
            return false;
        position = indexList[index] - 1;
        path = waveMap.Get(position, CWaveMap::kName);
    } else {
        path = externalPath(record);
        for (int32_t e = 0; e < waveMap.GetLen(); ++e) {
            // The search is by the path as the kit spells it; a match then swaps it for the file
            // the first pass located.
            if (waveMap.Active(e) && waveMap.Get(e, CWaveMap::kPath) == path) {
                position = e;
                path = waveMap.Get(e, CWaveMap::kName);
                break;
            }
        }
        if (position < 0)
            AssertFailed(kDr008Source, "GetDR008Params", __LINE__);
    }
    if (path.empty())
        AssertFailed(kDr008Source, "GetDR008Params", __LINE__);

    zone.sampleFile = path;
    CWAVFileInfo& s = zone.sample;
    // The file's details are read before the fields below are set, so that keys, velocities and
    // tuning from the kit replace whatever the file supplied.
    if (!path.empty() && FileExists(path)) {
        int32_t type = GetFileTypeCode(path);
        ReadWAVFileInfo(path, s, type);
    }
    s.csoIndex = std::max(position, 0);
    s.lowKey = lowKey;
    s.highKey = highKey;
    // The root is the pad's own note, so the sample sounds at its recorded pitch there, even with
    // key tracking at 100 percent.
    s.rootKey = lowKey;
    if (kind == kDR008Layered) {
        const int32_t low = static_cast<int32_t>(recordU32(record, 520));
        const int32_t high = static_cast<int32_t>(recordU32(record, 524));
        // A lowest velocity of 1 is widened to 0 so that the bottom layer leaves no gap. Stored
        // limits of 1 and 200 become 0 and 127.
        s.lowVelocity = std::clamp(low == 1 ? 0 : low, 0, 127);
        s.highVelocity = std::clamp(high, 0, 127);
    } else {
        s.lowVelocity = 0;
        s.highVelocity = 127;
    }
    s.coarseTune = 0;
    s.fineTune = 0;
    zone.keyTracking = 1;
    zone.keyTrackingPercent = 100;
    zone.oneShot = 1;
    zone.Finalize();
    return true;
}

int32_t AddDR008Zone(CSampler& writer, const CWaveMap& waveMap, const std::vector<int32_t>& indexList,
    const ByteArray& record, uint32_t kind, int32_t lowKey, int32_t highKey)
{
    const auto zone = std::make_unique<CZantrelStruct>();
    // Nothing reaches the writer for such a record, and the caller goes on with the next one, so
    // the loss is a single zone.
    if (!GetDR008Params(*zone, record, waveMap, indexList, kind, lowKey, highKey))
        return kStatusFailed;
    return writer.AddSample(*zone);
}

int32_t DR008ToEXS(void* owner, std::u16string& source, int32_t&, int32_t&, const std::u16string& instrumentFolder,
    const std::u16string& sampleFolder, int32_t& target, void*, CProgressContext& context, CProgressInfo*& slots,
    CImportOptions* options, SamplerObjectList& results, uint8_t&)
{
    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kDR008Type, writer) != kStatusConverted) {
        AssertFailed(kDr008Source, "DR008ToEXS", __LINE__);
        return kStatusFailed;
    }
    std::u16string prefix;
    std::u16string suffix;
    int32_t counter = 0;
    ResetConversionTexts(prefix, suffix, counter);
    ConversionSwitches switches;
    GetConversionOptions(owner, options, target, instrumentFolder, u"", switches);
    const std::u16string name = programNameOf(source);
    std::u16string outputFolder = switches.outputFolder;
    if (options != nullptr && options->folderPerInstrument > 0)
        outputFolder = AddPathSeparator(outputFolder) + SanitizeFileName(name);

    // A true answer from ReportStep ends the conversion, here and at each later step.
    if (ReportStep(owner, context, slots, 0, 0.0f, u"Converting " + QuoteStr(name) + u"; reading DR-008 file..."))
        return kStatusFailed;
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);
    Dr008Kit kit;
    LoadFile(source, kit.bytes);

    // First pass: every sample once, embedded ones written out, external
    // ones located.
    CWaveMap waveMap;
    // Raised only once a sample is ready, so wave map positions run from 0 without gaps, whatever
    // fails in between.
    int32_t wave = -1;
    bool directoryRead = false;
    std::vector<int64_t> blocks;
    std::vector<int32_t> indexList;
    StringVector handled;
    StringVector searchFolders;
    const std::u16string sourceFolder = AddPathSeparator(GetFolderPart(source));
    for (int32_t pad = 0; pad < kDR008Pads; ++pad) {
        if (ReportStep(owner, context, slots, 0, static_cast<float>(pad) / kDR008Pads,
                translatingText(name, u"Verifying Samples in Pad " + IntToStr(pad + 1) + u"...")))
            return kStatusFailed;
        for (const ByteArray& record : padRecords(kit, pad, kDr008ShortRecord)) {
            if (isEmbedded(record)) {
                if (!directoryRead) {
                    // The table is read at the first embedded sample and once only: filling
                    // indexList again would wipe the positions already given out.
                    directoryRead = true;
                    const int64_t stated = kit.u32(kDr008SampleCountAt);
                    // The stated count is limited to the whole 4-byte entries that really follow,
                    // so a damaged count cannot make the table huge.
                    const int64_t fit = std::max<int64_t>(0, (kit.length() - kDr008SampleTableAt) / 4);
                    for (int64_t k = 0; k < std::min(stated, fit); ++k)
                        blocks.push_back(kit.u32(kDr008SampleTableAt + 4 * k));
                    indexList.assign(blocks.size(), 0);
                }
                const uint32_t index = recordU32(record, 0);
                if (index >= indexList.size()) {
                    AssertFailed(kDr008Source, "DR008ToEXS", __LINE__);
                    continue;
                }
                // Anything but 0 has been dealt with, whether written or failed, so a sample
                // shared by pads is neither converted nor tried twice.
                if (indexList[index] != 0)
                    continue;
                const std::u16string sampleName = name + u" Sample " + IntToStr(static_cast<int32_t>(index + 1));
                const std::u16string path
                    = AddPathSeparator(sampleFolder) + SanitizeFileName(sampleName) + GetExtensionForType(sampleType);
                if (ConvertDR008Sample(source, path, blocks[index], sampleType) != kStatusConverted) {
                    // No zone may point at a file that is not there.
                    indexList[index] = -1;
                    continue;
                }
                ++wave;
                // Stored plus one because 0 already means not handled: the first sample sits at
                // position 0 and is noted as 1.
                indexList[index] = wave + 1;
                waveMap.Set(wave, path, sampleName, wave, path);
            } else {
                const std::u16string path = externalPath(record);
                if (FindOrAddString(handled, path) != -1)
                    continue;
                // The call gets a copy, as `path` must keep the kit's spelling to serve as the key
                // in the wave map below.
                std::u16string reference = path;
                std::u16string located;
                const int32_t answer = LocateAndConvertSample(owner, reference, located, name, wave + 1, sampleFolder,
                    sourceFolder, source, kDR008Type, target, options, searchFolders, sampleType);
                // An external sample that does not come through ends the whole conversion with its
                // own status, while a failed embedded one only loses its zones.
                if (answer != kStatusConverted)
                    return answer;
                ++wave;
                waveMap.Set(wave, located, recordText(record, 4), wave, path);
            }
        }
    }
    // Zones refer to samples by their position in this map, so it is handed over complete, before
    // the first zone.
    writer->AddWaveMap(waveMap);

    // Second pass: one zone per record on its pad's note.
    for (int32_t pad = 0; pad < kDR008Pads; ++pad) {
        const float at = static_cast<float>(pad) / kDR008Pads;
        if (ReportStep(owner, context, slots, 0, at, translatingText(name, u"Reading Pad " + IntToStr(pad + 1) + u"...")))
            return kStatusFailed;
        // padRecords would find nothing here either; leaving early spares empty pads the second
        // progress step.
        if (kit.padOffset(pad) <= 0)
            continue;
        if (ReportStep(owner, context, slots, 0, at,
                translatingText(name, u"Reading Samples from Pad " + IntToStr(pad + 1) + u"...")))
            return kStatusFailed;
        const uint32_t kind = kit.padKind(pad);
        // Low and high key are the same, so each pad covers one note, and the records of a layered
        // pad share it, told apart by velocity.
        for (const ByteArray& record : padRecords(kit, pad, kDr008Record))
            AddDR008Zone(*writer, waveMap, indexList, record, kind, pad + kDR008FirstNote, pad + kDR008FirstNote);
    }

    if (ReportStep(owner, context, slots, 0, 1.0f, translatingText(name, u"Creating Zantrel Instrument; please wait...")))
        return kStatusFailed;
    StringVector written;
    const int32_t status = writer->AddParameters(outputFolder, prefix + name + suffix, 1, written);
    // Reported before the status is looked at, so files already written are known even when the
    // writer fails.
    ReportWrittenFiles(results, written);
    return status == kStatusConverted ? kStatusConverted : kStatusFailed;
}

} // namespace morvex
