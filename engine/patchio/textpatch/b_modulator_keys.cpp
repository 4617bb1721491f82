// Format-B modulators: internal modulators and external sources with their
// typed parts, the modulation targets they share, and the step tables that
// shape a modulator's first target. The blocks store the current meaning;
// the older conventions of this format (inverted intensities written as
// negative numbers, the side flag in another bit, bipolar tables in -1..1)
// are converted while reading.

#include "engine/patchio/textpatch/b_module_keys.h"

#include "engine/model/group.h"
#include "engine/modulation/modulator_legacy.h"
#include "engine/patchio/textpatch/z2_modulator_readers.h"
#include "engine/patchio/textpatch/z2_note_value_text.h"
#include "engine/patchio/textpatch/z2_readers.h"
#include "engine/patchio/textpatch/z2_value_reader.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/serialisation/engine_services.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace SER {

namespace {

// Set on a target whose destination name was found, next to the side flag, which has its own bit.
constexpr uint8_t kBDefinedByTextFlag = 0x10;
constexpr uint8_t kBSideFlag = 0x08;
constexpr int32_t kBVolumeDestination = 2;
// Destinations of the send levels and effect parameters address the
// instrument's send chain.
constexpr int32_t kFirstSendChainDestination = 97, kLastSendChainDestination = 121;
constexpr uint8_t kSendChainObject = 7;
constexpr uint16_t kLfoPhaseConvention = 0x0070;
// With this factor a doubling counts as 6 dB, since 6 / ln 2 is about 8.65617.
constexpr float kDecibelsPerLnF = 8.65617f;

// MIDI controller numbers past the last controller that name other sources.
constexpr int32_t kRandomUnipolarCC = 129, kRandomBipolarCC = 130, kConstantCC = 131;
// The source codes do not run in the order of the controller numbers (129 is 11, 130 is 12, 131 is
// 10), so they cannot be had by subtracting an offset.
constexpr int32_t kRandomUnipolarSource = 11, kRandomBipolarSource = 12, kConstantSource = 10;
constexpr int32_t kPitchBendSource = 1, kKeyPositionSource = 6;
// Step tables number both kinds of modulator in one sequence: 0 to 15 are internal slots, and 18
// is external slot 2.
constexpr int32_t kBExternalSlotBase = 16;
constexpr int32_t kInternalSlots = int32_t(BInternalModSlotArray::kSlots);
constexpr int32_t kExternalSlots = int32_t(BExternalModSlotArray::kSlots);

// Bounds the loops over a block's targets by the array size, even if the stored count is negative
// or too large.
int32_t boundedCount(const BParModBase& block) noexcept
{
    return std::clamp(block.targetCount, 0, BParModBase::kMaxTargets);
}

// The number after a numbered-target prefix matched without regard to
// case; false for any other key.
bool numberedKey(const char* key, const char* prefix, int32_t& number) noexcept
{
    const size_t length = std::strlen(prefix);
    if (!key || std::strlen(key) < length || strncasecmp(key, prefix, length) != 0)
        return false;
    // What follows the prefix is the number, so "intensity_2" gives 2. It is not checked here;
    // callers pass it through isTarget before indexing.
    number = parseTextInt(key + length);
    return true;
}

bool isTarget(int32_t n) noexcept { return n >= 0 && n < BParModBase::kMaxTargets; }

// Whether the destination was found.
bool resolveDestination(BModTarget& target, const char* value)
{
    // Without name tables the id stays 0, which is handled like an unknown name.
    const NameTables* names = nameTables();
    int32_t id = 0;
    int32_t side = 0;
    if (names)
        names->lookupModDestination(value ? value : "", id, side);
    // Leaves before the first write, so a name that is not found keeps the target's destination,
    // flags and object as they were.
    if (id == 0)
        return false;
    target.destination = id;
    // The side bit is set or cleared, so no side is left over from an earlier destination: flags
    // 0x08 become 0x10 for side 0, and flags 0x00 become 0x18 for a non-zero side.
    target.flags = uint8_t((side ? (target.flags | kBSideFlag) : (target.flags & ~kBSideFlag)) | kBDefinedByTextFlag);
    if (id >= kFirstSendChainDestination && id <= kLastSendChainDestination)
        target.objectIndex = kSendChainObject;
    return true;
}

// Words must match exactly, case included. A null word or one missing from the table gives the
// fallback, which for most callers is the value the block already holds.
int32_t wordCode(const char* word, const TextWord* words, size_t count, int32_t fallback) noexcept
{
    for (size_t i = 0; word && i < count; ++i)
        if (std::strcmp(word, words[i].word) == 0)
            return words[i].code;
    return fallback;
}

// Takes the count from the array itself, so a table can grow without a second number to keep in
// step.
template <size_t N>
int32_t wordCode(const char* word, const TextWord (&words)[N], int32_t fallback) noexcept
{
    return wordCode(word, words, N, fallback);
}

} // namespace

