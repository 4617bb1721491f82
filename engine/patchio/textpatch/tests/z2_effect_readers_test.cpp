/*
 * Feeds hand-built key/value lists to the text effect readers and checks the parameter blocks they
 * fill. Table tests pass their rows to runCases, which resets a slot, reads the slot's own list
 * and a sub-list whose code selects the effect type, then runs the row's check. Tests that care
 * about the starting state, the number of entries read or path resolution call a reader directly.
 * Many expectations hang on the version entry, because older values are converted while newer ones
 * are stored unchanged. The surround and rooted-path tests install a shared catalogue or folder
 * hooks before reading.
 */
#include "engine/patchio/textpatch/z2_effect_readers.h"

#include "engine/text/bstring.h"
#include "engine/patchio/textpatch/tests/z2_test_lists.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/speaker_setups.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using z2test::EntryList;

namespace {

using Entries = std::vector<std::pair<const char*, const char*>>;

// Pairs are added in the given order, repeats included. Several rows depend on that, for example
// one that gives a valid word and then a miscased one under the same key.
EntryList entries(const Entries& pairs, int32_t code = 0)
{
    EntryList list({}, code);
    for (const auto& [key, value] : pairs)
        list.add(key, value);
    return list;
}

// One effect object: the slot's own entries, a typed sub-list of `kind`, and
// what the freshly reset slot must hold afterwards.
struct EffectCase {
    // Shown by SCOPED_TRACE when a check fails, since the checks are lambdas run from one shared
    // loop.
    const char* what;
    Entries own;
    // Becomes the code of the sub-list, from which the reader derives the effect type.
    int32_t kind;
    Entries sub;
    std::function<void(const BParFX&)> check;
};

// Reads every case into a reset slot and runs its check.
void runCases(const std::vector<EffectCase>& cases, const BPath& folder = BPath())
{
    for (const EffectCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own slot, so a value left by one row can't satisfy the check of the
        // next.
        BParFX slot;
        slot.setDefaults();
        const EntryList own = entries(c.own);
        const EntryList sub = entries(c.sub, c.kind);
        // The returned count is not looked at here; the tests that call the readers directly check
        // it. The last argument is the library id, 0 for none of the ids used below.
        SER::readTextEffect(slot, own, &sub.list, folder, 0);
        c.check(slot);
    }
}

// --- Effect slots, filters and equalisers ---------------------------------------

TEST(Z2EffectSlots, EffectSlotsFiltersAndEqualisers)
{
    // Gives rows a default to compare with when a key must have no effect. The checks that use it
    // capture it by reference, which holds because runCases finishes before this function returns.
    const BParFX reset = [] {
        BParFX fx;
        fx.setDefaults();
        return fx;
    }();
    const std::vector<EffectCase> cases = {
        {"kind 44 makes a delay and reads only its part", {}, 44, {{"time", "250"}, {"cutoff", "0.1"}},
         [&](const BParFX& fx) {
             EXPECT_EQ(fx.type, BParFX::kDelay);
             EXPECT_EQ(fx.delay.time, 250.0f);
             // "cutoff" is a filter key. Inside a delay sub-list it must not reach the filter
             // block that lives in the same slot.
             EXPECT_EQ(fx.filter.cutoff, reset.filter.cutoff);
         }},
        {"slot keys; classID -5 kept, partition absent stays -1",
         {{"classID", "-5"}, {"bypass", "yes"}, {"routersOpen", "yes"}, {"outLevel", "0.5"},
          {"outLevelDry", "0.25"}, {"version", "0.50"}},
         45, {},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.classId, -5);
             // No sendFXOutPartition entry is given, so this stays at the default; the negative
             // classID next to it is stored without being clamped.
             EXPECT_EQ(fx.outPartition, -1);
             EXPECT_TRUE(fx.bypass);
             EXPECT_TRUE(fx.routersOpen);
             EXPECT_EQ(fx.outLevel, 0.5f);
             EXPECT_EQ(fx.outLevelDry, 0.25f);
             // The two digits after the point are read as hexadecimal: "0.50" gives 0x50. That is
             // why versions such as "0.6f" occur below, one step before "0.70" in the tens digit.
             EXPECT_EQ(fx.blockVersion, 0x50);
             // The sub-list is empty, yet its code alone is enough to set the type.
             EXPECT_EQ(fx.type, BParFX::kSendLevels);
         }},
        {"a kind outside 25..46 leaves the type", {{"sendFXOutPartition", "3"}}, 20, {{"time", "9"}},
         [](const BParFX& fx) {
             // Kind 20 has no effect type, so the sub-list is skipped as a whole and its time of 9
             // is not stored, while the slot's own partition entry is still read.
             EXPECT_EQ(fx.type, BParFX::kNone);
             EXPECT_EQ(fx.outPartition, 3);
             EXPECT_NE(fx.delay.time, 9.0f);
         }},
        {"eq2band at 0.7f converts all three band gains", {}, 25,
         {{"type", "eq2band"}, {"version", "0.7f"}, {"gain_1", "1.0"}, {"gain_2", "2.0"}, {"gain_3", "0.5"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.type, BParFX::kFilter);
             EXPECT_EQ(fx.filter.type, 87);
             // Old gains are linear and become 6 * log2(gain): 1.0 gives 0, 2.0 gives 6, 0.5 gives
             // -6. The usual 20 * log10(2) is 6.0206 and would miss the tolerance. The third band
             // is converted too, although the type word names two.
             EXPECT_NEAR(fx.filter.bands[0].gain, 0.0f, 1e-6f);
             EXPECT_NEAR(fx.filter.bands[1].gain, 6.0f, 1e-5f);
             EXPECT_NEAR(fx.filter.bands[2].gain, -6.0f, 1e-5f);
         }},
        {"eq2band at 0.80 keeps the gains", {}, 25,
         {{"type", "eq2band"}, {"version", "0.80"}, {"gain_1", "1.0"}, {"gain_2", "2.0"}, {"gain_3", "0.5"}},
         [](const BParFX& fx) {
             // No conversion happens at this version, so the values are compared exactly.
             EXPECT_EQ(fx.filter.bands[0].gain, 1.0f);
             EXPECT_EQ(fx.filter.bands[1].gain, 2.0f);
             EXPECT_EQ(fx.filter.bands[2].gain, 0.5f);
         }},
        {"lp4pole at 0.10 keeps its band gains", {}, 25,
         {{"type", "lp4pole"}, {"version", "0.10"}, {"gain_2", "2.0"}, {"cutoff", "0.819"}, {"resonance", "0.3"}},
         [](const BParFX& fx) {
             // The version is older than in the equaliser rows, yet the gain of 2.0 is not turned
             // into 6: the conversion belongs to the equaliser types, not to each filter with band
             // gains.
             EXPECT_EQ(fx.filter.type, 8);
             EXPECT_EQ(fx.filter.bands[1].gain, 2.0f);
             EXPECT_EQ(fx.filter.cutoff, 0.819f);
             EXPECT_EQ(fx.filter.resonance, 0.3f);
         }},
        {"an old equaliser gain of 0 or below becomes the lowest gain, not -inf", {}, 25,
         {{"type", "eq3band"}, {"version", "0.7f"}, {"gain_1", "0"}, {"gain_2", "-1"}, {"gain_3", "nan"}},
         [](const BParFX& fx) {
             // A logarithm would give -inf for 0 and NaN for -1. These two and the text "nan" must
             // all end at the floor of -18, so a finite gain reaches the filter.
             for (const BParFXFilter::Band& band : fx.filter.bands)
                 EXPECT_EQ(band.gain, -18.0f);
         }},
        {"the band, versatile and word keys", {}, 25,
         {{"type", "versatile"}, {"freq_3", "9000"}, {"bandWidth_1", "1.5"}, {"shiftB", "0.1"}, {"resC", "0.2"},
          {"typeA", "0.3"}, {"bypC", "0.4"}, {"gain", "0.7"}, {"freq_4", "1"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.filter.type, 19);
             // Band keys count from one: freq_3 lands in bands[2] and bandWidth_1 in bands[0]. The
             // later freq_4 must not disturb the third band.
             EXPECT_EQ(fx.filter.bands[2].freq, 9000.0f);
             EXPECT_EQ(fx.filter.bands[0].bandWidth, 1.5f);
             EXPECT_EQ(fx.filter.shiftB, 0.1f);
             EXPECT_EQ(fx.filter.resC, 0.2f);
             EXPECT_EQ(fx.filter.typeA, 0.3f);
             EXPECT_EQ(fx.filter.bypC, 0.4f);
             // "gain" without a band number is a separate value and doesn't go to a band.
             EXPECT_EQ(fx.filter.versatileGain, 0.7f);
         }},
        {"filter words are case-sensitive", {}, 25, {{"type", "LP2POLE"}},
         [&](const BParFX& fx) { EXPECT_EQ(fx.filter.type, reset.filter.type); }},
        {"morph filter; linearPhase YES is false", {}, 30,
         {{"morph", "0.4"}, {"dry", "0.2"}, {"morphMapIdx", "3"}, {"linearPhase", "YES"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.type, BParFX::kMorphFilter);
             EXPECT_EQ(fx.dyx.morph, 0.4f);
             EXPECT_EQ(fx.dyx.dry, 0.2f);
             EXPECT_EQ(fx.dyx.morphMapIdx, 3);
             // A flag is true only for the exact lower-case "yes"; "YES" reads as false.
             EXPECT_FALSE(fx.dyx.linearPhase);
         }},
    };
    runCases(cases);
}

