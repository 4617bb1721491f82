/*
 * Turns the numeric ids of modules into text: display names, automatic names for modulators and
 * their targets, narrow label codes and help texts. Constant tables carry the data, and small
 * lookups shared by the public functions turn an unknown id into null, an empty string or -1. Ids
 * that pack family, class and subtype are split by shifts and masks, and the parts choose the
 * table and the entry. The automatic names reuse the short display forms, so an edit to a short
 * form also changes the names given to modulators afterwards. The naming functions write to the
 * block they are given; the lookups only read constants.
 */
#include "module_naming.h"

#include "engine/parameters/modulation_destinations.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "platform/resources/resources.h"
#include "varave/gp/text_encoding.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

namespace {

// A display name in its two forms; an entry with one text has it in both.
struct NamePair {
    // A null long form marks a gap in a table, so an entry must fill both texts or neither.
    const char* longForm;
    const char* shortForm;
};

// The pair at `index`, null where the table has no entry.
template <size_t N> const NamePair* pairAt(const NamePair (&table)[N], int32_t index) noexcept
{
    // The sign is tested before the cast to size_t, which would turn -1 into a huge index. Gaps
    // and out-of-range ids give the same null, so callers need only one check.
    if (index < 0 || size_t(index) >= N || !table[index].longForm)
        return nullptr;
    return &table[index];
}

// The short form at `index`, "" where the table has no entry.
template <size_t N> const char* codeAt(const NamePair (&table)[N], int32_t index) noexcept
{
    const NamePair* pair = pairAt(table, index);
    return pair ? pair->shortForm : "";
}

// Passes a null pair on as a null name, which lets the lookups be nested without a check between
// them.
const char* formOf(const NamePair* pair, uint8_t shortForm) noexcept
{
    return pair ? (shortForm ? pair->shortForm : pair->longForm) : nullptr;
}

// One table per family of module class ids (family << 16 | class << 8 |
// subtype), indexed by class, and one per class that names its subtypes.
constexpr NamePair kInternalClasses[] = { {}, { "LFO", "LFO" }, { "Envelope", "Env." }, { "Step Modulator", "Step" },
    { "Envelope Follower", "Env Flw." }, { "Glide", "Glide" } };
constexpr NamePair kExternalClasses[] = { {}, { "External", "Ext." }, { "Zone Envelope", "ZEnv." } };
// The position is the class number, so the empty pairs at 0, 1, 26 and 27 must stay: without the
// two before "Phaser", class 28 would read "Chorus" instead.
constexpr NamePair kEffectClasses[] = { {}, {}, { "Compressor", "Compr." }, { "Limiter", "Lim." },
    { "Inverter", "Inv." }, { "XMT Filter", "XMT Flt." }, { "Surround Panner", "Sr.Pan." }, { "Saturation", "Satr." },
    { "Filter", "Filter" }, { "Lo-Fi", "Lo-Fi" }, { "Stereo Modeller", "Stereo" }, { "Distortion", "Dist." },
    { "Send Levels", "Sends" }, { "Zeduzuvi", "Skrm." }, { "Rotator", "Rot." }, { "Twang", "Twang" },
    { "Jump", "Jump" }, { "Zaz51", "Zaz51" }, { "ACBox", "ACBox" }, { "HotSolo", "HtSolo" }, { "Cabinet", "Cab." },
    { "Tape Saturator", "Tape" }, { "Holvik", "Trans" }, { "Feedback Compressor", "FBComp" },
    { "Kalvo G-EQ", "KGEQ" }, { "Kalvo Bus Comp", "K-Com" }, {}, {}, { "Phaser", "Phaser" },
    { "Flanger", "Flanger" }, { "Chorus", "Chorus" }, { "Reverb", "Reverb" }, { "Delay", "Delay" },
    { "Convolution", "Conv." }, { "Gainer", "Gainer" } };
constexpr NamePair kLfoShapes[] = { { "sine", "sine" }, { "rectangle", "rect." }, { "triangle", "tri." },
    { "sawtooth", "saw." }, { "random", "rand." }, { "multi", "multi" } };
constexpr NamePair kEnvelopeKinds[] = { { "AHDSR", "AHDSR" }, { "flexible", "flex." }, { "DBD", "DBD" } };
// Shares its index with kSourcePrefixes below, and both leave 0 and 5 empty; a new source needs an
// entry at the same position in each.
constexpr NamePair kExternalSources[] = { {}, { "pitch bend", "pitch." }, { "poly. aftertouch", "p.aft." },
    { "mono. aftertouch", "m.aft." }, { "midi CC", "CC" }, {}, { "key position", "key.pos." },
    { "velocity", "velo." }, { "release velocity", "r.velo." }, { "rls. trig. counter", "r.count." },
    { "constant", "const." }, { "random unipolar", "rnd.uni." }, { "random bipolar", "rnd.bi." } };
// Filter types by subtype; 91 (the G-EQ) is named by its effect class.
constexpr NamePair kFilterTypes[] = { {}, {}, { "Legacy LP1", "LP 1" }, { "Legacy HP1", "HP 1" },
    { "Legacy BP2", "BP 2" }, {}, { "Legacy LP2", "LP 2" }, { "Legacy HP2", "HP 2" }, { "Legacy LP4", "LP 4" },
    { "Legacy HP4", "HP 4" }, { "Legacy BP4", "BP 4" }, { "Legacy BR4", "BR 4" }, { "Legacy LP6", "LP 6" },
    { "Phaser", "phs." }, { "Vowel A", "vow.A" }, { "Vowel B", "vow.B" }, { "Orlavin", "orlavin" },
    { "Legacy Ladder", "ladder" }, {}, { "3x2 Versatile", "3x2" }, {}, {}, { "Ladder LP1", "LdrL1" },
    { "Ladder LP2", "LdrL2" }, { "Ladder LP3", "LdrL3" }, { "Ladder LP4", "LdrL4" }, { "Ladder HP1", "LdrH1" },
    { "Ladder HP2", "LdrH2" }, { "Ladder HP3", "LdrH3" }, { "Ladder HP4", "LdrH4" }, { "Ladder BP2", "LdrB2" },
    { "Ladder BP4", "LdrB4" }, { "Ladder Peak", "LdrPk" }, { "Ladder Notch", "LdrNt" }, {}, {},
    { "SV LP1", "SV LP1" }, { "SV HP1", "SV HP1" }, {}, {}, { "SV LP2", "SV LP2" }, { "SV BP2", "SV BP2" },
    { "SV HP2", "SV HP2" }, {}, {}, { "SV LP4", "SV LP4" }, { "SV BP4", "SV BP4" }, { "SV HP4", "SV HP4" },
    { "SV Notch 4", "SV Nt4" }, {}, {}, { "SV LP6", "SV LP6" }, { "SV BP6", "SV BP6" }, { "SV HP6", "SV HP6" },
    { "SV Notch 6", "SV Nt6" }, {}, {}, { "SV Par. LP/HP", "par.L/H" }, { "SV Par. BP/BP", "par.B/B" },
    { "SV Ser. LP/HP", "ser.L/H" }, {}, {}, { "Daft LP", "DftLP" }, { "Daft HP", "DftHP" }, {}, {},
    { "Formant I", "Form1" }, { "Formant II", "Form2" }, {}, {}, { "AR LP2", "ARL2" }, { "AR BP2", "ARB2" },
    { "AR HP2", "ARH2" }, { "AR LP4", "ARL4" }, { "AR BP4", "ARB4" }, { "AR HP4", "ARH4" },
    { "AR LP2/4", "ARL24" }, { "AR BP2/4", "ARB24" }, { "AR HP2/4", "ARH24" }, {}, {}, {},
    { "Simple LP/HP", "sim.L/H" }, {}, {}, {}, { "1-band EQ", "EQ 1" }, { "2-band EQ", "EQ 2" },
    { "3-band EQ", "EQ 3" } };
// Types 0 to 88 are found by position, so a dropped or added pair would shift the names after it.
// The count catches that at compile time, but not two pairs that were swapped.
static_assert(std::size(kFilterTypes) == 89);

// Indexed by source; null where the table has no entry.
constexpr const char* kSourcePrefixes[]
    = { nullptr, "PB", "PAT", "MAT", "CC", nullptr, "KP", "VEL", "RVEL", "RTC", "CV", "RVU", "RVB" };

constexpr int32_t kFamilyInternal = 1;
constexpr int32_t kFamilyExternal = 2;
constexpr int32_t kFamilyEffect = 4;
constexpr int32_t kInternalLfo = 1;
constexpr int32_t kInternalEnvelope = 2;
constexpr int32_t kExternalSource = 1;
constexpr int32_t kEffectFilter = 8;
constexpr int32_t kEffectGraphicEq = 24;
constexpr int32_t kFilterGraphicEq = 91;

// Every "." removed, upper case.
std::string nameCode(const char* code)
{
    // Only dots go; spaces stay, so "Env Flw." becomes "ENV FLW". The code must not be null, which
    // codeAt ensures by giving "" for a missing entry.
    std::string out;
    for (const char* c = code; *c; ++c)
        if (*c != '.')
            out += char(std::toupper(static_cast<unsigned char>(*c)));
    return out;
}

// Upper case, every white-space character replaced by "_".
std::string destinationNameCode(int32_t destination)
{
    std::string out;
    if (const char* name = modulationTargetName(destination))
        for (const char* c = name; *c; ++c) {
            // The character functions are defined only for unsigned char values and EOF; a plain
            // char above 127 could be negative. A destination without a name skips the loop and
            // gives an empty string.
            const auto byte = static_cast<unsigned char>(*c);
            out += std::isspace(byte) ? '_' : char(std::toupper(byte));
        }
    return out;
}

} // namespace

