// The format-B readers below the zone, reached the user's way: a small
// generation-1 file loaded by BFormatBParser (with the format's own module
// readers, the parameter names and modulation destinations of the engine)
// into a fresh staging, then checked on the parameter blocks.

#include "engine/model/automation_object.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"
#include "engine/parameters/parameter_name_maps.h"
#include "engine/patchio/patch_staging.h"
#include "engine/patchio/tests/patchio_test_support.h"
#include "engine/patchio/textpatch/b_patch_parser.h"
#include "engine/patchio/textpatch/tests/b_test_support.h"
#include "engine/serialisation/blocks/mod_shaping.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/voices/voice_limit.h"
#include "test_support.h"

#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// The bit in a target's flags that carries the direction, because the intensity is stored as a
// magnitude: -0.5 becomes 0.5 with this bit set.
constexpr uint8_t kInvertedBit = 0x02;
// The destination numbers behind the words "volume" and "pitch", written out here so that
// renumbering them makes these tests fail.
constexpr int32_t kVolume = 2, kPitch = 6;

// Fixture that writes a small format-B file, loads it and hands out references into the staged
// rack. Each load helper drops the staging before it, so a reference from loadInstrument,
// loadGroup, internalMod or externalMod ends with the next call of any of them; copy a value that
// must outlive it. A test that needs something in place before the load builds `staging` and
// `parser` itself.
class BModuleKeysTest : public patchiotest::TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        // Both name maps must exist before the first load, because the readers look up parameter
        // names and modulation destinations in them.
        buildParameterNameMap();
        buildModulationTargetKeyMap();
        // Answers each message box with 0 at once, so a load that reports something does not wait
        // for a user.
        QV::GP::setMessageBoxReplacement([](std::string_view, int, int, int, const char*) { return 0; });
    }
    void TearDown() override
    {
        // The staging goes first, while the engine it was built on and the name maps still exist;
        // the rest is undone in the reverse order of SetUp.
        dropStaging();
        QV::GP::setMessageBoxReplacement(nullptr);
        destroyModulationTargetKeyMap();
        destroyParameterNameMap();
        TreeTest::TearDown();
    }
    void dropStaging()
    {
        // The parser works on the staging's access object, so it goes before the staging.
        parser.reset();
        // Empty before a test's first load, when there is nothing to release. The samples have to
        // be adopted while the rack is alive, hence before the reset.
        if (staging)
            adoptSamplesOf(staging->rack());
        staging.reset();
    }
    BPath file(const std::string& leaf, const std::string& text, const btest::FormatBHeader& header = {})
    {
        // The temporary stream closes at the end of the statement, so the file is complete when
        // the path is used. Writing the same leaf again replaces the old content, which lets
        // loadInstrument reuse one name.
        std::ofstream(dir / leaf, std::ios::binary) << btest::formatBFile(text, header);
        BPath path;
        path.setText((dir / leaf).string(), BPath::kPosix);
        return path;
    }
    // A fresh staging, then the instrument loaded into it.
    BProgram& loadInstrument(const std::string& text)
    {
        dropStaging();
        staging = std::make_unique<BPatchStaging>(*engine);
        parser = std::make_unique<BFormatBParser>(staging->access());
        // An ASSERT macro returns without a value and cannot stand in a function that returns a
        // reference. EXPECT records a failed load and goes on, so the null check below has to
        // throw before the pointer is dereferenced; googletest reports the exception as a failure
        // of the test.
        EXPECT_EQ(parser->load(file("i.zqi", text), false, 0, -1, false, nullptr), BFormatBParser::kLoaded) << text;
        BProgram* program = staging->rack().program(0);
        if (!program)
            throw std::runtime_error("nothing loaded");
        return *program;
    }
    // An instrument of `version` with one group holding `body`.
    BGroup& loadGroup(const std::string& body, const std::string& version = "0.60")
    {
        // `version` reaches the instrument header alone; the group header stays at 0.60, and the
        // objects in `body` bring their own versions.
        BProgram& program = loadInstrument("Instrument " + version + " \"i\" 0 {\n  Group 0.60 \"g\" 0 {\n" + body
                                           + "\n  }\n}\n");
        if (!program.group(0))
            throw std::runtime_error("no group");
        return *program.group(0);
    }
    // `slot` must equal the slot number at the end of the object's header: "IntMod 0.70 sine LFO
    // 0.80 0" is found in slot 0, the default.
    const BParInternalMod& internalMod(const std::string& body, int32_t slot = 0)
    {
        const BParInternalMod* block = loadGroup(body).internalModulators.slot(slot);
        if (!block)
            throw std::runtime_error("no internal modulator");
        return *block;
    }
    const BParExternalMod& externalMod(const std::string& body, int32_t slot = 0)
    {
        const BParExternalMod* block = loadGroup(body).externalModulators.slot(slot);
        if (!block)
            throw std::runtime_error("no external modulator");
        return *block;
    }

    // Declared before `parser`, so that it is also destroyed after it.
    std::unique_ptr<BPatchStaging> staging;
    std::unique_ptr<BFormatBParser> parser;
    zt::TempDir dir;
};