TEST(Z2EffectSlots, EveryKindChoosesItsEffectType)
{
    // Indexed by kind - 25, so the order is that of the kinds: kind 25 expects 8, kind 44 expects
    // expected[19], which is 32. Plain numbers are used so that a changed type value fails here,
    // where a comparison by constant name would still pass.
    const int32_t expected[] = {8, 2, 3, 34, 4, 5, 6, 9, 11, 13, 14, 15, 20, 7, 10, 30, 29, 28, 31, 32, 12, 33};
    for (int32_t kind = 25; kind <= 46; ++kind)
        EXPECT_EQ(SER::effectTypeOfTextKind(kind), expected[kind - 25]) << kind;
    // The neighbours on both sides of the range give 0, which readTextEffect treats as "leave the
    // type alone" in the kind 20 row above.
    EXPECT_EQ(SER::effectTypeOfTextKind(24), 0);
    EXPECT_EQ(SER::effectTypeOfTextKind(47), 0);

    // Without a sub-list only the slot's own keys are read.
    BParFX slot;
    slot.setDefaults();
    // A type other than the default is set first, so the check below can tell "left alone" from
    // "reset".
    slot.type = BParFX::kReverb;
    const EntryList own{{"bypass", "yes"}, {"unknown", "1"}};
    // One entry is consumed: "bypass" is known, "unknown" is not counted.
    EXPECT_EQ(SER::readTextEffect(slot, own, nullptr, BPath(), 0), 1);
    EXPECT_EQ(slot.type, BParFX::kReverb);
    EXPECT_TRUE(slot.bypass);
}

