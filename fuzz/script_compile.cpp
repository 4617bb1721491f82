// The script compiler as the editor's check and the slot loader run it: the
// input (cut at its first NUL byte, as a stored text would be) checked by a
// stand-alone processor, then compiled by it twice, once only parsed and
// once whole, each after a reset; every node is freed with the processor's
// program before the next input.

#include "fuzz_support.h"

#include "engine/text/bstring.h"
#include "engine/memory/pool_mem.h"
#include "engine/settings/preferences.h"
#include "engine/model/engine.h"
#include "engine/script/script_processor.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    MemoryFacts facts;
    facts.pageSize = 4096;
    facts.totalPhysicalBytes = std::uint64_t(8) << 30;
    createGlobalPools(facts);
    gPreferences.numCPUsInUse = 1;
    setScriptLanguageHooks(nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static BEngine* engine = new BEngine();
    static ScriptProcessor* processor = createScriptProcessor(engine);
    if (processor == nullptr)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    BString error, warning;
    uint32_t errorLine = 0, warningLine = 0;
    checkScriptText(*processor, text.c_str(), error, errorLine, warning, warningLine);
    for (const bool parseOnly : {true, false}) {
        processor->reset();
        processor->CompileScript(text.c_str(), parseOnly, false);
    }
    processor->reset();
    return 0;
}
