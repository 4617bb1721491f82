// The import library's sample reference chunk: `CREFEChunk::Parse` at each
// "REFE" tag of the input as a document, with a POSIX and a drive document
// path and without one, then `Build` with replace of what was read (and
// once more after a new location) into a copy of the document; then
// `ListNNXT` of the input as a patch file.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/nnxt/nnxt_listing.h"
#include "sampleimport/formats/nnxt/refe_chunk.h"
#include "sampleimport/support/code_page.h"

#include <cstdint>
#include <cstring>
#include <string>

using namespace morvex;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ByteArray document = fuzz::importBytes(data, size);
    const std::u16string paths[] = { u"/docs/patches/p.sxt", u"C:\\Patches\\p.sxt", u"" };
    int found = 0;
    for (size_t at = 0; at + 4 <= size && found < 16; ++at) {
        if (std::memcmp(data + at, "REFE", 4) != 0)
            continue;
        const auto position = static_cast<int32_t>(at);
        const std::u16string& path = paths[found % 3];
        ++found;
        CREFEChunk chunk;
        if (!chunk.Parse(document, position, path))
            continue;
        ByteArray copy = document;
        chunk.Build(copy, position, true);
        chunk.SetLocation(chunk.GetAbsolutePath() + u"/moved.wav");
        chunk.SetRelativePath(chunk.GetRelativePath());
        ByteArray again = document;
        if (chunk.Build(again, position, true)) {
            CREFEChunk reread;
            reread.Parse(again, position, path);
        }
    }
    const std::u16string patch = Utf8ToWide(fuzz::writeScratchFile("patch.sxt", data, size));
    SamplerObjectPtr request = NewListingEntry(u"patch", patch);
    request->typeCode = kNNXTPatchType;
    ListNNXT(ListingCall { *request, {}, kNNXTPatchType, false, false });
    return 0;
}