TEST(Z2EffectSlots, AnOutputBusSlotKeepsWhatItsListOmits)
{
    BParFX slot;
    slot.setDefaults();
    // The slot already holds the type that kind 40 selects. Reading must write over single values
    // and not reset the block first.
    slot.type = BParFX::kChorus;
    slot.chorus.depth = 0.1f;
    slot.chorus.phase = 0.2f;
    slot.outLevel = 0.3f;
    const EntryList own{{"bypass", "yes"}};
    const EntryList sub({{"speed", "0.9"}}, 40);
    // The count covers both lists: "bypass" from the slot's own and "speed" from the sub-list.
    EXPECT_EQ(SER::readTextEffect(slot, own, &sub.list, BPath(), 0), 2);
    EXPECT_EQ(slot.chorus.speed, 0.9f);
    EXPECT_EQ(slot.chorus.depth, 0.1f);
    EXPECT_EQ(slot.chorus.phase, 0.2f);
    // The slot's own list gives no outLevel, so this keeps its earlier value as the chorus members
    // do.
    EXPECT_EQ(slot.outLevel, 0.3f);
}

// --- Dynamics, gain and routing -------------------------------------------------

TEST(Z2EffectSlots, DynamicsGainAndRouting)
{
    const std::vector<EffectCase> cases = {
        {"compressor at 0.60: threshold 0.5 becomes -6 dB", {}, 26, {{"version", "0.60"}, {"threshold", "0.5"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.type, BParFX::kCompressor);
             // Same rule as the equaliser gains: 6 * log2(0.5) is exactly -6, where 20 *
             // log10(0.5) would be -6.02.
             EXPECT_NEAR(fx.compressor.threshold, -6.0f, 1e-5f);
         }},
        {"compressor at 0.70 keeps the threshold", {}, 26,
         {{"version", "0.70"}, {"threshold", "0.5"}, {"ratio", "0.3"}, {"attack", "10"}, {"release", "100"},
          {"stereoLink", "no"}, {"model", "enhanced"}},
         [](const BParFX& fx) {
             // The compressor still converts at 0.60 and no longer does at 0.70. The change-over
             // version differs between effects, so it can't be shared with the limiter below.
             EXPECT_EQ(fx.compressor.threshold, 0.5f);
             EXPECT_EQ(fx.compressor.ratio, 0.3f);
             EXPECT_EQ(fx.compressor.attack, 10.0f);
             EXPECT_EQ(fx.compressor.release, 100.0f);
             EXPECT_FALSE(fx.compressor.stereoLink);
             EXPECT_EQ(fx.compressor.model, BParFXCompressor::kEnhanced);
         }},
        {"compressor model Pro keeps the model (case-sensitive); pro is 2", {}, 26,
         {{"version", "0.70"}, {"model", "pro"}, {"model", "Pro"}},
         [](const BParFX& fx) { EXPECT_EQ(fx.compressor.model, BParFXCompressor::kPro); }},
        {"an old threshold of 0 takes the lowest threshold", {}, 26, {{"version", "0.60"}, {"threshold", "0"}},
         [](const BParFX& fx) { EXPECT_EQ(fx.compressor.threshold, -68.0f); }},
        {"limiter at 0.5f: input gain 2 becomes 6 dB", {}, 27, {{"version", "0.5f"}, {"inGain", "2.0"}, {"rlsTime", "7"}},
         [](const BParFX& fx) {
             // "0.5f" is hexadecimal, the last version before "0.60". This row and the next
             // therefore pin the limiter's change-over to one exact step.
             EXPECT_EQ(fx.type, BParFX::kLimiter);
             // 6 * log2(2.0) = 6. The release time in the same list is stored without conversion.
             EXPECT_NEAR(fx.limiter.inGain, 6.0f, 1e-5f);
             EXPECT_EQ(fx.limiter.rlsTime, 7.0f);
         }},
        {"limiter at 0.60 keeps the input gain", {}, 27, {{"version", "0.60"}, {"inGain", "2.0"}},
         [](const BParFX& fx) { EXPECT_EQ(fx.limiter.inGain, 2.0f); }},
        {"an old negative input gain takes the lowest input gain", {}, 27, {{"version", "0.5f"}, {"inGain", "-1"}},
         [](const BParFX& fx) { EXPECT_EQ(fx.limiter.inGain, -24.0f); }},
        {"gainer", {}, 28, {{"gain", "1.5"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.type, BParFX::kGainer);
             EXPECT_EQ(fx.gainer.gain, 1.5f);
         }},
        {"inverter", {}, 29, {{"phase", "yes"}, {"panorama", "Yes"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.type, BParFX::kInverter);
             EXPECT_TRUE(fx.inverter.phase);
             // "Yes" with a capital is not the word "yes", so the flag ends up false.
             EXPECT_FALSE(fx.inverter.panorama);
         }},
        {"only level_3 changes only the fourth send level", {}, 45, {{"level_3", "0.25"}, {"level_8", "0.5"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.type, BParFX::kSendLevels);
             const BParFXSendLevels reset;
             // Level keys count from zero, unlike the band keys of the filters: level_3 is
             // levels[3], the fourth. Each level is checked, so a level_8 entry that spilled into
             // another one would show.
             for (int i = 0; i < BParFXSendLevels::kLevels; ++i)
                 EXPECT_EQ(fx.sendLevels.levels[i], i == 3 ? 0.25f : reset.levels[i]) << i;
         }},
        {"stereo spread", {}, 39, {{"spread", "0.6"}, {"pan", "-0.2"}, {"pseudo", "yes"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.type, BParFX::kStereoSpread);
             EXPECT_EQ(fx.stereoSpread.spread, 0.6f);
             EXPECT_EQ(fx.stereoSpread.pan, -0.2f);
             EXPECT_TRUE(fx.stereoSpread.pseudo);
         }},
    };
    runCases(cases);
}

