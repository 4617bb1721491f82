/*
 * Converts Roland sources, be it an image file, S-50 data or an object on a disk, into instruments
 * and sample files for the chosen target. RolandToEXS brings each kind of source into one byte
 * image, extracts its samples, then walks its patches, and ConvertRolandKeyMap turns the key map
 * of each patch into zones on the writer. Zones are matched against the wave map that the
 * extraction fills, so the samples have to come first. RolandBulkToEXS lists a folder and runs
 * RolandToEXS on its objects, while RolandToEXS hands a whole-disk image file back to it, so the
 * two call each other.
 */
#include "sampleimport/formats/roland/roland_disk.h"
#include "sampleimport/formats/roland/roland_s550.h"
#include "sampleimport/formats/roland/roland_samples.h"
#include "sampleimport/formats/roland/roland_zone.h"
#include "sampleimport/formats/roland_convert/roland_converters.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/registry_settings.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"

#include <array>
#include <memory>

namespace morvex {

namespace {

constexpr int64_t kRolandSector = 512;
constexpr int32_t kRolandKeys = 88;
constexpr int64_t kRolandPartialRecord = 128;
// S-50 data on a disk: 1,748 sectors; for 517 only one 256-byte name block
// of the first 4,096 bytes belongs to the request.
constexpr int32_t kRolandS50Sectors = 1748;
constexpr int32_t kRolandS50Name = 517;
constexpr int64_t kRolandS50Head = 4096;
constexpr int64_t kRolandS50Block = 256;
// The object listing's codes.
constexpr int32_t kRolandCdDisk = 14;
constexpr int32_t kRolandPerformanceFolder = 66;
constexpr int32_t kRolandPatchFolder = 67;
constexpr int32_t kRolandPerformanceObject = 61;
constexpr int32_t kRolandPatchObject = 62;
// RolandToWAV's header mode.
constexpr int32_t kRolandTagMode = 2;

// Compares the count with the bytes left instead of adding it to `at`, so a huge position from a
// damaged image cannot overflow. With 4096 bytes, 4 bytes at 4094 fail because only 2 are left.
bool rolandFits(const ByteArray& bytes, int64_t at, int64_t count)
{
    return at >= 0 && count >= 0 && at <= static_cast<int64_t>(bytes.size())
        && count <= static_cast<int64_t>(bytes.size()) - at;
}

// Reads four bytes, lowest first, into 64 bits: a set top bit stays positive, and callers can
// multiply a sector number by 512 without overflow. Outside the image it gives 0, which callers
// cannot tell from a stored 0.
int64_t rolandU32(const ByteArray& bytes, int64_t at)
{
    if (!rolandFits(bytes, at, 4))
        return 0;
    const uint8_t* p = bytes.data() + at;
    return int64_t { p[0] } | int64_t { p[1] } << 8 | int64_t { p[2] } << 16 | int64_t { p[3] } << 24;
}

// A signed 16-bit value; -1 (none) outside the bytes.
int32_t rolandS16(const ByteArray& bytes, int64_t at)
{
    if (!rolandFits(bytes, at, 2))
        return -1;
    // The step through 16 bits restores the sign: 0xFFFF becomes -1, which the key map code treats
    // as an empty slot.
    return static_cast<int16_t>(static_cast<uint16_t>(bytes.data()[at] | bytes.data()[at + 1] << 8));
}

// The request's name wins; without one, or with an empty one, the source's file name without its
// extension is used.
std::u16string rolandRequestName(const CSamplerObject* request, const std::u16string& source)
{
    std::u16string name;
    if (request != nullptr && request->name != nullptr)
        name = WCharToStr(request->name);
    if (name.empty())
        name = StripExtension(GetFileNamePart(source));
    return name;
}

// A read that gave nothing usable ends the conversion with a log line.
int32_t rolandReadFailed(const std::u16string& source)
{
    WriteLog(u"Roland source could not be read: " + source);
    return kStatusFailed;
}

// The object image's name in a disk path: the text from three characters
// before the last ":" on, trimmed; `fallback` for a path without one.
std::u16string rolandPathName(const std::u16string& path, const std::u16string& fallback)
{
    // "Bank P01:Strings" has its last colon at 8, so the text from 5 on is kept: "P01:Strings".
    const std::size_t colon = path.rfind(u':');
    if (colon == std::u16string::npos)
        return fallback;
    // A colon within the first three characters keeps the whole path; subtracting 3 from the
    // unsigned position would wrap around.
    const std::u16string name = LTrimStr(RTrimStr(path.substr(colon >= 3 ? colon - 3 : 0)));
    return name.empty() ? fallback : name;
}

bool isRolandObject(int32_t code)
{
    return code == kRolandPatchObject || code == kRolandPerformanceObject;
}

} // namespace

// Adds the zones of one patch and tells whether at least one was accepted. Neighbouring keys with
// the same partial number become a single zone range, and each of the up to four samples of that
// partial gives a zone over the range.
bool ConvertRolandKeyMap(CSampler& writer, const ByteArray& image, int32_t patch, const CWaveMap& waveMap,
                         uint8_t zoneTune, int32_t midiChannel)
{
    // Offset 60 holds the sector of the first patch and each patch takes one sector: with 10
    // stored there, patch 2 is at 12 x 512 = 6144. Offset 64 holds the sector where the 128-byte
    // tone records start.
    const int64_t keyMap = (int64_t { patch } + rolandU32(image, 60)) * kRolandSector;
    const int64_t partials = rolandU32(image, 64) * kRolandSector;
    bool added = false;
    for (int32_t key = 0; key < kRolandKeys;) {
        // The 88 numbers of 16 bits fill bytes 256 to 431 of the patch sector. Entries beyond the
        // image read as -1 and so count as keys without sound.
        const int32_t n = rolandS16(image, keyMap + 256 + 2 * int64_t { key });
        if (n < 0) {
            ++key;
            continue;
        }
        int32_t last = key;
        // If keys 0 to 2 hold 5 and key 3 holds 6, this stops at 2 and the next run starts at 3.
        // The limit is tested before the read so that the run never takes in bytes after the last
        // key.
        while (last + 1 < kRolandKeys && rolandS16(image, keyMap + 256 + 2 * int64_t { last + 1 }) == n)
            ++last;
        const int64_t tone = partials + kRolandPartialRecord * n;
        for (int64_t m = 0; m < 4; ++m) {
            // The four entries are 16 bytes each, starting at byte 16 of the tone record. The
            // position is passed on as well, since the zone converter reads the rest of the entry
            // from there.
            const int64_t numberAt = tone + 16 + 16 * m;
            const int32_t number = rolandS16(image, numberAt);
            if (number < 0)
                continue;
            bool known = false;
            // Samples that were not extracted are skipped quietly here; the zone converter would
            // raise an assertion report for a number it cannot find in the map.
            for (int32_t i = 0; i < waveMap.GetLen() && !known; ++i)
                known = waveMap.GetValue(i) == number;
            if (!known)
                continue;
            RolandZoneRef ref;
            ref.patchPos = keyMap;
            ref.tonePos = tone;
            ref.partialPos = numberAt;
            ref.keyLowIndex = key;
            ref.keyHighIndex = last;
            ref.zoneTuneFlag = zoneTune;
            ref.midiChannel = midiChannel;
            // A sample that fails does not stop the others; it just does not count toward the
            // result.
            if (AddRolandSample(writer, image, waveMap, ref) == 2)
                added = true;
        }
        key = last + 1;
    }
    return added;
}

// Walks one folder, and one level of subfolders, in listing order. The first object that does not
// convert ends the walk, but the result is still kStatusConverted, so a caller cannot learn of the
// failure from it.
int32_t RolandBulkToEXS(void* owner, std::u16string& source, CSamplerObject* request,
                        const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                        CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                        SamplerObjectList& results, uint8_t& session)
{
    // The folder listed is the source path's; the request keeps its code.
    CSamplerObject folder {};
    if (request != nullptr)
        folder = *request;
    // Points into the text of `source` without copying it, so `source` must not change before the
    // listing is done.
    folder.path = source.data();
    const SamplerObjectList entries = SubDirs(folder, nullptr, nullptr, options);
    // Tested with and without the trailing separator. Inside a folder of this name only
    // performance folders are opened, elsewhere only patch folders; objects lying directly in the
    // folder are converted either way.
    const bool performances = GetFileNamePart(RemovePathSeparator(source)) == u"Performances"
        || GetFileNamePart(source) == u"Performances";
    const std::u16string instruments = AddPathSeparator(instrumentFolder) + u"Roland CD";
    const std::u16string samples = AddPathSeparator(sampleFolder) + u"Roland CD";
    // Not zero, so RolandToEXS makes no folder per instrument from the options and the objects
    // share the "Roland CD" folders.
    uint8_t callerFolders = 1;

    // Path, code and location are copied into locals because RolandToEXS takes them by reference
    // and the listing entry should keep its own.
    auto convert = [&](CSamplerObject& entry, const std::u16string& parent, const std::u16string& logged) {
        WriteLog(u"Reading Roland Object " + logged);
        std::u16string path = entry.path != nullptr ? WCharToStr(entry.path)
                                                    : AddPathSeparator(parent) + WCharToStr(entry.name);
        int32_t code = entry.typeCode;
        int32_t location = entry.offset;
        return RolandToEXS(owner, path, code, location, instruments, samples, target, callerFolders, &entry, spare,
                           context, slots, options, results, session);
    };

    for (const SamplerObjectPtr& entry : entries) {
        if (!entry)
            continue;
        // Starts as converted so that an entry of another kind is passed over without ending the
        // walk.
        int32_t last = kStatusConverted;
        if (isRolandObject(entry->typeCode)) {
            last = convert(*entry, source, source);
        } else if ((entry->typeCode == kRolandPatchFolder && !performances)
                   || (entry->typeCode == kRolandPerformanceFolder && performances)) {
            const SamplerObjectList inner = SubDirs(*entry, nullptr, nullptr, options);
            const std::u16string parent = WCharToStr(entry->path);
            for (const SamplerObjectPtr& object : inner) {
                if (!object || !isRolandObject(object->typeCode))
                    continue;
                const std::u16string path = object->path != nullptr
                    ? WCharToStr(object->path)
                    : AddPathSeparator(parent) + WCharToStr(object->name);
                last = convert(*object, parent, path);
                // Leaves only the inner loop; the same test after it ends the outer one.
                if (last != kStatusConverted)
                    break;
            }
        }
        if (last != kStatusConverted)
            break;
    }
    return kStatusConverted;
}

// The source's extension or its type code chooses how the image is read; from the size check on,
// all kinds follow the same path. A step that reports true ends the conversion with kStatusFailed.
int32_t RolandToEXS(void* owner, std::u16string& source, int32_t& typeCode, int32_t& location,
                    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                    uint8_t& callerFolders, CSamplerObject* request, void* spare, CProgressContext& context,
                    CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results, uint8_t& session)
{
    if (!HasTargetWriter(target, "RolandToEXS"))
        return kStatusFailed;
    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kRolandSourceType, writer) != kStatusConverted)
        return kStatusFailed;
    ConversionSwitches switches;
    if (!GetConversionOptions(owner, options, target, instrumentFolder, u"", switches))
        return 0;
    // Static, so that the reference below stays valid when the caller passes no options.
    static const CImportOptions none {};
    const CImportOptions& opts = options != nullptr ? *options : none;
    const bool perItem = opts.folderPerInstrument > 0 && callerFolders == 0;

    std::u16string name = rolandRequestName(request, source);
    // Only the last four characters are looked at, which is enough for ".rol", ".out" and ".sdk"
    // and keeps dots earlier in a device path out of it. A shorter source is passed whole, as
    // substr would otherwise start at a wrapped position.
    const std::u16string extension = GetExtension(source.size() >= 4 ? source.substr(source.size() - 4) : source,
                                                  true);
    std::u16string outputFolder = switches.outputFolder;
    if (perItem)
        outputFolder = AddPathSeparator(outputFolder) + SanitizeFileName(name);

    StringVector written;
    auto step = [&](float percent, const std::u16string& text) {
        return ReportStep(owner, context, slots, 0, percent, text);
    };
    // Hands over the files written so far, even when the conversion is stopped halfway. The failed
    // reads return without it, which loses nothing because the list is still empty at that point.
    auto stop = [&](int32_t status) {
        ReportWrittenFiles(results, written);
        return status;
    };
    if (step(0.0f, ConvertingText(name, u"reading Roland Object")))
        return stop(kStatusFailed);
    const std::u16string temporary = AddPathSeparator(GetTargetInstallDir(opts));
    CreateFolder(RemovePathSeparator(temporary), true);

    // Copies in the temporary folder are replaced, never appended: a second
    // conversion of the source leaves one copy of it.
    ByteArray image;
    std::u16string samples = sampleFolder;
    bool foldersChosen = false;
    if (extension == u".rol") {
        if (!LoadFile(source, image))
            return rolandReadFailed(source);
    } else if (extension == u".out" || extension == u".sdk") {
        ByteArray head;
        const int64_t start = 0;
        if (!LoadFile(source, head, start, kRolandSector) || head.size() < kRolandSector)
            return rolandReadFailed(source);
        // The two letters mark an image of a whole disk, which is listed and converted object by
        // object. Anything else with these extensions is taken as S-50 data. The size check above
        // makes both bytes readable.
        if (head[4] == 'S' && head[5] == '7') {
            std::u16string image7 = u"{" + source + u"}\\";
            CSamplerObject disk {};
            if (request != nullptr)
                disk = *request;
            disk.typeCode = kRolandCdDisk;
            return RolandBulkToEXS(owner, image7, &disk, outputFolder, sampleFolder, target, options, spare, context,
                                   slots, results, session);
        }
        if (S50toS700(source, name, image) != 2)
            return rolandReadFailed(source);
        SaveFileReplace(temporary + SanitizeFileName(name) + u".rol", image);
    } else if (typeCode == 264 || typeCode == 265 || typeCode == kRolandS50Name) {
        WriteLog(u"Caught S50");
        WriteLog(u"In S50 2");
        name = GetFileNamePart(source);
        // At least the first 4096 bytes are required because the loop below clears blocks
        // throughout that area.
        if (ReadDeviceData(GetRootPart(source), location, kRolandS50Sectors, image) != 2
            || image.size() < kRolandS50Head)
            return rolandReadFailed(source);
        // The area has 16 blocks. With a location of 512, bytes 512 to 767 stay and the other 15
        // blocks are zeroed, so that just the requested name is left to convert.
        if (typeCode == kRolandS50Name)
            for (int64_t at = 0; at < kRolandS50Head; at += kRolandS50Block)
                if (at != location)
                    image.ZeroMem(static_cast<uint64_t>(at), kRolandS50Block);
        const std::u16string copy = temporary + SanitizeFileName(name);
        // Has to be saved before the conversion, which leaves its result in the same `image`; the
        // .rol copy is then made from that.
        SaveFileReplace(copy + u".out", image);
        if (S50toS700(u"", name, image) != 2)
            return rolandReadFailed(source);
        SaveFileReplace(copy + u".rol", image);
        // The name was replaced above, so the folders are chosen here from the new one. perItem is
        // false whenever callerFolders is set and would not have added them.
        if (callerFolders != 0) {
            outputFolder = AddPathSeparator(outputFolder) + SanitizeFileName(name);
            samples = AddPathSeparator(samples) + SanitizeFileName(name);
            foldersChosen = true;
        }
    } else {
        name = rolandPathName(source, name);
        if (step(0.0f, ConvertingText(name, u"reading Roland Object")))
            return stop(kStatusFailed);
        if (ReadRoland(GetDevicePart(source), image, location, typeCode) != 2)
            return rolandReadFailed(source);
        SaveFileReplace(temporary + SanitizeFileName(name) + u".rol", image);
    }
    // Guards the header reads further down, such as image[16], for each way the image was
    // obtained.
    if (image.size() < kRolandSector)
        return rolandReadFailed(source);

    if (!foldersChosen && perItem)
        samples = AddPathSeparator(samples) + SanitizeFileName(name);
    CreateFolder(outputFolder, true);
    CreateFolder(samples, true);

    if (step(0.35f, ConvertingText(name, u"extracting samples from source")))
        return stop(kStatusFailed);
    CWaveMap waveMap;
    StringVector sampleFiles;
    // Writes the sample files and fills the wave map with the sample numbers that the key maps
    // refer to. It needs the sample folder to exist already.
    RolandToWAV(image, kRolandTagMode, AddPathSeparator(samples), waveMap,
                GetSampleFileType(target, switches.writeAiff != 0), sampleFiles);
    // Zones refer to their sample by its index in this map, so the writer gets the map before the
    // first zone.
    writer->AddWaveMap(waveMap);

    // Eight values a part: its patch number first, its MIDI channel (the
    // 4-bit value) at 3, its tuning switch (the 7-bit value) at 5.
    std::array<int32_t, 48 * 8> partTable {};
    // Filled with -1 so that a part which is not set matches no patch, and a channel or switch
    // which is not set is left alone below.
    std::array<int32_t, 32 * 8> parts {};
    parts.fill(-1);
    std::vector<int32_t> patches;
    int32_t count = 0;
    GetRolandPerformanceParts(image, partTable.data(), 8, parts.data(), patches, count, 0);
    const bool performance = image[16] == 'A';
    // Both values live outside the loop: a patch whose part gives no channel or switch, or that no
    // part uses, keeps those of the patch before it.
    int32_t midiChannel = 0;
    // Outside a performance the patch tuning goes into each zone, so patches with different
    // tunings can share one instrument file.
    uint8_t zoneTune = performance ? 0 : 1;
    for (int32_t i = 0; i < count; ++i) {
        // The same position that ConvertRolandKeyMap works out for patch i; the patch's name is
        // read from this sector.
        const int64_t keyMap = (rolandU32(image, 60) + i) * kRolandSector;
        const std::u16string patchName = GetRolandName(image, keyMap);
        if (step(0.7f, ConvertingText(name, u"parsing " + QuoteStr(patchName))))
            return stop(kStatusFailed);
        // The first part that plays this patch decides. If part 3 plays patch 2, parts[24] is 2,
        // the channel is parts[27] and the tuning switch is parts[29]; later parts with the same
        // patch are not looked at.
        if (performance)
            for (int32_t p = 0; p < 32; ++p)
                if (parts[8 * p] == i) {
                    if (parts[8 * p + 3] >= 0)
                        midiChannel = parts[8 * p + 3];
                    if (parts[8 * p + 5] >= 0)
                        zoneTune = static_cast<uint8_t>(parts[8 * p + 5]);
                    break;
                }
        // The result is not used, so a patch without a single zone still goes on to AddParameters.
        ConvertRolandKeyMap(*writer, image, i, waveMap, zoneTune, midiChannel);
        if (step(0.9f, ConvertingText(name, u"creating Zantrel Instrument")))
            return stop(kStatusFailed);
        writer->AddParameters(outputFolder, SanitizeFileName(patchName), 0, written);
    }

    if (step(0.9f, MakeWritingProgressText(name, target)))
        return stop(kStatusFailed);
    // Runs once, after all patches have gone through the same writer, and is named after the
    // source rather than after a patch.
    writer->WriteFile(outputFolder, SanitizeFileName(name), written);
    if (step(0.0f, ConvertingText(name, u"")))
        return stop(kStatusFailed);
    return stop(kStatusConverted);
}

} // namespace morvex
