// Internal modulators of the text patches: the modulator's own keys, its
// typed part, and the conversions that bring blocks of older versions to
// the current meaning.

#include "engine/patchio/textpatch/z2_modulator_readers.h"

#include "engine/modulation/modulator_legacy.h"
#include "engine/modulation/module_naming.h"
#include "engine/patchio/textpatch/z2_note_value_text.h"
#include "engine/patchio/textpatch/z2_value_reader.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace SER {

namespace {

// Destination id that the DBD correction in readTextInternalMod compares against when it scales
// intensities down.
constexpr int32_t kPitchDestination = 6;
// The f32 nearest to 6 / ln 2: decibels per natural-log unit of a doubling.
constexpr float kDecibelsPerLn = 8.65617f;

// Keeps loops over the targets inside the target array: a negative count gives 0 and one above
// kMaxTargets gives kMaxTargets. The member itself is left as it is.
int32_t targetCountOf(const BParModBase& block) noexcept
{
    return std::clamp(block.targetCount, 0, BParModBase::kMaxTargets);
}

} // namespace

// The reader repeats the lambda as it moves through the list, so a call here takes effect only
// while its key is under the cursor. A key the text omits leaves the member at the value the block
// came with.
int32_t readTextLfo(BParLFO& lfo, const TextPatchAttributeList& list)
{
    static constexpr TextWord kWaveforms[] = { { "sine", 0 }, { "rectangle", 1 }, { "triangle", 2 },
        { "sawtooth", 3 }, { "random", 4 }, { "multi", 5 } };
    TextKeyReader reader(list);
    return reader.run([&](TextKeyReader& r) {
        r.readWord("type", kWaveforms, lfo.waveform);
        r.readVersion("version", lfo.blockVersion);
        r.readReal("delay", lfo.delay);
        r.readReal("frequency", lfo.frequency);
        r.readReal("pulseWidth", lfo.pulseWidth);
        r.readReal("startPhase", lfo.startPhase);
        r.readBool("normalizeMultiLFO", lfo.normalizeMultiLFO);
        readTextNoteValue(r, "noteValue_frequency", lfo.noteValueFrequency);
        readTextNoteValue(r, "noteValue_delay", lfo.noteValueDelay);
        // The level index equals the waveform's number in kWaveforms, from 0 for sine to 4 for
        // random; multi (5) has no level of its own. Renumbering one table means renumbering the
        // other.
        r.readReal("levelSine", lfo.levels[0]);
        r.readReal("levelRectangle", lfo.levels[1]);
        r.readReal("levelTriangle", lfo.levels[2]);
        r.readReal("levelSawtooth", lfo.levels[3]);
        r.readReal("levelRandom", lfo.levels[4]);
    });
}

void readTextAhdsrValues(TextKeyReader& r, BParEnv_AHDSR& ahdsr)
{
    r.readReal("atkCurving", ahdsr.attackCurve);
    r.readReal("attack", ahdsr.attack);
    r.readReal("decay", ahdsr.decay);
    r.readReal("hold", ahdsr.hold);
    r.readReal("release", ahdsr.release);
    r.readReal("sustain", ahdsr.sustain);
    r.readBool("noteOffLessMode", ahdsr.noteOffLessMode);
    // These keys are spelled notevalue_, while the LFO and step modulator lists use noteValue_.
    // The spelling belongs to the text format, so the two forms must not be unified.
    readTextNoteValue(r, "notevalue_attack", ahdsr.noteValueAttack);
    readTextNoteValue(r, "notevalue_decay", ahdsr.noteValueDecay);
    readTextNoteValue(r, "notevalue_hold", ahdsr.noteValueHold);
    readTextNoteValue(r, "notevalue_release", ahdsr.noteValueRelease);
}

// The numbered decay keys differ from the plain decay of the AHDSR part, which lets
// readTextEnvelope try both groups in one pass.
void readTextDbdValues(TextKeyReader& r, BParEnv_DBD& dbd)
{
    r.readReal("decay1", dbd.decay1);
    r.readReal("break", dbd.breakLevel);
    r.readReal("decay2", dbd.decay2);
    readTextNoteValue(r, "notevalue_decay1", dbd.noteValueDecay1);
    readTextNoteValue(r, "notevalue_decay2", dbd.noteValueDecay2);
}