// --- Time-based and modulation effects -------------------------------------------

class Z2TimeEffects : public ::testing::Test {
protected:
    // The stored text of a path given in the POSIX form.
    static std::string stored(const std::string& posix)
    {
        // The path is turned into the text form that an "irFile" entry carries. A null result
        // comes back as an empty string, which the callers reject before using it.
        BPath path;
        path.setText(posix, BPath::kPosix);
        const BString text = path.toStoredString();
        return text.isNull() ? std::string() : std::string(text.text());
    }
    // Brings a path the reader stored into a form that can be compared with the file system's own
    // strings.
    static std::string posix(const BPath& path)
    {
        std::string out;
        path.toString(out, BPath::kPosix);
        return out;
    }

    zt::TempDir dir;
};

TEST_F(Z2TimeEffects, TimeBasedAndModulationEffects)
{
    const std::vector<EffectCase> cases = {
        {"delay with a note value of 0: value 0, off, mode 1", {}, 44,
         {{"time", "120"}, {"feedback", "0.5"}, {"panning", "0.1"}, {"damping", "0.3"}, {"noteValue_time", "0"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.delay.time, 120.0f);
             EXPECT_EQ(fx.delay.feedback, 0.5f);
             EXPECT_EQ(fx.delay.panning, 0.1f);
             EXPECT_EQ(fx.delay.damping, 0.3f);
             // A note value of 0 switches tempo sync off but still sets the mode to 1. Compare the
             // chorus row below, where 4 gives synced, length 4 and the same mode.
             EXPECT_EQ(fx.delay.noteValueTime.length, 0.0f);
             EXPECT_FALSE(fx.delay.noteValueTime.synced);
             EXPECT_EQ(fx.delay.noteValueTime.mode, 1);
         }},
        {"chorus synced to 4 units", {}, 40,
         {{"depth", "0.3"}, {"speed", "0.2"}, {"phase", "0.1"}, {"noteValue_speed", "4"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.type, BParFX::kChorus);
             EXPECT_EQ(fx.chorus.depth, 0.3f);
             EXPECT_EQ(fx.chorus.speed, 0.2f);
             EXPECT_EQ(fx.chorus.phase, 0.1f);
             EXPECT_TRUE(fx.chorus.noteValueSpeed.synced);
             EXPECT_EQ(fx.chorus.noteValueSpeed.length, 4.0f);
             EXPECT_EQ(fx.chorus.noteValueSpeed.mode, 1);
         }},
        {"flanger", {}, 41, {{"color", "2.5"}, {"feedback", "0.7"}, {"noteValue_speed", "2"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.type, BParFX::kFlanger);
             EXPECT_EQ(fx.flanger.color, 2.5f);
             EXPECT_EQ(fx.flanger.feedback, 0.7f);
             // The sync key works the same way here as in the chorus: the number in the text is
             // taken as the length without scaling.
             EXPECT_EQ(fx.flanger.noteValueSpeed.length, 2.0f);
         }},
        {"phaser", {}, 42, {{"depth", "0.9"}, {"speed", "0.4"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.type, BParFX::kPhaser);
             EXPECT_EQ(fx.phaser.depth, 0.9f);
             EXPECT_EQ(fx.phaser.speed, 0.4f);
         }},
        {"reverb: filter is the damping", {}, 43,
         {{"preDelay", "30"}, {"roomsize", "0.6"}, {"stereo", "0.5"}, {"color", "0.4"}, {"filter", "0.3"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.type, BParFX::kReverb);
             EXPECT_EQ(fx.reverb.preDelay, 30.0f);
             EXPECT_EQ(fx.reverb.roomsize, 0.6f);
             // The text key is "filter" but the member is called damping; there is no entry named
             // "damping" in this list.
             EXPECT_EQ(fx.reverb.damping, 0.3f);
         }},
        {"rotator", {}, 35, {{"speed", "1"}, {"accelLo", "0.6"}, {"mix", "0.5"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.type, BParFX::kRotator);
             EXPECT_EQ(fx.rotator.speed, 1.0f);
             EXPECT_EQ(fx.rotator.accelLo, 0.6f);
             EXPECT_EQ(fx.rotator.mix, 0.5f);
         }},
    };
    runCases(cases);
}