// Covers how the number in a key picks the target and how the target count follows from the keys
// that were accepted.
TEST_F(BModuleKeysTest, TargetKeysFindTheirNumberAndSetTheCount)
{
    struct Case {
        const char* entries;
        int32_t count, target, destination;
    };
    // The count is the highest accepted number plus one and at least 1: "target_3" gives 4
    // although targets 0 to 2 are not named. A key without a number means target 0. Case is
    // ignored in the numbered form, as "TARGET_2" shows, but not in the plain one: "Target =
    // pitch" sets nothing. An unknown destination does not raise the count either, so "target_5 =
    // nowhere" leaves it at 1.
    const Case cases[] = {
        {"target_3 = volume", 4, 3, kVolume},
        {"intensity = 0.5", 1, 0, 0},
        {"TARGET_2 = pitch", 3, 2, kPitch},
        {"Target = pitch", 1, 0, 0},
        {"target = pitch", 1, 0, kPitch},
        // Numbers past the sixteen targets and unknown destinations are
        // ignored.
        {"target_16 = volume target_1 = volume", 2, 1, kVolume},
        {"target_5 = nowhere", 1, 5, 0},
    };
    for (const Case& c : cases) {
        const BParInternalMod& block
            = internalMod(std::string("IntMod 0.70 sine LFO 0.80 0 { ") + c.entries + " }");
        EXPECT_EQ(block.targetCount, c.count) << c.entries;
        EXPECT_EQ(block.targets[c.target].destination, c.destination) << c.entries;
    }
    // The intensity stands before the target it belongs to, so the entries of one target may come
    // in any order.
    const BParInternalMod& named = internalMod("IntMod 0.70 sine LFO 0.80 0 { Intensity_1 = 0.25 target_1 = "
                                               "sendLevelReverb slotIdx_1 = 3 }");
    EXPECT_FLOAT_EQ(named.targets[1].intensity, 0.25f);
    EXPECT_EQ(named.targets[1].slotIndex, 3);
    // Send-chain destinations address the instrument's send chain.
    EXPECT_EQ(named.targets[1].objectIndex, 7);
}

// Covers the controller numbers that turn into sources of their own, and the split of a negative
// intensity into magnitude and flag.
TEST_F(BModuleKeysTest, ExternalSourcesMapTheirControllerAndSign)
{
    struct Case {
        const char* entries;
        int32_t source, controller;
    };
    // With midiCC, 129, 130 and 131 become the sources 11, 12 and 10 and leave controller 0. The
    // other numbers outside the controller range (128, 300, -1) keep source 4 and also end at
    // controller 0. The number counts for midiCC alone: velocity with ccNumber = 130 stays source
    // 7. An unknown source word gives source 0.
    const Case cases[] = {
        {"source = midiCC ccNumber = 7", 4, 7},
        {"source = midiCC ccNumber = 130", 12, 0},
        {"source = midiCC ccNumber = 129", 11, 0},
        {"source = midiCC ccNumber = 131", 10, 0},
        {"source = midiCC ccNumber = 128", 4, 0},
        {"source = midiCC ccNumber = 300", 4, 0},
        {"source = midiCC ccNumber = -1", 4, 0},
        {"source = velocity ccNumber = 130", 7, 0},
        {"source = nothing", 0, 0},
    };
    for (const Case& c : cases) {
        const BParExternalMod& block = externalMod(std::string("ExtMod 0.60 0 { ") + c.entries + " }");
        EXPECT_EQ(block.source, c.source) << c.entries;
        EXPECT_EQ(block.ccNumber, c.controller) << c.entries;
        EXPECT_EQ(block.initialValue, -1);
        EXPECT_EQ(block.sourceType, BParExternalMod::kExternalSource);
    }
    const BParExternalMod& inverted
        = externalMod("ExtMod 0.60 0 { source = velocity target = volume intensity = -0.5 delay = 12.7 }");
    // One object checks three conversions: -0.5 is stored as 0.5 plus the inverted bit, the delay
    // of 12.7 is cut to 12, not rounded to 13, and the header's "0.60" becomes 0x0060.
    EXPECT_FLOAT_EQ(inverted.targets[0].intensity, 0.5f);
    EXPECT_TRUE(inverted.targets[0].flags & kInvertedBit);
    EXPECT_EQ(inverted.targets[0].smoothing, 12);
    EXPECT_EQ(inverted.blockVersion, 0x0060);
}

