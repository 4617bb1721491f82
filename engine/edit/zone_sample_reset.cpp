// A zone's played range held inside its sample, and a zone made ready for
// the sample it was just given: what the zone kept of the old sample
// (frame positions, slices, tempo, the editor's marks) would name places
// the new sample may not have.

#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/playback_state.h"
#include "engine/samples/sample_file_checks.h"
#include "engine/samples/sample_file_header.h"
#include "engine/samples/sample_pool.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

int32_t zoneResetLockScope(int32_t address) { return address < 0 ? -1 : address / BProgramContainer::kPrograms; }

// The file's loops as the sample pool hands them to the zones that share the
// sample; a header that cannot be read leaves what the item knew.
void rereadSampleFileLoops(BSamplePoolItem& sample)
{
    PlaybackState info(0, 0);
    auto loops = std::make_unique<BLoop[]>(kLoopsPerZone);
    resetLoops(loops.get(), kLoopsPerZone);
    if (readSampleFileHeader(info, sample.path, loops.get()) != SampleFileHeader::kOk)
        return;
    BRWLock::ScopedLock held(samplePool().lock, BRWLock::ScopedLock::kExclusive);
    sample.fileLoops = std::move(loops);
    sample.fileLoopsRead = true;
}

} // namespace

bool BEngine::clampZoneSampleRange(int32_t address, int32_t zoneIndex)
{
    BProgram* program = rack().program(address);
    BZone* zone = program ? program->zone(zoneIndex) : nullptr;
    if (!zone || !zone->sample)
        return false;
    EngineLock lock(*this, zoneResetLockScope(address));
    const bool loopsMoved = clampLoopsToLength(zone->loops, zone->sample->playback.frameCount);
    const bool rangeMoved = zone->clampPlayRange(-1, loopsMoved);
    return loopsMoved || rangeMoved;
}

int32_t BEngine::resetZoneForNewSample(int32_t address, int32_t zoneIndex)
{
    BProgram* program = rack().program(address);
    BZone* zone = program ? program->zone(zoneIndex) : nullptr;
    if (!zone || !zone->sample)
        return -1;
    rereadSampleFileLoops(*zone->sample);
    {
        EngineLock lock(*this, zoneResetLockScope(address));
        zone->resetSampleSettings();
        BZoneEditorState& editor = zone->editorState;
        editor.selected = false;
        editor.loopSnapMode = BZoneEditorState::kLoopSnapNone;
        editor.selectionStart = editor.selectionLength = editor.editCursor = 0;
        clampLoopsToLength(zone->loops, zone->sample->playback.frameCount);
        zone->clampPlayRange(-1, true);
    }
    zoneOverviewCache.forgetZone(address, zoneIndex);
    return 0;
}
