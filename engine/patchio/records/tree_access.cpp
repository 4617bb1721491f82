/*
 * Resolves a read context to the engine, rack and program that its records fill. The context
 * carries one engine access, and dynamic casts tell a plain BEngine from a StagedEngineAccess;
 * anything else resolves to null. Program lookups go through rackOf, so a staged read finds its
 * instruments in the staged rack.
 */
#include "tree_access.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/engine_access.h"

namespace SER {

BProgram* StagedEngineAccess::createInstrument(int32_t address) { return rack_.createInstrument(address); }

UnresolvedFileSet& StagedEngineAccess::unresolvedFiles() { return engine_.unresolvedFiles(); }

BEngineDialogs& StagedEngineAccess::dialogs() { return engine_.dialogs(); }

bool StagedEngineAccess::hasPendingSampleContainers() { return engine_.hasPendingSampleContainers(); }

void StagedEngineAccess::prepareSampleContainers() { engine_.prepareSampleContainers(); }

BEngine* engineOf(const ReadContext& context) noexcept
{
    if (auto* engine = dynamic_cast<BEngine*>(context.engine))
        return engine;
    if (auto* staged = dynamic_cast<StagedEngineAccess*>(context.engine))
        return &staged->engine();
    return nullptr;
}

BBank* rackOf(const ReadContext& context) noexcept
{
    // Tested before engineOf, which also accepts a staged access and would lead to the engine's
    // own rack.
    if (auto* staged = dynamic_cast<StagedEngineAccess*>(context.engine))
        return &staged->rack();
    BEngine* engine = engineOf(context);
    return engine ? &engine->rack() : nullptr;
}

BProgram* currentProgram(const ReadContext& context) noexcept
{
    BBank* rack = rackOf(context);
    return rack ? rack->program(context.currentAddress) : nullptr;
}

BProgram& requireCurrentProgram(const ReadContext& context)
{
    BProgram* program = currentProgram(context);
    if (!program)
        throw BWrongValue();
    return *program;
}

} // namespace SER
