// Format-B effects: the slot a group's, an instrument's or an output strip's
// effect object lands in, and the readers of each effect's part. Where the
// keys of a part are those of the newer text form, its reader is the one of
// z2_effect_readers.h; the conversions this format applies on every read
// (linear gains into decibels, bit depths and rates into 0..1) follow.

#include "engine/patchio/textpatch/b_effect_keys.h"

#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"
#include "engine/patchio/textpatch/z2_effect_readers.h"
#include "engine/patchio/textpatch/z2_note_value_text.h"
#include "engine/patchio/textpatch/z2_value_reader.h"
#include "engine/serialisation/blocks/par_fx.h"

#include <algorithm>
#include <string>
#include <vector>

namespace SER {

namespace {

constexpr int32_t kBEqGainTag = 47;
constexpr int32_t kBThresholdTag = 148;
// The range is inclusive and matches the codes of eq1band to eq3band in the filter table below.
constexpr int32_t kBFirstEqualiser = 86, kBLastEqualiser = 88;
// Texts of versions below this give the stereo spread as 0..1, later ones as -1..1.
constexpr uint16_t kBSpreadBipolar = 0x0070;
constexpr int32_t kBChainSlots = 8;
constexpr int32_t kBStripSlots = BOutputConfiguration::OutputPartition::kEffects;

// Several words may share a code: lp2pole and sampleAndHold both read as 6, so the word can't be
// recovered from the code.
constexpr TextWord kBFilterTypes[] = {
    {"lp1pole", 2},  {"hp1pole", 3},  {"bp2pole", 4},   {"lp2pole", 6},       {"hp2pole", 7},
    {"lp4pole", 8},  {"hp4pole", 9},  {"bp4pole", 10},  {"br4pole", 11},      {"lp6pole", 12},
    {"phaser", 13},  {"vowelA", 14},  {"vowelB", 15},   {"sampleAndHold", 6}, {"versatile", 19},
    {"eq1band", 86}, {"eq2band", 87}, {"eq3band", 88},
};
constexpr TextWord kBCompressorModels[] = {
    {"classic", BParFXCompressor::kClassic},
    {"enhanced", BParFXCompressor::kEnhanced},
};

// The keys of the slot that the part readers count without storing.
void skipSlotKeys(TextKeyReader& r) noexcept
{
    // Slot keys stand in the same list as the keys of the part. Their values are taken in a
    // separate pass, by readSlotKeys or, for an output strip, by readPatchOutputEffect.
    r.readAny("bypass");
    r.readAny("executionOrder");
    r.readAny("outLevel");
    r.readAny("returnLevel");
}

// The effect type and the part reader of each object kind.
int32_t effectTypeOfKind(int32_t kind) noexcept
{
    // Kinds 6 and 15 both give a filter. A kind without an effect, such as 1 for a group's send
    // levels, answers kNone, which the entry functions below use to turn an object away.
    switch (kind) {
    case 6:
    case 15: return BParFX::kFilter;
    case 9: return BParFX::kCompressor;
    case 10: return BParFX::kInverter;
    case 11: return BParFX::kLoFi;
    case 12: return BParFX::kShaper;
    case 13: return BParFX::kStereoSpread;
    case 14: return BParFX::kDistortion;
    case 16: return BParFX::kDelay;
    case 17: return BParFX::kChorus;
    case 18: return BParFX::kFlanger;
    case 19: return BParFX::kPhaser;
    case 20: return BParFX::kReverb;
    default: return BParFX::kNone;
    }
}

// The five send kinds are consecutive, so kind - 16 is the place of a send effect: delay 0, chorus
// 1, up to reverb 4.
bool isSendKind(int32_t kind) noexcept { return kind >= 16 && kind <= 20; }

// The part a kind fills, typed and read with `version`.
void readBEffectPart(BParFX& slot, int32_t kind, const TextPatchAttributeList& list, uint16_t version)
{
    // The type is set first because it selects the part that the switch fills; the slot's other
    // parts are left as they are.
    slot.type = effectTypeOfKind(kind);
    switch (slot.type) {
    case BParFX::kFilter: readPatchFilter(slot.filter, list, version); break;
    case BParFX::kCompressor: readPatchCompressor(slot.compressor, list, version); break;
    case BParFX::kInverter: readPatchInverter(slot.inverter, list, version); break;
    case BParFX::kLoFi: readPatchLoFi(slot.lofi, list, version); break;
    case BParFX::kShaper: readPatchShaper(slot.shaper, list, version); break;
    case BParFX::kStereoSpread: readPatchStereoSpread(slot.stereoSpread, list, version); break;
    case BParFX::kDistortion: readPatchDistortion(slot.distortion, list, version); break;
    case BParFX::kDelay: readPatchDelay(slot.delay, list, version); break;
    case BParFX::kChorus: readPatchChorus(slot.chorus, list, version); break;
    case BParFX::kFlanger: readPatchFlanger(slot.flanger, list, version); break;
    case BParFX::kPhaser: readPatchPhaser(slot.phaser, list, version); break;
    case BParFX::kReverb: readPatchReverb(slot.reverb, list, version); break;
    default: break;
    }
}

// These values hold where the text omits a key: first in the order, not bypassed, full level.
struct SlotKeys {
    int32_t executionOrder = 1;
    bool bypass = false;
    float level = 1.0f;
};

// Inserts keep their level under "outLevel" and sends under "returnLevel", so the caller names the
// key and the level to use if it is missing.
SlotKeys readSlotKeys(const TextPatchAttributeList& list, const char* levelKey, float level)
{
    SlotKeys keys;
    keys.level = level;
    TextKeyReader reader(list);
    reader.run([&](TextKeyReader& r) {
        r.readInt("executionOrder", keys.executionOrder);
        r.readBool("bypass", keys.bypass);
        r.readReal(levelKey, keys.level);
    });
    return keys;
}

// A slot of a pooled chain, created or reset, typed and read.
void readIntoChainSlot(BEffectSlotArray& chain, int32_t index, int32_t kind, const TextPatchAttributeList& list,
                       uint16_t version, const SlotKeys& keys)
{
    // The reset clears what an earlier effect left in the slot, so omitted keys fall back to
    // defaults. Without a slot the effect is dropped.
    BParFX* slot = chain.resetSlot(index);
    if (!slot)
        return;
    readBEffectPart(*slot, kind, list, version);
    slot->bypass = keys.bypass;
    slot->outLevel = keys.level;
}

// An insert effect: the first free slot from its execution order upward.
void readInsertEffect(BEffectSlotArray& chain, int32_t kind, const TextPatchAttributeList& list, uint16_t version,
                      int32_t presetSlot)
{
    const SlotKeys keys = readSlotKeys(list, "outLevel", 1.0f);
    // The order counts from 1. Order 3 starts at slot 2, and if slots 2 and 3 are taken the effect
    // lands in slot 4. An order outside 1..8 starts at slot 0.
    const int32_t start = keys.executionOrder >= 1 && keys.executionOrder <= kBChainSlots ? keys.executionOrder - 1 : 0;
    int32_t free = -1;
    for (int32_t i = start; i < kBChainSlots && free < 0; ++i) {
        const BParFX* slot = chain.slot(i);
        if (!slot || slot->type == BParFX::kNone)
            free = i;
    }
    // The search doesn't wrap: with order 7 and slots 6 and 7 taken, the effect is dropped even if
    // slot 0 is free.
    if (free < 0)
        return;
    if (presetSlot >= 0) {
        if (presetSlot >= kBChainSlots)
            return;
        // A slot given by the caller replaces the one found, and whatever it holds is reset.
        free = presetSlot;
    }
    readIntoChainSlot(chain, free, kind, list, version, keys);
}

} // namespace

int32_t readPatchFilter(BParFXFilter& part, const TextPatchAttributeList& list, uint16_t version)
{
    TextKeyReader reader(list);
    // The gains are converted after the whole list is read, because the type decides whether they
    // are linear and its key may come after them.
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readWord("type", kBFilterTypes, part.type);
        readTextFilterValues(r, part);
        skipSlotKeys(r);
    });
    // Equaliser bands are given as linear gains.
    if (part.type >= kBFirstEqualiser && part.type <= kBLastEqualiser)
        for (BParFXFilter::Band& b : part.bands)
            b.gain = decibelsFromTextGain(b.gain, kBEqGainTag, true);
    // Stamped with the version of the text it was read from, as the compressor, lo-fi, shaper,
    // spread, inverter and distortion parts are.
    part.blockVersion = version;
    return count;
}

