/*
 * Checks how modulators and effects get their names: automatic names, code tables, class and
 * subtype names, tiny codes and help texts, and also the bipolar test and the adjustment of old
 * LFO blocks. Most tests walk a table of cases, fill a parameter block or take a packed class id,
 * call one free function and compare its answer. A class id holds a family in bits 16 to 23, a
 * kind in bits 8 to 15 and a subtype in bits 0 to 7. The automatic naming functions also change
 * the block they are given, so repeated calls on one block depend on their order.
 */
#include "engine/modulation/modulator_legacy.h"
#include "engine/modulation/module_naming.h"

#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "platform/resources/resources.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

namespace {

// A null string and an empty one both come out as "", so expectations through this helper cannot
// tell them apart. The null check has to come first because std::string must not be built from a
// null pointer.
std::string str(const BString& text)
{
    return text.isNull() ? std::string() : std::string(text.text());
}

constexpr int32_t kVolume = 2, kPan = 3, kCutoff = 24, kSend1 = 97;

// The subtype goes into both the LFO and the envelope field, so a case need not know which of them
// its type reads. Types without subtypes must ignore both, as the GLIDE case with subtype 1 shows.
BParInternalMod internalOf(int32_t type, int32_t subtype)
{
    BParInternalMod block;
    block.reset();
    block.type = type;
    block.lfo.waveform = subtype;
    block.envelope.type = subtype;
    return block;
}

TEST(ModuleNaming, ModulatorsAreNamedByClassAndSubtype)
{
    // Waveform 9 has no suffix of its own and falls back to the bare class name, while kNone gives
    // an empty name.
    const struct {
        int32_t type, subtype;
        const char* expected;
    } cases[] = {
        { BParInternalMod::kLFO, 0, "LFO_SINE" },
        { BParInternalMod::kLFO, 1, "LFO_RECT" },
        { BParInternalMod::kLFO, 2, "LFO_TRI" },
        { BParInternalMod::kLFO, 4, "LFO_RAND" },
        { BParInternalMod::kLFO, 9, "LFO" },
        { BParInternalMod::kEnvelope, 0, "ENV_AHDSR" },
        { BParInternalMod::kEnvelope, 1, "ENV_FLEX" },
        { BParInternalMod::kEnvelope, 2, "ENV_DBD" },
        { BParInternalMod::kEnvelopeFollower, 0, "ENV FLW" },
        { BParInternalMod::kStepModulator, 0, "STEP" },
        { BParInternalMod::kGlide, 1, "GLIDE" },
        { BParInternalMod::kNone, 0, "" },
    };
    for (const auto& c : cases) {
        BParInternalMod block = internalOf(c.type, c.subtype);
        // The preset text proves that the name is really replaced: for kNone the result must be
        // "", not "kept".
        BString name("kept");
        BString targets[16];
        modulatorAutoName(block, name, targets);
        EXPECT_EQ(str(name), c.expected) << c.type << "." << c.subtype;
        // The request for an automatic name is used up by the call, so a second call on the same
        // block would keep the name it is given.
        EXPECT_FALSE(block.autoName);
    }
}

TEST(ModuleNaming, TargetsAreNamedByModulatorAndDestinationWhereTheirBitAsks)
{
    BParInternalMod block = internalOf(BParInternalMod::kLFO, 2);
    block.targetCount = 3;
    block.targets[0].destination = kPan;
    block.targets[1].destination = kSend1;
    block.targets[2].destination = kVolume;
    block.targetNames[2] = "mine";
    // Slot 5 lies past the target count of 3, yet its stored name must still be handed out.
    block.targetNames[5] = "later";
    // Bits 0 and 1 ask for automatic names, one bit per target slot. Bit 2 is clear, so target 2
    // hands out its stored text although its destination could supply a name.
    block.autoNameMask = int16_t(0x0003); // target 2 keeps its own name
    BString name;
    BString targets[16];
    modulatorAutoName(block, name, targets);
    EXPECT_EQ(str(name), "LFO_TRI");
    EXPECT_EQ(str(targets[0]), "LFO_TRI_PAN");
    EXPECT_EQ(str(targets[1]), "LFO_TRI_SEND_1"); // white space becomes "_"
    EXPECT_EQ(str(targets[2]), "mine");
    EXPECT_EQ(str(targets[5]), "later");
    // Named bits cleared; the slots past the count ask again.
    EXPECT_EQ(uint16_t(block.autoNameMask), 0xFFF8);

    // A modulator that is not named automatically lends its given name.
    block.autoNameMask = 1;
    BString given("Wobble");
    // The first call has already cleared autoName on this block, which is why the given name
    // survives here and becomes the front part of the target's name.
    modulatorAutoName(block, given, targets);
    EXPECT_EQ(str(given), "Wobble");
    EXPECT_EQ(str(targets[0]), "Wobble_PAN");
}

TEST(ModuleNaming, ExternalSourcesAreNamedByPrefixAndFirstTarget)
{
    // Source 5 has an empty prefix but the separator stays, which gives "_PAN". The last two rows
    // keep the stored name for different reasons: one does not ask for a name, the other is not an
    // external source.
    const struct {
        int32_t type, source, destination;
        bool autoName;
        const char* expected;
    } cases[] = {
        { BParExternalMod::kExternalSource, 7, kVolume, true, "VEL_VOLUME" },
        { BParExternalMod::kExternalSource, 4, kCutoff, true, "CC_CUTOFF" },
        { BParExternalMod::kExternalSource, 12, kPan, true, "RVB_PAN" },
        { BParExternalMod::kExternalSource, 5, kPan, true, "_PAN" },
        { BParExternalMod::kExternalSource, 7, kVolume, false, "stored" },
        { BParExternalMod::kZoneEnvelope, 7, kVolume, true, "stored" },
    };
    for (const auto& c : cases) {
        BParExternalMod block;
        block.reset();
        block.sourceType = c.type;
        block.source = c.source;
        block.targets[0].destination = c.destination;
        block.autoName = c.autoName;
        BString name("stored");
        externalSourceAutoName(block, name);
        EXPECT_EQ(str(name), c.expected) << c.type << "/" << c.source;
        // This holds for every row, so the flag is cleared even for the zone envelope, whose name
        // is left alone.
        EXPECT_FALSE(block.autoName);
    }
}

// Codes outside a table, below zero or in a gap must answer an empty string and not null;
// EXPECT_STREQ treats the two as different. The class and subtype name functions tested further
// down answer null instead.
TEST(ModuleNaming, CodeTables)
{
    EXPECT_STREQ(internalModulatorCode(4), "Env Flw.");
    EXPECT_STREQ(internalModulatorCode(6), "");
    EXPECT_STREQ(externalModulatorCode(2), "ZEnv.");
    EXPECT_STREQ(externalSourceSubtypeCode(6), "key.pos.");
    EXPECT_STREQ(externalSourceSubtypeCode(5), "");
    EXPECT_STREQ(externalSourcePrefix(9), "RTC");
    EXPECT_STREQ(externalSourcePrefix(13), "");
    EXPECT_STREQ(externalSourcePrefix(-1), "");
}

TEST(ModulatorLegacy, BipolarModulators)
{
    // The second column counts for envelopes only. The last two rows pass 2, the subtype named
    // ENV_DBD above, to types that must not look at it.
    const struct {
        int32_t type, envelope;
        bool bipolar;
    } cases[] = {
        { BParInternalMod::kLFO, 0, true },
        { BParInternalMod::kStepModulator, 0, true },
        { BParInternalMod::kGlide, 0, true },
        { BParInternalMod::kEnvelope, BParEnv::kDBD, true },
        { BParInternalMod::kEnvelope, BParEnv::kAHDSR, false },
        { BParInternalMod::kEnvelope, BParEnv::kFlexible, false },
        { BParInternalMod::kEnvelopeFollower, 2, false },
        { BParInternalMod::kNone, 2, false },
    };
    for (const auto& c : cases) {
        BParInternalMod block = internalOf(c.type, c.envelope);
        EXPECT_EQ(isBipolarModulator(block), c.bipolar) << c.type << "/" << c.envelope;
    }
}

TEST(ModulatorLegacy, OldLfosAreFixedUpByWaveform)
{
    // Versions below 0x70 are adjusted, 0x70 itself is not. Waveform 0 moves the start phase to
    // 0.5 and waveform 2 to 0.75; waveform 1 keeps its phase but loses target flag 0x02; waveform
    // 3 only gets the normalising switched on. A step modulator stays as it is at any version
    // tried here.
    const struct {
        int32_t type, waveform;
        uint16_t version;
        float phase;
        bool normalised;
        uint8_t flags0;
    } cases[] = {
        { BParInternalMod::kLFO, 0, 0x6F, 0.5f, true, 0x02 },
        { BParInternalMod::kLFO, 2, 0x6F, 0.75f, true, 0x02 },
        { BParInternalMod::kLFO, 1, 0x6F, 0.1f, true, 0x00 },
        { BParInternalMod::kLFO, 3, 0x00, 0.1f, true, 0x02 },
        { BParInternalMod::kLFO, 0, 0x70, 0.1f, false, 0x02 },
        { BParInternalMod::kStepModulator, 0, 0x10, 0.1f, false, 0x02 },
    };
    for (const auto& c : cases) {
        BParInternalMod block = internalOf(c.type, c.waveform);
        // The starting values differ from every adjusted result, so an untouched field can be told
        // from one that was written.
        block.lfo.startPhase = 0.1f;
        block.lfo.normalizeMultiLFO = false;
        block.targetCount = 1;
        block.targets[0].flags = 0x02;
        // The same flag on a slot past the count must survive, which shows that the loop over the
        // targets stops at targetCount.
        block.targets[1].flags = 0x02; // past the count
        legacyLfoFixup(block, c.version);
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.waveform << " v" << c.version);
        EXPECT_FLOAT_EQ(block.lfo.startPhase, c.phase);
        EXPECT_EQ(block.lfo.normalizeMultiLFO, c.normalised);
        EXPECT_EQ(block.targets[0].flags, c.flags0);
        EXPECT_EQ(block.targets[1].flags, 0x02);
    }
}

} // namespace

