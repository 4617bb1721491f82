// Sample files dropped on a rack slot become one instrument.
#include "engine/model/engine.h"

#include "engine/model/bank.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"

#include <algorithm>

int32_t BEngine::buildInstrumentFromReadableSamples(int32_t address, const std::vector<BPath>& files)
{
    if (files.empty() || address < 0 || address > BBank::kMaxAddress)
        return -1;
    SampleBuildReport report;
    if (buildInstrumentFromSamples(address, files, &report) != 0)
        return -1;
    BBank& rack = this->rack();
    // The slot's own lock, as the builder takes: the other slots' notes
    // go on sounding.
    const EngineLock lock(*this, address / BProgramContainer::kPrograms);
    BProgram* program = rack.program(address);
    const auto fromFiles = [&](int32_t i) {
        const BZone* zone = program->zone(i);
        return zone && zone->sample && std::find(files.begin(), files.end(), zone->sample->path) != files.end();
    };
    bool played = false;
    for (int32_t i = 0; program && i < program->zoneCount() && !played; ++i)
        played = fromFiles(i);
    // None of the files could be read, or the user chose to stop at one
    // that could not: no instrument stays behind.
    if (!played || report.stopped) {
        if (program)
            rack.removeInstrument(address);
        return report.toldUnreadable > 0 ? 1 : -1;
    }
    return 0;
}

int32_t BEngine::loadSamplesAsInstrument(int32_t address, const std::vector<BPath>& files)
{
    // The same instrument a drop on the instrument table or the navigator
    // makes: keys, velocities, groups and names as the builder lays them.
    if (const int32_t built = buildInstrumentFromReadableSamples(address, files); built != 0)
        return built;
    BBank& rack = this->rack();
    const EngineLock lock(*this, address / BProgramContainer::kPrograms);
    // Saved beside its samples unless the user chooses otherwise.
    BPath folder = files.front().parent();
    folder.markAsFolder();
    if (BProgramContainer* container = rack.slot(address / BProgramContainer::kPrograms))
        container->instrumentFolder = folder;
    // Set up as a loaded instrument is (voice structures, scripts, key
    // marks, automation maps); a drop on the table or the navigator does
    // without, as the builder's instrument already plays.
    finishLoad(address, false, -1, false);
    return 0;
}
