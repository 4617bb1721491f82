// The import library's Unity DS-1 readers: the input as a bank file, its
// programs walked by index and by their successors, every selector of the
// first programs in memory and through the file, the names, oscillators,
// multisample lengths and the sample-index table; the modulation-source
// lookup of each kind over the first program.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/unity/unity_locator.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/file_access.h"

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string path = Utf8ToWide(fuzz::writeScratchFile("bank.uds", data, size));
    int32_t first = 0, version = 0, type = 0;
    const int32_t programs = GetUnityNumInst(path, first, version, type);
    for (int32_t i = 0; i <= std::min(programs, 4); ++i) {
        int32_t v = version;
        const int32_t start = GetUnityProgramLoc(path, i, v, 0);
        GetUnityProgramLoc(path, i, v, start);
        ByteArray program;
        LoadFile(path, program, std::max(start, 0), 65536);
        for (int32_t selector : { 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 129, 257, 513, 1025 })
            GetUnityLoc(program, selector, kUnityBankType, v, u"");
        std::u16string name;
        FindUnityHeader(path, v, i, name);
        FindUnityOsc(path, i);
        for (int32_t kind : { 1, 9, 10, 11, 12 }) {
            int32_t amount = 0, matrix = 0, rows = 0, area = 0, count = 0;
            FindUnityModSource(program, kUnityBankType, v, kind, 150, amount, 1, matrix, rows, area, count);
        }
    }
    const ByteArray input = fuzz::importBytes(data, size);
    for (int32_t selector : { 6, 16, 17, 2048, 2049 }) {
        int32_t v = version;
        const int32_t at = GetUnityLoc(input, selector, kUnityBankType, v, path);
        // The length field follows the record's four-byte tag; a location at
        // the end of the range has none (the converters stop before it too).
        if (at <= INT32_MAX - 4)
            GetUnityMultisampleLen(path, kUnityBankType, at + 4, v);
    }
    AdjustUnityEffectCtr(input, static_cast<int32_t>(size / 2));
    NextUnityChunkLoc(input, 12);
    std::vector<int32_t> table;
    GetUnitySampleIndexOffset(path, 0, version, kUnityBankType, table);
    return 0;
}