// Covers the inversion that comes from the waveform, the destination and the object's version
// rather than from a sign in the text.
TEST_F(BModuleKeysTest, LfoWaveformsAndVersionsDecideTheInversion)
{
    struct Case {
        const char* header;
        const char* entries;
        float intensity;
        bool inverted;
    };
    // Version digits are hexadecimal, so "0.6f" is the last version before 0.70. A sawtooth at
    // 0.70 is inverted for volume but not for pitch; a rectangle on pitch is inverted up to 0.6f
    // and no longer at 0.70. The last case adds a negative intensity to the rectangle's own
    // inversion: the two cancel, which leaves 0.4 without the flag.
    const Case cases[] = {
        {"0.70 sawtooth LFO 0.80", "target = volume intensity = 0.4", 0.4f, true},
        {"0.70 sawtooth LFO 0.80", "target = pitch intensity = 0.4", 0.4f, false},
        {"0.6f rectangle LFO 0.80", "target = pitch intensity = 0.4", 0.4f, true},
        {"0.70 rectangle LFO 0.80", "target = pitch intensity = 0.4", 0.4f, false},
        {"0.6f rectangle LFO 0.80", "target = pitch intensity = -0.4", 0.4f, false},
    };
    for (const Case& c : cases) {
        const BParInternalMod& block
            = internalMod(std::string("IntMod ") + c.header + " 0 { " + c.entries + " frequency = 3.5 }");
        EXPECT_EQ(block.type, BParInternalMod::kLFO);
        EXPECT_FLOAT_EQ(block.targets[0].intensity, c.intensity) << c.header << " " << c.entries;
        EXPECT_EQ((block.targets[0].flags & kInvertedBit) != 0, c.inverted) << c.header << " " << c.entries;
        EXPECT_FLOAT_EQ(block.lfo.frequency, 3.5f);
    }
    // At 0.6f a sine also starts half a cycle in, at phase 0.5, and has the multi-LFO
    // normalisation switched on, though the text asks for neither.
    const BParInternalMod& sine = internalMod("IntMod 0.6f sine LFO 0.80 0 { levelSine = 0.3 }");
    EXPECT_FLOAT_EQ(sine.lfo.startPhase, 0.5f);
    EXPECT_TRUE(sine.lfo.normalizeMultiLFO);
    // The levels belong to the multi waveform only.
    EXPECT_NE(sine.lfo.levels[0], 0.3f);
    EXPECT_FLOAT_EQ(internalMod("IntMod 0.70 multi LFO 0.80 0 { levelSine = 0.3 }").lfo.levels[0], 0.3f);
}

