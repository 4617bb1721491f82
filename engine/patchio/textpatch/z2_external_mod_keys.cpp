// External modulation sources and zone envelopes of the text patches, with
// the conversions of blocks older than 0x0100.

#include "engine/patchio/textpatch/z2_modulator_readers.h"

#include "engine/modulation/module_naming.h"
#include "engine/patchio/textpatch/z2_value_reader.h"
#include "engine/serialisation/blocks/par_external_mod.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace SER {

namespace {

constexpr uint8_t kSideFlagLow = 0x04;
constexpr int32_t kIntensityDestination = 18;
// The eight send levels, the sixteen side-chain buses and the side-chain
// insert effect.
constexpr int32_t kFirstSendDestination = 97;
constexpr int32_t kLastSideChainDestination = 121;

// The sources whose signal swings both ways: pitch bend, key position,
// random bipolar.
bool isBipolarSource(int32_t source) noexcept
{
    return source == 1 || source == 6 || source == 12;
}

// A delay in milliseconds as a target's smoothing: truncated toward zero,
// held to the member's range.
int16_t smoothingFromDelay(float delay) noexcept
{
    if (std::isnan(delay))
        return 0;
    const float held = std::clamp(
        delay, float(std::numeric_limits<int16_t>::min()), float(std::numeric_limits<int16_t>::max()));
    return static_cast<int16_t>(held);
}

// Blocks before 0x0100 stored the initial value as a percentage, an
// inverted target as a negative intensity, the side flag one bit higher,
// the delay once for all targets, and a bipolar source's table over -1..1.
void convertLegacySource(BParExternalMod& block, float delay)
{
    block.simulateEnvTimeMod = true;
    block.classId = -1;
    if (block.initialValue >= 0) {
        const int32_t scaled = int32_t(block.initialValue) * 127 / 100;
        block.initialValue = static_cast<int16_t>(std::min(scaled, 127));
    }
    const int32_t count = std::clamp(block.targetCount, 0, BParModBase::kMaxTargets);
    for (int32_t i = 0; i < count; ++i) {
        BModTarget& target = block.targets[i];
        convertLegacyModTarget(target, isBipolarSource(block.source));
        target.smoothing = smoothingFromDelay(delay);
        const bool sendOrSideChain
            = target.destination >= kFirstSendDestination && target.destination <= kLastSideChainDestination;
        const bool plainIntensity
            = target.destination == kIntensityDestination && (target.flags & kSideFlagLow) == 0;
        if (block.initialValue < 0 && (sendOrSideChain || plainIntensity))
            block.initialValue = 0;
    }
}

} // namespace

int32_t readTextExternalMod(BParExternalMod& block, const TextPatchPointerList* targets,
    const TextPatchAttributeList& list, int32_t /*slot*/)
{
    static constexpr TextWord kTypes[]
        = { { "extMod", BParExternalMod::kExternalSource }, { "zenvMod", BParExternalMod::kZoneEnvelope } };
    static constexpr TextWord kSources[] = {
        { "pitchBend", 1 },
        { "polyAfterTouch", 2 },
        { "monoAfterTouch", 3 },
        { "midiCC", 4 },
        { "velocity", 7 },
        { "keyPos", 6 },
        { "releaseVelocity", 8 },
        { "rlsTrigCounter", 9 },
        { "constVal", 10 },
        { "randomValUni", 11 },
        { "randomValBi", 12 },
    };
    const int32_t targetEntries = readTextModTargets(block, targets);
    block.sourceType = BParExternalMod::kExternalSource;
    float delay = 0.0f;
    TextKeyReader reader(list);
    const int32_t ownEntries = reader.run([&](TextKeyReader& r) {
        r.readWord("type", kTypes, block.sourceType);
        r.readWord("source", kSources, block.source);
        r.readInt("ccNumber", block.ccNumber);
        r.readBool("bypass", block.bypass);
        r.readAny("legacyStatModBehaviour");
        r.readBool("simulateZ2EnvTimeModulation", block.simulateEnvTimeMod);
        r.readInt("classID", block.classId);
        r.readText("name", block.name);
        r.readReal("delay", delay);
        r.readInt("initialValue", block.initialValue);
        r.readVersion("version", block.blockVersion);
    });

    if (block.blockVersion < 0x0100) {
        convertLegacySource(block, delay);
    } else {
        block.autoName = false;
        block.autoNameMask = 0;
    }

    BString name = block.name;
    externalSourceAutoName(block, name);
    block.name = name;
    return targetEntries + ownEntries;
}

} // namespace SER
