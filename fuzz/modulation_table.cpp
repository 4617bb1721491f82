// A modulation target's value table read from a text file another program
// may have written: the parse alone, then the import into a table-mode
// target of an instrument as the group router panel does it, the table
// exported again and that file imported once more. Every stored value must
// lie in 0 .. 1.

#include "fuzz_support.h"

#include "engine/paths/path.h"
#include "engine/memory/pool_mem.h"
#include "engine/settings/preferences.h"
#include "engine/edit/modulation_tables.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "varave/gp/message_box.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

BEngine* tableEngine = nullptr;
BModTable* tableUnderTest = nullptr;

void checkTableRange()
{
    for (float value : tableUnderTest->values)
        if (!(value >= 0.0f && value <= 1.0f))
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    MemoryFacts facts;
    facts.pageSize = 4096;
    facts.totalPhysicalBytes = std::uint64_t(8) << 30;
    createGlobalPools(facts);
    gPreferences.numCPUsInUse = 1;
    QV::GP::setMessageBoxReplacement(
        [](std::string_view, int, int, int, const char*) { return QV::GP::MessageBoxResult::ok; });
    tableEngine = new BEngine();
    BProgram* program = tableEngine->rack().createInstrument(0);
    if (!program || program->addGroup(-1, nullptr, true) != 0)
        __builtin_trap();
    BParInternalMod* lfo = program->group(0)->internalModulators.resetSlot(0);
    lfo->type = BParInternalMod::kLFO;
    lfo->targetCount = 1;
    lfo->targets[0].destination = 2;
    tableUnderTest = lfo->targets[0].activateTable();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (parseModulationTable(text).size() > 128)
        __builtin_trap();

    const std::string in = fuzz::writeScratchFile("table.txt", data, size);
    tableEngine->importModulationTable(0, 0, 0, 0, BPath(in.c_str()));
    checkTableRange();
    const std::string out = fuzz::scratchFolder() + "/exported.txt";
    if (!tableEngine->exportModulationTable(0, 0, 0, 0, BPath(out.c_str())))
        __builtin_trap();
    const float before = tableUnderTest->values[64];
    if (!tableEngine->importModulationTable(0, 0, 0, 0, BPath(out.c_str())))
        __builtin_trap();
    // "%.9g" keeps every float: the table reads back as it was.
    if (tableUnderTest->values[64] != before)
        __builtin_trap();
    checkTableRange();
    return 0;
}