// Covers a table object that stands on its own in the group and is applied to the external
// modulator after it, and the filling of entries between two named ones.
TEST_F(BModuleKeysTest, StepTablesInterpolateUpwardOnly)
{
    // t0 = 0 and t4 = 1 leave a gap of four steps, so entries 1 to 3 are filled at 0.25 each. The
    // modulator sits in slot 3, which shows that the table follows the order of the text and not a
    // slot number.
    const BParExternalMod& rising = externalMod("StepTable 0.60 { t0 = 0.0 t4 = 1.0 }\n"
                                                "ExtMod 0.60 3 { source = velocity target = volume }",
                                                3);
    // The table is dereferenced next, so a modulator without an active one must end the test here.
    ASSERT_TRUE(rising.targets[0].tableActive());
    const float expected[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(rising.targets[0].table->values[i], expected[i]) << i;

    // Here t4 comes before t0. The index falls from one key to the next, so nothing is filled
    // between them and entries 1 to 3 keep their reset values. t200 lies outside the table and is
    // dropped.
    const BParExternalMod& falling = externalMod("StepTable 0.60 { t4 = 1.0 t0 = 0.0 t200 = 0.9 }\n"
                                                 "ExtMod 0.60 0 { source = velocity target = volume }");
    ASSERT_TRUE(falling.targets[0].tableActive());
    // A freshly reset table supplies the expected values, so the test does not repeat the
    // defaults.
    BModTable untouched;
    untouched.reset();
    for (int i = 1; i < 4; ++i)
        EXPECT_FLOAT_EQ(falling.targets[0].table->values[i], untouched.values[i]) << i;
    EXPECT_FLOAT_EQ(falling.targets[0].table->values[4], 1.0f);
    // An index past the table is not clamped onto its last entry.
    EXPECT_FLOAT_EQ(falling.targets[0].table->values[127], untouched.values[127]);

    // Under a pitch-bend source the entry -1.0 is stored as 0.0.
    const BParExternalMod& bend = externalMod("StepTable 0.60 { t0 = -1.0 }\n"
                                              "ExtMod 0.60 0 { source = pitchBend target = pitch }");
    ASSERT_TRUE(bend.targets[0].tableActive());
    EXPECT_FLOAT_EQ(bend.targets[0].table->values[0], 0.0f);

    // A table that no external modulator follows is never applied.
    const BParExternalMod& before = externalMod("ExtMod 0.60 0 { source = velocity target = volume }\n"
                                                "StepTable 0.60 { t0 = 0.5 }");
    EXPECT_FALSE(before.targets[0].tableActive());
}

// Covers the envelope kinds, which each read their own set of keys, and the hold time that is
// recomputed in one mode.
TEST_F(BModuleKeysTest, EnvelopesReadTheKeysOfTheirKind)
{
    // Each call loads a new instrument, so the reference it returns ends with the next call.
    const auto envelope = [this](const std::string& kind, const std::string& entries) -> const BParEnv& {
        return internalMod("IntMod 0.70 " + kind + " Envelope 0.80 0 { " + entries + " }").envelope;
    };
    // With noteOffLessMode and full sustain the decay is added to the hold time: 0 + 100 = 100. At
    // sustain 0.0, or without the mode, hold stays as written. The sum is capped: 14000 + 5000 =
    // 19000 ends at 15000.
    EXPECT_FLOAT_EQ(envelope("ahdsr", "hold = 0 decay = 100 sustain = 1.0 noteOffLessMode = yes").ahdsr.hold, 100.0f);
    EXPECT_FLOAT_EQ(envelope("ahdsr", "hold = 0 decay = 100 sustain = 0.0 noteOffLessMode = yes").ahdsr.hold, 0.0f);
    EXPECT_FLOAT_EQ(envelope("ahdsr", "hold = 14000 decay = 5000 sustain = 1.0 noteOffLessMode = yes").ahdsr.hold,
                    15000.0f);
    EXPECT_FLOAT_EQ(envelope("ahdsr", "hold = 0 decay = 100 sustain = 1.0").ahdsr.hold, 0.0f);

    BParEnv defaults;
    defaults.reset();
    // "attack" is no key of this kind, so 77 is ignored and the ahdsr part keeps its default
    // attack.
    const BParEnv& dbd = envelope("dbd", "break = 0.3 attack = 77");
    EXPECT_EQ(dbd.type, BParEnv::kDBD);
    EXPECT_FLOAT_EQ(dbd.dbd.breakLevel, 0.3f);
    EXPECT_FLOAT_EQ(dbd.ahdsr.attack, defaults.ahdsr.attack);

    // The number in "time3" and "level3" is the index of the point. releaseEnd = 40 is not
    // accepted and leaves the default, whereas loopEnd = 2 is taken.
    const BParEnv& flexible = envelope("ostrel", "time3 = 40 level3 = 0.5 releaseEnd = 40 loopEnd = 2");
    EXPECT_FLOAT_EQ(flexible.flexible.times[3], 40.0f);
    EXPECT_FLOAT_EQ(flexible.flexible.levels[3], 0.5f);
    EXPECT_EQ(flexible.flexible.releaseEnd, defaults.flexible.releaseEnd);
    EXPECT_EQ(flexible.flexible.loopEnd, 2);
}

// Covers a sign change that depends on both the version and the full set of targets.
TEST_F(BModuleKeysTest, OldVolumeStepModulatorsNegateTheirSteps)
{
    struct Case {
        const char* partVersion;
        const char* targets;
        float step;
    };
    // The steps are negated up to version 0.5f when volume is the sole target. A second target, a
    // target other than volume, or version 0.60 leaves 0.5 as it is.
    const Case cases[] = {
        {"0.5f", "target = volume", -0.5f},
        {"0.5f", "target = volume target_1 = pitch", 0.5f},
        {"0.5f", "target = pitch", 0.5f},
        {"0.60", "target = volume", 0.5f},
    };
    for (const Case& c : cases) {
        // The version that decides is the one after IntMod; the one after Arpegg stays at 0.80.
        // The targets stand behind step_0 in the list, so the sign can be settled only once the
        // whole list is known.
        const BParInternalMod& block = internalMod(std::string("IntMod ") + c.partVersion
                                                   + " _32step Arpegg 0.80 0 { step_0 = 0.5 numSteps = 8 "
                                                   + c.targets + " }");
        EXPECT_EQ(block.type, BParInternalMod::kStepModulator);
        EXPECT_FLOAT_EQ(block.stepModulator.steps[0], c.step) << c.partVersion << " " << c.targets;
        EXPECT_EQ(block.stepModulator.numSteps, 8);
    }
}

// Covers the remaining modulator classes, told apart by the class word in the object's header.
TEST_F(BModuleKeysTest, FollowersGlidesXSyncAndUnknownClasses)
{
    // adaptionSpeed is converted (2.0 is stored as 6.0), while gain is taken as written.
    const BParInternalMod& follower = internalMod("IntMod 0.70 x EnvFollow 0.80 0 { adaptionSpeed = 2.0 gain = 3 }");
    EXPECT_EQ(follower.type, BParInternalMod::kEnvelopeFollower);
    EXPECT_NEAR(follower.envelopeFollower.adapt, 6.0f, 1e-4f);
    EXPECT_FLOAT_EQ(follower.envelopeFollower.gain, 3.0f);

    // The word before the class selects the glide mode, and giving a notevalue_coef is enough to
    // mark the time as synced.
    const BParInternalMod& glide = internalMod("IntMod 0.70 time Glide 0.80 0 { coef = 0.25 notevalue_coef = 2 }");
    EXPECT_EQ(glide.type, BParInternalMod::kGlide);
    EXPECT_EQ(glide.glide.mode, BParGlide::kTimeMode);
    EXPECT_FLOAT_EQ(glide.glide.speed, 0.25f);
    EXPECT_TRUE(glide.glide.noteValueTime.synced);

    // Only an X-sync modulator takes "modIdx".
    const BParInternalMod& sync = internalMod("IntMod 0.70 x XSync 0.80 0 { modIdx = 3 target = volume }");
    EXPECT_EQ(sync.type, BParInternalMod::kXSync);
    EXPECT_EQ(sync.xSyncModIdx, 3);
    EXPECT_EQ(sync.targets[0].destination, kVolume);
    EXPECT_EQ(internalMod("IntMod 0.70 time Glide 0.80 0 { modIdx = 3 }").xSyncModIdx, -1);

    // Class words are case-sensitive: "lfo" is not "LFO". The load still succeeds and the slot
    // holds a block of type kNone, since internalMod would throw if there were no block.
    EXPECT_EQ(internalMod("IntMod 0.70 sine lfo 0.80 0 { }").type, BParInternalMod::kNone);
}

// Loads a modulator preset into a slot that is already in use: the module's own settings change,
// while the name and the targets of the slot stay.
TEST_F(BModuleKeysTest, AModulatorPresetKeepsTheSlotsNameAndTargets)
{
    // Built by hand, because the slot must be filled before the load and loadInstrument would
    // start from an empty staging.
    staging = std::make_unique<BPatchStaging>(*engine);
    parser = std::make_unique<BFormatBParser>(staging->access());
    BProgram& program = *staging->access().createInstrument(0);
    ASSERT_EQ(program.addGroup(-1, nullptr, false), 0);
    BParInternalMod* slot = program.group(0)->internalModulators.resetSlot(2);
    ASSERT_NE(slot, nullptr);
    // The name and the pitch target are set to values the file does not have, so it shows whether
    // they survive.
    slot->name = BString("kept");
    slot->targetCount = 1;
    slot->targets[0].destination = kPitch;
    btest::FormatBHeader header;
    // The preset magic in the header marks the file as a single module rather than an instrument,
    // and its text begins with a Preset object.
    header.magic = kPatchMagicModulePreset;
    header.version = 0x50;
    const BPath path = file("p.zqp", "Preset 0.50 {\n  IntMod 0.70 ahdsr Envelope 0.80 0 { target = volume attack = 9 }\n}\n",
                            header);
    // The object in the file names slot 0, but the slot given to loadPreset, 2, decides. The
    // file's target is volume, so a load that took over the targets would show.
    EXPECT_EQ(parser->loadPreset(path, 0, 0, 2, false), BFormatBParser::kLoaded);
    // Fetched again, so the checks do not rely on `slot` still pointing at the current block.
    const BParInternalMod* loaded = program.group(0)->internalModulators.slot(2);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->type, BParInternalMod::kEnvelope);
    EXPECT_FLOAT_EQ(loaded->envelope.ahdsr.attack, 9.0f);
    EXPECT_STREQ(loaded->name.text(), "kept");
    EXPECT_EQ(loaded->targetCount, 1);
    EXPECT_EQ(loaded->targets[0].destination, kPitch);
}

