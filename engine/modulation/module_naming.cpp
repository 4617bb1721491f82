#include "module_naming.h"

#include "engine/parameters/modulation_destinations.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

namespace {

// A display name in its two forms; an entry with one text has it in both.
struct NamePair {
    const char* longForm;
    const char* shortForm;
};

// The pair at `index`, null where the table has no entry.
template <size_t N> const NamePair* pairAt(const NamePair (&table)[N], int32_t index) noexcept
{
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

const char* formOf(const NamePair* pair, uint8_t shortForm) noexcept
{
    return pair ? (shortForm ? pair->shortForm : pair->longForm) : nullptr;
}

// One table per family of module class ids (family << 16 | class << 8 |
// subtype), indexed by class, and one per class that names its subtypes.
constexpr NamePair kInternalClasses[] = { {}, { "LFO", "LFO" }, { "Envelope", "Env." }, { "Step Modulator", "Step" },
    { "Envelope Follower", "Env Flw." }, { "Glide", "Glide" } };
constexpr NamePair kExternalClasses[] = { {}, { "External", "Ext." }, { "Zone Envelope", "ZEnv." } };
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
    const int32_t graphicEq = kFamilyEffect << 16 | kEffectGraphicEq << 8;
    if (family == kFamilyInternal && kind == kInternalLfo)
        return formOf(pairAt(kLfoShapes, subtype), shortForm);
    if (family == kFamilyInternal && kind == kInternalEnvelope)
        return formOf(pairAt(kEnvelopeKinds, subtype), shortForm);
    if (family == kFamilyExternal && kind == kExternalSource)
        return formOf(pairAt(kExternalSources, subtype), shortForm);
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
        std::string built = nameCode(internalModulatorCode(block.type));
        const std::string subtype = nameCode(internalModulatorSubtypeCode(block));
        if (!subtype.empty())
            built += "_" + subtype;
        name = built.c_str();
    }
    block.autoName = false;

    const int32_t count = std::clamp(block.targetCount, 0, BParModBase::kMaxTargets);
    const std::string prefix = name.isNull() ? std::string() : std::string(name.text());
    auto mask = static_cast<uint16_t>(block.autoNameMask);
    for (int32_t i = 0; i < BParModBase::kMaxTargets; ++i) {
        const auto bit = static_cast<uint16_t>(1u << i);
        if (i < count && (mask & bit)) {
            targetNames[i] = (prefix + "_" + destinationNameCode(block.targets[i].destination)).c_str();
            mask = static_cast<uint16_t>(mask & ~bit);
        } else {
            targetNames[i] = block.targetNames[i];
            if (i >= count)
                mask = static_cast<uint16_t>(mask | bit);
        }
    }
    block.autoNameMask = static_cast<int16_t>(mask);
}

void externalSourceAutoName(BParExternalMod& block, BString& name)
{
    if (block.sourceType == BParExternalMod::kZoneEnvelope)
        block.autoName = false;
    if (!block.autoName)
        return;
    block.autoName = false;
    const std::string built = std::string(externalSourcePrefix(block.source)) + "_"
        + destinationNameCode(block.targets[0].destination);
    name = built.c_str();
}
