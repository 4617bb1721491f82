// The import library's listings of sample texts: the first input byte picks
// the kind (even: a Zorazid kit, odd: a "vst samples," list), the rest is
// the text, listed as the import browser lists it.

#include "fuzz_support.h"

#include "sampleimport/formats/halion/sample_list_listing.h"
#include "sampleimport/formats/zorazid/zorazid_kit_listing.h"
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
    const bool kit = (data[0] & 1) == 0;
    const std::u16string path
        = Utf8ToWide(fuzz::writeScratchFile(kit ? "in.tqk1" : "in.txt", data + 1, size - 1));
    const int32_t type = kit ? kZorazidKitType : kSampleListType;
    SamplerObjectPtr request = NewListingEntry(u"in", path);
    request->typeCode = type;
    const ListingCall call { *request, {}, type, false, false };
    if (kit)
        ListZorazidKit(call);
    else
        ListSampleList(call);
    return 0;
}