// Covers the grain length, smoothing and retrigger entries, whose meaning depends on the object's
// version and, at 0.50, on the engine's sample rate.
TEST_F(BModuleKeysTest, SourceModesConvertByVersionAndRate)
{
    struct Case {
        const char* version;
        const char* entries;
        float sampleRate, grain, smooth;
        bool legato;
    };
    BParSrcMode defaults;
    // At 0.50 the grain length counts samples: 441 at 44100 Hz are 10 ms, at 22050 Hz 20 ms. A
    // rate of 0 would divide by zero, and the result matches 44100 Hz. At 0.60 the number is no
    // sample count any more: 150 gives 6.0, not the 3.4 ms of 150 samples. A smooth of 1.0 is
    // lowered to 0.99 at 0.6f and kept at 0.70. Legato is the opposite of retrigger.
    const Case cases[] = {
        {"0.50", "grainLength = 441", 44100.0f, 10.0f, defaults.smooth, false},
        {"0.50", "grainLength = 441", 22050.0f, 20.0f, defaults.smooth, false},
        // An engine that has not started has no rate yet.
        {"0.50", "grainLength = 441", 0.0f, 10.0f, defaults.smooth, false},
        {"0.60", "grainLength = 150", 44100.0f, 6.0f, defaults.smooth, false},
        {"0.6f", "type = time_machine smooth = 1.0 retrigger = no", 44100.0f, defaults.grainLength, 0.99f, true},
        {"0.70", "type = time_machine smooth = 1.0 retrigger = yes", 44100.0f, defaults.grainLength, 1.0f, false},
    };
    for (const Case& c : cases) {
        // Set before the load, because the conversion takes place while the object is read.
        engine->sampleRate = c.sampleRate;
        const BParSrcMode& source
            = loadGroup(std::string("SourceMode ") + c.version + " { " + c.entries + " }").sourceMode;
        EXPECT_FLOAT_EQ(source.grainLength, c.grain) << c.version << " " << c.entries;
        EXPECT_FLOAT_EQ(source.smooth, c.smooth) << c.version << " " << c.entries;
        EXPECT_EQ(source.legato, c.legato) << c.version << " " << c.entries;
    }
    // formantShift is stored converted, 2.0 as 1.0; the speed entry in the next check leaves it at
    // its default.
    EXPECT_FLOAT_EQ(loadGroup("SourceMode 0.70 { formantShift = 2.0 }").sourceMode.formantShift, 1.0f);
    EXPECT_FLOAT_EQ(loadGroup("SourceMode 0.70 { speed = 2 }").sourceMode.formantShift, defaults.formantShift);
}

