// The effect slot of a text patch: the keys every effect kind shares, the
// choice of the part by the typed sub-list's kind, and the readers of the
// filter and equaliser, the morph filter and the dynamics, gain and routing
// effects.

#include "engine/patchio/textpatch/z2_effect_readers.h"

#include "engine/parameters/par_descriptor.h"
#include "engine/patchio/textpatch/z2_patch_parser.h"
#include "engine/patchio/textpatch/z2_value_reader.h"
#include "engine/serialisation/blocks/par_fx.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace SER {

namespace {

// The version from which each conversion no longer applies.
constexpr uint16_t kEqualiserGainsInDecibels = 0x80;
// The comparison is strict: a block at 0x70 already holds decibels, and one at 0x6F is still
// converted.
constexpr uint16_t kThresholdInDecibels = 0x70;
constexpr uint16_t kLimiterGainInDecibels = 0x60;

// The parameters whose lowest value stands in for a gain without a logarithm.
constexpr int32_t kEqGainTag = 47; // "gain1"; bands 2 and 3 share its range
constexpr int32_t kCompressorThresholdTag = 148;
constexpr int32_t kLimiterInGainTag = 191;

// The range test in readTextFilter relies on these codes being adjacent and equal to those of
// eq1band, eq2band and eq3band in kFilterTypes.
constexpr int32_t kFirstEqualiser = 86, kLastEqualiser = 88;

// The codes are stored directly in the filter's type. The codes that readWriterFilterType picks as
// substitutes all appear here too, so a change to a code has to be made in both tables.
constexpr TextWord kFilterTypes[] = {
    {"lp1pole", 2},   {"hp1pole", 3},  {"bp2pole", 4},  {"lp2pole", 6},  {"hp2pole", 7},
    {"lp4pole", 8},   {"hp4pole", 9},  {"bp4pole", 10}, {"br4pole", 11}, {"lp6pole", 12},
    {"phaser", 13},   {"vowelA", 14},  {"vowelB", 15},  {"velkor", 16},  {"ladder", 17},
    {"versatile", 19}, {"eq1band", 86}, {"eq2band", 87}, {"eq3band", 88},
};
constexpr TextWord kCompressorModels[] = {
    {"classic", BParFXCompressor::kClassic},
    {"enhanced", BParFXCompressor::kEnhanced},
    {"pro", BParFXCompressor::kPro},
};

// Sub-list kinds 25 .. 46 in order.
constexpr int32_t kEffectTypeOfKind[] = {
    BParFX::kFilter,       BParFX::kCompressor, BParFX::kLimiter,    BParFX::kGainer,     BParFX::kInverter,
    BParFX::kMorphFilter,  BParFX::kSurroundPanner, BParFX::kLoFi,   BParFX::kDistortion, BParFX::kZeduzuvi,
    BParFX::kRotator,      BParFX::kTwang,      BParFX::kCabinet,    BParFX::kShaper,     BParFX::kStereoSpread,
    BParFX::kChorus,       BParFX::kFlanger,    BParFX::kPhaser,     BParFX::kReverb,     BParFX::kDelay,
    BParFX::kSendLevels,   BParFX::kConvolution,
};
// This checks the table's length, not its order. Kinds 25 to 46 need 22 entries; a swapped pair
// would still compile and give a slot a type that differs from the part readPart filled.
static_assert(std::size(kEffectTypeOfKind) == Z2ItemType::kIRC - Z2ItemType::kFilter + 1);

// Reads the kind's part of `slot`; the entries consumed.
int32_t readPart(BParFX& slot, int32_t kind, const TextPatchAttributeList& sub, const BPath& folder,
                 int32_t libraryId)
{
    // The switch and kEffectTypeOfKind are separate mappings from the same kind and have to agree:
    // kDyx, for example, fills slot.dyx here while the table makes the slot a kMorphFilter. A new
    // kind needs an entry in both.
    switch (kind) {
    case Z2ItemType::kFilter: return readTextFilter(slot.filter, sub);
    case Z2ItemType::kCompressor: return readTextCompressor(slot.compressor, sub);
    case Z2ItemType::kLimiter: return readTextLimiter(slot.limiter, sub);
    case Z2ItemType::kGainer: return readTextGainer(slot.gainer, sub);
    case Z2ItemType::kInverter: return readTextInverter(slot.inverter, sub);
    case Z2ItemType::kDyx: return readTextMorphFilter(slot.dyx, sub);
    case Z2ItemType::kSurroundPanner: return readTextSurroundPanner(slot.surroundPanner, sub);
    case Z2ItemType::kLoFi: return readTextLoFi(slot.lofi, sub);
    case Z2ItemType::kDistortion: return readTextDistortion(slot.distortion, sub);
    case Z2ItemType::kZeduzuvi: return readTextZeduzuvi(slot.zeduzuvi, sub);
    case Z2ItemType::kRotator: return readTextRotator(slot.rotator, sub);
    case Z2ItemType::kTwang: return readTextTwang(slot.twang, sub);
    case Z2ItemType::kCabinet: return readTextCabinet(slot.cabinet, sub);
    case Z2ItemType::kShaper: return readTextShaper(slot.shaper, sub);
    case Z2ItemType::kStereo: return readTextStereoSpread(slot.stereoSpread, sub);
    case Z2ItemType::kChorus: return readTextChorus(slot.chorus, sub);
    case Z2ItemType::kFlanger: return readTextFlanger(slot.flanger, sub);
    case Z2ItemType::kPhaser: return readTextPhaser(slot.phaser, sub);
    case Z2ItemType::kReverb: return readTextReverb(slot.reverb, sub);
    case Z2ItemType::kDelay: return readTextDelay(slot.delay, sub);
    case Z2ItemType::kSendLevels: return readTextSendLevels(slot.sendLevels, sub);
    case Z2ItemType::kIRC: return readTextConvolution(slot.irc, sub, folder, libraryId);
    default: return 0;
    }
}

} // namespace