namespace {

// Null becomes a visible marker, so a missing name is distinct from an empty one and a failing
// comparison can print it.
std::string nameOr(const char* text)
{
    return text ? std::string(text) : std::string("<none>");
}

// Class and subtype are looked up independently: 0x10106 still has the class LFO though its
// subtype is unknown. In 0x40802 the family is 4, the kind 8 and the subtype 2. The graphic
// equaliser is reachable as kind 0x18 and as filter type 0x5B, with the same names.
TEST(ModuleNaming, ClassAndSubtypeNamesInBothForms)
{
    const struct {
        int32_t id;
        const char *classLong, *classShort, *subtypeLong, *subtypeShort;
    } cases[] = {
        { 0x10100, "LFO", "LFO", "sine", "sine" },
        { 0x10101, "LFO", "LFO", "rectangle", "rect." },
        { 0x10106, "LFO", "LFO", "<none>", "<none>" },
        { 0x10202, "Envelope", "Env.", "DBD", "DBD" },
        { 0x10400, "Envelope Follower", "Env Flw.", "<none>", "<none>" },
        { 0x10600, "<none>", "<none>", "<none>", "<none>" },
        { 0x20104, "External", "Ext.", "midi CC", "CC" },
        { 0x20105, "External", "Ext.", "<none>", "<none>" },
        { 0x2010C, "External", "Ext.", "random bipolar", "rnd.bi." },
        { 0x20200, "Zone Envelope", "ZEnv.", "<none>", "<none>" },
        { 0x30100, "<none>", "<none>", "<none>", "<none>" },
        { 0x40200, "Compressor", "Compr.", "<none>", "<none>" },
        { 0x41A00, "<none>", "<none>", "<none>", "<none>" },
        { 0x41B00, "<none>", "<none>", "<none>", "<none>" },
        { 0x42200, "Gainer", "Gainer", "<none>", "<none>" },
        { 0x42300, "<none>", "<none>", "<none>", "<none>" },
        // A filter slot: the class is "Filter", the subtype its type.
        { 0x40802, "Filter", "Filter", "Legacy LP1", "LP 1" },
        { 0x40805, "Filter", "Filter", "<none>", "<none>" },
        { 0x40830, "Filter", "Filter", "SV Notch 4", "SV Nt4" },
        { 0x40858, "Filter", "Filter", "3-band EQ", "EQ 3" },
        { 0x4085B, "Filter", "Filter", "Kalvo G-EQ", "KGEQ" },
        { 0x4085C, "Filter", "Filter", "<none>", "<none>" },
        { 0x41807, "Kalvo G-EQ", "KGEQ", "Kalvo G-EQ", "KGEQ" },
        // Only bits 0..23 count.
        { 0x1010101, "LFO", "LFO", "rectangle", "rect." },
        { int32_t(0xFF040802), "Filter", "Filter", "Legacy LP1", "LP 1" },
    };
    for (const auto& c : cases) {
        // The trace shows the id in decimal, so 0x10101 appears as 65793.
        SCOPED_TRACE(c.id);
        EXPECT_EQ(nameOr(objectClassName(c.id, 0)), c.classLong);
        EXPECT_EQ(nameOr(objectClassName(c.id, 1)), c.classShort);
        EXPECT_EQ(nameOr(modulationSubtypeName(c.id, 0)), c.subtypeLong);
        EXPECT_EQ(nameOr(modulationSubtypeName(c.id, 1)), c.subtypeShort);
        // Any non-zero form flag is the short form.
        EXPECT_EQ(nameOr(objectClassName(c.id, 2)), c.classShort);
        EXPECT_EQ(nameOr(modulationSubtypeName(c.id, 2)), c.subtypeShort);
    }
}

TEST(ModuleNaming, EveryFilterTypeOfTheTableHasBothForms)
{
    // Sixty-one filter types from 2 to 88, and 91.
    int named = 0;
    for (int32_t subtype = 0; subtype < 256; ++subtype) {
        const char* longForm = modulationSubtypeName(0x40800 | subtype, 0);
        const char* shortForm = modulationSubtypeName(0x40800 | subtype, 1);
        // A type must have both forms or neither; counting the long form alone is then enough.
        EXPECT_EQ(longForm == nullptr, shortForm == nullptr) << subtype;
        if (longForm)
            ++named;
    }
    EXPECT_EQ(named, 62);
}

} // namespace

