// The sample items of software sampler files: GigaStudio waves, SoundFont
// samples, Zavo-D slices, float blocks and samples stored in Drovane maps.

#include "sampleimport/formats/items/sample_items.h"

#include "sampleimport/formats/drovane/drovane_path.h"
#include "sampleimport/formats/giga/giga_samples.h"
#include "sampleimport/formats/items/sample_item_frame.h"
#include "sampleimport/samples/sample_rewrap.h"
#include "sampleimport/samples/sample_utilities.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/session/sample_file_instrument.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"

namespace morvex {

namespace {

constexpr int64_t kSoundFontHeaderBytes = 46;
constexpr int64_t kDrovaneHeadBytes = 256;
constexpr int32_t kDrovaneSampleBits = 24;

void createItemFolder(const SampleItemOutput& out)
{
    CreateFolder(RemovePathSeparator(GetFolderPart(out.path)), true);
}

} // namespace

int32_t GigaWAVToEXS(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                     CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                     SamplerObjectList& results, uint8_t& session)
{
    constexpr const char* member = "GigaWAVToEXS";
    if (request == nullptr)
        return kStatusFailed;
    SampleItemOutput out;
    if (!PrepareSampleItemOutput(*request, options, false, ListedFileName(SampleItemText(request->name)), member, out))
        return kStatusFailed;
    ByteArray list;
    if (request->size <= 0 || !ReadSampleItemBytes(source, request->offset, request->size, request->size, list, member))
        return SampleItemFailed(member, QuoteStr(source) + u" could not be read!");
    createItemFolder(out);
    int32_t frames = 0;
    int32_t dataLength = 0;
    CWAVFileInfo info;
    if (GigaSingleSampleToWAV(list, kSampleTypeWav, out.path, frames, dataLength, info) != kStatusConverted)
        return SampleItemFailed(member, QuoteStr(out.path) + u": the wave could not be decoded");
    return FinishSampleItem(owner, out, target, options, spare, context, slots, results, session, kSampleTypeWav);
}

int32_t SoundFontWAVToEXS(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                          CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                          SamplerObjectList& results, uint8_t& session)
{
    constexpr const char* member = "SoundFontWAVToEXS";
    if (request == nullptr)
        return kStatusFailed;
    SampleItemOutput out;
    if (!PrepareSampleItemOutput(*request, options, false, ListedFileName(SampleItemText(request->name)), member, out))
        return kStatusFailed;
    ByteArray image;
    int32_t sampleData = 0;
    int32_t pdta = 0;
    const int64_t h = request->offset;
    if (!LoadFileSoundFont(source, image, sampleData, pdta) || h < 0
        || h + kSoundFontHeaderBytes > static_cast<int64_t>(image.size()))
        return SampleItemFailed(member, QuoteStr(source) + u": no sample header at " + IntToStr(request->offset));
    const int64_t start = static_cast<uint32_t>(GetFourIntel(image, h + 20));
    const int64_t end = static_cast<uint32_t>(GetFourIntel(image, h + 24));
    const int64_t loopStart = static_cast<uint32_t>(GetFourIntel(image, h + 28));
    const int64_t loopEnd = static_cast<uint32_t>(GetFourIntel(image, h + 32));
    ByteArray data;
    if (request->size <= 0 || !ReadSampleItemBytes(source, request->volume, request->size, request->size, data, member))
        return kStatusFailed;

    CWAVFileInfo info;
    info.name = SampleItemText(request->name);
    info.channels = 1;
    info.bitsPerSample = 16;
    info.sampleRate = GetFourIntel(image, h + 36);
    info.rootKey = image[static_cast<uint64_t>(h) + 40];
    info.sampleStart = 0;
    info.sampleEnd = static_cast<int32_t>(std::clamp<int64_t>(end - start, 0, INT32_MAX));
    info.loopStart = static_cast<int32_t>(std::clamp<int64_t>(loopStart - start, INT32_MIN, INT32_MAX));
    info.loopEnd = static_cast<int32_t>(std::clamp<int64_t>(loopEnd - start - 1, INT32_MIN, INT32_MAX));
    info.loopCount = info.loopEnd > info.loopStart ? 1 : 0;
    if (WriteSampleItemFile(out, info, data) != kStatusConverted)
        return kStatusFailed;
    return FinishSampleItem(owner, out, target, options, spare, context, slots, results, session);
}

int32_t ZeroXSliceWAVToEXS(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                           CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                           SamplerObjectList& results, uint8_t& session)
{
    if (request == nullptr)
        return kStatusFailed;
    const std::u16string samples = RTrimStr(SampleItemText(request->DestSamplePath));
    if (samples.empty())
        return SampleItemFailed("ZeroXSliceWAVToEXS", u"the item names no sample folder");
    const std::u16string program = RTrimStr(SampleItemText(request->DestProgramPath));
    std::u16string slice = AddPathSeparator(samples) + ListedFileName(SampleItemText(request->name)) + u".wav";
    std::u16string control = source;
    int32_t location = 0;
    ScratchList scratch;
    return WAVToEXS(owner, slice, control, location, program.empty() ? samples : program, samples, target, scratch,
                    spare, context, slots, options, results, session);
}

int32_t FloatWAVToEXS(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                      CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                      SamplerObjectList& results, uint8_t& session)
{
    constexpr const char* member = "FloatWAVToEXS";
    if (request == nullptr)
        return kStatusFailed;
    SampleItemOutput out;
    if (!PrepareSampleItemOutput(*request, options, true, SanitizeFileName(SampleItemText(request->name)), member,
                                 out))
        return kStatusFailed;
    if (request->offset < 0 || IsVirtualPath(source))
        return SampleItemFailed(member, QuoteStr(source) + u" could not be read!");
    createItemFolder(out);
    if (ConvertFloatSample(source, out.path, request->offset, out.type) != kStatusConverted)
        return SampleItemFailed(member, QuoteStr(out.path) + u": the float block could not be converted");
    return FinishSampleItem(owner, out, target, options, spare, context, slots, results, session);
}

int32_t BlankWAVToEXS(void*, std::u16string& source, CSamplerObject*, int32_t&, CImportOptions*, void*,
                      CProgressContext&, CProgressInfo*&, SamplerObjectList&, uint8_t&)
{
    // An item without sample data would become a file of no sound and an
    // instrument that plays nothing.
    return SampleItemFailed("BlankWAVToEXS", QuoteStr(source) + u": the item holds no sample data");
}

int32_t DrovaneWAVToEXS(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                        CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                        SamplerObjectList& results, uint8_t& session)
{
    constexpr const char* member = "DrovaneWAVToEXS";
    if (request == nullptr)
        return kStatusFailed;
    SampleItemOutput out;
    if (!PrepareSampleItemOutput(*request, options, true, SanitizeFileName(SampleItemText(request->name)), member,
                                 out))
        return kStatusFailed;
    ByteArray head;
    if (IsVirtualPath(source) || !LoadFile(source, head, 0, kDrovaneHeadBytes) || head.size() < 8)
        return SampleItemFailed(member, QuoteStr(source) + u" could not be read!");
    const bool bigEndian = head[0] == 1 || head[3] == 1;
    if (!bigEndian && GetFourIntel(head, 0) != 0)
        return SampleItemFailed(member, QuoteStr(source) + u" is not a Drovane sample map");
    const int32_t order = bigEndian ? 1 : 0;
    const int32_t version = GetFourByOrder(head, 4, order);
    const bool tagged = GetStringFromByteArray(head, 8, 9) == u"QVMapFile";
    ByteArray entry;
    // The listing's size may count a few bytes past the map's end.
    if (request->size <= 0 || !ReadSampleItemBytes(source, request->offset, request->size, 0, entry, member))
        return kStatusFailed;
    std::u16string path;
    int32_t kind = 0;
    const int32_t sizeWord = GetDrovanePath(entry, 0, GetFolderPart(source), path, kind, order, version);
    const int64_t stored = sizeWord >= 0 && sizeWord + int64_t { 4 } <= static_cast<int64_t>(entry.size())
        ? GetFourByOrder(entry, sizeWord, order)
        : 0;
    if (sizeWord < 0 || stored <= 0 || stored > static_cast<int64_t>(entry.size()) - sizeWord - 4)
        return SampleItemFailed(member, QuoteStr(source) + u": the entry at " + IntToStr(request->offset) +
                                            u" is damaged");
    createItemFolder(out);
    if (ConvertDrovaneSample(entry, out.path, sizeWord, out.type, kDrovaneSampleBits, true, tagged ? 1 : 0, order) !=
        kStatusConverted)
        return SampleItemFailed(member, QuoteStr(out.path) + u": the stored sample could not be converted");
    return FinishSampleItem(owner, out, target, options, spare, context, slots, results, session);
}

} // namespace morvex
