// The import library's sample-item converters: every member over one item
// whose source is the input, as a file and as an "{image}" path, with
// location words and a size taken from the input's first bytes (held to its
// length), writing the sample and its instrument into the scratch folder.

#include "fuzz_support.h"

#include "sampleimport/formats/items/sample_items.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/sampler_objects.h"

#include <cstdint>
#include <filesystem>
#include <string>

using namespace morvex;

namespace {

std::u16string wide(const std::string& text) { return Utf8ToWide(text); }

// Reads four bytes from `at` as a little-endian number and reduces it to 0 to limit - 1. Bytes
// past the end count as zero, so a short input still gives a value: with size 3, limit 19 and
// bytes 2C 01 from position 1, the value is 300 and the result 300 % 19 = 15. A limit of 0 answers
// 0 instead of dividing by zero.
int32_t word(const uint8_t* data, size_t size, size_t at, size_t limit)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && at + i < size; ++i)
        value |= uint32_t { data[at + i] } << (8 * i);
    return limit == 0 ? 0 : static_cast<int32_t>(value % limit);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string file = fuzz::writeScratchFile("item.bin", data, size);
    const std::string out = fuzz::scratchFolder() + "/items";
    // Clears what the previous input left; a folder that does not exist yet is no error.
    std::filesystem::remove_all(out);
    const std::u16string folder = wide(out);
    // Lets the words run from 0 to size + 15, so for a 100-byte input the values 100 to 115 point
    // past the last byte.
    const size_t span = size + 16;
    // The position in this table also picks the type code (even 42, odd 46), so inserting a member
    // shifts the code of those after it.
    const SampleItemConverter members[] = { EmuWAVToEXS, EnsoniqWAVToEXS, KurzweilWAVToEXS, GigaWAVToEXS,
                                            SoundFontWAVToEXS, ZeroXSliceWAVToEXS, FloatWAVToEXS, BlankWAVToEXS,
                                            DrovaneWAVToEXS, RolandWAVToEXS, MPCWAVToEXS };
    const int32_t codes[] = { 42, 46 };
    for (const bool image : { false, true }) {
        std::u16string source = image ? u"{" + wide(file) + u"}\\Partition A\\VOLUME\\SAMPLE" : wide(file);
        for (size_t m = 0; m < sizeof(members) / sizeof(members[0]); ++m) {
            SamplerObjectPtr item = NewSamplerObject();
            // An even first byte names the item "..", which as a path component means the parent
            // folder.
            SetItemNameAndPath(*item, (data[0] & 1) != 0 ? u"Sample" : u"..", source);
            item->part = word(data, size, 1, span);
            item->volume = word(data, size, 5, span);
            item->offset = word(data, size, 9, span);
            item->size = word(data, size, 13, span);
            item->typeCode = codes[m % 2];
            item->DestProgramPath = DupWStr(folder);
            item->DestSamplePath = DupWStr(folder);
            CImportOptions options {};
            options.conversionSession = 1;
            options.writeAiff = (data[0] >> 1) & 1;
            CProgressContext context;
            CProgressInfo* slots = nullptr;
            SamplerObjectList results;
            int32_t target = 271;
            uint8_t session = 1;
            members[m](nullptr, source, item.get(), target, &options, nullptr, context, slots, results, session);
        }
        // AkaiWAVToEXS takes type, part and volume directly instead of an item, so it runs outside
        // the member loop. Both words are read afresh for each type, whatever the call before did
        // to its arguments.
        for (int32_t type : { 36, 37, 201 }) {
            int32_t part = word(data, size, 1, span);
            int32_t volume = word(data, size, 5, span);
            CImportOptions options {};
            options.conversionSession = 1;
            CProgressContext context;
            CProgressInfo* slots = nullptr;
            SamplerObjectList results;
            int32_t target = 271;
            uint8_t session = 1;
            AkaiWAVToEXS(nullptr, source, type, part, volume, folder, folder, target, nullptr, context, slots, &options,
                         results, session);
        }
    }
    return 0;
}
