/*
 * Turns an MPC5000 program into one instrument: it lists the used layers, finds their samples and
 * hands the writer one zone after another. SubDirs_MPC5000 loads and swaps the program and stores
 * the byte offsets of record and layer in its entries; MPC5000ToEXS swaps a copy of its own the
 * same way and reads the zones at those offsets. The order matters: the wave map is complete and
 * with the writer before the first zone, whose sample index points into it, and AddParameters
 * follows the last zone.
 */
#include "sampleimport/formats/mpc5000/mpc5000_import.h"

#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/registry_settings.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <memory>

namespace morvex {
namespace {

constexpr const char* kMpc5000ImportSource = "Import_MPC5000";
// The EXS24 target, for which samples are always located.
constexpr int32_t kMpc5000ExsType = 225;

// Distances in bytes: where the first record starts, how far records lie apart and how far a
// record's layers lie apart. records is the number of them that may be read without leaving the
// bytes.
struct Mpc5000Layout {
    int64_t first = 0;
    int64_t record = 0;
    int64_t layer = 0;
    int32_t records = 0;
};

// The records of the code's kind that lie wholly inside the bytes.
bool mpc5000Layout(int32_t code, const ByteArray& bytes, Mpc5000Layout& layout)
{
    int32_t stated = 0;
    if (code == kMPC5000DrumType) {
        layout = { kMPC5000DrumFirst, kMPC5000DrumRecord, kMPC5000DrumLayer, 0 };
        stated = kMPC5000Pads;
    } else if (code == kMPC5000KeygroupType) {
        layout = { kMPC5000KeygroupFirst, kMPC5000KeygroupRecord, kMPC5000KeygroupLayer, 0 };
        // A keygroup program states its count in byte 81; a file too short to hold that byte
        // counts as having none.
        stated = bytes.size() > 81 ? bytes.data()[81] : 0;
    } else {
        return false;
    }
    const int64_t size = static_cast<int64_t>(bytes.size());
    // The division drops a record cut off by the end, and the test before it keeps a short file
    // from giving a negative count. With a stated 8 and room for 5 whole records, 5 are read.
    const int64_t fit = size > layout.first ? (size - layout.first) / layout.record : 0;
    layout.records = static_cast<int32_t>(std::min<int64_t>(stated, fit));
    return true;
}

// The name a layer lists: as stored, trailing spaces dropped unless the
// name is nothing but spaces.
std::u16string listedLayerName(const ByteArray& bytes, int64_t layer)
{
    const std::u16string stored = GetStringFromByteArray(bytes, layer + 36, 32, 1, false, true);
    const std::u16string trimmed = RTrimStr(stored);
    return trimmed.empty() ? stored : trimmed;
}

bool staysBeside(const std::u16string& name)
{
    // Two dots are refused anywhere, so a plain name such as kick..1 is turned down as well. An
    // empty name passes here; the caller has sorted those out before.
    return name.find(u'/') == std::u16string::npos && name.find(u'\\') == std::u16string::npos
        && name.find(u"..") == std::u16string::npos;
}

bool requireSamples()
{
    return GetRegistryInt(kConverterApplicationA, kConverterSection, u"RequireSamples", 0, kRegistryText) != 0;
}

std::u16string translating(const std::u16string& name, const std::u16string& step)
{
    return u"Translating " + QuoteStr(name) + u"; " + step;
}

std::u16string path16(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

} // namespace

// Walks the records and their four layers and skips those whose first byte is zero. mpc5000Layout
// has limited the records to whole ones, and the loops rely on that when they index bytes without
// a check of their own. An empty path leaves no bytes, so a known type code then gives an empty
// list.
SamplerObjectList SubDirs_MPC5000(const CSamplerObject& request, const uint8_t*)
{
    SamplerObjectList list;
    const std::u16string program = path16(request.path);
    ByteArray bytes;
    if (!program.empty())
        LoadFile(program, bytes);
    SwapBytePairsAfterHeader(bytes);
    Mpc5000Layout layout;
    if (!mpc5000Layout(request.typeCode, bytes, layout)) {
        AssertFailed(kMpc5000ImportSource, "SubDirs_MPC5000", 785);
        return list;
    }
    const std::u16string folder = GetFolderPart(program);
    for (int32_t n = 0; n < layout.records; ++n) {
        const int64_t record = layout.first + n * layout.record;
        if (bytes[record] == 0)
            continue;
        for (int64_t j = 0; j < 4; ++j) {
            const int64_t layer = record + 8 + j * layout.layer;
            if (bytes[layer] == 0)
                continue;
            const std::u16string name = listedLayerName(bytes, layer);
            if (name.empty())
                continue;
            if (!staysBeside(name)) {
                WriteLog(u"MPC5000 sample name " + QuoteStr(name) + u" leaves the program's folder; not listed");
                continue;
            }
            const std::u16string display = name + u".wav";
            SamplerObjectPtr entry = NewListingEntry(display, folder + display);
            // These three fields carry byte offsets here. MPC5000ToEXS reads volume and offset
            // back to find the record and the layer again.
            entry->part = static_cast<int32_t>(layout.first);
            entry->volume = static_cast<int32_t>(record);
            entry->offset = static_cast<int32_t>(layer);
            // The clamp turns a negative length into 0 and holds a file above INT32_MAX at that
            // limit, where a plain cast would change the value.
            entry->size = static_cast<int32_t>(std::clamp<int64_t>(FileLen(folder + display), 0, INT32_MAX));
            entry->typeCode = 198;
            entry->reference = DupWStr(program);
            entry->hasContent = 0;
            entry->isContainer = 0;
            list.push_back(std::move(entry));
        }
    }
    return list;
}

int32_t MPC5000ToEXS(void* owner, std::u16string& source, int32_t&, int32_t&, const std::u16string& instrumentFolder,
                     const std::u16string& sampleFolder, int32_t& target, CSampler** writerSlot, void*,
                     CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
                     SamplerObjectList& results, uint8_t&)
{
    // 1 .. 4. Setup.
    CWAVFileInfo sampleFormat;
    ShouldCopySamples(sampleFolder, options);
    const bool locate = !requireSamples() || target == kMpc5000ExsType;
    std::u16string prefix;
    std::u16string suffix;
    int32_t affixCounter = 0;
    ResetConversionTexts(prefix, suffix, affixCounter);
    uint8_t flagA = 0;
    uint8_t flagB = 0;
    ResetConversionFlags(flagA, flagB);
    ConversionSwitches switches;
    if (!GetConversionOptions(owner, options, target, instrumentFolder, u"", switches))
        return 0;
    const std::u16string name = TrimControlChars(StripExtension(GetFileNamePart(source)));
    std::u16string outputFolder = switches.outputFolder;
    if (options != nullptr && options->folderPerInstrument > 0)
        outputFolder = AddPathSeparator(outputFolder) + SanitizeFileName(name);

    // 5, 6. The writer.
    if (ReportStep(owner, context, slots, 0, 0.0f, translating(name, u"reading Structure file...")))
        return kStatusFailed;
    std::unique_ptr<CSampler> made;
    // The file extension is looked at only later, so the drum type is passed for keygroup programs
    // too. If the slot is null, made still owns the new writer and frees it on return.
    if (GetClassObj(target, kMPC5000DrumType, made) != kStatusConverted || writerSlot == nullptr) {
        AssertFailed(kMpc5000ImportSource, "MPC5000ToEXS", 150);
        return kStatusFailed;
    }
    // The slot owns its writer: the previous one is deleted here and the new one passes to whoever
    // holds the slot. It must therefore contain null or an object made with new.
    delete *writerSlot;
    *writerSlot = made.release();
    CSampler& writer = **writerSlot;
    const uint8_t noIndex = 0;
    writer.SetCsoIdxOption(&noIndex);

    // 7, 8. The program's bytes.
    if (ReportStep(owner, context, slots, 0, 0.35f, translating(name, u"extracting samples from source...")))
        return kStatusFailed;
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);
    ByteArray bytes;
    LoadFile(source, bytes);
    const std::u16string extension = GetExtension(source, true);
    // An extension other than these two leaves code at 0, for which SubDirs_MPC5000 gives an empty
    // list, so the run ends without zones.
    int32_t code = 0;
    if (extension == u".50s")
        code = kMPC5000DrumType;
    else if (extension == u".50k")
        code = kMPC5000KeygroupType;
    else
        AssertFailed(kMpc5000ImportSource, "MPC5000ToEXS", 170);
    SwapBytePairsAfterHeader(bytes);