// Serves internal modulators and external sources alike. Keys without a number go to target 0,
// numbered keys to the target they name, and entries of neither form are left unconsumed for the
// readers that go over the same list afterwards.
int32_t readPatchModTargets(BParModBase& block, const TextPatchAttributeList& list)
{
    int32_t highest = -1;
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readInt("slotIdx", block.targets[0].slotIndex);
        r.readInt("targetModIdx", block.targets[0].objectIndex);
        r.readReal("intensity", block.targets[0].intensity);
        if (r.at("target")) {
            resolveDestination(block.targets[0], r.current()->value);
            r.consume();
        }
        // The entry has to be fetched again and tested, because the reads above may have consumed
        // it and left none.
        const TextPatchAttribute* entry = r.current();
        if (!entry)
            return;
        int32_t n = 0;
        // The underscore belongs to the prefix, so "targetModIdx_1" does not match "target_" and
        // the order of these branches does not matter.
        if (numberedKey(entry->name, "target_", n)) {
            // Raises the count when the number is in range and the name is known. Intensities,
            // object indices and slots are stored in their target but do not make it count.
            if (isTarget(n) && resolveDestination(block.targets[n], entry->value))
                highest = std::max(highest, n);
        } else if (numberedKey(entry->name, "intensity_", n)) {
            if (isTarget(n))
                block.targets[n].intensity = toFloat(parseTextReal(entry->value));
        } else if (numberedKey(entry->name, "targetModIdx_", n)) {
            if (isTarget(n))
                block.targets[n].objectIndex = uint8_t(parseTextInt(entry->value));
        } else if (numberedKey(entry->name, "slotIdx_", n)) {
            if (isTarget(n))
                block.targets[n].slotIndex = int16_t(parseTextInt(entry->value));
        } else {
            return;
        }
        // Reached by each numbered key, including one whose number lies outside the table: it is
        // passed over without being stored.
        r.consume();
    });
    // The count runs up to the highest resolved target, gaps included: "target_0" and "target_3"
    // give 4. It is at least 1, because the keys without a number write target 0 and do not raise
    // the highest index.
    block.targetCount = highest + 1 > 1 ? highest + 1 : 1;
    return count;
}

int32_t readPatchLfo(BParLFO& lfo, const TextPatchAttributeList& list, const char* typeWord)
{
    static constexpr TextWord kWaveforms[] = {{"sine", 0},     {"rectangle", 1}, {"triangle", 2},
                                              {"sawtooth", 3}, {"random", 4},    {"multi", 5}};
    constexpr int32_t kMulti = 5;
    // The waveform has to be settled before the keys are read, since it decides whether the level
    // keys apply.
    lfo.waveform = wordCode(typeWord, kWaveforms, lfo.waveform);
    presetTextNoteValue(lfo.noteValueDelay);
    // Has to follow the preset, which fills the same note value.
    lfo.noteValueDelay.mode = 0;
    const bool multi = lfo.waveform == kMulti;
    TextKeyReader reader(list);
    return reader.run([&](TextKeyReader& r) {
        r.readReal("delay", lfo.delay);
        readTextNoteValue(r, "noteValue_delay", lfo.noteValueDelay);
        // The five levels belong to the "multi" waveform; for other waveforms their keys stay
        // unread.
        if (!multi)
            return;
        r.readReal("levelSine", lfo.levels[0]);
        r.readReal("levelRectangle", lfo.levels[1]);
        r.readReal("levelTriangle", lfo.levels[2]);
        r.readReal("levelSawtooth", lfo.levels[3]);
        r.readReal("levelRandom", lfo.levels[4]);
    });
}