// Doubling a gain adds 6 dB: 0.5 has the logarithm -0.6931, which times 8.65617 gives -6, while 1
// gives 0 and 2 gives 6. The tag is looked up only when the gain has no logarithm, so it has no
// effect on ordinary values.
float decibelsFromTextGain(float gain, int32_t tag, bool doublePrecision) noexcept
{
    // The negated comparison also catches NaN, which a test for gain <= 0 would let through to the
    // logarithm.
    if (!(gain > 0.0f)) {
        // The lowest position is -1 for a bipolar parameter and 0 otherwise, and toPhysical turns
        // it into the parameter's own unit. A tag without a descriptor yields 0 dB.
        const BParDescriptor* descriptor = describedParameter(tag);
        return descriptor ? descriptor->toPhysical(descriptor->bipolar ? -1.0f : 0.0f) : 0.0f;
    }
    // The two paths differ in both factor and precision, so switching a caller from one to the
    // other can change the last digits of its converted values.
    if (doublePrecision)
        return toFloat(std::log(double(gain)) * kDecibelsPerNeper);
    return std::log(gain) * kDecibelsPerNeperF;
}

int32_t effectTypeOfTextKind(int32_t kind) noexcept
{
    // The bounds are tested before the subtraction is used as an index. Kind 25 reads entry 0 and
    // kind 46 reads entry 21.
    if (kind < Z2ItemType::kFilter || kind > Z2ItemType::kIRC)
        return BParFX::kNone;
    return kEffectTypeOfKind[kind - Z2ItemType::kFilter];
}

// The slot's own keys are read first and are kept even when no usable sub-list follows. The two
// lists are counted separately and added, so a caller can compare the sum with the entries it
// supplied.
int32_t readTextEffect(BParFX& slot, const TextPatchAttributeList& list, const TextPatchAttributeList* subList,
                       const BPath& patchFolder, int32_t libraryId)
{
    TextKeyReader reader(list);
    int32_t count = reader.run([&](TextKeyReader& r) {
        r.readBool("routersOpen", slot.routersOpen);
        r.readInt("classID", slot.classId);
        r.readBool("bypass", slot.bypass);
        r.readReal("outLevel", slot.outLevel);
        r.readReal("outLevelDry", slot.outLevelDry);
        r.readInt("sendFXOutPartition", slot.outPartition);
        r.readVersion("version", slot.blockVersion);
    });
    if (!subList)
        return count;
    const int32_t type = effectTypeOfTextKind(subList->code);
    // Returning here, before the type is assigned, keeps the slot's type and its parts consistent
    // when the kind is unknown.
    if (type == BParFX::kNone)
        return count;
    slot.type = type;
    count += readPart(slot, subList->code, *subList, patchFolder, libraryId);
    return count;
}

// --- Filters and equalisers ---------------------------------------------------