    // 9, 10. The log and the program's layers.
    WriteLog(u"Converting " + source);
    WriteLog(u"DirPath " + instrumentFolder);
    WriteLog(u"DirPathSamples " + sampleFolder);
    SamplerObjectList layers;
    {
        SamplerObjectPtr request = NewListingEntry(StripExtension(GetFileNamePart(source)), source);
        request->typeCode = code;
        layers = SubDirs_MPC5000(*request, nullptr);
    }
    const int32_t n = static_cast<int32_t>(layers.size());
    std::vector<CWAVFileInfo> samples(static_cast<std::size_t>(n));

    // 11. Each distinct sample once.
    CWaveMap waveMap;
    StringVector handled;
    StringVector searchFolders;
    const std::u16string sourceFolder = AddPathSeparator(GetFolderPart(source));
    for (int32_t i = 0; i < n; ++i) {
        const CSamplerObject& entry = *layers[static_cast<std::size_t>(i)];
        if (ReportStep(owner, context, slots, 0, static_cast<float>(i) / static_cast<float>(n) * 0.5f,
                       translating(name, u"processing sample " + QuoteStr(path16(entry.name)) + u"...")))
            return kStatusFailed;
        const std::u16string listed = path16(entry.path);
        // An answer other than -1 means the path was met before. For kick, snare, kick the numbers
        // w are 0 and 1, and the third entry is skipped.
        if (FindOrAddString(handled, listed) != -1)
            continue;
        // w indexes both waveMap and samples, and GetMPC5000Params relies on the two agreeing. A
        // sample that is not located keeps its number, so those after it do not shift.
        const int32_t w = static_cast<int32_t>(handled.size()) - 1;
        if (locate) {
            std::u16string reference = listed;
            std::u16string found;
            const int32_t answer = LocateAndConvertSample(owner, reference, found, name, w + 1, sampleFolder,
                                                          sourceFolder, source, code, target, options, searchFolders,
                                                          sampleType);
            // Only the give-up answer ends the conversion here. Another failure passes over this
            // one sample and goes on with the next.
            if (answer == kStatusNotHandled)
                return answer;
            if (answer != kStatusConverted)
                continue;
            waveMap.Set(w, listed, StripExtension(GetFileNamePart(found)), w, found);
            CWAVFileInfo& info = samples[static_cast<std::size_t>(w)];
            if (FileExists(found)) {
                int32_t type = GetFileTypeCode(found);
                ReadWAVFileInfo(found, info, type);
            } else {
                // The locator reported success but the file is not on disk, so a fixed size is
                // assumed: 8192 bytes for 4096 positions, two bytes each.
                info.dataBytes = 8192;
                info.sampleEnd = 4096;
            }
        } else {
            waveMap.Set(w, listed, StripExtension(GetFileNamePart(listed)), w, listed);
        }
    }

