#include "module_naming.h"

#include "engine/parameters/modulation_destinations.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

namespace {

// Indexed by code; null where the table has no entry.
template <size_t N> const char* codeAt(const char* const (&table)[N], int32_t index) noexcept
{
    if (index < 0 || size_t(index) >= N || !table[index])
        return "";
    return table[index];
}

constexpr const char* kInternalCodes[] = { nullptr, "LFO", "Env.", "Step", "Env Flw.", "Glide" };
constexpr const char* kExternalCodes[] = { nullptr, "Ext.", "ZEnv." };
constexpr const char* kLfoCodes[] = { "sine", "rect.", "tri.", "saw.", "rand.", "multi" };
constexpr const char* kEnvelopeCodes[] = { "AHDSR", "flex.", "DBD" };
constexpr const char* kSourceCodes[] = { nullptr, "pitch.", "p.aft.", "m.aft.", "CC", nullptr, "key.pos.",
    "velo.", "r.velo.", "r.count.", "const.", "rnd.uni.", "rnd.bi." };
constexpr const char* kSourcePrefixes[]
    = { nullptr, "PB", "PAT", "MAT", "CC", nullptr, "KP", "VEL", "RVEL", "RTC", "CV", "RVU", "RVB" };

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
    return codeAt(kInternalCodes, type);
}

const char* externalModulatorCode(int32_t sourceType) noexcept
{
    return codeAt(kExternalCodes, sourceType);
}

const char* internalModulatorSubtypeCode(const BParInternalMod& block) noexcept
{
    switch (block.type) {
    case BParInternalMod::kLFO:
        return codeAt(kLfoCodes, block.lfo.waveform);
    case BParInternalMod::kEnvelope:
        return codeAt(kEnvelopeCodes, block.envelope.type);
    default:
        return "";
    }
}

const char* externalSourceSubtypeCode(int32_t source) noexcept
{
    return codeAt(kSourceCodes, source);
}

const char* externalSourcePrefix(int32_t source) noexcept
{
    return codeAt(kSourcePrefixes, source);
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