namespace {

// Shifts bind tighter than the bitwise or, so effectId(8, 22) is 0x40000 | 0x800 | 0x16, which is
// 0x40816.
constexpr int32_t effectId(int32_t kind, int32_t subtype = 0) { return 4 << 16 | kind << 8 | subtype; }

TEST(ModuleNaming, TinyCodesByEffectClassAndFilterType)
{
    const std::pair<int32_t, const char*> cases[] = {
        {effectId(8, 22), "l1"}, {effectId(8, 2), "l1"},  {effectId(8, 30), "b2"}, {effectId(8, 71), "b2"},
        {effectId(8, 19), "32"}, {effectId(8, 88), "e3"}, {effectId(3), "lim"},    {effectId(34), "gn"},
        {effectId(2, 7), "cp"},  // the subtype does not count outside filters
        {effectId(5), nullptr},  {effectId(8, 5), nullptr}, {effectId(26), nullptr},
        {1 << 16 | 1 << 8, nullptr}, // a modulator
    };
    for (auto [id, code] : cases) {
        if (code)
            EXPECT_STREQ(effectTinyCode(id), code) << std::hex << id;
        else
            EXPECT_EQ(effectTinyCode(id), nullptr) << std::hex << id;
    }
    // The codes chosen for the graphic equaliser, the compressor kernel and
    // filter type 16 are two lower-case letters that no other entry uses.
    std::set<std::string> others;
    // Kind 8 is left to the next loop because a filter's code depends on its type. Kinds 24 and 25
    // are left out since their own codes are the ones being checked against this set.
    for (int32_t kind = 0; kind < 64; ++kind)
        if (kind != 8 && kind != 24 && kind != 25)
            if (const char* c = effectTinyCode(effectId(kind)))
                others.insert(c);
    for (int32_t type = 0; type < 256; ++type)
        if (type != 16)
            if (const char* c = effectTinyCode(effectId(8, type)))
                others.insert(c);
    for (int32_t id : {effectId(24), effectId(25), effectId(8, 16)}) {
        const std::string code = effectTinyCode(id);
        EXPECT_EQ(code.size(), 2u);
        // The casts keep the argument of islower non-negative, which the C library requires.
        EXPECT_TRUE(std::islower(uint8_t(code[0])) && std::islower(uint8_t(code[1]))) << code;
        EXPECT_EQ(others.count(code), 0u) << code;
    }
    // The set contains neither of these two codes, so they have to be compared with each other
    // directly.
    EXPECT_NE(std::string(effectTinyCode(effectId(24))), effectTinyCode(effectId(25)));
}

TEST(ModuleNaming, HelpTextIdsByClass)
{
    // An answer of -1 means that the class names no text. LFOs share one text whatever their
    // waveform, envelopes have one per type, and the graphic equaliser leads to 1060 both as kind
    // 24 and as filter type 91.
    const std::pair<int32_t, int32_t> cases[] = {
        {1 << 16 | 1 << 8 | 3, 3011}, {1 << 16 | 2 << 8 | 1, 3010}, {1 << 16 | 2 << 8 | 2, 3009},
        {1 << 16 | 2 << 8 | 3, -1},   {1 << 16 | 5 << 8, 3014},     {2 << 16 | 1 << 8 | 9, 3007},
        {2 << 16 | 1 << 8 | 10, -1},  {2 << 16 | 2 << 8, -1},       {effectId(11), 2000},
        {effectId(17), 2026},         {effectId(24), 1060},         {effectId(8, 91), 1060},
        {effectId(8, 82), 1061},      {effectId(8, 5), -1},         {effectId(26), -1},
    };
    for (auto [id, resource] : cases)
        EXPECT_EQ(moduleHelpTextId(id), resource) << std::hex << id;
}

// UTF-16 little-endian with a byte-order mark, as the text resources are.
std::vector<std::byte> utf16Resource(const std::u16string& text)
{
    std::vector<std::byte> bytes = {std::byte(0xFF), std::byte(0xFE)};
    for (char16_t unit : text) {
        bytes.push_back(std::byte(unit & 0xFF));
        bytes.push_back(std::byte(unit >> 8));
    }
    return bytes;
}

TEST(ModuleNaming, HelpTextIsTheResourceInTheCodePage)
{
    // The emoji is a surrogate pair, two UTF-16 units, yet must give a single "_"; together with
    // the CJK letter that makes the "__" before the full stop.
    static const std::vector<std::byte> compressor = utf16Resource(u"Compressor: r\u00e9duit \u2020 \u2192 \u4e2d\U0001F600.");
    // With its mark this text takes 10,002 bytes, more than is read. (8,192 - 2) / 2 leaves 4,095
    // characters.
    static const std::vector<std::byte> longText = utf16Resource(std::u16string(5000, u'a'));
    platform::ResourceModule resources("module-help-test");
    resources.add("TEXT", uint16_t(2003), compressor);
    resources.add("TEXT", uint16_t(3011), longText);

    // Windows-1252 has the accented letter and the dagger but neither the
    // arrow, the CJK letter nor the emoji: each of those becomes one "_".
    EXPECT_EQ(str(moduleHelpText(effectId(2), resources)), "Compressor: r\xe9" "duit \x86 _ __.");
    // At most 8,192 bytes are read: the mark and 4,095 characters.
    EXPECT_EQ(str(moduleHelpText(1 << 16 | 1 << 8, resources)), std::string(4095, 'a'));
    // Class 4.17 names resource 2026, which is absent; 4.26 names none.
    EXPECT_EQ(str(moduleHelpText(effectId(17), resources)), "");
    EXPECT_EQ(str(moduleHelpText(effectId(26), resources)), "");
}

// The program's own help texts: every resource the classes name is there,
// in the binary's table, and each begins with its module's name; 4.17 names
// one the program does not have.
TEST(ModuleNaming, TheProgramCarriesAHelpTextForEveryModuleThatNamesOne)
{
    // The ranges hold 62, 26 and 15 ids. 2026 is left out on purpose, so class 4.17 is expected to
    // give an empty text.
    const auto present = [](int32_t id) {
        return (id >= 1000 && id <= 1061) || (id >= 2000 && id <= 2025) || (id >= 3000 && id <= 3014);
    };
    // A set, because many class ids lead to the same resource.
    std::set<int32_t> seen;
    for (int32_t family : {1, 2, 4})
        for (int32_t kind = 0; kind < 40; ++kind)
            for (int32_t subtype = 0; subtype < 96; ++subtype) {
                const int32_t classId = family << 16 | kind << 8 | subtype;
                const int32_t id = moduleHelpTextId(classId);
                if (id < 0)
                    continue;
                const std::string text = str(moduleHelpText(classId));
                EXPECT_EQ(!text.empty(), present(id)) << std::hex << classId << std::dec << " -> " << id;
                if (!text.empty())
                    seen.insert(id);
            }
    // Only ids within the three ranges may enter the set, so a size of 103 also proves that each
    // of them is named by at least one class.
    EXPECT_EQ(seen.size(), 103u) << "62 filters and equalisers, 26 effects, 15 modulation sources";
    // rfind with position 0 can match only at the very start, so this is a test for a prefix.
    EXPECT_EQ(str(moduleHelpText(effectId(2))).rfind("Compressor: ", 0), 0u);
    EXPECT_EQ(str(moduleHelpText(effectId(8, 2))).rfind("Legacy LP1: ", 0), 0u);
    EXPECT_EQ(str(moduleHelpText(1 << 16 | 1 << 8)).rfind("LFO: ", 0), 0u);
    EXPECT_EQ(str(moduleHelpText(effectId(17))), "");
}

} // namespace
