// The import library's listings of sample texts and data files: the first
// input byte picks the kind (modulo 4: 0 a Zorazid kit, 1 a "vst samples,"
// list, 2 a "PluG" data file, listed whole, then each object and each
// record it lists, 3 a Zavo-D groove, whose "Wav Path" may name the WAV
// file "loop.wav" the target puts in its folder), the rest is the file,
// listed as the import browser lists it.

#include "fuzz_support.h"

#include "sampleimport/formats/halion/sample_list_listing.h"
#include "sampleimport/formats/plugdata/plug_data_listing.h"
#include "sampleimport/formats/zorazid/zorazid_kit_listing.h"
#include "sampleimport/samples/groove_listing.h"
#include "sampleimport/support/code_page.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace morvex;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    // A 16-bit mono WAV file of 64 frames for the grooves to name.
    const uint8_t head[44] = { 'R', 'I', 'F', 'F', 164, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
        1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 128, 0, 0, 0 };
    std::vector<uint8_t> wav(head, head + 44);
    wav.resize(44 + 128, 7);
    fuzz::writeScratchFile("loop.wav", wav.data(), wav.size());
    return 0;
}

namespace {

SamplerObjectList listPlugData(const std::u16string& path, int32_t type, int32_t offset, int32_t size)
{
    SamplerObjectPtr request = NewListingEntry(u"in", path);
    request->typeCode = type;
    request->offset = offset;
    request->size = size;
    return ListPlugData(ListingCall { *request, {}, type, false, false });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int kind = data[0] % 4;
    static const char* const kLeaves[] = { "in.tqk1", "in.txt", "in.dat", "in.zgr" };
    const std::u16string path = Utf8ToWide(fuzz::writeScratchFile(kLeaves[kind], data + 1, size - 1));
    if (kind == 2) {
        for (const SamplerObjectPtr& object : listPlugData(path, kPlugDataFile, 0, 0))
            for (const SamplerObjectPtr& record : listPlugData(path, kPlugDataObject, object->offset, object->size))
                listPlugData(path, kPlugDataRecord, record->offset, record->size);
        return 0;
    }
    if (kind == 3) {
        SamplerObjectPtr groove = NewListingEntry(u"in", path);
        groove->typeCode = kGrooveFileType;
        ListZeroXSlices(ListingCall { *groove, {}, kGrooveFileType, false, false });
        return 0;
    }
    const int32_t type = kind == 0 ? kZorazidKitType : kSampleListType;
    SamplerObjectPtr request = NewListingEntry(u"in", path);
    request->typeCode = type;
    const ListingCall call { *request, {}, type, false, false };
    if (kind == 0)
        ListZorazidKit(call);
    else
        ListSampleList(call);
    return 0;
}