void readTextFlexibleValues(TextKeyReader& r, BParEnv_Ostrel& flexible)
{
    constexpr int32_t kStages = BParEnv_Ostrel::kMaxPoints;
    // The key names are formatted once, on the first call, because the stage loop below goes
    // through all of them again on each pass of the reader.
    static const std::vector<std::string> timeKeys = formatIndexedKeys("time%d", kStages);
    static const std::vector<std::string> levelKeys = formatIndexedKeys("level%d", kStages);
    static const std::vector<std::string> slopeKeys = formatIndexedKeys("slope%d", kStages);
    // Stage indexes reach the stage tables: values outside them keep the member.
    const auto readStage = [&r](const char* key, int32_t& out, int32_t lowest) {
        int32_t value = 0;
        if (r.readInt(key, value) && value >= lowest && value < kStages)
            out = value;
    };
    readStage("releaseEnd", flexible.releaseEnd, 0);
    // A loop point may be -1, which is not a stage index, so it has to be tested before it is used
    // to address a stage table.
    readStage("loopStart", flexible.loopStart, -1);
    readStage("loopEnd", flexible.loopEnd, -1);
    // At most one stage entry per n.
    for (int32_t n = 0; n < kStages; ++n) {
        // The || stops at the first key that matches: when the time of stage n is read, the level
        // and slope of the same n wait for a later pass.
        r.readReal(timeKeys[size_t(n)].c_str(), flexible.times[n])
            || r.readReal(levelKeys[size_t(n)].c_str(), flexible.levels[n])
            || r.readReal(slopeKeys[size_t(n)].c_str(), flexible.slopes[n]);
    }
    readTextNoteValue(r, "notevalue_grid", flexible.noteValueGrid);
}

// The keys of all three kinds are tried whatever the type says, so parts that are not selected can
// be filled too. The version stored here is the envelope's own; the DBD correction in
// readTextInternalMod goes by the enclosing block's version instead.
int32_t readTextEnvelope(BParEnv& envelope, const TextPatchAttributeList& list)
{
    static constexpr TextWord kKinds[]
        = { { "ahdsr", BParEnv::kAHDSR }, { "ostrel", BParEnv::kFlexible }, { "dbd", BParEnv::kDBD } };
    TextKeyReader reader(list);
    return reader.run([&](TextKeyReader& r) {
        r.readWord("type", kKinds, envelope.type);
        r.readVersion("version", envelope.blockVersion);
        readTextAhdsrValues(r, envelope.ahdsr);
        readTextDbdValues(r, envelope.dbd);
        readTextFlexibleValues(r, envelope.flexible);
    });
}

int32_t readTextStepMod(BParArp& stepModulator, const TextPatchAttributeList& list)
{
    static constexpr TextWord kKinds[] = { { "_32step", 0 } };
    static const std::vector<std::string> stepKeys = formatIndexedKeys("step_%d", BParArp::kSteps);
    // Set before reading so that a list without a type still ends with the one kind known here,
    // which is also 0.
    stepModulator.kind = 0;
    TextKeyReader reader(list);
    return reader.run([&](TextKeyReader& r) {
        r.readWord("type", kKinds, stepModulator.kind);
        r.readVersion("version", stepModulator.blockVersion);
        r.readBool("snapTo12", stepModulator.snapTo12);
        // The count bounds the step table the modulator plays.
        int32_t steps = 0;
        if (r.readInt("numSteps", steps) && steps >= 1 && steps <= BParArp::kSteps)
            stepModulator.numSteps = steps;
        r.readBool("singleTrigger", stepModulator.singleTrigger);
        // Every step key is tried regardless of numSteps, so values beyond the count are stored as
        // well.
        for (int32_t n = 0; n < BParArp::kSteps; ++n)
            r.readReal(stepKeys[size_t(n)].c_str(), stepModulator.steps[n]);
        r.readReal("frequency", stepModulator.frequency);
        readTextNoteValue(r, "noteValue_frequency", stepModulator.noteValueFrequency);
    });
}

int32_t readTextEnvFollower(BParEnvF& follower, const TextPatchAttributeList& list)
{
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        // The word is consumed but not stored: readTextInternalMod has already set the modulator
        // type from the list's code.
        r.readAny("type");
        r.readVersion("version", follower.blockVersion);
        r.readReal("attack", follower.attack);
        r.readReal("decay", follower.decay);
        r.readReal("gain", follower.gain);
        r.readReal("adaptionSpeed", follower.adapt);
    });
    // Older blocks held the adaption speed as a factor; it is now decibels.
    if (follower.blockVersion < 0x0060 && follower.adapt > 0.0f)
        follower.adapt = std::log(follower.adapt) * kDecibelsPerLn;
    return count;
}

// The coef value goes to the speed member in both modes, while its note value goes to
// noteValueTime; the mode does not redirect either of them.
int32_t readTextGlide(BParGlide& glide, const TextPatchAttributeList& list)
{
    static constexpr TextWord kModes[]
        = { { "speed", BParGlide::kSpeedMode }, { "time", BParGlide::kTimeMode } };
    TextKeyReader reader(list);
    return reader.run([&](TextKeyReader& r) {
        r.readWord("type", kModes, glide.mode);
        r.readVersion("version", glide.blockVersion);
        r.readReal("coef", glide.speed);
        readTextNoteValue(r, "notevalue_coef", glide.noteValueTime);
    });
}