    // 12. The kind.
    writer.AddWaveMap(waveMap);
    int32_t kind = 0;
    if (code == kMPC5000DrumType)
        kind = kMPC5000DrumKind;
    else if (code == kMPC5000KeygroupType)
        kind = kMPC5000KeygroupKind;
    else
        AssertFailed(kMpc5000ImportSource, "MPC5000ToEXS", 259);
    if (n == 0)
        return kStatusConverted;

    // 13, 14. One zone per layer; a drum pad's links after each of its
    // zones. Each zone goes to the writer as soon as it is made, so that a
    // program whose pads all link to each other never holds thousands of
    // zones at once; the writer's first refusal ends the conversion.
    int32_t built = 0;
    int32_t refused = kStatusConverted;
    std::array<uint8_t, kMPC5000Pads> visited {};
    MPC5000Links links;
    int64_t lastRecord = -1;
    // Builds one zone and passes it on at once. A zone whose sample has no match is dropped
    // without ending the run. A refusal from the writer is kept in refused and makes later calls
    // return at once, so the first refusal is the one reported.
    const auto addZone = [&](int64_t record, int64_t layer, int32_t secondary) {
        if (refused != kStatusConverted)
            return;
        const auto zone = std::make_unique<CZantrelStruct>();
        if (GetMPC5000Params(*zone, bytes, waveMap, kind, record, layer, samples, secondary, links, visited) != 2)
            return;
        ++built;
        refused = writer.AddSample(*zone);
    };
    for (int32_t k = 0; k < n && refused == kStatusConverted; ++k) {
        const CSamplerObject& entry = *layers[static_cast<std::size_t>(k)];
        if (ReportStep(owner, context, slots, 0, static_cast<float>(k) / static_cast<float>(n) * 0.4f + 0.5f,
                       u"Translating MPC5000 Program " + QuoteStr(name) + u"; Reading Zone " + CStrInt(k + 1)
                           + u" of " + CStrInt(n) + u"..."))
            return kStatusFailed;
        const int64_t record = entry.volume;
        // Each record starts without links: a pad whose first zone fails
        // never follows the previous pad's.
        if (record != lastRecord) {
            links.clear();
            lastRecord = record;
        }
        addZone(record, entry.offset, 0);
        if (kind != kMPC5000DrumKind)
            continue;
        const int64_t pad = (record - kMPC5000DrumFirst) / kMPC5000DrumRecord;
        // The pad counts as visited even when its zone failed, so its later layers do not read the
        // links.
        if (pad >= 0 && pad < kMPC5000Pads)
            visited[static_cast<std::size_t>(pad)] = 1;
        // Cleared links have size 0, and a pad with its links off has -1 in front; both mean there
        // is nothing to follow.
        if (links.size() != 4 || links[0] == -1)
            continue;
        // addZone passes links on by reference, so the walk uses a copy. The links stay in force
        // for the pad's next layer: with four layers, four links and four layers behind each link,
        // one pad gives up to 4 x 17 = 68 zones.
        const MPC5000Links following = links;
        for (const int32_t m : following) {
            // Pads are numbered 1 to 64; a pad past the file is not read.
            if (m <= 0 || m > kMPC5000Pads)
                continue;
            // m counts from 1, so pad 1 starts 2032 bytes short of one record length and each
            // further pad one record later.
            const int64_t linked = int64_t { m } * kMPC5000DrumRecord - 2032;
            if (linked + kMPC5000DrumRecord > static_cast<int64_t>(bytes.size()))
                continue;
            for (int64_t j = 0; j < 4; ++j) {
                const int64_t layer = linked + 8 + j * kMPC5000DrumLayer;
                // Linked layers are taken from the bytes, not from the listing. The 1 marks the
                // zone as secondary, so the linked pad's own links are not read, and two pads that
                // link to each other do not run in a circle.
                if (IsMPC5000LayerUsed(bytes, layer))
                    addZone(linked, layer, 1);
            }
        }
    }
    if (refused != kStatusConverted)
        return refused;
    if (built == 0)
        return kStatusConverted;

    // 15. The instrument.
    StringVector written;
    const int32_t status = writer.AddParameters(outputFolder, prefix + SanitizeFileName(name) + suffix, 1, written);
    // Runs before the status test, so files that a failing step has already named in written are
    // reported too.
    ReportWrittenFiles(results, written);
    if (status != kStatusConverted)
        return status;
    if (StubFalse()) {
        ReportStep(owner, context, slots, 0, 0.95f,
                   u"Translating MPC5000 Program " + QuoteStr(name) + u"; Cleaning up; please wait...");
        writer.WriteFile(outputFolder, name, written);
    }
    return kStatusConverted;
}

} // namespace morvex
