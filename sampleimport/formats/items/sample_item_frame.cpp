/*
 * Holds the steps that sample-item converters share: turning a listed name into a file name,
 * reading the item's bytes, choosing the destination, writing the sample file and entering it in
 * the results. PrepareSampleItemOutput fills a SampleItemOutput, which WriteSampleItemFile and
 * then FinishSampleItem read, so it has to succeed first. FinishSampleItem enters out.path without
 * looking at the disk, so call it only after the write answered kStatusConverted. Failures pass
 * through SampleItemFailed, which logs them and supplies the failure status.
 */
#include "sampleimport/formats/items/sample_item_frame.h"

#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/session/sample_file_instrument.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>

namespace morvex {

std::u16string ListedFileName(const std::u16string& name)
{
    std::u16string out = name;
    for (char16_t& c : out)
        if (c == u'/' || c == u'\\' || c == 0)
            c = u'_';
    if (!out.empty() && std::all_of(out.begin(), out.end(), [](char16_t c) { return c == u'.'; }))
        out.assign(out.size(), u'_');
    return out;
}

std::u16string SampleItemText(const char16_t* text)
{
    return text == nullptr ? std::u16string() : std::u16string(text);
}

namespace {

constexpr int64_t kItemBlockBytes = 512;
constexpr int64_t kLargestDriveRead = int64_t(512) << 20;

} // namespace

bool ReadSampleItemBytes(const std::u16string& source, int64_t first, int64_t count, int64_t needed, ByteArray& out,
                         const char* member)
{
    out.Clear();
    if (first < 0 || count < 0 || needed < 0 || needed > count) {
        SampleItemFailed(member, u"the item's location lies outside its source");
        return false;
    }
    const bool device = IsVirtualPath(source);
    // A path that starts with a digit is a drive and has no file length to ask for. Setting the
    // length to first plus 512 MiB makes the checks below limit the bytes read, wherever on the
    // drive they start.
    const int64_t length = device && StartsWithDigit(source) ? kLargestDriveRead + first
                                                              : FileLen(device ? ImagePath(source) : source);
    // Compares needed with length - first, not first + needed with length, so a huge needed cannot
    // overflow. The test of first before it keeps the difference from going negative.
    if (length < 0 || first > length || needed > length - first) {
        SampleItemFailed(member, QuoteStr(source) + u" could not be read!");
        return false;
    }
    // Fewer than count bytes are accepted near the end of the source, as long as needed of them
    // are there.
    const int64_t wanted = std::min(count, length - first);
    if (!device) {
        if (!LoadFile(source, out, first, wanted) || static_cast<int64_t>(out.size()) < needed) {
            out.Clear();
            SampleItemFailed(member, QuoteStr(source) + u" could not be read!");
            return false;
        }
        return true;
    }
    const int64_t block = first / kItemBlockBytes;
    const int64_t skip = first % kItemBlockBytes;
    // Rounds up to whole blocks, counting the skipped lead. For first 1000 and wanted 100, block
    // is 1, skip is 488 and (488 + 100 + 511) / 512 gives 2 blocks, since the range crosses byte
    // 1024.
    const int64_t blocks = (skip + wanted + kItemBlockBytes - 1) / kItemBlockBytes;
    ByteArray read;
    // The range tests must stay ahead of the call, because the block numbers are narrowed to 32
    // bits there.
    if (block > INT32_MAX || blocks > INT32_MAX
        || ReadDeviceData(source, static_cast<int32_t>(block), static_cast<int32_t>(blocks), read) != 2
        || static_cast<int64_t>(read.size()) < skip + needed) {
        SampleItemFailed(member, QuoteStr(source) + u" could not be read!");
        return false;
    }
    const int64_t present = std::min<int64_t>(wanted, static_cast<int64_t>(read.size()) - skip);
    out.Allocate(static_cast<uint64_t>(present));
    out.CopyMem(0, read, static_cast<uint64_t>(skip), static_cast<uint64_t>(present));
    return true;
}

int32_t SampleItemFailed(const char* member, const std::u16string& what)
{
    WriteLog(WidenText(member) + u": " + what);
    return kStatusFailed;
}

bool PrepareSampleItemOutput(const CSamplerObject& item, const CImportOptions* options, bool aiffAllowed,
                             const std::u16string& fileName, const char* member, SampleItemOutput& out)
{
    const std::u16string program = RTrimStr(SampleItemText(item.DestProgramPath));
    const std::u16string samples = RTrimStr(SampleItemText(item.DestSamplePath));
    out.instrumentFolder = program.empty() ? samples : program;
    out.sampleFolder = samples.empty() ? program : samples;
    // Each folder falls back to the other, so an empty sample folder means both fields were empty.
    if (out.sampleFolder.empty()) {
        SampleItemFailed(member, u"the item names no destination folder");
        return false;
    }
    out.type = aiffAllowed && options != nullptr && options->writeAiff == 1 ? kSampleTypeAiff : kSampleTypeWav;
    out.path = AddPathSeparator(out.sampleFolder) + fileName + GetExtensionForType(out.type);
    return true;
}

int32_t WriteSampleItemFile(const SampleItemOutput& out, CWAVFileInfo& info, const ByteArray& data)
{
    // The header's dataBytes is a 32-bit signed count, so larger data is refused before the
    // narrowing cast.
    if (data.size() > static_cast<uint64_t>(INT32_MAX))
        return SampleItemFailed("WriteSampleFile", QuoteStr(out.path) + u" would pass 2 GiB");
    info.dataBytes = static_cast<int32_t>(data.size());
    ByteArray header;
    ByteArray trailer;
    // The header is built before the folder is created, so a format it refuses leaves no new
    // folder behind.
    if (WriteSampleHeader(header, trailer, 1, info, out.type, 0) == 0)
        return SampleItemFailed("WriteSampleHeader", QuoteStr(out.path) + u" has no valid format");
    CreateFolder(RemovePathSeparator(GetFolderPart(out.path)), true);
    if (WriteSampleFile(out.path, header, data, trailer, out.type) != kStatusConverted)
        return SampleItemFailed("WriteSampleFile", QuoteStr(out.path) + u" could not be written!");
    return kStatusConverted;
}

int32_t FinishSampleItem(void* owner, const SampleItemOutput& out, int32_t& target, CImportOptions* options,
                         void* spare, CProgressContext& context, CProgressInfo*& slots, SamplerObjectList& results,
                         uint8_t& session, int32_t entryType)
{
    if (options != nullptr && options->conversionSession > 0) {
        std::u16string sample = out.path;
        std::u16string control;
        int32_t location = 0;
        ScratchList scratch;
        // Runs before the sample's entry is appended, so entries it adds to results come first.
        // Its answer is not used: the sample file exists either way and is still reported.
        WAVToEXS(owner, sample, control, location, out.instrumentFolder, out.sampleFolder,
                 target, scratch, spare, context, slots, options, results, session);
    }
    SamplerObjectPtr entry = NewSamplerObject();
    SetItemNameAndPath(*entry, StripExtension(GetFileNamePart(out.path)), out.path);
    entry->typeCode = entryType != 0 ? entryType : out.type;
    results.push_back(std::move(entry));
    return kStatusConverted;
}

} // namespace morvex
