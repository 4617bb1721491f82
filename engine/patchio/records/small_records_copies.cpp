/*
 * Carries a group with its zones, or a list of zones, from one instrument to another.
 * BGroupCompleteSer writes the group's record and then nests a BZoneArraySer built from that
 * group's zones. Writers find their instrument through the address member, readers through the
 * context's current address and group. On reading, the nested list reports the zone indices it
 * added, and finishRead uses them to drop zones that got no sample, so it must run on the same
 * object after read.
 */
#include "small_records_copies.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/ser_errors.h"
#include "engine/serialisation/value_helpers.h"
#include "tree_services.h"

#include <algorithm>

namespace {

BProgram* programAt(SER::EngineAccess* access, int32_t address)
{
    // A null access and one that is not a BEngine both end as a null program, because dynamic_cast
    // gives null for either.
    auto* engine = dynamic_cast<BEngine*>(access);
    return engine ? engine->rack().program(address) : nullptr;
}

BProgram& requireProgram(SER::EngineAccess* access, int32_t address)
{
    BProgram* program = programAt(access, address);
    if (!program)
        throw SER::BWrongValue();
    return *program;
}

BGroup& requireGroup(BProgram& program, int32_t index)
{
    BGroup* group = program.group(index);
    if (!group)
        throw SER::BWrongValue();
    return *group;
}

} // namespace

// ---------------------------------------------------------------------------
// BZoneArraySer

BZoneArraySer::BZoneArraySer(int32_t address, std::vector<int32_t> zoneIndices)
    : address(address)
    , zones(std::move(zoneIndices))
{
}

uint16_t BZoneArraySer::chunkId() const
{
    return SER::ChunkId::BZoneArraySer;
}
uint16_t BZoneArraySer::version() const
{
    return SER::ChunkVersion::BZoneArraySer;
}

void BZoneArraySer::write(QV::GP::Stream& stream, SER::WriteContext& context)
{
    BProgram& program = requireProgram(context.engine, address);
    // Collected first because the count precedes the records and must match them: of the indices
    // 3, 4 and 5, with no sample in zone 4, two are counted and written.
    std::vector<BZone*> listed;
    for (int32_t index : zones) {
        BZone* zone = program.zone(index);
        if (zone && zone->hasSample())
            listed.push_back(zone);
    }
    stream.writeUInt32(uint32_t(listed.size()));
    for (BZone* zone : listed)
        SER::writeObject(stream, *zone, context);
}

void BZoneArraySer::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext& context)
{
    if (stored != SER::ChunkVersion::BZoneArraySer)
        throw SER::BUnknownVersion();
    added_.clear();
    BProgram& program = requireProgram(context.engine, context.currentAddress);
    // Called for its check alone: a missing group is refused before the count is read.
    requireGroup(program, context.currentGroup);
    const uint32_t count = stream.readUInt32();
    if (SER::streamFailed(stream))
        throw SER::BStreamBadRead();
    // Refused before any zone is added: the instrument could not hold them
    // all, so the surplus would have no zone to be read into.
    if (uint64_t(program.zoneCount()) + count > uint64_t(BProgram::kMaxZones))
        throw SER::BWrongValue();
    // Asks for the least number of bytes that many records can take, again before the first zone
    // is added. The product is formed in 64 bits so that a large count does not wrap.
    SER::requireBytes(stream, SER::kMinRecordBytes * uint64_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        // The zone is created empty in the current group, then filled in place by its record.
        const int32_t index = program.addZone(context.currentGroup, nullptr);
        if (index < 0)
            throw SER::BWrongValue();
        added_.push_back(index);
        SER::readObject(stream, *program.zone(index), context);
    }
}

// ---------------------------------------------------------------------------
// BGroupCompleteSer

uint16_t BGroupCompleteSer::chunkId() const
{
    return SER::ChunkId::BGroupCompleteSer;
}
uint16_t BGroupCompleteSer::version() const
{
    return SER::ChunkVersion::BGroupCompleteSer;
}

void BGroupCompleteSer::write(QV::GP::Stream& stream, SER::WriteContext& context)
{
    BProgram& program = requireProgram(context.engine, address);
    BGroup& group = requireGroup(program, groupIndex);
    SER::writeObject(stream, group, context);
    // Zones without a sample may be in this list; BZoneArraySer::write leaves them out.
    std::vector<int32_t> members;
    for (int32_t z = 0; z < program.zoneCount(); ++z) {
        const BZone* zone = program.zone(z);
        if (zone && zone->groupIndex == groupIndex)
            members.push_back(z);
    }
    BZoneArraySer list(address, std::move(members));
    SER::writeObject(stream, list, context);
}

void BGroupCompleteSer::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext& context)
{
    if (stored != SER::ChunkVersion::BGroupCompleteSer)
        throw SER::BUnknownVersion();
    added_.clear();
    BProgram& program = requireProgram(context.engine, context.currentAddress);
    BGroup& group = requireGroup(program, context.currentGroup);
    // Saved before the group's record overwrites them. Solo and mute are put back in every case,
    // MIDI channel and output just when the context asks to keep the routing.
    const bool soloed = group.soloed;
    const bool muted = group.muted;
    const int16_t midiChannel = group.midiChannel;
    const int32_t output = group.outputTarget;
    SER::readObject(stream, group, context);
    group.soloed = soloed;
    group.muted = muted;
    if (context.keepGroupRouting) {
        group.midiChannel = midiChannel;
        group.outputTarget = output;
    }
    // The list takes its target from the context when reading, so it needs no zone indices here.
    BZoneArraySer list(context.currentAddress, {});
    SER::readObject(stream, list, context);
    // Copied because the list ends with this function while finishRead still needs the indices.
    added_ = list.addedZones();
}

void BGroupCompleteSer::finishRead(uint16_t, SER::ReadContext& context)
{
    BProgram* program = programAt(context.engine, context.currentAddress);
    BGroup* group = program ? program->group(context.currentGroup) : nullptr;
    // A target that cannot be found ends the work quietly here, where read throws.
    if (!group)
        return;
    SER::TreeServices& services = SER::treeServices();
    // Only the zones this read added: other groups' zones without a sample
    // are not this paste's business. From the last to the first, so that the
    // indices still to visit stay valid.
    std::sort(added_.begin(), added_.end());
    // With 5, 6 and 7 added and 5 and 7 empty, 7 goes first and then 5. The other way round,
    // removing 5 would shift 7 to 6, and index 7 would no longer name the right zone.
    for (auto it = added_.rbegin(); it != added_.rend(); ++it) {
        const BZone* zone = program->zone(*it);
        if (zone && !zone->hasSample())
            services.removeZone(*program, *it);
    }
    added_.clear();
    services.pruneInvalidAutomation(*program, *group);
    group->holdOutputRouting = false;
    group->syncModulatorObjects(true, false, false, true);
}
