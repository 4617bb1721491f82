/*
 * Walks from a rack address to a group or zone, empties script slots, swaps the sample references
 * of two zones, and builds and tears down the target slot record. Both lookups take the same path,
 * rack to program to list entry, and pass null up when there is no program. Slot release and the
 * record's destructor both give memory back to the global object pool.
 */
#include "object_operations.h"

#include "engine/memory/pool_mem.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/script_processor.h"
#include "engine/model/zone.h"

#include <utility>

BGroup* groupAtAddress(const BEngine& engine, int32_t address, int32_t index) noexcept
{
    const BProgram* program = engine.rack().program(address);
    return program != nullptr ? program->group(index) : nullptr;
}

BZone* zoneAtAddress(const BEngine& engine, int32_t address, int32_t index) noexcept
{
    const BProgram* program = engine.rack().program(address);
    return program != nullptr ? program->zone(index) : nullptr;
}

void releaseScriptSlot(ScriptProcessor* (&table)[8], int32_t index) noexcept
{
    if (index < 0 || index >= 8 || table[index] == nullptr)
        return;
    ScriptProcessor* processor = table[index];
    // release() runs while the object is still alive, before deleteObject takes its memory.
    processor->release();
    BPoolMem::deleteObject(globalObjectPool(), processor);
    table[index] = nullptr;
}

namespace {

// Puts each link where the other was. The two lie in different lists (or
// are unlinked), so they are never neighbours.
void exchangeListPlaces(BSampleLink& a, BSampleLink& b) noexcept
{
    // All four neighbours are read before anything is written, because the assignments at the end
    // overwrite the links they come from.
    BSampleLink* const aNext = a.next;
    BSampleLink* const aPrev = a.prev;
    BSampleLink* const bNext = b.next;
    BSampleLink* const bPrev = b.prev;
    if (aNext != nullptr && aPrev != nullptr) {
        aNext->prev = &b;
        aPrev->next = &b;
    }
    if (bNext != nullptr && bPrev != nullptr) {
        bNext->prev = &a;
        bPrev->next = &a;
    }
    a.next = bNext;
    a.prev = bPrev;
    b.next = aNext;
    b.prev = aPrev;
}

} // namespace

void exchangeZoneSampleReference(BZone& a, BZone& b) noexcept
{
    if (&a == &b)
        return;
    // Zones of one sample already sit in its list; only the pointers of
    // zones of two samples move to the other list.
    if (a.sample != b.sample)
        exchangeListPlaces(a.sampleLink, b.sampleLink);
    std::swap(a.sample, b.sample);
    std::swap(a.sampleFileValue, b.sampleFileValue);
}

BTargetSlotRecord::BTargetSlotRecord() noexcept
    : owned{nullptr, nullptr, nullptr, nullptr}, value32(0), blockMask(0), value8(0), value64(0)
{
}

BTargetSlotRecord::~BTargetSlotRecord()
{
    for (BTargetSlotObject*& object : owned) {
        delete object;
        object = nullptr;
    }
    // With blockMask 5 (binary 101) blocks 0 and 2 are freed. The other pointers are not read,
    // since the constructor leaves them unset.
    for (int32_t i = 0; i < kBlocks; ++i) {
        if ((blockMask >> i) & 1u)
            globalObjectPool()->free(blocks[i]);
    }
    blockMask = 0;
}