const char* internalModulatorCode(int32_t type) noexcept
{
    return codeAt(kInternalClasses, type);
}

const char* externalModulatorCode(int32_t sourceType) noexcept
{
    return codeAt(kExternalClasses, sourceType);
}

const char* internalModulatorSubtypeCode(const BParInternalMod& block) noexcept
{
    // The block's type decides which of its sections is read, so an LFO's waveform is never looked
    // up as an envelope kind.
    switch (block.type) {
    case BParInternalMod::kLFO:
        return codeAt(kLfoShapes, block.lfo.waveform);
    case BParInternalMod::kEnvelope:
        return codeAt(kEnvelopeKinds, block.envelope.type);
    default:
        return "";
    }
}

const char* externalSourceSubtypeCode(int32_t source) noexcept
{
    return codeAt(kExternalSources, source);
}

const char* externalSourcePrefix(int32_t source) noexcept
{
    if (source < 0 || size_t(source) >= std::size(kSourcePrefixes) || !kSourcePrefixes[source])
        return "";
    return kSourcePrefixes[source];
}

const char* objectClassName(int32_t classId, uint8_t shortForm) noexcept
{
    // For 0x040818 the family is 4, the class 8 and the subtype 24. This function ignores the
    // subtype and answers "Filter"; modulationSubtypeName answers "Ladder LP3" for the same id.
    const int32_t family = (classId >> 16) & 0xFF;
    const int32_t kind = (classId >> 8) & 0xFF;
    switch (family) {
    case kFamilyInternal:
        return formOf(pairAt(kInternalClasses, kind), shortForm);
    case kFamilyExternal:
        return formOf(pairAt(kExternalClasses, kind), shortForm);
    case kFamilyEffect:
        return formOf(pairAt(kEffectClasses, kind), shortForm);
    default:
        return nullptr;
    }
}