// Covers two cases where an older version changes what a key or word means.
TEST_F(BModuleKeysTest, StartCriteriaAndVoiceGroupsFollowTheirVersions)
{
    // At 0.50 the single "key" sets both ends of the range, so 60 gives 60 to 60. At 0.60 it is
    // ignored, key_min stays unchanged, and key_max has its own entry.
    const BGroup& old = loadGroup("StartCriterion 0.50 1 { key = 60 mode = on_key }");
    EXPECT_EQ(old.startCriteria[1].key_min, 60);
    EXPECT_EQ(old.startCriteria[1].key_max, 60);
    EXPECT_EQ(old.startCriteria[1].mode, BParStartCriteria::kOnKey);
    // A copy, not a reference: the next loadGroup drops the staging this value comes from.
    const BParStartCriteria unchanged = loadGroup("").startCriteria[1];
    const BGroup& current = loadGroup("StartCriterion 0.60 1 { key = 60 key_max = 70 }");
    EXPECT_EQ(current.startCriteria[1].key_min, unchanged.key_min);
    EXPECT_EQ(current.startCriteria[1].key_max, 70);

    struct Case {
        const char* instrumentVersion;
        const char* entries;
        int16_t mode;
    };
    // The word kill_any means the oldest voice in an instrument of version 0.50 and has its own
    // mode from 0.60. The version that counts is the instrument's, since the VoiceGroup header
    // says 0.60 in each case.
    const Case cases[] = {
        {"0.50", "mode = kill_any", BVoiceLimit::kKillOldest},
        {"0.60", "mode = kill_any", BVoiceLimit::kKillAny},
        {"0.60", "mode = kill_lowest", BVoiceLimit::kKillLowest},
    };
    for (const Case& c : cases) {
        BProgram& program = loadInstrument(std::string("Instrument ") + c.instrumentVersion
                                           + " \"i\" 0 {\n  Group 0.60 \"g\" 0 { }\n  VoiceGroup 0.60 5 { " + c.entries
                                           + " maxNumVoices = 4 exclusionGroup = 2 msFadeTime = 30 "
                                             "preferReleased = no }\n}\n");
        // The 5 in the VoiceGroup header is the index of the voice limit.
        const BVoiceLimit& voices = program.voiceLimits[5];
        EXPECT_EQ(voices.mode, c.mode) << c.instrumentVersion << " " << c.entries;
        EXPECT_EQ(voices.maxNumVoices, 4);
        EXPECT_EQ(voices.exclusionGroup, 2);
        EXPECT_EQ(voices.msFadeTime, 30);
        EXPECT_FALSE(voices.preferReleased);
    }
}

// Covers assignments whose target tag decides which object they address, and the owner they get
// from their place in the text.
TEST_F(BModuleKeysTest, AutomationFixesObjectAndSlotKindByTag)
{
    struct Case {
        bool inGroup;
        const char* entries;
        int32_t objIdx, chain;
    };
    // A tag that belongs to a send effect fixes object and chain and overrules modIdx: rv_return
    // addresses slot 4, the reverb's, although modIdx says 6, and ch_depth slot 1, the chorus's,
    // without any modIdx. For volume the modIdx counts and the chain stays -1; 900 is out of range
    // and becomes -1.
    const Case cases[] = {
        {true, "targetTag = rv_return modIdx = 6", 4, 0},
        {false, "targetTag = volume modIdx = 6", 6, -1},
        {false, "targetTag = ch_depth", 1, 0},
        {false, "targetTag = volume modIdx = 900", -1, -1},
    };
    for (const Case& c : cases) {
        const std::string object = std::string("Automation 0.60 { ") + c.entries + " midiCC = 11 type = hostAutomation }";
        // A chorus in send slot 1, which an assignment of its depth needs.
        BProgram& program = loadInstrument("Instrument 0.60 \"i\" 0 {\n  Group 0.60 \"g\" 0 {\n"
                                           + std::string(c.inGroup ? object : "") + "\n  }\n  Effect 17 0.60 { }\n"
                                           + (c.inGroup ? "" : object) + "\n}\n");
        // The assignment lands in the list of the object that encloses it in the text, so the case
        // decides which list to read.
        BHeapArray<BAutomationObject>& list = c.inGroup ? program.group(0)->automation : program.automation;
        ASSERT_EQ(list.elementCount(), 1) << c.entries;
        const BAutomationObject& entry = *list.element(0);
        EXPECT_EQ(entry.objIdx, c.objIdx) << c.entries;
        EXPECT_EQ(entry.chain, c.chain) << c.entries;
        // The controller number is stored as the address even though the type is host automation.
        EXPECT_EQ(entry.adress, 11);
        EXPECT_EQ(entry.adressMode, BAutomationObject::kModeHostParameter);
        // The index of the enclosing group, or -1 when the assignment stands at instrument level.
        EXPECT_EQ(entry.ownerGroup, c.inGroup ? 0 : -1);
    }
}

