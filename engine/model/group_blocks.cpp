/*
 * Puts a group's start criterion and its source mode back to their default values by plain
 * assignment, so a block can be reused in place without being constructed again.
 */
#include "engine/model/group_blocks.h"

void BParStartCriteria::reset() noexcept
{
    mode = kNone;
    key_min = key_max = 24;
    controller = 1;
    cc_min = 0;
    cc_max = 64;
    sliceZoneIdx = -1;
    sliceZoneSliceIdx = -1;
    sequencerOnly = false;
    cycleClass = 0;
    nextCriteria = kAnd;
    storedVersion = kVersion;
}

void BParSrcMode::reset() noexcept
{
    blockVersion = kBlockVersion;
    type = kSampler;
    // The length is set after the note value's own reset, so 1.0 holds whatever that reset leaves
    // there.
    noteValue_speed.reset();
    noteValue_speed.length = 1.0f;
    speed = 1.0f;
    smooth = 1.0f;
    formantShift = 0.0f;
    grainLength = 6.0f;
    sliceAttack = 3.0f;
    sliceRelease = 12.5f;
    transientSize = 2048;
    furtherValue = 0.25f;
    mode8ValueA = mode8ValueB = -1.0f;
    hiQuality = true;
    dcFilter = false;
    sliceAutoPlay = true;
    transientCopy = false;
    legato = false;
    zoneLockedSpeed = false;
    sp1200Filter = 1;
    mode8Flags = 1;
    analysisGrainSize = 0;
    layoutWord = 0x100;
    reserved0 = 1;
    reserved1 = 0;
}