namespace {

// The import library names a filter by its kind and any pole count it was
// given ("bp1pole", "hp6pole", "lp8pole", ...); where that pair is no filter
// of ours, the filter of the same kind with the nearest pole count stands in
// for it (the lower one on a tie). False for any other word.
bool readWriterFilterType(TextKeyReader& r, int32_t& type) noexcept
{
    // The value is tested for null because the string comparisons below read it directly.
    if (!r.at("type") || !r.current()->value)
        return false;
    struct Kind {
        const char* prefix;
        int32_t poles[4];
        int32_t codes[4];
    };
    // A pole count of 0 ends a row, and codes[k] belongs to poles[k]. The counts ascend, which is
    // what makes the lower one win a tie.
    static constexpr Kind kKinds[] = {
        {"lp", {1, 2, 4, 6}, {2, 6, 8, 12}},
        {"hp", {1, 2, 4, 0}, {3, 7, 9, 0}},
        {"bp", {2, 4, 0, 0}, {4, 10, 0, 0}},
        {"br", {4, 0, 0, 0}, {11, 0, 0, 0}},
    };
    const char* word = r.current()->value;
    for (const Kind& kind : kKinds) {
        if (std::strncmp(word, kind.prefix, 2) != 0)
            continue;
        // The two-character prefix has matched, so this points at worst to the string's
        // terminator.
        const char* digits = word + 2;
        const char* end = digits + (*digits == '-' ? 1 : 0);
        while (*end >= '0' && *end <= '9')
            ++end;
        // Requires something between the prefix and an exact "pole" ending, and at most four
        // characters there, sign included, which keeps the parsed number small. Returning at once
        // loses nothing, since the prefixes differ and no later row could match.
        if (end == digits || std::strcmp(end, "pole") != 0 || end - digits > 4)
            return false;
        const int32_t poles = parseTextInt(digits);
        int32_t best = 0;
        // For "hp6pole" the distances to 1, 2 and 4 poles are 5, 4 and 2, so code 9 (hp4pole) is
        // chosen. For "lp3pole" the distances to 2 and 4 are both 1, and the strict comparison
        // keeps code 6 (lp2pole).
        for (int32_t k = 1; k < 4 && kind.poles[k] != 0; ++k)
            if (std::abs(kind.poles[k] - poles) < std::abs(kind.poles[best] - poles))
                best = k;
        type = kind.codes[best];
        // The word was taken from the cursor by hand, so the entry has to be marked as consumed
        // here to be counted.
        r.consume();
        return true;
    }
    return false;
}

} // namespace

// Stores the values exactly as written, whatever the version. Converting older equaliser gains is
// left to the caller, as readTextFilter does once its run is over.
void readTextFilterValues(TextKeyReader& r, BParFXFilter& part)
{
    // The key names are built on the first call and then reused, which matters because this
    // function runs inside the reader's callback. Four names cover indexes 0 to 3, so the band
    // number is the index and name 0 goes unused; band 1 fills bands[0].
    static const std::vector<std::string> freq = formatIndexedKeys("freq_%d", 4);
    static const std::vector<std::string> bandWidth = formatIndexedKeys("bandWidth_%d", 4);
    static const std::vector<std::string> gain = formatIndexedKeys("gain_%d", 4);
    r.readReal("cutoff", part.cutoff);
    r.readReal("resonance", part.resonance);
    for (int band = 1; band <= 3; ++band) {
        BParFXFilter::Band& b = part.bands[band - 1];
        r.readReal(freq[band].c_str(), b.freq);
        r.readReal(bandWidth[band].c_str(), b.bandWidth);
        r.readReal(gain[band].c_str(), b.gain);
    }
    r.readReal("shiftB", part.shiftB);
    r.readReal("shiftC", part.shiftC);
    r.readReal("resB", part.resB);
    r.readReal("resC", part.resC);
    r.readReal("typeA", part.typeA);
    r.readReal("typeB", part.typeB);
    r.readReal("typeC", part.typeC);
    r.readReal("bypA", part.bypA);
    r.readReal("bypB", part.bypB);
    r.readReal("bypC", part.bypC);
    // The plain "gain" key belongs to the versatile filter, whereas gain_1 to gain_3 set the
    // bands.
    r.readReal("gain", part.versatileGain);
}


