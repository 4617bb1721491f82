// The import library's EXS24 parameter block: the input loaded as the
// parameter chunk (`WriteChunk`), then every reader over it (parameters by
// every id, the routing search under each flag, the collections in both
// directions, the values by chunk offset) and the edits and the export.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/writer/exs_params.h"

#include <cstdint>

using namespace morvex;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CEXSParams params;
    params.WriteChunk(fuzz::importBytes(data, size));
    int32_t sum = params.GetSize() + (params.IsLoaded() ? 1 : 0) + (params.IsNewLayout() ? 1 : 0);
    for (int32_t id = -1; id <= 256; ++id)
        sum += params.ReadParam(id);
    for (int32_t target = 0; target < 40; ++target) {
        for (int32_t flags : { 0, 1, 2, 5 }) {
            int32_t source = 0, amount = 0, third = 0;
            params.GetModRouting(source, target, amount, third, flags);
            sum += source + amount + third;
        }
    }
    IntVector codes, amounts;
    for (int32_t code = -20; code < 30; ++code) {
        params.CollectMods(code, 0, codes, amounts);
        params.CollectMods(code, 1, codes, amounts);
    }
    for (int32_t p = 80; p < 200; ++p)
        sum += params.GetValueAt(p);
    const int32_t a = size > 1 ? static_cast<int8_t>(data[1]) : 0;
    const int32_t b = size > 2 ? static_cast<int8_t>(data[2]) : 0;
    params.SetValueAt(88 + (a & 127), b);
    params.SetParam(a & 255, b);
    params.SetParam(28, a);
    params.AddMod(a, b, a * 20);
    params.AddMod(-3, 10, b * 10);
    params.AddMod(-12, 6, a);
    ByteArray exported;
    params.ExportChunk(exported);
    return sum == 0x7FFFFFFF ? 1 : 0;
}