const char* modulationSubtypeName(int32_t classId, uint8_t shortForm) noexcept
{
    const int32_t family = (classId >> 16) & 0xFF;
    const int32_t kind = (classId >> 8) & 0xFF;
    const int32_t subtype = classId & 0xFF;
    // Equals 0x041800, the id of class 24 with subtype 0. Both routes to the graphic equaliser use
    // it, so its name is kept once, in the effect class table.
    const int32_t graphicEq = kFamilyEffect << 16 | kEffectGraphicEq << 8;
    if (family == kFamilyInternal && kind == kInternalLfo)
        return formOf(pairAt(kLfoShapes, subtype), shortForm);
    if (family == kFamilyInternal && kind == kInternalEnvelope)
        return formOf(pairAt(kEnvelopeKinds, subtype), shortForm);
    if (family == kFamilyExternal && kind == kExternalSource)
        return formOf(pairAt(kExternalSources, subtype), shortForm);
    // Type 91 lies beyond the 89 entries of the filter table and has to be caught before the
    // lookup, which would give null.
    if (family == kFamilyEffect && kind == kEffectFilter)
        return subtype == kFilterGraphicEq ? objectClassName(graphicEq, shortForm)
                                           : formOf(pairAt(kFilterTypes, subtype), shortForm);
    if (family == kFamilyEffect && kind == kEffectGraphicEq)
        return objectClassName(graphicEq, shortForm);
    return nullptr;
}