int32_t readTextFilter(BParFXFilter& part, const TextPatchAttributeList& list)
{
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        // The exact words are tried first, so a substitute is sought only for a word that
        // kFilterTypes lacks. "lp4pole" therefore never reaches the nearest-count search.
        if (!r.readWord("type", kFilterTypes, part.type))
            readWriterFilterType(r, part.type);
        r.readVersion("version", part.blockVersion);
        readTextFilterValues(r, part);
    });

    // Older equalisers stored their band gains as linear factors; all three
    // convert, whatever the band count.
    if (part.blockVersion < kEqualiserGainsInDecibels && part.type >= kFirstEqualiser && part.type <= kLastEqualiser)
        for (BParFXFilter::Band& b : part.bands)
            b.gain = decibelsFromTextGain(b.gain, kEqGainTag, true);
    return count;
}

int32_t readTextMorphFilter(BParFXDYX& part, const TextPatchAttributeList& list)
{
    TextKeyReader reader(list);
    return reader.run([&](TextKeyReader& r) {
        r.readVersion("version", part.blockVersion);
        r.readReal("morph", part.morph);
        r.readReal("dry", part.dry);
        r.readInt("morphMapIdx", part.morphMapIdx);
        r.readBool("linearPhase", part.linearPhase);
    });
}

// --- Dynamics, gain and routing -------------------------------------------------

int32_t readTextCompressor(BParFXCompressor& part, const TextPatchAttributeList& list)
{
    // The threshold is converted only after the run, so the position of the version key does not
    // matter. At version 0x60 a threshold of 0.25 becomes about -12 dB; at 0x70 the same number is
    // kept as it is.
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readVersion("version", part.blockVersion);
        r.readWord("model", kCompressorModels, part.model);
        r.readReal("threshold", part.threshold);
        r.readReal("ratio", part.ratio);
        r.readReal("attack", part.attack);
        r.readReal("release", part.release);
        r.readBool("stereoLink", part.stereoLink);
    });
    if (part.blockVersion < kThresholdInDecibels)
        part.threshold = decibelsFromTextGain(part.threshold, kCompressorThresholdTag, false);
    return count;
}

int32_t readTextLimiter(BParFXLimiter& part, const TextPatchAttributeList& list)
{
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readVersion("version", part.blockVersion);
        r.readReal("inGain", part.inGain);
        r.readReal("rlsTime", part.rlsTime);
    });
    // The limiter's limit is lower than the compressor's: at version 0x60 the input gain is
    // already taken as decibels, while a compressor threshold of that version is still converted.
    if (part.blockVersion < kLimiterGainInDecibels)
        part.inGain = decibelsFromTextGain(part.inGain, kLimiterInGainTag, false);
    return count;
}

// The gain is stored as read for all versions; the block version is recorded but triggers no
// conversion here.
int32_t readTextGainer(BParFXGainer& part, const TextPatchAttributeList& list)
{
    TextKeyReader reader(list);
    return reader.run([&](TextKeyReader& r) {
        r.readVersion("version", part.blockVersion);
        r.readReal("gain", part.gain);
    });
}

int32_t readTextInverter(BParFXInverter& part, const TextPatchAttributeList& list)
{
    TextKeyReader reader(list);
    return reader.run([&](TextKeyReader& r) {
        r.readVersion("version", part.blockVersion);
        r.readBool("phase", part.phase);
        r.readBool("panorama", part.panorama);
    });
}

int32_t readTextSendLevels(BParFXSendLevels& part, const TextPatchAttributeList& list)
{
    // The names are built once, and their count matches the loop below, so each index has both a
    // key and a level. Levels missing from the list keep their values.
    static const std::vector<std::string> level = formatIndexedKeys("level_%d", BParFXSendLevels::kLevels);
    TextKeyReader reader(list);
    return reader.run([&](TextKeyReader& r) {
        r.readVersion("version", part.blockVersion);
        for (int i = 0; i < BParFXSendLevels::kLevels; ++i)
            r.readReal(level[size_t(i)].c_str(), part.levels[i]);
    });
}

int32_t readTextStereoSpread(BParFXStereoSpread& part, const TextPatchAttributeList& list)
{
    TextKeyReader reader(list);
    return reader.run([&](TextKeyReader& r) {
        r.readVersion("version", part.blockVersion);
        r.readReal("spread", part.spread);
        r.readReal("pan", part.pan);
        r.readBool("pseudo", part.pseudo);
    });
}

} // namespace SER