TEST_F(Z2TimeEffects, ConvolutionBlockSizesAndLatencyCompensation)
{
    // An absent block size keeps the default. A size of -1 means 256 at 0.6f but 0 at 0.70, 4096
    // is cut to 1024, and 512 is kept. An absent latency entry gives true at 0.6f and false at
    // 0.5f, while a given one decides for itself whatever the version: "yes" is true, "YES" and
    // "no" are false.
    const struct {
        const char* version;
        const char* blockSize; // null: absent
        const char* latency;   // null: absent
        int32_t expectedSize;
        bool expectedLatency;
    } cases[] = {
        {"0.6f", nullptr, nullptr, BParFXIRC().convolutionBlockSize, true},
        {"0.6f", "-1", nullptr, 256, true},
        {"0.70", "-1", nullptr, 0, true},
        {"0.80", "4096", nullptr, 1024, true},
        {"0.80", "512", "no", 512, false},
        {"0.5f", nullptr, nullptr, BParFXIRC().convolutionBlockSize, false},
        {"0.60", nullptr, "YES", BParFXIRC().convolutionBlockSize, false},
        {"0.5f", nullptr, "yes", BParFXIRC().convolutionBlockSize, true},
    };
    for (const auto& c : cases) {
        EntryList list({{"version", c.version}}, 46);
        // The key is added only when the row has a text, because an absent key and an empty value
        // are different inputs.
        if (c.blockSize)
            list.add("convolutionBlockSize", c.blockSize);
        if (c.latency)
            list.add("bypassLatencyCompensation", c.latency);
        BParFXIRC irc;
        SER::readTextConvolution(irc, list, BPath(), 0);
        // A dash in the failure text stands for a key that was not given.
        EXPECT_EQ(irc.convolutionBlockSize, c.expectedSize) << c.version << " " << (c.blockSize ? c.blockSize : "-");
        EXPECT_EQ(irc.bypassLatencyCompensation, c.expectedLatency)
            << c.version << " " << (c.latency ? c.latency : "-");
    }
}

TEST_F(Z2TimeEffects, ConvolutionValuesAndTheImpulseResponseReference)
{
    BPath folder;
    // The trailing slash makes this a folder instead of a file named "piano"; the assertion below
    // confirms it. Relative references start from here.
    folder.setText((dir.path() / "patches" / "piano").string() + "/", BPath::kPosix);
    ASSERT_FALSE(folder.isFile());

    const std::string relative = stored("../ir/hall.wav");
    const std::string absolute = stored((dir.path() / "abs" / "room.wav").string());
    const std::string folderOnly = stored((dir.path() / "ir").string() + "/");
    // An empty text here would turn the row into a copy of the last one, which gives no file at
    // all, and the real reference would go untested.
    ASSERT_FALSE(relative.empty());
    ASSERT_FALSE(absolute.empty());
    ASSERT_FALSE(folderOnly.empty());

    // From patches/piano/, "../ir/hall.wav" climbs one level and gives patches/ir/hall.wav. An
    // absolute path ignores the patch folder. A reference that names only a folder, or nothing,
    // yields an empty path.
    const struct {
        std::string irFile;
        std::string expected;
    } cases[] = {
        {relative, (dir.path() / "patches" / "ir" / "hall.wav").string()},
        {absolute, (dir.path() / "abs" / "room.wav").string()},
        {folderOnly, ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const EntryList list({{"irFile", c.irFile.c_str()}, {"envTime_7", "0.9"}, {"envLevel_0", "-3"},
                              {"reverse", "yes"}, {"preDelay", "12"}, {"freqLowPass_LR", "8000"},
                              {"er_lr_XPoint", "0.4"}, {"envActive", "yes"}},
                             46);
        BParFXIRC irc;
        // An old path is planted so that the two rows expecting an empty result prove the path was
        // cleared and not just never set.
        irc.irPath.setText("/stale.wav", BPath::kPosix);
        // All eight entries count in each row, also when "irFile" is empty or names only a folder.
        EXPECT_EQ(SER::readTextConvolution(irc, list, folder, 0), 8);
        EXPECT_EQ(posix(irc.irPath), c.expected) << c.irFile;
        // The climb must be worked into the folder names; a path that still holds an "up" step
        // would fail even if it led to the right file.
        for (const BPathElement& element : irc.irPath.elements())
            EXPECT_NE(element.kind, BPathElement::kUp) << c.irFile;
        // Envelope keys count from zero: envTime_7 is index 7 and envLevel_0 is index 0.
        EXPECT_EQ(irc.envTimes[7], 0.9f);
        EXPECT_EQ(irc.envLevels[0], -3.0f);
        EXPECT_TRUE(irc.reverse);
        EXPECT_TRUE(irc.envActive);
        EXPECT_EQ(irc.preDelay, 12.0f);
        EXPECT_EQ(irc.freqLowPass_LR, 8000.0f);
        EXPECT_EQ(irc.er_lr_XPoint, 0.4f);
    }

    // Without "irFile" the path stays as it was.
    BParFXIRC kept;
    // A missing key is not the same as an empty one: the empty "irFile" above clears the path,
    // while here nothing touches it.
    kept.irPath.setText("/kept.wav", BPath::kPosix);
    SER::readTextConvolution(kept, EntryList({{"reverse", "yes"}}, 46), folder, 0);
    EXPECT_EQ(posix(kept.irPath), "/kept.wav");
}

// The library and factory folders the rooted references below lead to.
BPath gLibraryFolder, gFactoryFolder;

TEST_F(Z2TimeEffects, RootedImpulseResponsesGoToTheirLibraryOrTheCommonFiles)
{
    std::filesystem::create_directories(dir.path() / "lib" / "ir");
    std::filesystem::create_directories(dir.path() / "common" / "ir");
    gLibraryFolder.setText((dir.path() / "lib").string() + "/", BPath::kPosix);
    gFactoryFolder.setText((dir.path() / "common").string() + "/", BPath::kPosix);
    // Only id 0x4210 with sub-id 0 has a folder; other ids get an empty path, which is how the
    // last row gets its unregistered library. The lambdas capture nothing and take the folders
    // from the variables above.
    setContentLibraryFolderHook(
        [](uint16_t id, int32_t subId) { return id == 0x4210 && subId == 0 ? gLibraryFolder : BPath(); });
    setFactoryFolderHook([] { return gFactoryFolder; });

    BPath inLibrary, inFactory;
    inLibrary.setText((dir.path() / "lib" / "ir" / "hall.wav").string(), BPath::kPosix);
    inFactory.setText((dir.path() / "common" / "ir" / "plate.wav").string(), BPath::kPosix);
    BPath libraryRooted;
    // The rooted forms are made after the hooks are set, because these calls are given an id or
    // nothing at all, never a folder.
    inLibrary.relativeToLibrary(libraryRooted, 0x4210, 0);
    const BPath factoryRooted = inFactory.relativeToFactory();
    // If either path had stayed absolute, the rows below would pass without resolving a root.
    ASSERT_EQ(libraryRooted.kind(), BPath::kLibraryRooted);
    ASSERT_EQ(factoryRooted.kind(), BPath::kFactoryRooted);

    BPath patchFolder;
    // This folder is neither the library nor the common one, so resolving a rooted reference
    // against the patch folder would give a wrong path and fail.
    patchFolder.setText((dir.path() / "patches").string() + "/", BPath::kPosix);
    const struct {
        BString stored;
        int32_t libraryId;
        std::string expected;
    } cases[] = {
        {libraryRooted.toStoredString(), 0x4210, posix(inLibrary)},
        {factoryRooted.toStoredString(), 0, posix(inFactory)},
        // A library that is not registered leaves the rooted reference.
        {libraryRooted.toStoredString(), 0x4211, posix(libraryRooted)},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.stored.isNull());
        BParFXIRC irc;
        // The library id comes from the caller and is the only thing that differs between the
        // first and the last row. The factory row passes 0, since its root needs no library.
        SER::readTextConvolution(irc, EntryList({{"irFile", c.stored.text()}}, 46), patchFolder, c.libraryId);
        EXPECT_EQ(posix(irc.irPath), c.expected) << c.stored.text();
    }
    // The hooks are shared state and stay installed until replaced, so they are cleared once the
    // rows are done.
    setContentLibraryFolderHook(nullptr);
    setFactoryFolderHook(nullptr);
}