void modulatorAutoName(BParInternalMod& block, BString& name, BString (&targetNames)[16])
{
    if (block.autoName) {
        // For an LFO with waveform 2 the class gives "LFO" and "tri." gives "TRI", so the name is
        // "LFO_TRI". A step modulator has no subtype code and becomes plain "STEP", without a
        // trailing underscore.
        std::string built = nameCode(internalModulatorCode(block.type));
        const std::string subtype = nameCode(internalModulatorSubtypeCode(block));
        if (!subtype.empty())
            built += "_" + subtype;
        name = built.c_str();
    }
    block.autoName = false;

    // A stored count outside 0 to kMaxTargets is pulled into range for this pass; the block's own
    // count is left as it is.
    const int32_t count = std::clamp(block.targetCount, 0, BParModBase::kMaxTargets);
    // Taken after the renaming above, so that target names start with the new modulator name. The
    // null check is needed because a std::string must not be built from a null pointer.
    const std::string prefix = name.isNull() ? std::string() : std::string(name.text());
    // Worked on as unsigned so that bit 15, the sign bit of the stored 16-bit field, is handled
    // like the others.
    auto mask = static_cast<uint16_t>(block.autoNameMask);
    for (int32_t i = 0; i < BParModBase::kMaxTargets; ++i) {
        const auto bit = static_cast<uint16_t>(1u << i);
        // With 3 targets and mask 0x0005, slots 0 and 2 get built names and slot 1 its stored one.
        // Bits 0 and 2 are then cleared and bits 3 to 15 set, which leaves 0xFFF8.
        if (i < count && (mask & bit)) {
            targetNames[i] = (prefix + "_" + destinationNameCode(block.targets[i].destination)).c_str();
            // Clearing the bit makes the naming happen once: a second call takes the stored target
            // name for this slot. The built name goes only to targetNames, not into the block.
            mask = static_cast<uint16_t>(mask & ~bit);
        } else {
            targetNames[i] = block.targetNames[i];
            // An unused slot has its bit set again, so a target added there later is named
            // automatically by the next call.
            if (i >= count)
                mask = static_cast<uint16_t>(mask | bit);
        }
    }
    block.autoNameMask = static_cast<int16_t>(mask);
}

void externalSourceAutoName(BParExternalMod& block, BString& name)
{
    // Must come before the flag test: a zone envelope then leaves by the return below with its
    // flag cleared and its name untouched.
    if (block.sourceType == BParExternalMod::kZoneEnvelope)
        block.autoName = false;
    if (!block.autoName)
        return;
    // The flag is used up by this naming, so a later call keeps whatever name the caller passes.
    block.autoName = false;
    const std::string built = std::string(externalSourcePrefix(block.source)) + "_"
        + destinationNameCode(block.targets[0].destination);
    name = built.c_str();
}

// --- Tiny codes and help texts -------------------------------------------------------