// Covers what happens when several insert effects ask for the same position in the chain.
TEST_F(BModuleKeysTest, InsertEffectsSearchUpwardFromTheirExecutionOrder)
{
    std::string three;
    for (int i = 0; i < 3; ++i)
        three += "Effect 9 0.60 { executionOrder = 3 }\n";
    // Order 3 means slot 2. The second and third effect find it taken and move up to slots 3 and
    // 4.
    const BGroup& group = loadGroup(three);
    for (int slot : {2, 3, 4})
        ASSERT_NE(group.insertEffects.slot(slot), nullptr) << slot;
    EXPECT_EQ(group.insertEffects.slot(4)->type, BParFX::kCompressor);
    EXPECT_EQ(group.insertEffects.slot(5), nullptr);

    // Slots 2 to 7 take the inverter and five of the six compressors. The last compressor finds no
    // slot and is dropped without making the load fail.
    std::string seven = "Effect 10 0.60 { executionOrder = 3 phase = yes }\n";
    for (int i = 0; i < 6; ++i)
        seven += "Effect 9 0.60 { executionOrder = 3 bypass = yes outLevel = 0.5 }\n";
    const BGroup& full = loadGroup(seven);
    EXPECT_EQ(full.insertEffects.slot(2)->type, BParFX::kInverter);
    EXPECT_TRUE(full.insertEffects.slot(2)->inverter.phase);
    EXPECT_TRUE(full.insertEffects.slot(7)->bypass);
    EXPECT_FLOAT_EQ(full.insertEffects.slot(7)->outLevel, 0.5f);
    // No slot from 3 on is free: the free slot below is not used.
    const BParFX* first = full.insertEffects.slot(0);
    // An empty slot may be a null pointer or a block of type kNone; both count as free.
    EXPECT_TRUE(!first || first->type == BParFX::kNone);
}

// Covers the two places a send-type effect can go: its own slot in the send chain when it comes
// with an instrument, or the insert chain when a preset load asks for that.
TEST_F(BModuleKeysTest, SendEffectsTakeTheirSlotOrTheInsertChain)
{
    // The reverb's place, send slot 4, follows from the effect number 20, as the object gives
    // none. Its returnLevel ends as the slot's outLevel.
    BProgram& program = loadInstrument("Instrument 0.60 \"i\" 0 {\n  Group 0.60 \"g\" 0 { }\n"
                                       "  Effect 20 0.60 { roomsize = 0.3 returnLevel = 0.5 }\n}\n");
    ASSERT_NE(program.sendBlocks.slot(4), nullptr);
    EXPECT_EQ(program.sendBlocks.slot(4)->type, BParFX::kReverb);
    EXPECT_FLOAT_EQ(program.sendBlocks.slot(4)->reverb.roomsize, 0.3f);
    EXPECT_FLOAT_EQ(program.sendBlocks.slot(4)->outLevel, 0.5f);

    struct Case {
        int32_t presetSlot, insertSlot;
    };
    // Without a slot (-1) the reverb uses its own number, 4, in the insert chain too; a given slot
    // of 2 is used as it is. Each round starts from a new staging, so the first round's reverb
    // cannot be found by the second.
    for (const Case c : {Case{-1, 4}, Case{2, 2}}) {
        dropStaging();
        staging = std::make_unique<BPatchStaging>(*engine);
        parser = std::make_unique<BFormatBParser>(staging->access());
        BProgram& target = *staging->access().createInstrument(0);
        ASSERT_EQ(target.addGroup(-1, nullptr, false), 0);
        btest::FormatBHeader header;
        header.magic = kPatchMagicModulePreset;
        header.version = 0x50;
        const BPath path = file("r.zqp", "Preset 0.50 {\n  Effect 20 0.60 { roomsize = 0.3 }\n}\n", header);
        EXPECT_EQ(parser->loadPreset(path, 0, -1, c.presetSlot, true), BFormatBParser::kLoaded);
        const BParFX* slot = target.insertBus.effectBlocks.slot(c.insertSlot);
        ASSERT_NE(slot, nullptr) << c.presetSlot;
        EXPECT_EQ(slot->type, BParFX::kReverb);
        // With the insert chain chosen, the send slot the reverb would otherwise take must stay
        // empty.
        EXPECT_EQ(target.sendBlocks.slot(4), nullptr);
    }
}

