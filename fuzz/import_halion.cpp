// The import library's HALion program reader: the input as a program; the
// version of its root chunk, then for each sample chunk its texts, every
// section in each version, the folder names in each mode; the source
// slots; the regrouping in each flag set and with given folders; and the
// source listing of the input as a program, of its chunks and its samples.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/halion/halion_chunks.h"
#include "sampleimport/formats/halion/halion_folders.h"
#include "sampleimport/formats/halion/halion_listing.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/byte_order.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace morvex;

namespace {

void listAs(const std::u16string& path, int32_t type, int64_t offset, int32_t budget)
{
    SamplerObjectPtr request = NewListingEntry(u"in", path);
    request->typeCode = type;
    request->offset = static_cast<int32_t>(offset);
    request->size = budget;
    ListHALion(ListingCall { *request, {}, type, false, false });
}

// The listing walks from 2108 on: the file as a program, then from the
// first few chunks there as chunk and sample entries.
void listing(const ByteArray& program, const std::u16string& path)
{
    listAs(path, kHALionProgramType, 0, 0);
    int64_t at = 2108;
    for (int32_t i = 0; i < 4 && at + 8 <= static_cast<int64_t>(program.size()); ++i) {
        listAs(path, kHALionChunkEntry, at, 1 << 20);
        listAs(path, kHALionSampleEntry, at, 0);
        at += int64_t(static_cast<uint32_t>(GetFourMotorola(program, at + 4))) + 8;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ByteArray program = fuzz::importBytes(data, size);
    const int32_t version = GetHALionVersion(program, 60);
    std::vector<int64_t> chunks;
    const auto end = static_cast<int64_t>(program.size());
    for (int64_t at = 60; at + 8 <= end && chunks.size() < 16;) {
        chunks.push_back(at);
        const int64_t length = GetFourMotorola(program, at + 4);
        if (length < 0)
            break;
        at += length + 8;
    }
    int32_t counter = 0;
    for (int64_t chunk : chunks) {
        std::u16string path;
        std::u16string name;
        GetHALionSampleNames(program, chunk, path, name);
        GetHALionStringsEnd(program, chunk);
        SkipHaSmNames(program, chunk);
        for (int32_t v = 0; v <= 2; ++v) {
            for (int32_t code : { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 259, 262, 263, 264, 300 })
                GetHALionSection(program, chunk, v, code);
        }
        for (int32_t mode = 0; mode <= 3; ++mode)
            GetHALionFolderName(program, 7, GetHALionVersion(program, chunk), chunk, counter, mode);
    }
    for (int32_t code = -1; code <= 22; ++code)
        IsHALionSourceSlot(HALionSourceSlot(code), code);

    for (int32_t flags : { 1, 2, 3, 4, 5, 7, 3 | 8, 3 | 16, 7 | 8, 7 | 16 }) {
        ByteArray copy = program;
        SortIntoFolders(copy, {}, {}, version, flags, false);
    }
    ByteArray given = program;
    SortIntoFolders(given, { u"A", u"B" }, { 0, 1, -1, 1, 0 }, version, 0, true);
    ByteArray header;
    MakeHALionHeader(header, u"Program", version);
    listing(program, Utf8ToWide(fuzz::writeScratchFile("in.fxp", data, size)));
    return 0;
}
