/*
 * Gives an effect panel the collector its meter is read from, and finds it again later by address,
 * group, bus, slot and kind. The attach functions all go through attachMeter, which picks or makes
 * a collector, rewrites its key with bind, counts the user and links the collector into a program
 * chain unless it is linked already. Output section addresses rebind an engine collector instead
 * and keep no count. Instrument lookups compare the whole key, so a panel must read and release
 * with the values it attached with, one release per attach.
 */
#include "meter_attach.h"

#include "engine/memory/pool_mem.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "fx_data_collector.h"

#include <new>

namespace {

// The chain the effect's place is walked from: group insert chains, bus
// chains, the instrument's insert chain (bus -1) or its send positions (bus
// below -1).
int32_t chainFor(int32_t group, int32_t bus) noexcept
{
    // The group decides first and the bus counts only when the group is negative: (0, 3) is a
    // group insert chain, (-1, 3) a bus, (-1, -1) the inserts and (-1, -2) the sends.
    if (group >= 0)
        return BProgram::kGroupInsertTaps;
    if (bus >= 0)
        return BProgram::kBusTaps;
    return bus == -1 ? BProgram::kInsertTaps : BProgram::kSendTaps;
}

void bind(BFXDataCollector& c, int32_t address, int32_t group, int32_t bus, int32_t slot, int32_t kind) noexcept
{
    c.unbind();
    c.address = address;
    c.location1 = group;
    c.location2 = bus;
    c.location3 = slot;
    c.effectType = kind;
}

// The collector with exactly this place and kind; else one nobody uses of
// the kind whose place is walked from the same chain (it stays in its chain
// when taken over, so another chain would never fill it).
BFXDataCollector* reusable(const BProgram& program, int32_t address, int32_t group, int32_t bus, int32_t slot,
                           int32_t kind) noexcept
{
    BFXDataCollector* free = nullptr;
    for (BFXDataCollector* c : program.meterCollectors) {
        // The kind also fixes the concrete class, because each attach function pairs one kind with
        // one collector type.
        if (!c || c->effectType != kind)
            continue;
        if (c->address == address && c->location1 == group && c->location2 == bus && c->location3 == slot)
            return c;
        // Only the first idle candidate is kept and the walk goes on, since an exact match further
        // down the list must win over it.
        if (!free && c->useCount < 1 && chainFor(c->location1, c->location2) == chainFor(group, bus))
            free = c;
    }
    return free;
}

template <class Collector>
void attachMeter(BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot, int32_t kind,
                 BFXDataCollector* own) noexcept
{
    if (address >= kOutputSectionAddress) {
        if (!own)
            return;
        // There is one engine collector per kind, so the latest attach takes it over from the
        // place it showed before.
        bind(*own, address, group, bus, slot, kind);
        if (!own->isLinked())
            engine.meterChain.link(*own);
        return;
    }
    BProgram* program = engine.rack().program(address);
    if (!program)
        return;
    BFXDataCollector* collector = reusable(*program, address, group, bus, slot, kind);
    if (!collector) {
        // Room in the list first: a collector the list cannot hold would be
        // lost, and a failure must leave the list as it was.
        try {
            program->meterCollectors.reserve(program->meterCollectors.size() + 1);
        } catch (const std::bad_alloc&) {
            return;
        }
        Collector* made = BPoolMem::allocateArray<Collector>(globalObjectPool(), 1);
        if (!made)
            return;
        // Cannot throw after the reserve above; an exception here would end the program, as the
        // function is noexcept.
        program->meterCollectors.push_back(made);
        collector = made;
    }
    // Bound before it is linked, so a new collector enters its chain with the key already set.
    bind(*collector, address, group, bus, slot, kind);
    // An exact match is counted too: two panels on one place give 2, and the collector can be
    // taken over only after both have released it.
    ++collector->useCount;
    if (!collector->isLinked())
        program->collectorChains[chainFor(group, bus)].link(*collector);
}

} // namespace

void attachBusCompMeter(BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot) noexcept
{
    attachMeter<BFXDataCollBusComp>(engine, address, group, bus, slot, kFXTypeBusCompressor,
                                    &engine.busCompCollector);
}

void attachFeedbackCompMeter(BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot) noexcept
{
    attachMeter<BFXDataCollFBComp>(engine, address, group, bus, slot, kFXTypeFeedbackCompressor,
                                   &engine.fbCompCollector);
}

void attachLimiterMeter(BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot) noexcept
{
    attachMeter<BFXDataCollLimiter>(engine, address, group, bus, slot, kFXTypeLimiter, &engine.limiterCollector);
}

void attachSendLevelsMeter(BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot) noexcept
{
    attachMeter<BFXDataCollSendLevels>(engine, address, group, bus, slot, kFXTypeSendLevels, nullptr);
}

void attachSurroundPannerMeter(BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot) noexcept
{
    attachMeter<BFXDataCollSurroundPanner>(engine, address, group, bus, slot, kFXTypeSurroundPanner, nullptr);
}

BFXDataCollector* findMeterCollector(const BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot,
                                     int32_t kind) noexcept
{
    const BProgram* program = address < kOutputSectionAddress ? engine.rack().program(address) : nullptr;
    if (program == nullptr)
        return nullptr;
    for (BFXDataCollector* c : program->meterCollectors) {
        if (c != nullptr && c->address == address && c->location1 == group && c->location2 == bus &&
            c->location3 == slot && c->effectType == kind)
            return c;
    }
    return nullptr;
}

float meterCollectorValue(const BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot,
                          int32_t kind) noexcept
{
    const BFXDataCollFromFX* collector = nullptr;
    if (address >= kOutputSectionAddress) {
        // The place is not compared here: the value belongs to whichever output place the engine's
        // collector was bound to last.
        switch (kind) {
        case kFXTypeLimiter:
            collector = &engine.limiterCollector;
            break;
        case kFXTypeFeedbackCompressor:
            collector = &engine.fbCompCollector;
            break;
        case kFXTypeBusCompressor:
            collector = &engine.busCompCollector;
            break;
        default:
            break;
        }
    } else {
        // The cast gives null for a missing collector and for one of another class, and both then
        // read as 0.
        collector = dynamic_cast<const BFXDataCollFromFX*>(findMeterCollector(engine, address, group, bus, slot, kind));
    }
    return collector != nullptr ? collector->shownValue() : 0.0f;
}

void releaseMeterCollector(BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot,
                           int32_t kind) noexcept
{
    if (BFXDataCollector* collector = findMeterCollector(engine, address, group, bus, slot, kind))
        --collector->useCount;
}
