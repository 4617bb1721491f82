// The import library's SFZ reader: the input's bytes decoded as an SFZ text
// and split into header blocks as a text without a file (every include
// refused), then as the file "lib/input.sfz" beside a copy "lib/part.sfz"
// (so that an include of either resolves, and the reader meets its own
// chain); every region's merged opcodes read, with the note names of the
// key opcodes; and the file's sample listing.

#include "fuzz_support.h"

#include "sampleimport/formats/sfz/sfz_listing.h"
#include "sampleimport/formats/sfz/sfz_opcodes.h"
#include "sampleimport/formats/sfz/sfz_tokenizer.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>
#include <filesystem>
#include <string>

using namespace morvex;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::filesystem::create_directories(fuzz::scratchFolder() + "/lib");
    return 0;
}

namespace {

void readRegions(const SFZHeaderList& blocks)
{
    static const char16_t* const kNames[] = {u"sample", u"lokey", u"hikey", u"key", u"pitch_keycenter",
                                             u"lovel", u"hivel", u"loop_mode", u"offset", u"end",
                                             u"loop_start", u"loop_end", u"tune", u"volume"};
    int32_t regions = 0;
    for (const SFZHeaderBlock& block : blocks) {
        if (block.kind != SFZHeaderKind::region || regions++ >= 64)
            continue;
        const SFZOpcodeLists lists = MergeSFZRegion(blocks, block);
        CZantrelStruct zone;
        for (const char16_t* name : kNames) {
            GetSFZOpcodeValue(lists, name, zone);
            std::u16string raw;
            if (FindSFZOpcodeValue(lists, name, raw) && IsSFZKeyOpcode(name))
                SFZNoteToNumber(raw);
        }
        for (const SFZOpcode& opcode : block.opcodes)
            if (IsSFZKeyOpcode(opcode.name))
                SFZNoteToNumberText(opcode.value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        SFZHeaderList blocks;
        SplitSFZHeaders(DecodeSFZText(data, size), u"", blocks);
        readRegions(blocks);
    }
    fuzz::writeScratchFile("lib/part.sfz", data, size);
    const std::u16string path = Utf8ToWide(fuzz::writeScratchFile("lib/input.sfz", data, size));
    SFZHeaderList blocks;
    if (ReadSFZFile(path, blocks))
        readRegions(blocks);
    SamplerObjectPtr request = NewSamplerObject();
    SetItemNameAndPath(*request, u"input.sfz", path);
    request->typeCode = 345;
    const uint8_t stop = 0;
    SubDirs_SFZ(*request, &stop);
    return 0;
}
