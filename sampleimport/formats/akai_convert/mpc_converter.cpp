/*
 * Converts one MPC program into a single instrument, with two families handled side by side. The
 * file's content or a virtual path selects the family; an MPC2000-family program is read as a
 * bundle of program and samples, while an MPC1000 program finds its samples as separate files.
 * Both ways fill the same wave map, which goes to the writer before any zone. Neighbouring keys
 * that would sound the same are then joined into runs, so that each run gives one set of zones
 * instead of one per key. The instrument is written in one call at the end, after the last zone.
 */
#include "sampleimport/formats/akai_convert/mpc_converter.h"

#include "sampleimport/formats/mpc/mpc_program.h"
#include "sampleimport/formats/mpc/mpc_reader.h"
#include "sampleimport/formats/mpc/mpc_samples.h"
#include "sampleimport/formats/mpc/mpc_zone.h"
#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/note_names.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/registry_settings.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/wave_map.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace morvex {

namespace {

constexpr const char* kMpcConverterName = "MPCToEXS";
constexpr const char* kMpcConverterSource = "sampleimport/DeliveryFunctions";
// The 64 pad records of 164 bytes start at 24 and end at 10,520; this table lies behind them and
// holds one pad number for each of the 128 notes.
constexpr int64_t kMpc1000NoteMap = 10584;
// Notes 35 to 98 make 64 note records, stored in this order without gaps.
constexpr int32_t kMpcConvFirstNote = 35;
constexpr int32_t kMpcConvLastNote = 98;
constexpr int32_t kMpcConvTagMode = 2;

int64_t mpcConvSize(const ByteArray& bytes) { return static_cast<int64_t>(bytes.size()); }
// Lets the parsing below read offsets taken from the file without checking each one: anything
// outside the data gives `outside`, so a short file reads as zeros unless the caller asks for
// another value.
int32_t mpcConvByte(const ByteArray& bytes, int64_t at, int32_t outside = 0)
{
    return at >= 0 && at < mpcConvSize(bytes) ? bytes[uint64_t(at)] : outside;
}

// The program bytes of a bundle: the data of the chunk after "MPCP", cut to
// the size that chunk states and to the bundle's end.
ByteArray mpcConvProgram(const ByteArray& bundle)
{
    // Stays empty on every early return, and the caller's range checks then find no records to
    // convert.
    ByteArray program;
    if (mpcConvSize(bundle) < 8 || bundle[0] != 'M' || bundle[1] != 'P' || bundle[2] != 'C' || bundle[3] != 'P')
        return program;
    // Read as unsigned, so a size of 2^31 or more stays large and fails the range check instead of
    // turning negative. Chunk data is padded to an even length: a first chunk of 13 bytes puts the
    // next one at 8 + 13 + 1 = 22 and its data at 30.
    const int64_t named = int64_t { static_cast<uint32_t>(GetFourIntel(bundle, 4)) };
    const int64_t chunk = 8 + named + (named & 1);
    if (chunk + 8 > mpcConvSize(bundle))
        return program;
    const int64_t size = int64_t { static_cast<uint32_t>(GetFourIntel(bundle, chunk + 4)) };
    // A stated size beyond the end of the bundle is cut to what is there, so a truncated program
    // is still read as far as it goes.
    const int64_t count = std::min(size, mpcConvSize(bundle) - (chunk + 8));
    if (count <= 0)
        return program;
    program.Allocate(static_cast<uint64_t>(count));
    program.CopyMem(0, bundle.data() + chunk + 8, static_cast<uint64_t>(count));
    return program;
}

// Sample names come from the program and become part of file paths. A name with a separator or
// "..", such as "..\kick", would point outside the sample folder and is refused.
bool mpcConvNameStaysInFolder(const std::u16string& name)
{
    return name.find(u'/') == std::u16string::npos && name.find(u'\\') == std::u16string::npos
        && name.find(u"..") == std::u16string::npos;
}

} // namespace