// Covers the values that the effect readers convert before storing them, and the words they map to
// numbers.
TEST_F(BModuleKeysTest, EffectPartsConvertTheirValues)
{
    // Effects without an executionOrder go to slot 0 here. The lambda throws instead of asserting
    // because it returns a reference, which ends with the next call.
    const auto effect = [this](const std::string& object) -> const BParFX& {
        const BParFX* slot = loadGroup(object).insertEffects.slot(0);
        if (!slot)
            throw std::runtime_error("no effect");
        return *slot;
    };
    // The factor becomes decibels at 6 dB per doubling: 0.5 gives -6.0. An exact 20 * log10 would
    // give -6.02 and miss the tolerance of 0.01. The equaliser gain of 2.0 below follows the same
    // rule and gives 6.0.
    EXPECT_NEAR(effect("Effect 9 0.60 { threshold = 0.5 }").compressor.threshold, -6.0f, 0.01f);
    BParFX defaults;
    defaults.reset();
    // "pro" is not a known model word and leaves the default.
    EXPECT_EQ(effect("Effect 9 0.60 { model = pro }").compressor.model, defaults.compressor.model);
    EXPECT_EQ(effect("Effect 9 0.60 { model = enhanced }").compressor.model, BParFXCompressor::kEnhanced);
    EXPECT_NEAR(effect("Effect 6 0.60 { type = eq2band gain_1 = 2.0 }").filter.bands[0].gain, 6.0f, 0.01f);
    // Copied as a number, because the next effect load drops the block it came from. sampleAndHold
    // maps to the same filter type as lp2pole.
    const int32_t lowPass = effect("Effect 6 0.60 { type = lp2pole }").filter.type;
    EXPECT_EQ(lowPass, 6);
    EXPECT_EQ(effect("Effect 6 0.60 { type = sampleAndHold }").filter.type, lowPass);

    struct LoFiCase {
        const char* entries;
        float bits, downSample;
    };
    // Bits and rate are stored as fractions: 8 bits give 0.5. A 0 means no reduction and ends at
    // 1.0, and so do values past the upper end, 32 bits and 40000 Hz. The fraction for 8000 Hz
    // depends on the rate of the fixture's engine.
    for (const LoFiCase& c : {LoFiCase{"bits = 8 downSample = 8000", 0.5f, 0.5f}, LoFiCase{"bits = 0 downSample = 0", 1.0f, 1.0f},
                              LoFiCase{"bits = 32 downSample = 40000", 1.0f, 1.0f}}) {
        const BParFX& lofi = effect(std::string("Effect 11 0.60 { ") + c.entries + " }");
        EXPECT_FLOAT_EQ(lofi.lofi.bits, c.bits) << c.entries;
        EXPECT_FLOAT_EQ(lofi.lofi.downSample, c.downSample) << c.entries;
        EXPECT_TRUE(lofi.lofi.shIsInteger);
    }
    // Up to 0.6f the spread is converted, 0.75 to 0.5; from 0.70 on the same number is stored as
    // written.
    EXPECT_FLOAT_EQ(effect("Effect 13 0.6f { spread = 0.75 }").stereoSpread.spread, 0.5f);
    EXPECT_FLOAT_EQ(effect("Effect 13 0.70 { spread = 0.75 }").stereoSpread.spread, 0.75f);
    EXPECT_FLOAT_EQ(effect("Effect 12 0.60 { shape = 0.25 }").shaper.shape, 0.5f);
    EXPECT_EQ(effect("Effect 14 0.60 { type = transistor drive = 3 }").distortion.type, 1);

    // The second object starts from full levels and not from the first one's result: the 0.2 set
    // before appears in none of levels 0 to 3, and level 4 is the reverb's 0.3.
    const BGroup& sends = loadGroup("SendLevels 0.60 { delay = 0.2 }\nSendLevels 0.60 { reverb = 0.3 }");
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(sends.sendLevels.levels[i], 1.0f) << i;
    EXPECT_FLOAT_EQ(sends.sendLevels.levels[4], 0.3f);
}

// Covers an effect preset loaded into an output strip, where the slot exists already and is
// changed in place.
TEST_F(BModuleKeysTest, OutputStripEffectsKeepTheSlotAndTakeTheirLevel)
{
    staging = std::make_unique<BPatchStaging>(*engine);
    parser = std::make_unique<BFormatBParser>(staging->access());
    // The checks read through this reference after the load, which works because the strip's slot
    // itself is rewritten. The two values set here differ from what the file gives, to show which
    // of them survive.
    BParFX& slot = staging->rack().outputs.strips[0].effects[1];
    slot.outLevel = 0.7f;
    slot.compressor.ratio = 3.0f;
    btest::FormatBHeader header;
    header.magic = kPatchMagicModulePreset;
    header.version = 0x50;
    const BPath path = file("o.zqp", "Preset 0.50 {\n  Effect 9 0.60 { attack = 20 }\n}\n", header);
    // The first output address selects strip 0, and 1 is the slot within it.
    ASSERT_EQ(parser->loadPreset(path, BFormatBParser::kFirstOutputAddress, -1, 1, false), BFormatBParser::kLoaded);
    EXPECT_EQ(slot.type, BParFX::kCompressor);
    // The level does not survive: the file names none, and 0.7 still becomes 0.0.
    EXPECT_FLOAT_EQ(slot.outLevel, 0.0f);
    EXPECT_FLOAT_EQ(slot.compressor.attack, 20.0f);
    // The compressor part is not reset first, so an entry the file leaves out keeps its old value.
    EXPECT_FLOAT_EQ(slot.compressor.ratio, 3.0f);
}

} // namespace