int32_t readPatchCompressor(BParFXCompressor& part, const TextPatchAttributeList& list, uint16_t version)
{
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readReal("threshold", part.threshold);
        r.readReal("ratio", part.ratio);
        r.readReal("attack", part.attack);
        r.readReal("release", part.release);
        // Counted as a known key, but its value is not kept.
        r.readAny("makeup");
        r.readBool("stereoLink", part.stereoLink);
        r.readWord("model", kBCompressorModels, part.model);
        skipSlotKeys(r);
    });
    // The text gives the threshold as a linear gain, while the part holds decibels.
    part.threshold = decibelsFromTextGain(part.threshold, kBThresholdTag, false);
    part.blockVersion = version;
    return count;
}

int32_t readPatchInverter(BParFXInverter& part, const TextPatchAttributeList& list, uint16_t version)
{
    const int32_t count = readTextInverter(part, list);
    // The shared reader isn't given the version, so it is stored here.
    part.blockVersion = version;
    return count;
}

int32_t readPatchLoFi(BParFXLoFi& part, const TextPatchAttributeList& list, uint16_t version)
{
    TextKeyReader reader(list);
    // Both values are scaled after reading: 8 bits become 0.5, and 24 bits give 1.5, which is cut
    // to 1. Zero, negative or vanishing values count as full scale, not as silence.
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readReal("bits", part.bits);
        r.readReal("downSample", part.downSample);
        r.readReal("noiseLevel", part.noiseLevel);
        r.readReal("noiseColor", part.noiseColor);
        skipSlotKeys(r);
    });
    // Bit depths of 16 and sample rates of 16 kHz are full scale.
    part.bits = std::min(part.bits >= 1e-12f ? part.bits * 0.0625f : 1.0f, 1.0f);
    // The factor is 1/16000, so 8000 Hz becomes 0.5 and 44100 Hz, at about 2.76, is cut to 1.
    part.downSample = std::min(part.downSample >= 1e-12f ? part.downSample * 6.25e-5f : 1.0f, 1.0f);
    // Set on every read, as no key of this part carries it.
    part.shIsInteger = true;
    part.blockVersion = version;
    return count;
}

