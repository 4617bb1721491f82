// The import library's Alesis Fusion readers: the input as a program (every
// oscillator index, the chunk body swapped), and texts of the input as
// paths whose volume folders are looked for.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/fusion/fusion_program.h"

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
    ByteArray program = fuzz::importBytes(data, size);
    for (int32_t index = -1; index <= 5; ++index)
        FindFusionOscLoc(program, index);
    SwapChunkBody16(program);
    std::u16string path;
    for (size_t i = 0; i < size && i < 256; ++i)
        path.push_back(static_cast<char16_t>(data[i]));
    std::u16string out[6];
    GetFusionPaths(path, out[0], out[1], out[2], out[3], out[4], out[5]);
    GetFusionPaths(u"D:\\Fusion\\" + path, out[0], out[1], out[2], out[3], out[4], out[5]);
    return 0;
}