// --- Amplifier, distortion and lo-fi ------------------------------------------------

TEST(Z2EffectSlots, AmplifierDistortionAndLoFi)
{
    const std::vector<EffectCase> cases = {
        {"shaper at 0.6f doubles the shape", {}, 38, {{"version", "0.6f"}, {"shape", "0.3"}, {"type", "2"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.type, BParFX::kShaper);
             // Old shapes are stored at half scale: 0.3 becomes 0.6 at 0.6f and stays 0.3 at 0.70.
             // The type number in the same list is not scaled.
             EXPECT_FLOAT_EQ(fx.shaper.shape, 0.6f);
             EXPECT_EQ(fx.shaper.type, 2);
         }},
        {"shaper at 0.70 keeps it", {}, 38, {{"version", "0.70"}, {"shape", "0.3"}},
         [](const BParFX& fx) { EXPECT_EQ(fx.shaper.shape, 0.3f); }},
        {"twang without polyphonic is monophonic", {}, 36, {{"volume", "0.5"}, {"bright", "yes"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.type, BParFX::kTwang);
             // The text says "polyphonic" and the member holds the opposite. With the key absent
             // the result is monophonic, and "yes" in the next row makes it false.
             EXPECT_TRUE(fx.twang.monophonic);
             EXPECT_TRUE(fx.twang.bright);
             EXPECT_EQ(fx.twang.volume, 0.5f);
         }},
        {"twang polyphonic yes", {}, 36, {{"polyphonic", "yes"}, {"bright", "no"}, {"mid", "0.2"}},
         [](const BParFX& fx) {
             EXPECT_FALSE(fx.twang.monophonic);
             EXPECT_FALSE(fx.twang.bright);
             EXPECT_EQ(fx.twang.mid, 0.2f);
         }},
        {"zeduzuvi bright yes stores 0", {}, 34, {{"bright", "yes"}, {"tone", "0.1"}, {"mix", "0.4"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.type, BParFX::kZeduzuvi);
             // The flag is stored as a number and inverted: "yes" gives 0, not 1.
             EXPECT_EQ(fx.zeduzuvi.bright, 0.0f);
             EXPECT_EQ(fx.zeduzuvi.tone, 0.1f);
             EXPECT_EQ(fx.zeduzuvi.mix, 0.4f);
         }},
        {"distortion transistor, then Tube kept", {}, 33,
         {{"type", "transistor"}, {"type", "Tube"}, {"drive", "0.6"}, {"damping", "0.2"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.type, BParFX::kDistortion);
             // "Tube" with a capital matches no type word, so the earlier "transistor" stands
             // instead of falling back to a default.
             EXPECT_EQ(fx.distortion.type, BParFXDistortion::kTransistor);
             EXPECT_EQ(fx.distortion.drive, 0.6f);
         }},
        {"cabinet type 12 is held to 10", {}, 37, {{"cabinetType", "12"}, {"size", "0.5"}, {"air", "0.1"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.type, BParFX::kCabinet);
             // Out-of-range cabinet numbers are clamped to 0..10, so 12 gives 10 and -3 gives 0.
             // The surround counts further down behave differently: there a bad number is dropped.
             EXPECT_EQ(fx.cabinet.cabinetType, 10);
             EXPECT_EQ(fx.cabinet.size, 0.5f);
         }},
        {"cabinet type -3 is held to 0", {}, 37, {{"cabinetType", "-3"}},
         [](const BParFX& fx) { EXPECT_EQ(fx.cabinet.cabinetType, 0); }},
        {"cabinet type 4 stays", {}, 37, {{"cabinetType", "4"}, {"treble", "0.3"}, {"bass", "-0.3"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.cabinet.cabinetType, 4);
             EXPECT_EQ(fx.cabinet.bass, -0.3f);
         }},
        {"lo-fi", {}, 32,
         {{"bits", "0.25"}, {"downSample", "0.5"}, {"shIsInteger", "yes"}, {"noiseLevel", "-20"}, {"noiseColor", "0.9"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.type, BParFX::kLoFi);
             EXPECT_EQ(fx.lofi.bits, 0.25f);
             EXPECT_TRUE(fx.lofi.shIsInteger);
             // A negative level passes through unchanged.
             EXPECT_EQ(fx.lofi.noiseLevel, -20.0f);
             EXPECT_EQ(fx.lofi.noiseColor, 0.9f);
         }},
    };
    runCases(cases);
}

