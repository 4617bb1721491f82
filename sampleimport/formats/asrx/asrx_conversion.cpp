/*
 * Turns one ASR-X instrument into an instrument of the target program. ASRXToEXS does this in two
 * passes whose order matters: the first rewrites the named samples and records the results in the
 * wave map, the second walks the key map and builds zones that look their sample up in that map.
 * Both passes index straight into bytes that ReadASRXHeader has checked beforehand. The path
 * helpers decide which sample files are opened and keep the written names apart, using a map of
 * taken names shared by the whole first pass.
 */
#include "sampleimport/formats/asrx/asrx_conversion.h"

#include "sampleimport/formats/asrx/asrx_file.h"
#include "sampleimport/formats/asrx/asrx_params.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/sample_paths.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <map>
#include <memory>
#include <vector>

namespace morvex {
namespace {

constexpr const char* kAsrxConversionSource = "Import_ASRX";
constexpr int32_t kAsrxAiffType = 199;
constexpr int32_t kAsrxLayers = 4;

bool isSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// `path` with "." and ".." steps taken, or empty when a ".." would climb
// above its first component.
std::u16string normalisedPath(const std::u16string& path, const std::u16string& separator)
{
    // The parts act as a stack: a name is pushed and ".." pops one, so "a/b/../c" becomes "a/c".
    // Empty parts and "." are dropped, which also folds doubled separators into one.
    std::vector<std::u16string> parts;
    std::u16string part;
    const auto take = [&] {
        if (part == u"..") {
            // Popping an empty vector would be undefined behaviour; the false makes the whole path
            // come out empty, which insideFolder then refuses.
            if (parts.empty())
                return false;
            parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        part.clear();
        return true;
    };
    for (const char16_t c : path) {
        if (!isSeparator(c)) {
            part += c;
        } else if (!take()) {
            return u"";
        }
    }
    if (!take())
        return u"";
    std::u16string out = !path.empty() && isSeparator(path.front()) ? separator : u"";
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i == 0 ? u"" : separator) + parts[i];
    return out;
}

// Whether `path` lies inside `folder` once both are normalised.
bool insideFolder(const std::u16string& path, const std::u16string& folder)
{
    // Both paths are rebuilt with the folder's separator, so a mix of slashes and backslashes does
    // not affect the comparison. The comparison itself is case-sensitive.
    const std::u16string separator = GetPathSeparator(folder);
    const std::u16string root = normalisedPath(folder, separator);
    const std::u16string normal = normalisedPath(path, separator);
    // The character after the root must be a separator: with root "/lib/kit", "/lib/kit/a.aif" is
    // inside but "/lib/kit2/a.aif" is not. An empty root or path fails.
    return !root.empty() && normal.size() > root.size() + 1 && normal.compare(0, root.size(), root) == 0
        && isSeparator(normal[root.size()]);
}

// The folder above the one that holds `file`, without a separator.
std::u16string rootFolderOf(const std::u16string& file)
{
    // For "/lib/SOUNDS/kit.sou" the folder is "/lib/SOUNDS"; the backward scan stops just behind
    // the slash before "SOUNDS", and "/lib" is returned.
    const std::u16string folder = RemovePathSeparator(GetFolderPart(file));
    std::size_t end = folder.size();
    while (end > 0 && !isSeparator(folder[end - 1]))
        --end;
    return end > 1 ? folder.substr(0, end - 1) : folder.substr(0, end);
}

// The file name `source` is written under: its own, unless another source
// of this conversion took that name (ignoring case, as file systems of the
// samplers' hosts do), then "<stem> 2<ext>", "<stem> 3<ext>" ...
std::u16string writtenFileName(const std::u16string& source, std::map<std::u16string, std::u16string>& taken)
{
    const std::u16string own = GetFileNamePart(source);
    const std::u16string extension = own.substr(StripExtension(own).size());
    std::u16string name = own;
    for (int32_t n = 2;; ++n) {
        // emplace leaves an existing entry alone, so the first source keeps the name. A source met
        // again finds its own entry and gets the same name back; a different one tries the next
        // number: after "a/Kick.aif", "b/kick.aif" becomes "kick 2.aif".
        const auto [at, added] = taken.emplace(LCaseStr(name), source);
        if (added || at->second == source)
            return name;
        name = StripExtension(own) + u" " + IntToStr(n) + extension;
    }
}

std::u16string translatingText(const std::u16string& name, const std::u16string& step)
{
    return u"Translating ASR-X Instrument " + QuoteStr(name) + u"; " + step + u"...";
}

} // namespace

SamplerObjectList SubDirs_ASRX(const CSamplerObject&, const uint8_t*)
{
    SamplerObjectList list;
    SamplerObjectPtr entry = NewSamplerObject();
    entry->hasContent = 0;
    list.push_back(std::move(entry));
    return list;
}

int32_t ConvertASRXSample(const std::u16string& sampleFolder, std::u16string& source, std::u16string& written,
    std::u16string& displayName, const std::u16string& fileName)
{
    // Emptying the texts passes the failure on: ASRXToEXS enters them in the wave map, where
    // GetASRXParams finds no sample under an empty path.
    const auto none = [&] {
        source.clear();
        written.clear();
        displayName.clear();
        return 1;
    };
    ByteArray bytes;
    if (source.empty() || !FileExists(source) || !LoadFile(source, bytes))
        return none();
    CWAVFileInfo info;
    int32_t type = kAsrxAiffType;
    ReadSampleInfo(bytes, info, type);
    ByteArray data;
    const int64_t offset = info.dataOffset;
    const int64_t count = info.dataBytes;
    // The offset is tested first, so that the subtraction cannot wrap below zero. With 1000 bytes
    // and offset 54, a count of 946 passes and 947 is refused.
    if (offset < 0 || count < 0 || static_cast<uint64_t>(offset) > bytes.size()
        || static_cast<uint64_t>(count) > bytes.size() - static_cast<uint64_t>(offset))
        return none();
    data.Allocate(static_cast<uint64_t>(count));
    data.CopyMem(0, bytes, static_cast<uint64_t>(offset), static_cast<uint64_t>(count));
    ByteArray header;
    ByteArray trailer;
    WriteSampleHeader(header, trailer, 1, info, kAsrxAiffType, 0);
    const std::u16string path
        = AddPathSeparator(sampleFolder) + (fileName.empty() ? GetFileNamePart(source) : fileName);
    if (WriteSampleFile(path, header, data, trailer, kAsrxAiffType) != kStatusConverted) {
        WriteLog(path + u" could not be written!");
        return none();
    }
    written = path;
    // Taken from the source, so a sample written as "kick 2.aif" is still displayed as "kick".
    displayName = StripExtension(GetFileNamePart(source));
    return kStatusConverted;
}

int32_t ASRXToEXS(void* owner, std::u16string& source, int32_t&, int32_t&, const std::u16string& instrumentFolder,
    const std::u16string& sampleFolder, int32_t& target, void*, CProgressContext& context, CProgressInfo*& slots,
    CImportOptions* options, SamplerObjectList& results, uint8_t&)
{
    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kASRXType, writer) != kStatusConverted) {
        AssertFailed(kAsrxConversionSource, "ASRXToEXS", __LINE__);
        return kStatusFailed;
    }
    ConversionSwitches switches;
    GetConversionOptions(owner, options, target, instrumentFolder, u"", switches);
    std::u16string outputFolder = switches.outputFolder;
    // This moves the instrument; the samples go to sampleFolder either way.
    if (options != nullptr && options->folderPerInstrument > 0) {
        const std::u16string folderName = TrimControlChars(StripExtension(GetFileNamePart(source)));
        outputFolder = AddPathSeparator(outputFolder) + folderName;
    }
    CreateFolder(
        RemovePathSeparator(AddPathSeparator(GetAppPath()) + AddPathSeparator(u"Morvex Temp")), true);

    const std::u16string name = StripExtension(GetFileNamePart(source));
    const std::u16string root = rootFolderOf(source);
    ByteArray bytes;
    if (!LoadFile(source, bytes))
        return kStatusFailed;
    ASRXHeader h;
    std::u16string problem;
    // Must pass before the loops below, as they read name and key records at computed positions
    // without testing them again.
    if (!ReadASRXHeader(bytes, h, problem)) {
        WriteLog(source + u" is no ASR-X instrument that can be read: " + problem);
        return kStatusFailed;
    }

    // Every named sample, rewritten before any zone is built.
    CWaveMap waveMap;
    std::map<std::u16string, std::u16string> taken;
    const float names = static_cast<float>(h.names);
    for (int32_t i = 0; i < h.names; ++i) {
        const std::u16string text
            = TrimControlChars(GetStringFromByteArray(bytes, ASRXSampleName(h, i) + 4, 46));
        std::u16string path = ResolveRelativePath(source, text);
        std::u16string display = StripExtension(GetFileNamePart(path));
        if (ReportStep(owner, context, slots, 0, static_cast<float>(i) / names,
                translatingText(name, u"Locating Sample " + QuoteStr(display))))
            return kStatusFailed;
        // Tested before ConvertASRXSample opens the file. The cleared path makes that call fail at
        // once, so the name still gets its empty wave map entry.
        if (!insideFolder(path, root)) {
            WriteLog(u"Sample " + QuoteStr(text) + u" lies outside " + root + u" and is not read");
            path.clear();
        }
        std::u16string written;
        const std::u16string fileName = path.empty() ? u"" : writtenFileName(path, taken);
        ConvertASRXSample(sampleFolder, path, written, display, fileName);
        // Set for failed samples too, so entry i belongs to name record i, the same index that
        // GetASRXParams stores as csoIndex. `path` is the text its lookup compares.
        waveMap.Set(i, written, display, i, path);
    }
    writer->AddWaveMap(waveMap);

    int32_t zones = 0;
    const float records = static_cast<float>(h.keyRecords);
    for (int32_t layer = 0; layer < kAsrxLayers; ++layer) {
        for (int32_t q = 0; q < h.keyRecords; ++q) {
            const int64_t record = ASRXKeyRecord(h, q);
            // A mask of 5 (binary 101) puts the record in layers 0 and 2; such a record is visited
            // once per set bit and gives separate zones for each.
            if (((bytes[static_cast<uint64_t>(record + 16)] >> layer) & 1) == 0)
                continue;
            const auto soundOf = [&](int32_t key) { return GetTwoMotorolaSigned(bytes, record + 18 + 2 * key); };
            for (int32_t k = 0; k < kASRXKeys; ++k) {
                const int32_t sound = soundOf(k);
                if (sound < 0)
                    continue;
                int32_t last = k;
                // Extends the run while the sound number stays the same: sound 7 on k = 0 to 11
                // becomes one zone for keys 21 to 32, and the search resumes at k = 12.
                while (last + 1 < kASRXKeys && soundOf(last + 1) == sound)
                    ++last;
                ++zones;
                if (ReportStep(owner, context, slots, 0, static_cast<float>(q) / records,
                        translatingText(name, u"Converting Zone " + IntToStr(zones))))
                    return kStatusFailed;
                const auto zone = std::make_unique<CZantrelStruct>();
                if (GetASRXParams(*zone, bytes, waveMap, h.parameters, ASRXSoundHeader(bytes, h, sound),
                        h.sampleEntries, root, h.samples, h.names, kASRXLowestKey + k, kASRXLowestKey + last, layer)
                    == kStatusConverted)
                    writer->AddSample(*zone);
                k = last;
            }
        }
    }

    StringVector written;
    const int32_t status = writer->AddParameters(outputFolder, name, 1, written);
    // Reported before the status is looked at, so files listed by a failed write are passed on
    // too.
    ReportWrittenFiles(results, written);
    return status == kStatusConverted ? kStatusConverted : kStatusFailed;
}

} // namespace morvex
