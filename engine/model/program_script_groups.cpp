// Resizing the script processors' affected-group arrays when the number of
// groups of an instrument changes.

#include "engine/memory/pool_mem.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"
#include "engine/script/script_processor.h"

#include <cstring>

namespace {

int32_t* newCells(BPoolMem* pool, int32_t count)
{
    if (count <= 0)
        return nullptr;
    const size_t bytes = size_t(count) * sizeof(int32_t);
    auto* cells = static_cast<int32_t*>(pool ? pool->alloc(bytes) : new int32_t[size_t(count)]);
    if (cells)
        std::memset(cells, 0, bytes);
    return cells;
}

void freeCells(BPoolMem* pool, int32_t* cells)
{
    if (!cells)
        return;
    if (pool)
        pool->free(cells);
    else
        delete[] cells;
}

} // namespace

void BProgram::resizeScriptGroupArrays(bool asJob)
{
    const int32_t count = groupCount();
    int32_t* prepared[kScriptSlots] = {};
    bool swap[kScriptSlots] = {};
    bool any = false;
    for (int32_t j = 0; j < kScriptSlots; ++j) {
        ScriptProcessor* processor = scriptProcessors[j];
        if (!processor || processor->affectedGroupCapacity() == count)
            continue;
        prepared[j] = newCells(processor->memoryPool(), count);
        // A pool without room leaves the processor with its old array.
        swap[j] = count == 0 || prepared[j];
        any = any || swap[j];
    }
    if (!any)
        return;

    int32_t* old[kScriptSlots] = {};
    auto install = [&]() noexcept {
        for (int32_t j = 0; j < kScriptSlots; ++j)
            if (swap[j])
                old[j] = scriptProcessors[j]->setAffectedGroupsStorage(prepared[j], count);
    };
    BEngine* owner = engine();
    if (!owner) {
        install();
    } else if (asJob) {
        owner->jobQueue().runSync(install);
    } else {
        // Addresses outside the rack carry bit 24 in their slot number and
        // take the whole-engine lock.
        const uint32_t slot = uint32_t(address) >> 7;
        EngineLock lock(*owner, (slot & 0x1000000u) ? -1 : int32_t(slot));
        install();
    }
    for (int32_t j = 0; j < kScriptSlots; ++j)
        if (swap[j])
            freeCells(scriptProcessors[j]->memoryPool(), old[j]);
}