int32_t readPatchEnvelope(BParEnv& envelope, const TextPatchAttributeList& list, const char* typeWord)
{
    static constexpr TextWord kKinds[]
        = {{"ahdsr", BParEnv::kAHDSR}, {"dbd", BParEnv::kDBD}, {"ostrel", BParEnv::kFlexible}};
    // The type is fixed first because it selects the one set of keys that is read below. An
    // unknown word keeps the block's type.
    envelope.type = wordCode(typeWord, kKinds, envelope.type);
    BParEnv_AHDSR& ahdsr = envelope.ahdsr;
    BParEnv_DBD& dbd = envelope.dbd;
    BParEnv_Ostrel& flexible = envelope.flexible;
    // Note values of all three envelope shapes are preset, not just those of the chosen one, so
    // the shapes that are not read also hold defined values.
    for (BNoteValue* value : {&ahdsr.noteValueAttack, &ahdsr.noteValueDecay, &ahdsr.noteValueHold,
                              &ahdsr.noteValueRelease, &dbd.noteValueDecay1, &dbd.noteValueDecay2,
                              &flexible.noteValueGrid})
        presetTextNoteValue(*value);
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        switch (envelope.type) {
        case BParEnv::kAHDSR: readTextAhdsrValues(r, ahdsr); break;
        case BParEnv::kDBD: readTextDbdValues(r, dbd); break;
        case BParEnv::kFlexible: readTextFlexibleValues(r, flexible); break;
        default: break;
        }
    });
    if (envelope.type == BParEnv::kAHDSR && ahdsr.noteOffLessMode) {
        // Without a note-off the decay is played through the sustain level:
        // the hold takes the part of the decay that the curve spends above
        // it.
        const float s = 2.0f * ahdsr.sustain - 1.0f;
        // Two cubic halves that meet at 0 map the sustain to -1..1. With a decay of 1000, sustain
        // 0 adds nothing to the hold, 0.5 adds 500, 0.75 gives 0.875 and adds 937.5, and 1 adds
        // the full 1000.
        const float shaped = s >= 0.0f ? 1.0f - (1.0f - s) * (1.0f - s) * (1.0f - s) : (s + 1.0f) * (s + 1.0f) * (s + 1.0f) - 1.0f;
        // Needs the final hold, decay and sustain, so it runs after the list is read. The sum is
        // capped at 15000.
        ahdsr.hold = std::min(ahdsr.hold + ahdsr.decay * (shaped + 1.0f) / 2.0f, 15000.0f);
    }
    return count;
}

int32_t readPatchStepMod(BParArp& stepModulator, const TextPatchAttributeList& list, const char* typeWord,
                         uint16_t partVersion)
{
    static constexpr TextWord kKinds[] = {{"_32step", 0}};
    // The key names are built on the first call and kept, as the loop below goes through all of
    // them for each entry.
    static const std::vector<std::string> stepKeys = formatIndexedKeys("step_%d", BParArp::kSteps);
    stepModulator.kind = wordCode(typeWord, kKinds, stepModulator.kind);
    stepModulator.blockVersion = partVersion;
    // A modulator of another kind has no step keys to read; its kind and version are already
    // stored at this point.
    if (stepModulator.kind != 0)
        return 0;
    TextKeyReader reader(list);
    return reader.run([&](TextKeyReader& r) {
        // The count bounds the step table the modulator plays.
        int32_t steps = 0;
        if (r.readInt("numSteps", steps) && steps >= 1 && steps <= BParArp::kSteps)
            stepModulator.numSteps = steps;
        r.readBool("singleTrigger", stepModulator.singleTrigger);
        for (int32_t n = 0; n < BParArp::kSteps; ++n)
            r.readReal(stepKeys[size_t(n)].c_str(), stepModulator.steps[n]);
    });
}

int32_t readPatchEnvFollower(BParEnvF& follower, const TextPatchAttributeList& list)
{
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readReal("attack", follower.attack);
        r.readReal("decay", follower.decay);
        r.readReal("gain", follower.gain);
        r.readReal("adaptionSpeed", follower.adapt);
    });
    // The speed is stored as a factor and used as decibels; a factor of 0 or
    // below has no logarithm and stays as given.
    if (follower.adapt > 0.0f)
        follower.adapt = std::log(follower.adapt) * kDecibelsPerLnF;
    return count;
}

int32_t readPatchGlide(BParGlide& glide, const TextPatchAttributeList& list, const char* typeWord)
{
    static constexpr TextWord kModes[] = {{"speed", BParGlide::kSpeedMode}, {"time", BParGlide::kTimeMode}};
    // The word chooses between speed and time, yet "coef" is stored in the speed field in both
    // modes.
    glide.mode = wordCode(typeWord, kModes, glide.mode);
    presetTextNoteValue(glide.noteValueTime);
    TextKeyReader reader(list);
    return reader.run([&](TextKeyReader& r) {
        r.readReal("coef", glide.speed);
        readTextNoteValue(r, "notevalue_coef", glide.noteValueTime);
    });
}

