// The import library's EXS24 readers: the input as an EXS24 file, its
// layout and locations, every zone's velocity range with its group, and
// every sample object's file reference, read and written back; then the
// same bytes as a HALion program, its per-sample values in each version;
// and the input as an ".exs" file listed whole, by each of its first groups
// and by each of its first zones.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/exs/exs_file.h"
#include "sampleimport/formats/exs/exs_listing.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/formats/halion/halion_chunks.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace morvex;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

namespace {

void listExs(const uint8_t* data, size_t size, const EXSLayout& layout)
{
    const std::u16string path = Utf8ToWide(fuzz::writeScratchFile("piano.exs", data, size));
    const auto list = [&](int32_t type, int32_t offset) {
        SamplerObjectPtr request = NewListingEntry(u"piano", path);
        request->typeCode = type;
        request->offset = offset;
        ListEXS(ListingCall { *request, {}, type, false, false });
    };
    list(225, 0);
    for (int32_t n = 0; n < std::min(layout.groupCount, 4); ++n)
        list(248, FindEXSObject(fuzz::importBytes(data, size), n, 2));
    for (int32_t n = 0; n < std::min(layout.zoneCount, 4); ++n)
        list(249, FindEXSObject(fuzz::importBytes(data, size), n, 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteArray bytes = fuzz::importBytes(data, size);
    if (!bytes.empty())
        FirstByteIsZero(bytes);
    EXSLayout layout;
    GetEXSLayout(bytes, layout);
    EXSLocations locations;
    LogEXSLocations(bytes, locations);
    listExs(data, size, layout);
    for (int32_t n = 0; n < std::min(layout.zoneCount, 16); ++n) {
        const int32_t zone = FindEXSObject(bytes, n, 1);
        int32_t low = 0;
        int32_t high = 127;
        GetEXSVelocityRange(bytes, zone, layout.groupPos, n % 3, low, high);
    }
    for (int32_t n = 0; n < std::min(layout.sampleCount, 16); ++n) {
        const int32_t sample = FindEXSObject(bytes, n, 3);
        std::u16string name;
        const std::u16string path = GetEXSSampleFileName(bytes, sample, name);
        SetEXSSampleFileName(bytes, sample, path);
        SetEXSSampleFileName(bytes, sample, u"/Volumes/Disk/Samples/" + name);
        SetEXSSampleFileName(bytes, sample, u"Disk:Samples:" + name);
    }
    const ByteArray halion = fuzz::importBytes(data, size);
    for (int32_t version : { 0, 1, 2 }) {
        std::vector<int32_t> values;
        int32_t length = 0;
        int32_t distinct = 0;
        GetHALionSampleValues(halion, version, values, length, 8, distinct, 251, 1);
    }
    return 0;
}
