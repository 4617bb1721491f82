/*
 * Leads from a read context to its engine and on to the program at the current address, each
 * function building on the one before.
 */
#include "engine/patchio/tree_access.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/engine_access.h"

namespace SER {

BEngine* engineOf(const ReadContext& context) noexcept
{
    // Null for a null engine pointer as well as another type.
    return dynamic_cast<BEngine*>(context.engine);
}

BProgram* currentProgram(const ReadContext& context) noexcept
{
    BEngine* engine = engineOf(context);
    return engine ? engine->rack().program(context.currentAddress) : nullptr;
}

BProgram& requireCurrentProgram(const ReadContext& context)
{
    BProgram* program = currentProgram(context);
    if (!program)
        throw BWrongValue();
    return *program;
}

} // namespace SER