int32_t readPatchShaper(BParFXShaper& part, const TextPatchAttributeList& list, uint16_t version)
{
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readReal("shape", part.shape);
        skipSlotKeys(r);
    });
    // The part's range is twice that of the text: 0.5 becomes 1. Nothing is clamped here.
    part.shape *= 2.0f;
    part.blockVersion = version;
    return count;
}

int32_t readPatchStereoSpread(BParFXStereoSpread& part, const TextPatchAttributeList& list, uint16_t version)
{
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readReal("spread", part.spread);
        skipSlotKeys(r);
    });
    // Maps 0..1 onto -1..1: 0 becomes -1, 0.5 becomes 0 and 1 stays 1. Doing this to a later text
    // would shift a value that is already bipolar.
    if (version < kBSpreadBipolar)
        part.spread = 2.0f * part.spread - 1.0f;
    part.blockVersion = version;
    return count;
}

int32_t readPatchDistortion(BParFXDistortion& part, const TextPatchAttributeList& list, uint16_t version)
{
    const int32_t count = readTextDistortion(part, list);
    part.blockVersion = version;
    return count;
}

int32_t readPatchDelay(BParFXDelay& part, const TextPatchAttributeList& list, uint16_t)
{
    // The note value is preset before the read so that the text can replace it; in the other order
    // the preset would overwrite what was read. The chorus, flanger and phaser readers do the
    // same.
    presetTextNoteValue(part.noteValueTime);
    return readTextDelay(part, list);
}

int32_t readPatchChorus(BParFXChorus& part, const TextPatchAttributeList& list, uint16_t)
{
    presetTextNoteValue(part.noteValueSpeed);
    return readTextChorus(part, list);
}

int32_t readPatchFlanger(BParFXFlanger& part, const TextPatchAttributeList& list, uint16_t)
{
    presetTextNoteValue(part.noteValueSpeed);
    return readTextFlanger(part, list);
}

