/*
 * Converts a Kurzweil object file, or an object read from a disk, into instruments of the target
 * format. The whole source becomes one image in memory; its samples are written out first, and the
 * wave map this fills is what the later zone steps use to find them. Each program object is then
 * spread over a table of layer, key and velocity cells, which is cut back into rectangles, and
 * each rectangle is offered to the writer as a zone. A program is stored only if at least one zone
 * was converted. Files written before a failure are still reported.
 */
#include "sampleimport/formats/kurzweil_convert/kurzweil_converter.h"

#include "sampleimport/formats/emu_convert/emu_convert_frame.h"
#include "sampleimport/formats/kurzweil/kurzweil_disk.h"
#include "sampleimport/formats/kurzweil/kurzweil_samples.h"
#include "sampleimport/formats/kurzweil/kurzweil_zone.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/wave_map.h"

#include <memory>

namespace morvex {

namespace {

constexpr int32_t kKurzweilHeaderNameBytes = 8;
constexpr int32_t kKurzweilTagMode = 2;
// Drops the two low bits of the type byte, so four neighbouring values count as the same type.
constexpr int32_t kKurzweilProgramTypeMask = 0xFC;

int32_t kzConvByte(const ByteArray& image, int64_t at)
{
    // The range is checked while the offset is still signed; a negative one would turn into a huge
    // index in the cast.
    return at >= 0 && at < static_cast<int64_t>(image.size()) ? image[uint64_t(at)] : -1;
}

// A source names a file when it is a drive path or a POSIX path; anything
// else is an object on a disk.
bool kzConvIsFile(const std::u16string& source)
{
    // The length tests come first so that the characters are never read past the end. "C:\a.krz"
    // and "/a.krz" are files, "C:" is not.
    return (source.size() >= 3 && source[1] == u':' && source[2] == u'\\') || (!source.empty() && source[0] == u'/');
}

// The program name: 18 characters at + 10, trailing spaces removed.
std::u16string kzConvProgramName(const ByteArray& image, int32_t object)
{
    std::u16string name = GetStringFromByteArray(image, object + 10, 18);
    // Trailing zero characters go as well as spaces, and a blank name ends up empty.
    while (!name.empty() && (name.back() == u' ' || name.back() == 0))
        name.pop_back();
    return name;
}

} // namespace

// Scans each layer by key, then velocity. From the first filled cell it takes the longest velocity
// run of one value, then adds higher keys while they hold that value over the whole run. Used
// cells are set to -1, so no cell is reported twice and the table is consumed. If key 36 holds 200
// at velocities 0 to 63 and key 37 at 0 to 127, the cuts are keys 36-37 by 0-63, then key 37 by
// 64-127.
void CutKurzweilTable(KurzweilZoneTable& work, const std::function<void(const KurzweilCut&)>& zone)
{
    using T = KurzweilZoneTable;
    const auto first = [&](int32_t layer, int32_t key, int32_t velocity) { return work.cell(layer, key, velocity)[0]; };
    for (int32_t layer = 0; layer < T::kSlots; ++layer)
        for (int32_t k = 0; k < T::kKeys; ++k)
            for (int32_t v = 0; v < T::kVelocities;) {
                const int32_t value = first(layer, k, v);
                // Negative marks a free cell or one already cut; 0 is a valid value.
                if (value < 0) {
                    ++v;
                    continue;
                }
                int32_t l = v;
                while (l + 1 < T::kVelocities && first(layer, k, l + 1) == value)
                    ++l;
                int32_t n = k;
                // A key joins only if it matches over the whole run from v to l; one different
                // cell ends the growth.
                for (bool same = true; same && n + 1 < T::kKeys;) {
                    for (int32_t w = v; w <= l && same; ++w)
                        same = first(layer, n + 1, w) == first(layer, n, w);
                    if (same)
                        ++n;
                }
                for (int32_t key = k; key <= n; ++key)
                    for (int32_t w = v; w <= l; ++w)
                        work.cell(layer, key, w)[0] = -1;
                // The cells are cleared by now, so the callback must read their contents from
                // another copy of the table.
                zone(KurzweilCut { layer, k, n, v, l });
                v = l + 1;
            }
}

// A location above 0 selects the single object at that offset in the image; otherwise all program
// objects are walked.
int32_t KurzweilToEXS(void* owner, std::u16string& source, int32_t&, int32_t& directoryBlock, int32_t& location,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target, uint8_t&,
    CSamplerObject* request, void*, CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
    SamplerObjectList& results, uint8_t&)
{
    // 1.
    if (!HasTargetWriter(target, "KurzweilToEXS"))
        return kStatusFailed;
    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kKurzweilSourceType, writer) != kStatusConverted)
        return kStatusFailed;
    ConversionSwitches switches;
    GetConversionOptions(owner, options, target, instrumentFolder, u"", switches);
    const CImportOptions& opts = emu_convert::OptionsOrDefault(options);
    const std::u16string name = StripExtension(emu_convert::RequestName(request, source));
    const std::u16string outputFolder = emu_convert::ItemFolder(switches.outputFolder, name, opts);

    StringVector written;
    const auto step = [&](float percent, const std::u16string& text) {
        return ReportStep(owner, context, slots, 0, percent, text);
    };
    // Every exit from here on goes through this, so files of programs already stored reach the
    // results even when a later step fails.
    const auto stop = [&](int32_t status) {
        ReportWrittenFiles(results, written);
        return status;
    };

    // 2, 3.
    if (step(0.0f, ConvertingText(name, u"reading Kurzweil file")))
        return stop(kStatusFailed);
    const std::u16string temporary = emu_convert::TemporaryFolder(opts);

    // 4. An object file that cannot be read ends the call: converting the
    // empty image would report success with nothing written.
    ByteArray image;
    if (kzConvIsFile(source)) {
        if (!LoadFile(source, image) || image.size() == 0)
            return stop(kStatusFailed);
        // Comes after the empty check. The header takes at most 8 characters of the file name:
        // "GrandPiano.krz" gives "GrandPia".
        AddKurzweilHeader(image, StripExtension(GetFileNamePart(source)).substr(0, kKurzweilHeaderNameBytes));
    } else {
        const std::u16string root = GetRootPart(source);
        // With a location, the last part of the source names the object inside the file, so it is
        // removed to get the file to read.
        const std::u16string wanted = location > 0 ? RemovePathSeparator(GetFolderPart(source)) : source;
        if (ReadKurzweil(root, image, wanted, directoryBlock) != kStatusConverted)
            return stop(kStatusFailed);
        // Replaced, never appended: a second conversion leaves one copy.
        SaveFileReplace(temporary + SanitizeFileName(name) + u".krz", image);
    }

    // 5.
    const std::u16string samples = emu_convert::ItemFolder(sampleFolder, name, opts);
    CreateFolder(outputFolder, true);
    CreateFolder(samples, true);

    // 6, 7.
    if (step(0.35f, ConvertingText(name, u"extracting samples from source")))
        return stop(kStatusFailed);
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);
    CWaveMap waveMap;
    // Has to run before the walk: building the table and converting zones both take the wave map
    // filled here.
    const int32_t extracted = KurzweilToWAV(image, kKurzweilTagMode, AddPathSeparator(samples), waveMap, sampleType, 0);
    writer->AddWaveMap(waveMap);
    if (extracted != kStatusConverted)
        return stop(extracted);

    // 8. The object walk.
    auto table = std::make_unique<KurzweilZoneTable>();
    auto work = std::make_unique<KurzweilZoneTable>();
    bool dirty = false; // a fresh table is empty already
    const int64_t size = static_cast<int64_t>(image.size());
    int32_t object = location > 0 ? location : FirstKurzweilObject(image, 0);
    // A location must name an object header inside the image.
    if (location > 0 && int64_t { location } + 28 > size)
        object = 0;
    while (object > 0) {
        if ((kzConvByte(image, object + 4) & kKurzweilProgramTypeMask) == kKurzweilProgramObject) {
            const std::u16string program = kzConvProgramName(image, object);
            if (step(0.55f, ConvertingText(name, u"parsing " + QuoteStr(program))))
                return stop(kStatusFailed);
            // Cells left from the previous program would otherwise be cut into zones of this one.
            // The reset is skipped if that program wrote none.
            if (dirty) {
                table->Reset();
                dirty = false;
            }
            uint8_t cellsWritten = 0, keysVisited = 0;
            const int32_t data = KurzweilObjectData(image, object);
            if (data > 0 && data < size)
                BuildKurzweilZoneTable(image, data, *table, waveMap, sampleType, cellsWritten, keysVisited);
            dirty = cellsWritten != 0;
            if (dirty) {
                *work = *table;
                int32_t zones = 0;
                // Cutting erases the work copy, while the conversion looks up the same cells in
                // the untouched table.
                CutKurzweilTable(*work, [&](const KurzweilCut& cut) {
                    const KurzweilRectangle rectangle { cut.layer, cut.lowKey, cut.highKey, cut.lowVelocity,
                        cut.highVelocity };
                    if (ConvertKurzweilZone(*writer, image, *table, waveMap, rectangle) == kStatusConverted)
                        ++zones;
                });
                if (zones > 0) {
                    // The name becomes a file name: it must not leave the
                    // folder.
                    StringVector stored;
                    writer->AddParameters(outputFolder, SanitizeFileName(program), 1, stored);
                    written.insert(written.end(), stored.begin(), stored.end());
                }
            }
        }
        // A chosen object is the only one converted, so the walk ends whatever its type was.
        if (location > 0)
            break;
        object = NextKurzweilObject(image, 0, object);
    }

    // 10.
    return stop(kStatusConverted);
}

} // namespace morvex