// Goes over the same list several times: first the targets, then the keys common to the modulator
// kinds, then those of the chosen part. The older sign conventions are converted last, when
// destinations, intensities and waveform are all known.
int32_t readPatchInternalModKeys(BParInternalMod& block, const TextPatchAttributeList& list, const char* classWord,
                                 const char* typeWord, uint16_t modulatorVersion, uint16_t partVersion)
{
    static constexpr TextWord kClasses[] = {
        {"LFO", BParInternalMod::kLFO},
        {"Envelope", BParInternalMod::kEnvelope},
        {"Arpegg", BParInternalMod::kStepModulator},
        {"EnvFollow", BParInternalMod::kEnvelopeFollower},
        {"Glide", BParInternalMod::kGlide},
        {"XSync", BParInternalMod::kXSync},
    };
    block.blockVersion = modulatorVersion;
    int32_t count = readPatchModTargets(block, list);
    // Cleared before the keys are read, so a modulator without a "bypass" key is active.
    block.bypass = false;

    // Frequency and pulse width are common keys, but where they belong depends on the class, so
    // they wait here until the part is chosen.
    TextModulatorRate rate;
    TextKeyReader reader(list);
    count += reader.run([&](TextKeyReader& r) {
        readTextNoteValue(r, "noteValue_frequency", rate.noteValue);
        r.readReal("frequency", rate.frequency);
        r.readReal("pulseWidth", rate.pulseWidth);
        r.readBool("retrigger", block.retrigger);
        r.readBool("bypass", block.bypass);
    });

    // Falls back to no type instead of the block's present one: an unknown class reads no part,
    // though its targets are still converted.
    block.type = wordCode(classWord, kClasses, BParInternalMod::kNone);
    switch (block.type) {
    case BParInternalMod::kLFO:
        readPatchLfo(block.lfo, list, typeWord);
        // The part reader leaves the frequency alone; the rate collected from the common keys is
        // put in here.
        rate.applyTo(block.lfo.frequency, block.lfo.noteValueFrequency);
        block.lfo.pulseWidth = rate.pulseWidth;
        break;
    case BParInternalMod::kEnvelope: readPatchEnvelope(block.envelope, list, typeWord); break;
    case BParInternalMod::kStepModulator:
        readPatchStepMod(block.stepModulator, list, typeWord, partVersion);
        rate.applyTo(block.stepModulator.frequency, block.stepModulator.noteValueFrequency);
        break;
    case BParInternalMod::kEnvelopeFollower: readPatchEnvFollower(block.envelopeFollower, list); break;
    case BParInternalMod::kGlide: readPatchGlide(block.glide, list, typeWord); break;
    case BParInternalMod::kXSync: {
        TextKeyReader sync(list);
        count += sync.run([&](TextKeyReader& r) { r.readInt("modIdx", block.xSyncModIdx); });
        break;
    }
    default: break;
    }

    constexpr int32_t kSawtooth = 3;
    const bool invertedSawtooth = block.type == BParInternalMod::kLFO && block.lfo.waveform == kSawtooth;
    // The sign change must come before the conversion, which takes a negative intensity as an
    // inverted one. A sawtooth with 0.4 on the volume is handed on as -0.4.
    for (int32_t i = 0; i < boundedCount(block); ++i) {
        BModTarget& target = block.targets[i];
        // A falling sawtooth on the volume was written with the opposite sign.
        if (invertedSawtooth && target.destination == kBVolumeDestination)
            target.intensity = -target.intensity;
        convertLegacyModTarget(target, false);
    }
    // The part's version decides here, not the modulator's: an LFO part of version 0x0060 is
    // adjusted, one of 0x0070 is not.
    if (block.type == BParInternalMod::kLFO && partVersion < kLfoPhaseConvention)
        legacyLfoFixup(block, partVersion);
    return count;
}

int32_t readPatchInternalMod(BGroup& group, const TextPatchAttributeList& list, int32_t slot, const char* classWord,
                             const char* typeWord, uint16_t modulatorVersion, uint16_t partVersion)
{
    // A slot number outside the array answers 0 before the group is touched.
    if (slot < 0 || slot >= kInternalSlots)
        return 0;
    BParInternalMod* block = group.internalModulators.resetSlot(slot);
    return block ? readPatchInternalModKeys(*block, list, classWord, typeWord, modulatorVersion, partVersion) : 0;
}

