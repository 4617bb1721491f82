// The import library's MachFive readers: every 8-byte slot of the input
// read as a modulation slot, the modulator record of each slot's source,
// the input as an index file checked before use (which may delete it); and
// the source listing of a program whose keygroups are the input.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/machfive/machfive_listing.h"
#include "sampleimport/formats/machfive/machfive_mod.h"
#include "sampleimport/support/code_page.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace morvex;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ByteArray program = fuzz::importBytes(data, size);
    for (int32_t at = 0; at + 8 <= static_cast<int32_t>(size) && at < 4096; at += 8) {
        CMod mod;
        int32_t source = 0;
        if (ReadMachFiveModSlot(program, at, mod, source) && IsMachFiveModulatorSource(source)) {
            int32_t slot = 0;
            GetMachFiveModulatorLoc(source, at, slot);
        }
    }
    const std::u16string index = Utf8ToWide(fuzz::writeScratchFile("RodaZizev Indexes.ini", data, size));
    ByteArray bytes;
    CheckRodaZizevIndex(index, bytes);

    // The program head ("mult", the keygroup count at 3660) is fixed, so
    // that the input reaches the keygroups at 3664.
    std::vector<uint8_t> file(3664, 0);
    file[0] = 'm';
    file[1] = 'u';
    file[2] = 'l';
    file[3] = 't';
    file[3662] = 0x01;
    file.insert(file.end(), data, data + size);
    SamplerObjectPtr request
        = NewListingEntry(u"in", Utf8ToWide(fuzz::writeScratchFile("in.m5p", file.data(), file.size())));
    request->typeCode = kMachFiveProgramType;
    ListMachFive(ListingCall { *request, {}, kMachFiveProgramType, false, false });
    return 0;
}