// Returns made before `finish` exists leave no files behind. Later exits go through it, so that
// the caller learns of what was written even after a failure or cancel.
int32_t MPCToEXS(void* owner, std::u16string& source, int32_t& part, int32_t&, int32_t& location,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target, ScratchList&,
    void*, CProgressContext& context, CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results,
    uint8_t&)
{
    // 1, 2.
    ConversionSwitches switches;
    GetConversionOptions(owner, options, target, instrumentFolder, u"", switches);
    std::u16string name = TrimControlChars(StripExtension(GetFileNamePart(source)));
    const bool perInstrument = options && options->folderPerInstrument > 0;
    std::u16string outputFolder = switches.outputFolder;
    if (perInstrument)
        outputFolder = AddPathSeparator(outputFolder) + SanitizeFileName(name);
    if (!HasTargetWriter(target, kMpcConverterName))
        return kStatusFailed;
    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kMPCProgramFileCode, writer) != kStatusConverted)
        return kStatusFailed;

    std::vector<std::u16string> written;
    const auto finish = [&](int32_t status) {
        ReportWrittenFiles(results, written);
        return status;
    };

    // 3, 4.
    if (ReportStep(owner, context, slots, 0, 0.0f, ConvertingText(name, u"reading Program and Samples")))
        return finish(kStatusFailed);
    const CImportOptions noOptions {};
    const std::u16string installFolder = GetTargetInstallDir(options ? *options : noOptions);
    // Made early because the bundle copy is saved into it further down.
    CreateFolder(RemovePathSeparator(installFolder), true);
    std::u16string samples = sampleFolder;
    if (perInstrument)
        samples = AddPathSeparator(samples) + SanitizeFileName(name);
    CreateFolder(outputFolder, true);
    CreateFolder(samples, true);

    // 5, 6. The family.
    if (ReportStep(owner, context, slots, 0, 0.35f, ConvertingText(name, u"extracting samples from source")))
        return finish(kStatusFailed);
    ByteArray program;
    // A virtual path always means the MPC2000 family; for an ordinary file the content decides.
    bool mpc2000 = IsVirtualPath(source);
    if (!mpc2000) {
        if (!LoadFile(source, program))
            return finish(kStatusFailed);
        // An MPC1000 program carries this 11-character text from offset 4, and the other family
        // starts with byte 7. A file with neither is refused, and so is an empty one, whose first
        // byte reads as 0.
        if (TrimControlChars(GetStringFromByteArray(program, 4, 11)) == u"MPC1000 PGM")
            mpc2000 = false;
        else if (mpcConvByte(program, 0) == 7)
            mpc2000 = true;
        else
            return finish(kStatusFailed);
        name = StripExtension(GetFileNamePart(source));
    }

    // 7. The bundle of an MPC2000-family program.
    ByteArray bundle;
    if (mpc2000) {
        // Characters 2 and 3 of a path such as "C:\kit.pgm" are ":\", which marks it as plain, as
        // does any forward slash. Otherwise only the root part of the virtual path is given to the
        // reader as the device.
        const bool plain = MidStr(source, 2, 2) == u":\\" || source.find(u'/') != std::u16string::npos;
        const std::u16string device = plain ? source : GetRootPart(source);
        if (ReadMPC(device, bundle, source, part, location) != kStatusConverted)
            return finish(kStatusFailed);
        // One copy per program: a second conversion replaces the first.
        SaveFileReplace(installFolder + SanitizeFileName(name) + u".mpc", bundle);
    }

    // 8, 9. Samples.
    const std::u16string family = mpc2000 ? u"Translating MPC Program " : u"Translating MPC-1000 Program ";
    if (ReportStep(owner, context, slots, 0, 0.35f, family + QuoteStr(name) + u"; extracting samples from source..."))
        return finish(kStatusFailed);
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);
    CWaveMap waveMap;
    if (mpc2000) {
        // Takes the samples out of the bundle itself and fills the wave map; no search for sample
        // files is needed in this family.
        ExtractMPCSamples(bundle, kMpcConvTagMode, samples, waveMap, sampleType, results, 0);
    } else {
        // An MPC1000 program only names its samples. This item stands for the program so that
        // SubDirs can list them, and each listed file is then located and converted one by one.
        SamplerObjectPtr request = NewSamplerObject();
        SetItemNameAndPath(*request, name, source);
        request->typeCode = kMPCProgramFileCode;
        const SamplerObjectList items = SubDirs(*request, nullptr, nullptr, options);
        const std::u16string sourceFolder = AddPathSeparator(GetFolderPart(source));
        StringVector searchFolders;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::u16string sample = StripExtension(WCharToStr(items[i]->name));
            if (ReportStep(owner, context, slots, 0, 0.5f * float(i) / float(items.size()),
                    u"Translating MPC-1000 Program " + QuoteStr(name) + u"; Checking Sample " + QuoteStr(sample)
                        + u" for validity; please wait..."))
                return finish(kStatusFailed);
            // A refused name still uses up its place in the list, so the numbers of the samples
            // after it do not shift.
            if (!mpcConvNameStaysInFolder(sample))
                continue;
            std::u16string path = WCharToStr(items[i]->path);
            std::u16string located;
            const int32_t found = LocateAndConvertSample(owner, path, located, name, static_cast<int32_t>(i) + 1,
                samples, sourceFolder, source, kMPCProgramFileCode, target, options, searchFolders, sampleType);
            // "Not handled" ends the whole conversion. With any other failure just this sample is
            // left out of the map and the loop goes on.
            if (found == kStatusNotHandled)
                return finish(kStatusNotHandled);
            // The map receives the list position counted from 0, while the locating call above is
            // given the same position counted from 1.
            if (found == kStatusConverted)
                waveMap.Append(located, sample, static_cast<int32_t>(i), located);
        }
    }

    // 10.
    writer->AddWaveMap(waveMap);

    if (mpc2000) {
        // 11. Runs of equal note records.
        program = mpcConvProgram(bundle);
        // All offsets below are taken from the upgraded bytes, so nothing may be read from
        // `program` before this call.
        UpgradeMPCProgram(program);
        const int64_t names = GetTwoIntelSigned(program, 2);
        // The program opens with a table of 17-byte sample names. With 10 names the record size is
        // at 17 x 10 + 36 = 206 and the record of note 35 starts at 207.
        const int64_t recordSize = mpcConvByte(program, 17 * names + 36);
        const int64_t firstRecord = 17 * names + 37;
        if (ReportStep(owner, context, slots, 0, 0.55f, u"Translating " + QuoteStr(name) + u"; parsing MPC Keys-Pads..."))
            return finish(kStatusFailed);
        const auto record = [&](int32_t note) { return firstRecord + (note - kMpcConvFirstNote) * recordSize; };
        // Guards the direct indexing in sameRecord. A negative name count or a record size of 0
        // makes every note fail, which ends the loop before it starts.
        const auto inside = [&](int32_t note) {
            return names >= 0 && recordSize > 0 && record(note) + recordSize <= mpcConvSize(program);
        };
        // Compares whole records byte by byte without range checks, so both notes must have passed
        // inside().
        const auto sameRecord = [&](int32_t a, int32_t b) {
            for (int64_t i = 0; i < recordSize; ++i)
                if (program[uint64_t(record(a) + i)] != program[uint64_t(record(b) + i)])
                    return false;
            return true;
        };
        for (int32_t a = kMpcConvFirstNote; a <= kMpcConvLastNote && inside(a);) {
            const int64_t at = record(a);
            // The sample number is a signed byte, and a negative one means the note is unused, so
            // only this note is skipped. Zero goes on, because the record may still lead to other
            // notes through its mode.
            if (static_cast<int8_t>(mpcConvByte(program, at + 1)) < 0) {
                ++a;
                continue;
            }
            // Each further note is compared with the first of the run. If notes 40 to 43 have
            // equal records, they become one zone from 40 to 43.
            int32_t b = a;
            while (b < kMpcConvLastNote && inside(b + 1) && sameRecord(a, b + 1))
                ++b;
            // A zone of the sample of the record at `from`: only numbers
            // above 0 name one (the extraction numbers its samples from 1).
            const auto add = [&](int64_t from, int32_t low, int32_t high) {
                if (static_cast<int8_t>(mpcConvByte(program, from + 1)) <= 0)
                    return;
                // The keys always come from the current run, also when `from` is another note's
                // record: that record lends its sample and settings, not its own key.
                MPCZoneRef ref;
                ref.singleSample = 1;
                ref.padPos = from;
                ref.keyLow = a;
                ref.keyHigh = b;
                ref.velocityLow = low;
                ref.velocityHigh = high;
                ConvertMPCZone(*writer, program, waveMap, ref);
            };
            // The notes a record names are looked up only inside the table.
            const auto named = [&](int64_t offset) {
                const int32_t note = mpcConvByte(program, at + offset);
                return note >= kMpcConvFirstNote && note <= kMpcConvLastNote && inside(note) ? record(note) : -1;
            };
            const int32_t mode = mpcConvByte(program, at + 2);
            if (mode == 0) {
                add(at, 0, 127);
            } else if (mode == 1) {
                // Mode 1 sounds all layers together: the run's own record plus the notes named at
                // offsets 4 and 6, each over the full velocity range.
                add(at, 0, 127);
                for (const int64_t offset : { 4, 6 })
                    if (const int64_t other = named(offset); other >= 0)
                        add(other, 0, 127);
            } else if (mode == 2) {
                // Mode 2 switches by velocity, with the limits at offsets 3 and 5. Limits of 40
                // and 90 give 0 to 40 for the own sample, 41 to 90 for the first named note and 91
                // to 127 for the second. A limit of 127 leaves no room above it, so the layer that
                // would start at 128 is dropped.
                const int32_t first = mpcConvByte(program, at + 3);
                const int32_t second = mpcConvByte(program, at + 5);
                add(at, 0, first);
                if (const int64_t other = named(4); other >= 0 && first + 1 <= 127)
                    add(other, first + 1, second);
                if (const int64_t other = named(6); other >= 0 && second + 1 <= 127)
                    add(other, second + 1, 127);
            } else {
                // An unknown mode is reported and the run gets no zone; the loop then continues
                // with the next run.
                AssertFailed(kMpcConverterSource, kMpcConverterName, __LINE__);
            }
            a = b + 1;
        }
    } else {
        // 12. Runs of notes on one pad.
        const auto padOf = [&](int32_t note) { return mpcConvByte(program, kMpc1000NoteMap + note, 0xFF); };
        for (int32_t k = 0; k < 128;) {
            // The share grows from 0.5 to just under 0.9, where the final step takes over.
            if (ReportStep(owner, context, slots, 0, 0.5f + 0.4f * float(k) / 128.0f,
                    u"Translating MPC-1000 Program " + QuoteStr(name) + u"; Checking Key " + KeyRange(k) + u"..."))
                return finish(kStatusFailed);
            const int32_t pad = padOf(k);
            if (pad > 63) {
                ++k;
                continue;
            }
            // The run joins keys by pad number alone; the pad's data need not be compared, since
            // it is the same record.
            int32_t b = k;
            while (b < 127 && padOf(b + 1) == pad)
                ++b;
            // Pad 5, for example, starts at 24 + 164 x 5 = 844, with its four layers at 844, 868,
            // 892 and 916.
            const int64_t padStart = 24 + 164 * int64_t { pad };
            for (int32_t l = 0; l < 4; ++l) {
                const int64_t layer = padStart + 24 * int64_t { l };
                // A layer opens with its sample name, so a first byte below the space character
                // means that no sample is assigned.
                if (mpcConvByte(program, layer) <= 31)
                    continue;
                if (ReportStep(owner, context, slots, 0, 0.5f + 0.4f * float(k) / 128.0f,
                        u"Translating MPC-1000 Program " + QuoteStr(name) + u"; Converting Key " + KeyRange(k)
                            + u"; Zone " + IntToStr(l + 1) + u"..."))
                    return finish(kStatusFailed);
                MPCZoneRef ref;
                ref.padPos = padStart;
                ref.layerPos = layer;
                ref.keyLow = k;
                ref.keyHigh = b;
                ref.velocityLow = mpcConvByte(program, layer + 18);
                ref.velocityHigh = mpcConvByte(program, layer + 19);
                ConvertMPCZone(*writer, program, waveMap, ref);
            }
            k = b + 1;
        }
    }

    // 13.
    if (ReportStep(owner, context, slots, 0, 0.9f, u"Reading MPC Program..."))
        return finish(kStatusFailed);
    StringVector files;
    // The 1 asks for the file to be written right away; with one instrument per program there is
    // nothing to gather. Its status is returned as it came, after the files are added to the list.
    const int32_t status = writer->AddParameters(outputFolder, name, 1, files);
    written.insert(written.end(), files.begin(), files.end());
    return finish(status);
}

} // namespace morvex
