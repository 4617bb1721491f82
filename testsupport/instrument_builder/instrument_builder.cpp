/*
 * Turns a recipe into a playable program in the engine's rack, in two phases. The address, the
 * interpolation quality and the zones are checked first, while the rack is still untouched. Then
 * the program, its single group, the zones with their samples and loops, and the optional envelope
 * are made in that order, followed by the key table and the engine's own finishing step. Once the
 * program exists, a failure leaves through one exit that takes it out of the rack again.
 */
#include "instrument_builder.h"

#include "engine/paths/path.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/patchio/records/tree_services.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/voices/key_zone_table.h"

#include <cmath>
#include <system_error>

namespace zt {

namespace {

// The modulation destination of the group's volume.
constexpr int32_t kVolumeDestination = 2;

bool inMidiRange(int32_t value) { return value >= 0 && value <= 127; }

// What is wrong with `zone`, or empty when nothing is.
std::string checkZone(const BuiltZone& zone)
{
    // The root key may lie outside the zone's own key range; only the low and high keys are held
    // in order.
    if (!inMidiRange(zone.rootKey) || !inMidiRange(zone.lowKey) || !inMidiRange(zone.highKey) ||
        zone.lowKey > zone.highKey)
        return "key range or root key outside 0 .. 127";
    if (!inMidiRange(zone.lowVelocity) || !inMidiRange(zone.highVelocity) || zone.lowVelocity > zone.highVelocity)
        return "velocity range outside 0 .. 127";
    // The finite test is needed for NaN, which compares false with 48.0 and would otherwise pass.
    if (!std::isfinite(zone.tuneSemitones) || std::abs(zone.tuneSemitones) > 48.0)
        return "tuning beyond four octaves";
    // The loop fields are ignored when the loop is off. Whether the loop fits the sample is
    // checked later, once the sample is loaded and its length known.
    if (zone.loopMode != BuiltLoopMode::off && (zone.loopStart < 0 || zone.loopLength < 1))
        return "a loop needs a start of 0 or more and a length of 1 or more";
    // With an error code the file test does not throw; a path that cannot be examined counts as no
    // file.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(zone.sampleFile, ec))
        return "no sample file " + zone.sampleFile.string();
    return {};
}

int32_t loopModeOf(BuiltLoopMode mode)
{
    switch (mode) {
    case BuiltLoopMode::continuous:
        return BLoop::kModeUntilEnd;
    case BuiltLoopMode::untilRelease:
        return BLoop::kModeUntilRelease;
    case BuiltLoopMode::off:
        break;
    }
    return BLoop::kModeOff;
}

// Every loop slot off but the first, which plays the zone's loop.
void setLoops(BZone& zone, const BuiltZone& built)
{
    resetLoops(zone.loops, kLoopsPerZone);
    if (built.loopMode == BuiltLoopMode::off)
        return;
    BLoop& loop = zone.loops[0];
    loop.mode = loopModeOf(built.loopMode);
    // The working values start out equal to the stored ones, so both pairs describe the same loop.
    loop.loopStart = loop.workingStart = built.loopStart;
    loop.loopLength = loop.workingLength = built.loopLength;
    loop.loopCount = 0;
}

} // namespace

BProgram* buildInstrument(BEngine& engine, const InstrumentRecipe& recipe, int32_t address, std::string& error)
{
    error.clear();
    if (address < 0 || address > BBank::kMaxAddress) {
        error = "rack address outside 0 .. " + std::to_string(BBank::kMaxAddress);
        return nullptr;
    }
    if (recipe.interpolationQuality < -1 || recipe.interpolationQuality > 2) {
        error = "interpolation quality outside 0 .. 2";
        return nullptr;
    }
    // The first bad zone ends the build before the rack is changed, and its index goes into the
    // message.
    for (size_t i = 0; i < recipe.zones.size(); ++i)
        if (std::string problem = checkZone(recipe.zones[i]); !problem.empty()) {
            error = "zone " + std::to_string(i) + ": " + problem;
            return nullptr;
        }

    BBank& rack = engine.rack();
    BProgram* program = rack.createInstrument(address);
    if (!program) {
        error = "no room for an instrument";
        return nullptr;
    }
    // Failures from here on return through this, so that no half-built program stays at the
    // address.
    auto fail = [&](std::string why) -> BProgram* {
        error = std::move(why);
        rack.removeInstrument(address);
        return nullptr;
    };
    program->name.setText(recipe.name.c_str());
    // The new group has to get index 0, because the zones below are added to group 0.
    if (program->addGroup(-1, nullptr, true) != 0)
        return fail("no room for the group");
    BGroup& group = *program->group(0);
    // The source mode decides how the pool loads each sample (whole, or a
    // preload with the rest streamed), so it is set before the first zone.
    group.sourceMode.type = recipe.fromDisk ? BParSrcMode::kStreaming : BParSrcMode::kSampler;
    // A value of -1 leaves the quality the new group came with.
    if (recipe.interpolationQuality >= 0)
        group.interpQuality = recipe.interpolationQuality;

    for (size_t i = 0; i < recipe.zones.size(); ++i) {
        const BuiltZone& built = recipe.zones[i];
        const int32_t index = program->addZone(0, nullptr);
        if (index < 0)
            return fail("no room for zone " + std::to_string(i));
        BZone& zone = *program->zone(index);
        // The narrowing to 16 bits loses nothing, since checkZone has held these values to 0 ..
        // 127.
        zone.rootKey = int16_t(built.rootKey);
        zone.lowKey = int16_t(built.lowKey);
        zone.highKey = int16_t(built.highKey);
        zone.lowVelocity = int16_t(built.lowVelocity);
        zone.highVelocity = int16_t(built.highVelocity);
        // The zone stores a frequency ratio, not semitones: 12 gives 2.0, -12 gives 0.5 and 0
        // gives 1.0.
        zone.zoneTune = float(std::exp2(built.tuneSemitones / 12.0));
        BPath path;
        // A relative sample path is resolved against the current directory here, so the pool is
        // handed an absolute one.
        path.setText(std::filesystem::absolute(built.sampleFile).string(), BPath::kPosix);
        // As a loaded instrument's zone gets its sample.
        if (SER::treeServices().loadZoneSample(*program, zone, path, nullptr, false) != SER::TreeServices::kLoaded ||
            !zone.sample)
            return fail("zone " + std::to_string(i) + ": the sample pool could not load " + built.sampleFile.string());
        // The sum is taken in 64 bits because two large 32-bit values could overflow. A loop may
        // end exactly at the sample's end: start 20 and length 100 fit a sample of 120 frames but
        // not one of 119.
        if (built.loopMode != BuiltLoopMode::off &&
            int64_t(built.loopStart) + built.loopLength > zone.sample->playback.frameCount)
            return fail("zone " + std::to_string(i) + ": the loop ends after the sample");
        setLoops(zone, built);
    }
    if (recipe.envelope) {
        BParInternalMod* block = group.internalModulators.resetSlot(0);
        if (!block)
            return fail("no room for the envelope");
        block->type = BParInternalMod::kEnvelope;
        block->envelope.type = BParEnv::kAHDSR;
        BParEnv_AHDSR& stages = block->envelope.ahdsr;
        stages.attack = recipe.envelope->attackMs;
        stages.hold = recipe.envelope->holdMs;
        stages.decay = recipe.envelope->decayMs;
        stages.sustain = recipe.envelope->sustain;
        stages.release = recipe.envelope->releaseMs;
        block->targetCount = 1;
        block->targets[0].destination = kVolumeDestination;
        // Called after the block's type, stages and target are filled in, so the group's modulator
        // objects are matched to the finished settings.
        group.syncModulatorObjects(true, true, false, false);
    }
    // This is the last step whose failure is reported; it comes after the zone loop so that every
    // zone has its final key and velocity range.
    if (!buildKeyZoneTable(*program))
        return fail("no room for the key table");
    // Readies the engine for the new instrument as a load does: voices and
    // their buffers sized for the rack, the instrument's derived data.
    engine.finishLoad(address, false, -1, false);
    return program;
}

} // namespace zt