namespace {

// For ids that are sparse or share a code: entries are found by searching for the id, so their
// order is free and no gaps need filling.
struct IdCode {
    int32_t id;
    const char* code;
};

// By effect class. Classes 24 (graphic equaliser) and 25 (compressor
// kernel) get codes of their own, distinct from every other.
constexpr IdCode kEffectTinyCodes[] = {
    {2, "cp"},  {3, "lim"}, {4, "iv"},  {6, "sp"},  {7, "sa"},  {9, "lf"},  {10, "st"}, {11, "dt"},
    {12, "sl"}, {13, "sk"}, {14, "rt"}, {15, "tw"}, {16, "jp"}, {17, "v5"}, {18, "ac"}, {19, "hs"},
    {20, "cb"}, {21, "tp"}, {22, "tr"}, {23, "fb"}, {24, "gq"}, {25, "kc"}, {28, "ph"}, {29, "fl"},
    {30, "ch"}, {31, "rv"}, {32, "dl"}, {33, "cv"}, {34, "gn"},
};

// By filter type; type 16 has a code of its own.
constexpr IdCode kFilterTinyCodes[] = {
    {2, "l1"},  {22, "l1"}, {3, "h1"},  {26, "h1"}, {4, "b2"},  {30, "b2"}, {71, "b2"}, {6, "l2"},
    {23, "l2"}, {70, "l2"}, {7, "h2"},  {27, "h2"}, {72, "h2"}, {8, "l4"},  {25, "l4"}, {73, "l4"},
    {9, "h4"},  {29, "h4"}, {75, "h4"}, {10, "b4"}, {31, "b4"}, {74, "b4"}, {11, "r4"}, {12, "l6"},
    {13, "pf"}, {14, "vA"}, {15, "vB"}, {16, "ov"}, {17, "ld"}, {19, "32"}, {24, "l3"}, {28, "h3"},
    {32, "pk"}, {33, "nt"}, {36, "lp"}, {40, "lp"}, {45, "lp"}, {51, "lp"}, {37, "hp"}, {42, "hp"},
    {47, "hp"}, {53, "hp"}, {41, "bp"}, {46, "bp"}, {52, "bp"}, {48, "no"}, {54, "no"}, {57, "pl"},
    {58, "pb"}, {59, "sr"}, {62, "dl"}, {63, "dh"}, {66, "fl"}, {67, "f2"}, {76, "ll"}, {77, "bb"},
    {78, "hh"}, {82, "sf"}, {86, "e1"}, {87, "e2"}, {88, "e3"},
};

// The same kind of pair as IdCode, with a help text number in place of the label code.
struct IdNumber {
    int32_t id;
    int32_t number;
};

// External sources (2.1) by source.
constexpr IdNumber kSourceHelp[] = {{7, 3000}, {8, 3001}, {6, 3002}, {4, 3003},
                                    {1, 3004}, {2, 3005}, {3, 3006}, {9, 3007}};
// Effects by class.
constexpr IdNumber kEffectHelp[] = {
    {11, 2000}, {7, 2001},  {9, 2002},  {2, 2003},  {3, 2004},  {4, 2005},  {10, 2006}, {6, 2007},
    {32, 2008}, {30, 2009}, {29, 2010}, {28, 2011}, {31, 2012}, {34, 2013}, {12, 2014}, {33, 2015},
    {20, 2016}, {14, 2017}, {13, 2018}, {15, 2019}, {5, 2020},  {25, 2021}, {22, 2022}, {21, 2023},
    {16, 2024}, {23, 2025}, {17, 2026}, {18, 2027}, {19, 2028}, {24, 1060},
};
// Filters by filter type.
constexpr IdNumber kFilterHelp[] = {
    {2, 1000},  {6, 1001},  {8, 1002},  {12, 1003}, {3, 1004},  {7, 1005},  {9, 1006},  {4, 1007},
    {10, 1008}, {11, 1009}, {19, 1010}, {16, 1011}, {17, 1012}, {86, 1013}, {87, 1014}, {88, 1015},
    {13, 1016}, {14, 1017}, {15, 1018}, {36, 1019}, {40, 1020}, {45, 1021}, {51, 1022}, {22, 1023},
    {23, 1024}, {24, 1025}, {25, 1026}, {70, 1027}, {73, 1028}, {76, 1029}, {62, 1030}, {37, 1031},
    {42, 1032}, {47, 1033}, {53, 1034}, {26, 1035}, {27, 1036}, {28, 1037}, {29, 1038}, {72, 1039},
    {75, 1040}, {78, 1041}, {63, 1042}, {41, 1043}, {46, 1044}, {52, 1045}, {30, 1046}, {31, 1047},
    {71, 1048}, {74, 1049}, {77, 1050}, {48, 1051}, {54, 1052}, {32, 1053}, {33, 1054}, {57, 1055},
    {58, 1056}, {59, 1057}, {66, 1058}, {67, 1059}, {91, 1060}, {82, 1061},
};

template <size_t N> const char* tinyCodeOf(const IdCode (&table)[N], int32_t id) noexcept
{
    // The first match wins, so an id should appear once in a table. Codes may repeat: filter types
    // 2 and 22 both give "l1".
    for (const IdCode& entry : table)
        if (entry.id == id)
            return entry.code;
    return nullptr;
}

template <size_t N> int32_t helpNumberOf(const IdNumber (&table)[N], int32_t id) noexcept
{
    // The numbers in the tables are all positive, which leaves -1 free to mean that there is no
    // help text.
    for (const IdNumber& entry : table)
        if (entry.id == id)
            return entry.number;
    return -1;
}

// A limit on the resource bytes read, including the two-byte mark, so a text holds at most 4,095
// UTF-16 units.
constexpr size_t kHelpTextMaxBytes = 8192;

} // namespace

