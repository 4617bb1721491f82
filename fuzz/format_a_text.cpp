// The generation-2 text patch reader (BZ2PatchParser) on a patch file held
// in memory (header included), as the loader runs it: the first input byte
// picks the load kind (bits 0-2: 0 the scan for samples, 1 .. 7 a load of
// that kind into a fresh staging of one engine, which discards what was
// built); the rest is the file. Message boxes close unanswered.

#include "engine/memory/pool_mem.h"
#include "engine/settings/preferences.h"
#include "engine/model/engine.h"
#include "engine/parameters/parameter_name_maps.h"
#include "engine/patchio/patch_staging.h"
#include "engine/patchio/textpatch/z2_patch_parser.h"

#include "fuzz_support.h"
#include "varave/gp/message_box.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    QV::GP::setMessageBoxReplacement([](std::string_view, int, int, int, const char*) { return 0; });
    MemoryFacts facts;
    facts.pageSize = 4096;
    facts.totalPhysicalBytes = std::uint64_t(8) << 30;
    createGlobalPools(facts);
    gPreferences.numCPUsInUse = 1;
    buildParameterNameMap();
    buildModulationTargetKeyMap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static BEngine* engine = new BEngine();
    const int32_t kind = data[0] & 7;
    BPatchStaging staging(*engine);
    BZ2PatchParser parser(staging.access());
    if (kind == BZ2PatchParser::kLoadScan) {
        SER::UnresolvedFileSet missing;
        parser.scanFromMemory(data + 1, size - 1, missing, true, nullptr);
    } else {
        const bool groups = kind >= BZ2PatchParser::kLoadGroups && kind <= BZ2PatchParser::kLoadSelectedGroups;
        parser.loadFromMemory(data + 1, size - 1, nullptr, kind, kind == BZ2PatchParser::kLoadMulti ? -1 : 0,
                              groups ? 0 : -1);
    }
    return 0;
}
