// The import library's Drovane map reader: path records read from the
// input in memory at the start and at every fourth byte, in both byte
// orders and in the old and both URL forms; then the input as a map file
// read through its window at a few offsets, and listed as a sample map.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/drovane/drovane_listing.h"
#include "sampleimport/formats/drovane/drovane_path.h"
#include "sampleimport/support/code_page.h"

#include <cstdint>
#include <string>

using namespace morvex;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const ByteArray bytes = fuzz::importBytes(data + 1, size - 1);
    const int32_t order = data[0] & 1;
    const int32_t limit = static_cast<int32_t>(bytes.size());
    for (int32_t version : { 400, 600, 622 }) {
        int32_t at = 0;
        for (int i = 0; i < 32 && at >= 0 && at < limit; ++i) {
            std::u16string path;
            int32_t kind = 0;
            const int32_t end = GetDrovanePath(bytes, at, u"C:\\Maps\\", path, kind, order, version);
            at = end > at ? end + 4 : at + 4;
        }
    }
    const std::u16string file = Utf8ToWide(fuzz::writeScratchFile("map.dmp", data + 1, size - 1));
    for (int32_t offset : { 0, 4, 17 }) {
        ByteArray window;
        std::u16string path;
        int32_t kind = 0;
        const int32_t version = (data[0] & 2) != 0 ? 622 : 400;
        const int32_t extra = 64;
        GetDrovanePathFILE(file, window, offset, extra, u"", path, kind, order, version);
    }
    SamplerObjectPtr request = NewListingEntry(u"map", file);
    request->typeCode = kDrovaneMapType;
    ListDrovane(ListingCall { *request, {}, kDrovaneMapType, false, false });
    return 0;
}
