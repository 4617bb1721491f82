// The import library's MachFive readers: every 8-byte slot of the input
// read as a modulation slot, the modulator record of each slot's source,
// and the input as an index file checked before use (which may delete it).

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/machfive/machfive_mod.h"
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
    return 0;
}