// --- Surround panner ---------------------------------------------------------------

// Two known layouts: id 7 with three speakers, id 2 with one.
class FakeSpeakers : public SpeakerCatalogue {
public:
    // Only the points of the layout and the count are written; the rest of the table keeps what it
    // held. For an unknown id the list is not touched at all. Both facts carry expectations in the
    // panner rows.
    bool fill(SurroundPointList& list, int32_t id) const override
    {
        if (id == 7) {
            list.points[0] = {0.1f, 0.0f, 2};
            list.points[1] = {0.9f, 0.0f, 3};
            list.points[2] = {0.5f, 1.0f, 5};
            list.count = 3;
            return true;
        }
        if (id == 2) {
            list.points[0] = {0.5f, 0.0f, 4};
            list.count = 1;
            return true;
        }
        return false;
    }
};

class Z2SurroundPanner : public ::testing::Test {
protected:
    // The reader finds the catalogue through a global pointer, so it is set before each test and
    // taken back while the member it points to still exists.
    void SetUp() override { setSpeakerCatalogue(&catalogue); }
    void TearDown() override { setSpeakerCatalogue(nullptr); }

    FakeSpeakers catalogue;
};

TEST_F(Z2SurroundPanner, SpeakersSourcesSettingsAndLayouts)
{
    // Rows that give setup 99 use an id FakeSpeakers doesn't know, so no layout replaces the
    // speaker entries under test.
    const std::vector<EffectCase> cases = {
        {"flags 5 then role 2 leaves 2; role then flags leaves the flags", {}, 31,
         {{"presetSpeakerSetup", "99"}, {"spk_03_flags", "5"}, {"spk_03_role", "2"}, {"src_01_role", "3"},
          {"src_01_flags", "6"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.type, BParFX::kSurroundPanner);
             // "flags" and "role" write the same member, so the later entry wins: 5 then 2 leaves
             // 2, and for the source 3 then 6 leaves 6.
             EXPECT_EQ(fx.surroundPanner.speakers.points[3].flags, 2);
             EXPECT_EQ(fx.surroundPanner.sources.points[1].flags, 6);
         }},
        {"spk_3_x is ignored, spk_03_x read", {}, 31,
         {{"presetSpeakerSetup", "99"}, {"spk_3_x", "0.7"}, {"spk_03_x", "0.3"}, {"spk_15_y", "0.8"}, {"spk_16_x", "1"}},
         [](const BParFX& fx) {
             // Point numbers need two digits, so spk_3_x with 0.7 is passed over and spk_03_x with
             // 0.3 counts. 15 is the last valid point; spk_16_x must not be written past the
             // table.
             EXPECT_EQ(fx.surroundPanner.speakers.points[3].x, 0.3f);
             EXPECT_EQ(fx.surroundPanner.speakers.points[15].y, 0.8f);
         }},
        {"a known layout overrides numSpk and its speakers' positions", {}, 31,
         {{"numSpk", "5"}, {"spk_00_x", "0.4"}, {"spk_02_y", "0.4"}, {"spk_03_x", "0.33"}, {"spk_04_y", "0.44"},
          {"presetSpeakerSetup", "7"}},
         [](const BParFX& fx) {
             const SurroundPointList& spk = fx.surroundPanner.speakers;
             // Layout 7 has three speakers, so its count replaces the 5 from the text and its
             // points replace 0 to 2. Points 3 and 4 lie beyond the layout and keep 0.33 and 0.44.
             EXPECT_EQ(spk.count, 3);
             EXPECT_EQ(spk.points[0].x, 0.1f);
             EXPECT_EQ(spk.points[2].y, 1.0f);
             EXPECT_EQ(spk.points[2].flags, 5);
             EXPECT_EQ(spk.points[3].x, 0.33f);
             EXPECT_EQ(spk.points[4].y, 0.44f);
         }},
        {"an unknown layout keeps the table and numSpk", {}, 31,
         {{"numSpk", "5"}, {"numSrc", "2"}, {"spk_00_x", "0.4"}, {"presetSpeakerSetup", "40"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.surroundPanner.speakers.count, 5);
             EXPECT_EQ(fx.surroundPanner.sources.count, 2);
             EXPECT_EQ(fx.surroundPanner.speakers.points[0].x, 0.4f);
             // The id is stored even though the catalogue has no such layout; the table and the
             // counts come from the text alone.
             EXPECT_EQ(fx.surroundPanner.presetSpeakerSetup, 40);
         }},
        {"counts outside 0..16 keep the member", {}, 31,
         {{"presetSpeakerSetup", "99"}, {"numSpk", "6"}, {"numSpk", "17"}, {"numSrc", "3"}, {"numSrc", "-1"}},
         [](const BParFX& fx) {
             // 17 and -1 are ignored, not clamped, so the earlier 6 and 3 remain.
             EXPECT_EQ(fx.surroundPanner.speakers.count, 6);
             EXPECT_EQ(fx.surroundPanner.sources.count, 3);
         }},
        {"counts 0 and 16 are taken", {}, 31, {{"presetSpeakerSetup", "99"}, {"numSpk", "16"}, {"numSrc", "0"}},
         [](const BParFX& fx) {
             // Both ends of the range are valid: 16 fills points 0 to 15, and 0 means no sources.
             EXPECT_EQ(fx.surroundPanner.speakers.count, 16);
             EXPECT_EQ(fx.surroundPanner.sources.count, 0);
         }},
        {"at 0.6f offsets double and the LFE volume becomes decibels", {}, 31,
         {{"version", "0.6f"}, {"offsetX", "0.25"}, {"offsetY", "0.1"}, {"offsetDistance", "0.2"},
          {"offsetAzimuth", "0.3"}, {"lfeVolume", "0.5"}},
         [](const BParFX& fx) {
             const BParFXSurroundPanner& p = fx.surroundPanner;
             // X, Y and distance are doubled for old versions (0.25 to 0.5, 0.1 to 0.2, 0.2 to
             // 0.4). The azimuth is an offset too but stays at 0.3.
             EXPECT_EQ(p.offsetX, 0.5f);
             EXPECT_EQ(p.offsetY, 0.2f);
             EXPECT_EQ(p.offsetDistance, 0.4f);
             EXPECT_EQ(p.offsetAzimuth, 0.3f);
             // 6 * log2(0.5) = -6, the same conversion as for the old filter gains.
             EXPECT_NEAR(p.lfeVolume, -6.0f, 1e-5f);
         }},
        {"at 0.70 they stay", {}, 31, {{"version", "0.70"}, {"offsetX", "0.25"}, {"lfeVolume", "0.5"}},
         [](const BParFX& fx) {
             EXPECT_EQ(fx.surroundPanner.offsetX, 0.25f);
             EXPECT_EQ(fx.surroundPanner.lfeVolume, 0.5f);
         }},
        {"an old LFE volume of 0 takes the lowest LFE volume", {}, 31, {{"version", "0.6f"}, {"lfeVolume", "0"}},
         [](const BParFX& fx) { EXPECT_EQ(fx.surroundPanner.lfeVolume, -36.0f); }},
        {"volume words are case-sensitive; the settings after one are still read", {}, 31,
         {{"volumeAlgorithm", "volume_algorithm_logarithmic"}, {"useSpeakerDelays", "yes"},
          {"volumeAlgorithm", "Volume_algorithm_sinusoid"}, {"useAirAbsorption", "no"}, {"useDopplerEffect", "yes"},
          {"lfeXOverFreq", "120"}, {"size", "0.5"}, {"divergence", "0.2"}, {"amountAir", "0.1"},
          {"amountDelay", "0.2"}, {"amountDoppler", "0.3"}},
         [](const BParFX& fx) {
             const BParFXSurroundPanner& p = fx.surroundPanner;
             // Flags and numbers stand both between and after the two volume words, so handling a
             // word, accepted or not, must not end the reading of the keys that follow.
             EXPECT_EQ(p.volumeAlgorithm, 2);
             EXPECT_TRUE(p.useSpeakerDelays);
             EXPECT_FALSE(p.useAirAbsorption);
             EXPECT_TRUE(p.useDopplerEffect);
             EXPECT_EQ(p.lfeXOverFreq, 120.0f);
             EXPECT_EQ(p.size, 0.5f);
             EXPECT_EQ(p.divergence, 0.2f);
             EXPECT_EQ(p.amountAir, 0.1f);
             EXPECT_EQ(p.amountDelay, 0.2f);
             EXPECT_EQ(p.amountDoppler, 0.3f);
         }},
    };
    runCases(cases);
}