int32_t readPatchPhaser(BParFXPhaser& part, const TextPatchAttributeList& list, uint16_t)
{
    presetTextNoteValue(part.noteValueSpeed);
    return readTextPhaser(part, list);
}

int32_t readPatchReverb(BParFXReverb& part, const TextPatchAttributeList& list, uint16_t)
{
    return readTextReverb(part, list);
}

int32_t readPatchSendLevels(BParFXSendLevels& part, const TextPatchAttributeList& list)
{
    // The position in this list is the index of the send level, in the same order as kinds 16 to
    // 20.
    static const char* const kKeys[] = {"delay", "chorus", "flanger", "phaser", "reverb"};
    constexpr int32_t kSends = int32_t(std::size(kKeys));
    // Remembers which levels the text gave, since a level left from before can't be told apart
    // from one just read.
    bool given[kSends] = {};
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        for (int32_t i = 0; i < kSends; ++i)
            if (r.readReal(kKeys[i], part.levels[i]))
                given[i] = true;
    });
    // An omitted level becomes 1, whatever it was before. A text with just reverb 0.3 gives 1, 1,
    // 1, 1, 0.3.
    for (int32_t i = 0; i < kSends; ++i)
        if (!given[i])
            part.levels[i] = 1.0f;
    return count;
}

int32_t readPatchGroupEffect(BGroup& group, const TextPatchAttributeList& list, int32_t kind, uint16_t version,
                             int32_t slot)
{
    // Kind 1 carries send levels and no effect, so it must be handled before the type check, which
    // would turn it away. This is the one path that returns a key count; the others return 0.
    if (kind == 1)
        return readPatchSendLevels(group.sendLevels, list);
    // Send effects have no place in a group, so kinds 16 to 20 are ignored here.
    if (effectTypeOfKind(kind) == BParFX::kNone || isSendKind(kind))
        return 0;
    readInsertEffect(group.insertEffects, kind, list, version, slot);
    return 0;
}

int32_t readPatchProgramEffect(BProgram& program, const TextPatchAttributeList& list, int32_t kind, uint16_t version,
                               int32_t slot, bool sendToInsert)
{
    if (effectTypeOfKind(kind) == BParFX::kNone)
        return 0;
    if (!isSendKind(kind)) {
        readInsertEffect(program.insertBus.effectBlocks, kind, list, version, slot);
        return 0;
    }
    // A send effect has a fixed place instead of a search: the given slot, or else one by kind, so
    // a chorus (17) goes to slot 1.
    const int32_t index = slot >= 0 ? slot : kind - 16;
    if (index >= kBChainSlots)
        return 0;
    // The index is the same for either chain, and an effect already at that place in the chosen
    // chain is replaced.
    BEffectSlotArray& chain = sendToInsert ? program.insertBus.effectBlocks : program.sendBlocks;
    readIntoChainSlot(chain, index, kind, list, version, readSlotKeys(list, "returnLevel", 1.0f));
    return 0;
}

int32_t readPatchOutputEffect(BBank& rack, const TextPatchAttributeList& list, int32_t kind,
                              uint16_t instrumentVersion, int32_t channel, int32_t slot)
{
    // Strip and slot are checked before the arrays are indexed. A negative slot is refused, since
    // strips have neither a search for a free slot nor a default by kind.
    if (effectTypeOfKind(kind) == BParFX::kNone || channel < 0 || channel >= BOutputConfiguration::kStrips || slot < 0
        || slot >= kBStripSlots)
        return 0;
    // On a strip an omitted level means 0, unlike the 1 used for inserts and sends of an
    // instrument.
    float level = 0.0f;
    TextKeyReader reader(list);
    reader.run([&](TextKeyReader& r) {
        // Counted but not used: the caller has already chosen the slot.
        r.readAny("dummyExecutionOrder");
        r.readReal(isSendKind(kind) ? "returnLevel" : "outLevel", level);
    });
    // A strip's slots are not reset: keys the text omits keep their values.
    BParFX& effect = rack.outputs.strips[channel].effects[slot];
    readBEffectPart(effect, kind, list, instrumentVersion);
    // Set after the part has been read. The strip's bypass flag is not touched.
    effect.outLevel = level;
    return 0;
}

} // namespace SER