int32_t readPatchExternalModKeys(BParExternalMod& block, const TextPatchAttributeList& list, uint16_t version)
{
    static constexpr TextWord kSources[] = {
        {"pitchBend", 1}, {"polyAfterTouch", 2},  {"monoAfterTouch", 3},  {"midiCC", BParExternalMod::kMidiController},
        {"velocity", 7},  {"keyPos", 6},          {"releaseVelocity", 8}, {"rlsTrigCounter", 9},
    };
    block.blockVersion = version;
    block.sourceType = BParExternalMod::kExternalSource;
    block.bypass = false;
    int32_t count = readPatchModTargets(block, list);

    float delay = 0.0f;
    // Held in 32 bits until it has been checked. Narrowed at once to the 8-bit field, 263 would
    // turn into controller 7; this way it ends as 0.
    int32_t controller = block.ccNumber;
    TextKeyReader reader(list);
    count += reader.run([&](TextKeyReader& r) {
        r.readReal("delay", delay);
        r.readInt("ccNumber", controller);
        r.readBool("bypass", block.bypass);
        r.readAny("ccIndex");
        r.readWord("source", kSources, block.source);
    });

    // Numbers past the controllers name the random and constant sources;
    // any other number outside 0..127 is no controller at all.
    if (block.source == BParExternalMod::kMidiController && controller >= kRandomUnipolarCC
        && controller <= kConstantCC) {
        // Reached when the source is a MIDI controller and the number is 129 to 131: 130 turns
        // into source 12 with controller 0. With another source word, such as "velocity", the same
        // number leaves the source alone.
        block.source = controller == kRandomUnipolarCC ? kRandomUnipolarSource
                     : controller == kRandomBipolarCC  ? kRandomBipolarSource
                                                       : kConstantSource;
        controller = 0;
    }
    block.ccNumber = uint8_t(controller >= 0 && controller <= 127 ? controller : 0);
    block.initialValue = -1;

    // The fraction is dropped and the value clamped before the cast, as converting a float beyond
    // the 16-bit range is undefined. 12.9 becomes 12, and 40000 becomes 32767.
    const int16_t smoothing = int16_t(std::clamp(std::trunc(delay), -32768.0f, 32767.0f));
    // The list has one delay for the whole source, so each counted target receives the same
    // smoothing.
    for (int32_t i = 0; i < boundedCount(block); ++i) {
        convertLegacyModTarget(block.targets[i], false);
        block.targets[i].smoothing = smoothing;
    }
    return count;
}

int32_t readPatchExternalMod(BGroup& group, const TextPatchAttributeList& list, int32_t slot, uint16_t version)
{
    if (slot < 0 || slot >= kExternalSlots)
        return 0;
    BParExternalMod* block = group.externalModulators.resetSlot(slot);
    return block ? readPatchExternalModKeys(*block, list, version) : 0;
}

// The table belongs to a modulator that is already in its slot, so modulators have to be read
// before their tables. Where no fitting modulator is found, the answer is 0 and nothing changes.
int32_t readPatchModTable(BGroup& group, const TextPatchAttributeList& list, int32_t slotNumber, uint16_t)
{
    BParModBase* block = nullptr;
    bool bipolar = false;
    if (slotNumber >= 0 && slotNumber < kBExternalSlotBase) {
        BParInternalMod* modulator = group.internalModulators.slot(slotNumber);
        if (modulator && modulator->type != BParInternalMod::kNone) {
            const BModTarget* begin = modulator->targets;
            // An internal modulator qualifies when at least one counted target has a destination;
            // an external source is taken without this test.
            if (std::any_of(begin, begin + boundedCount(*modulator), [](const BModTarget& t) { return t.destination != 0; }))
                block = modulator;
        }
    } else if (slotNumber >= kBExternalSlotBase && slotNumber < kBExternalSlotBase + kExternalSlots) {
        if (BParExternalMod* source = group.externalModulators.slot(slotNumber - kBExternalSlotBase)) {
            block = source;
            // Remembers the sources whose older tables span -1..1, so that their values can be
            // rescaled once the table is read.
            bipolar = source->source == kPitchBendSource || source->source == kKeyPositionSource
                   || source->source == kRandomBipolarSource;
        }
    }
    if (!block)
        return 0;
    // The table shapes the first target, even if another target is the one with a destination.
    BModTarget& first = block->targets[0];
    const int32_t count
        = readModTableKeys(first, list, ModTableKeyRules{.keepTable = true, .dropOutOfRange = true, .activeKey = false});
    // Moves -1..1 to 0..1: -1 becomes 0, 0 becomes 0.5, and 1 stays 1. The table is tested for
    // being active before its values are reached.
    if (bipolar && first.tableActive())
        for (float& value : first.table->values)
            value = value * 0.5f + 0.5f;
    // The change is flagged when table keys were recognised, so a list without them does not mark
    // the shaping as changed.
    if (count > 0)
        first.shapingChanged = true;
    return count;
}

} // namespace SER