TEST_F(Z2SurroundPanner, KeysInAnyOrderAreAllConsumed)
{
    // Sources before speakers, settings before both, a key repeated: every
    // known entry counts once, the unknown and the unlisted word do not.
    const EntryList list({{"offsetY", "0.1"}, {"src_15_x", "0.2"}, {"spk_00_y", "0.3"}, {"numSrc", "1"},
                          {"src_15_x", "0.4"}, {"version", "0.80"}, {"bogus", "1"},
                          {"volumeAlgorithm", "loud"}, {"spk_07_role", "9"}},
                         31);
    BParFXSurroundPanner panner;
    panner.reset();
    // Nine entries minus "bogus" and the unlisted word "loud" make seven. The repeated src_15_x
    // counts both times, and the version entry counts as well.
    EXPECT_EQ(SER::readTextSurroundPanner(panner, list), 7);
    // The later of the two src_15_x entries wins, 0.4 over 0.2.
    EXPECT_EQ(panner.sources.points[15].x, 0.4f);
    EXPECT_EQ(panner.speakers.points[0].y, 0.3f);
    EXPECT_EQ(panner.speakers.points[7].flags, 9);
    // "loud" leaves the value that reset() gave.
    EXPECT_EQ(panner.volumeAlgorithm, 1);
    // At 0.80 offsets are no longer doubled, and the value stays 0.1 although the version entry
    // comes after it in the list.
    EXPECT_EQ(panner.offsetY, 0.1f);
}

} // namespace