int32_t readTextInternalMod(BParInternalMod& block, const TextPatchPointerList* targets,
    const TextPatchAttributeList& list, const TextPatchAttributeList* typed)
{
    // Targets come first because the version conversions further down rewrite their intensities,
    // flags and tables.
    const int32_t targetEntries = readTextModTargets(block, targets);

    // Collects the rate and pulse width found among the modulator's own keys. They reach the block
    // only if the typed part turns out to be old enough; otherwise they are dropped.
    TextModulatorRate legacy;
    TextKeyReader reader(list);
    const int32_t ownEntries = reader.run([&](TextKeyReader& r) {
        r.readBool("routersOpen", block.routersOpen);
        readTextNoteValue(r, "noteValue_frequency", legacy.noteValue);
        r.readBool("bypass", block.bypass);
        r.readBool("retrigger", block.retrigger);
        r.readAny("legacyVolumeEnvBehaviour");
        r.readInt("classID", block.classId);
        r.readText("name", block.name);
        r.readReal("frequency", legacy.frequency);
        r.readReal("pulseWidth", legacy.pulseWidth);
        r.readBool("simulateZ2DFDVolModulation", block.simulateDfdVolumeMod);
        // The version closes the list, so nothing that depends on it can be decided inside the
        // lambda.
        r.readVersion("version", block.blockVersion);
    });

    int32_t typedEntries = 0;
    // A null typed list counts as code 0, which matches no kind and therefore takes the default
    // branch.
    switch (typed ? typed->code : 0) {
    case kZ2LfoList:
        block.type = BParInternalMod::kLFO;
        typedEntries = readTextLfo(block.lfo, *typed);
        // This follows readTextLfo because it needs the LFO's own version, and because the pulse
        // width from the modulator's keys has to replace the one just read.
        if (block.lfo.blockVersion < 0x0060) {
            legacy.applyTo(block.lfo.frequency, block.lfo.noteValueFrequency);
            block.lfo.pulseWidth = legacy.pulseWidth;
        }
        legacyLfoFixup(block, block.lfo.blockVersion);
        break;
    case kZ2EnvelopeList:
        block.type = BParInternalMod::kEnvelope;
        // The envelope is read first, since its type decides whether the correction applies. An
        // intensity of 0.9 becomes 0.3 and -0.9 becomes -0.3. The sign is kept for
        // convertLegacyModTarget, which also runs on such a block because its version is below
        // 0x0080 too.
        typedEntries = readTextEnvelope(block.envelope, *typed);
        // Older DBD envelopes drove pitch three times as far.
        if (block.envelope.type == BParEnv::kDBD && block.blockVersion < 0x0070)
            for (int32_t i = 0; i < targetCountOf(block); ++i)
                if (block.targets[i].destination == kPitchDestination)
                    block.targets[i].intensity *= 0.33333334f;
        break;
    case kZ2EnvFollowerList:
        block.type = BParInternalMod::kEnvelopeFollower;
        typedEntries = readTextEnvFollower(block.envelopeFollower, *typed);
        break;
    case kZ2StepModList:
        block.type = BParInternalMod::kStepModulator;
        typedEntries = readTextStepMod(block.stepModulator, *typed);
        // The limit here is 0x0080, not the LFO's 0x0060, and there is no pulse width to carry
        // over.
        if (block.stepModulator.blockVersion < 0x0080)
            legacy.applyTo(block.stepModulator.frequency, block.stepModulator.noteValueFrequency);
        break;
    case kZ2GlideList:
        block.type = BParInternalMod::kGlide;
        typedEntries = readTextGlide(block.glide, *typed);
        break;
    default:
        // Not a modulator this reader knows: the type stays, and so does
        // everything that depends on it.
        return targetEntries;
    }

    // Decided by the modulator block's version, not by that of the typed part, which was dealt
    // with in the switch.
    if (block.blockVersion >= 0x0080) {
        block.autoName = false;
        block.autoNameMask = 0;
    } else {
        // Both assignments override whatever the text gave for these keys, so they must stay after
        // the own keys have been read.
        block.simulateDfdVolumeMod = true;
        block.classId = -1;
        // Older blocks: the targets' inversion, side flag and bipolar
        // tables in their old form.
        const bool bipolar = isBipolarModulator(block);
        // Each target is converted once. A second run would clear the inverted flag, lose the side
        // flag and squeeze the table again.
        for (int32_t i = 0; i < targetCountOf(block); ++i)
            convertLegacyModTarget(block.targets[i], bipolar);
    }

    // Naming comes last, when the type and the converted targets are final. It works on copies,
    // and an empty or null result leaves the target's name alone.
    BString name = block.name;
    BString targetNames[BParModBase::kMaxTargets];
    modulatorAutoName(block, name, targetNames);
    block.name = name;
    // Most names come back as the block had them (a block read from text
    // names its targets already): only a changed one is copied.
    for (int32_t i = 0; i < BParModBase::kMaxTargets; ++i)
        if (!targetNames[i].isNull() && targetNames[i].length() > 0 && !(targetNames[i] == block.targetNames[i]))
            block.targetNames[i] = targetNames[i];

    return targetEntries + ownEntries + typedEntries;
}

} // namespace SER
