// The sample items of sampler disks read by their own extractions: a sample
// of a Roland S-7x disk and a sound file of an MPC disk.

#include "sampleimport/formats/items/sample_items.h"

#include "sampleimport/formats/items/sample_item_frame.h"
#include "sampleimport/formats/mpc/mpc_program.h"
#include "sampleimport/formats/mpc/mpc_samples.h"
#include "sampleimport/formats/roland/roland_disk.h"
#include "sampleimport/formats/roland/roland_samples.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/wave_map.h"

namespace morvex {

namespace {

constexpr int64_t kContainerItemBlock = 512;

} // namespace

int32_t RolandWAVToEXS(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                       CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                       SamplerObjectList& results, uint8_t& session)
{
    constexpr const char* member = "RolandWAVToEXS";
    if (request == nullptr)
        return kStatusFailed;
    SampleItemOutput out;
    if (!PrepareSampleItemOutput(*request, options, true, ListedFileName(SampleItemText(request->name)), member, out))
        return kStatusFailed;
    RolandObjectImage image;
    if (request->offset < 0 || ReadRoland(source, image, request->offset, kRolandSampleKind) != 2 || image.empty())
        return SampleItemFailed(member, QuoteStr(source) + u" could not be read!");
    CreateFolder(RemovePathSeparator(out.sampleFolder), true);
    CWaveMap waveMap;
    StringVector written;
    if (RolandToWAV(image, 1, AddPathSeparator(out.sampleFolder), waveMap, out.type, written) != kStatusConverted ||
        written.empty())
        return SampleItemFailed(member, QuoteStr(source) + u": the sample could not be written");
    // The extraction names the file after the sample's own name.
    out.path = written.front();
    return FinishSampleItem(owner, out, target, options, spare, context, slots, results, session);
}

int32_t MPCWAVToEXS(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                    CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                    SamplerObjectList& results, uint8_t& session)
{
    constexpr const char* member = "MPCWAVToEXS";
    if (request == nullptr)
        return kStatusFailed;
    const std::u16string name = ListedFileName(SampleItemText(request->name));
    SampleItemOutput out;
    if (!PrepareSampleItemOutput(*request, options, true, name, member, out))
        return kStatusFailed;
    // A sound file lies on the disk in one run of blocks from `offset`.
    ByteArray data;
    if (request->size <= 0 ||
        !ReadSampleItemBytes(source, int64_t { request->offset } * kContainerItemBlock, request->size, request->size,
                             data, member))
        return kStatusFailed;
    ByteArray bundle;
    AppendMPCEntry(bundle, u"MPCP", StripExtension(name), ByteArray());
    AppendMPCEntry(bundle, u"MPCS", name, data);
    data.Clear();
    int32_t entry = -1;
    int32_t kind = 0;
    FindMPCSampleEntry(bundle, 0, entry, kind);
    if (entry < 0)
        return SampleItemFailed(member, QuoteStr(source) + u": the sound could not be gathered");
    CreateFolder(RemovePathSeparator(out.sampleFolder), true);
    CWaveMap waveMap;
    SamplerObjectList extracted;
    if (MPCToWAV(bundle, 1, AddPathSeparator(out.sampleFolder), waveMap, out.type, extracted, 0) != kStatusConverted ||
        waveMap.Get(1, CWaveMap::kName).empty())
        return SampleItemFailed(member, QuoteStr(source) + u": the sound could not be written");
    out.path = waveMap.Get(1, CWaveMap::kName);
    return FinishSampleItem(owner, out, target, options, spare, context, slots, results, session);
}

} // namespace morvex