const char* effectTinyCode(int32_t classId) noexcept
{
    const int32_t family = (classId >> 16) & 0xFF;
    const int32_t kind = (classId >> 8) & 0xFF;
    if (family != kFamilyEffect)
        return nullptr;
    // The filter class has no entry in the effect table; its code depends on the subtype alone. Id
    // 0x040818 therefore looks up filter type 24 and gives "l3".
    if (kind == kEffectFilter)
        return tinyCodeOf(kFilterTinyCodes, classId & 0xFF);
    return tinyCodeOf(kEffectTinyCodes, kind);
}

int32_t moduleHelpTextId(int32_t classId) noexcept
{
    const int32_t family = (classId >> 16) & 0xFF;
    const int32_t kind = (classId >> 8) & 0xFF;
    const int32_t subtype = classId & 0xFF;
    switch (family) {
    case kFamilyInternal:
        switch (kind) {
        case 1: return 3011;
        // The help numbers do not follow the order of the envelope kinds: AHDSR (0) has 3008,
        // flexible (1) has 3010 and DBD (2) has 3009.
        case 2: return subtype == 0 ? 3008 : subtype == 1 ? 3010 : subtype == 2 ? 3009 : -1;
        case 3: return 3012;
        case 4: return 3013;
        case 5: return 3014;
        default: return -1;
        }
    case kFamilyExternal:
        // Only class 1 has texts, one for each source listed in kSourceHelp. Zone envelopes and
        // sources missing from that table, such as the constant (10), give -1.
        return kind == 1 ? helpNumberOf(kSourceHelp, subtype) : -1;
    case kFamilyEffect:
        // Filters are told apart by subtype, other effects by class alone. The graphic equaliser
        // reaches 1060 either way, as filter type 91 or as effect class 24.
        return kind == kEffectFilter ? helpNumberOf(kFilterHelp, subtype) : helpNumberOf(kEffectHelp, kind);
    default:
        return -1;
    }
}

BString moduleHelpText(int32_t classId, const platform::ResourceModule& resources)
{
    const int32_t id = moduleHelpTextId(classId);
    // Has to precede the cast to uint16_t below, where -1 would turn into the valid-looking
    // resource number 65535.
    if (id < 0)
        return BString("");
    const platform::ResourceBytes bytes = resources.find("TEXT", platform::ResourceName(uint16_t(id)));
    // Fewer than two bytes cannot even hold the byte-order mark that the loop below steps over.
    if (!bytes.data() || bytes.size() < 2)
        return BString("");
    // Whole UTF-16 units after the byte-order mark, up to the first zero.
    const size_t size = std::min(bytes.size(), kHelpTextMaxBytes);
    std::u16string units;
    // The test on i + 1 drops an odd last byte instead of reading past the end.
    for (size_t i = 2; i + 1 < size; i += 2) {
        // Low byte first: 0x41 then 0x00 gives U+0041, "A". The casts to uint8_t keep a byte above
        // 127 from being sign-extended and spoiling the upper half of the unit.
        const char16_t unit = char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    // Each character the code page cannot show becomes "_" on its own.
    const std::string utf8 = QV::GP::toUTF8String(units);
    // Encoding goes one character at a time because the lossy flag speaks for the whole string
    // passed in: a single foreign character would otherwise mark the entire text.
    std::string text;
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p < end) {
        // The loop counts on this call to move p past the bytes it reads; nothing else advances
        // it.
        const char32_t codePoint = QV::GP::detail::decodeUTF8(p, end);
        std::string one;
        // An undecodable sequence leaves the string empty, which ends as "_" below, just like a
        // character outside Windows-1252.
        if (codePoint != QV::GP::detail::kInvalidCodePoint)
            QV::GP::detail::appendCodePoint(one, codePoint);
        bool lossy = false;
        const std::string encoded =
            one.empty() ? std::string() : QV::GP::makeEncodedString(one, QV::GP::kEncodingWindows1252, &lossy);
        text += lossy || encoded.empty() ? std::string("_") : encoded;
    }
    return BString(text.c_str());
}

// Uses the resources of the running module itself, for callers that have no other source of texts.
BString moduleHelpText(int32_t classId) { return moduleHelpText(classId, platform::thisModule()); }
