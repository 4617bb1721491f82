// The format-B reader: generation-1 files (a 36-byte header in front of the
// zlib-packed text) and headerless kits written to disk, read by
// BFormatBParser into a staging: the header checks and their codes, the
// attribute stack, the merge slot, the builder's placement rules (through a
// recording stand-in of the module readers), the scan, the rack,
// instrument, group and zone readers, and the parse-error path.

#include "engine/files/patch_header.h"
#include "engine/settings/preferences.h"
#include "engine/model/automation_object.h"
#include "engine/model/loop.h"
#include "engine/patchio/patch_staging.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/patchio/tests/patchio_test_support.h"
#include "engine/patchio/textpatch/b_module_readers.h"
#include "engine/patchio/textpatch/b_patch_parser.h"
#include "engine/patchio/textpatch/b_readers.h"
#include "engine/patchio/textpatch/z2_readers.h"
#include "engine/patchio/textpatch/text_patch_readers.h"
#include "engine/patchio/textpatch/tests/b_test_support.h"
#include "engine/serialisation/engine_services.h"
#include "engine/serialisation/file_check.h"
#include "test_support.h"

#include "varave/gp/message_box.h"
#include "testsupport/path_test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>


#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using btest::FormatBHeader;
using btest::formatBFile;

// Records what the builder hands to the module readers; a source mode
// takes the "mode" entry when there is one.
class RecordingModules final : public BFormatBModuleReaders {
public:
    // One readEffect call as it arrived. The group is kept as a bare pointer and compared by
    // address only; it is null for an effect of the instrument chain.
    struct Effect {
        int32_t chain, kind;
        const BGroup* group;
        uint16_t version;
    };
    // Without a "mode" entry the group's source mode type stays as it was before the call, so a
    // test can tell a value that came from the text from one that did not.
    void readGroupEffect(BGroup& group, int32_t kind, const TextPatchAttributeList& list, uint16_t, float) override
    {
        if (kind == BPatchKind::kSourceMode)
            for (const TextPatchAttribute& entry : list.entries)
                if (std::string(entry.name) == "mode")
                    group.sourceMode.type = std::atoi(entry.value);
    }
    void readEffect(const BFormatBEffectTarget& target, int32_t kind, const TextPatchAttributeList&,
                    uint16_t version) override
    {
        effects.push_back({target.chain, kind, target.group, version});
    }
    void readStartCriterion(BParStartCriteria&, const TextPatchAttributeList&, uint16_t) override {}
    // A step modulator with steps of 0.5 and the destinations the "dest"
    // entries name, under the name "read".
    void readInternalModulator(BGroup& group, int32_t slot, const char* type, const char*, uint16_t, uint16_t,
                               const TextPatchAttributeList& list) override
    {
        // The slot is noted before the type is looked at, so modulators of other types, such as
        // the "sine" ones, are counted too although nothing is built for them.
        internalSlots.push_back(slot);
        if (std::string(type) != "step")
            return;
        BParInternalMod* modulator = group.internalModulators.resetSlot(slot);
        // A failed ASSERT returns from this method only; the load goes on and the test is marked
        // as failed.
        ASSERT_NE(modulator, nullptr);
        modulator->type = BParInternalMod::kStepModulator;
        modulator->name = BString("read");
        for (float& step : modulator->stepModulator.steps)
            step = 0.5f;
        // The count starts at zero and rises by one for each "dest", repeated ones included: "dest
        // = 2 dest = 2" gives two targets.
        modulator->targetCount = 0;
        for (const TextPatchAttribute& entry : list.entries)
            if (std::string(entry.name) == "dest")
                modulator->targets[modulator->targetCount++].destination = std::atoi(entry.value);
    }
    void readExternalModulator(BGroup&, int32_t slot, const TextPatchAttributeList&, int32_t, uint16_t) override
    {
        externalSlots.push_back(slot);
    }
    void readStepTable(BGroup&, int32_t slotNumber, const TextPatchAttributeList&, uint16_t) override
    {
        stepTables.push_back(slotNumber);
    }
    // Only the number of calls is kept; the limits themselves are left untouched.
    void readVoiceGroup(BVoiceLimit&, const TextPatchAttributeList&, uint16_t) override { ++voiceGroups; }
    void readAutomation(BAutomationObject& entry, int32_t group, int32_t, const TextPatchAttributeList&,
                        uint16_t) override
    {
        // An assignment that names a parameter, so that the instrument's
        // finish keeps it.
        entry.parTag = 1;
        // The group index comes as the builder passes it: 0 for the first group, -1 for an
        // assignment of the instrument itself.
        automationGroups.push_back(group);
    }

    std::vector<Effect> effects;
    std::vector<int32_t> internalSlots, externalSlots, stepTables, automationGroups;
    int32_t voiceGroups = 0;
};

// Each test writes a file into the temporary folder, lets the parser read it into the staging and
// then looks at the staged programs, at what the recording modules noted and at the texts of the
// message boxes. A test that loads more than once replaces the staging and the parser together,
// since a parser writes into the staging whose access it was made from.
class FormatBTest : public patchiotest::TreeTest {
protected:
    void SetUp() override
    {
        // The base goes first because the staging is built on its engine.
        TreeTest::SetUp();
        // Message boxes are collected instead of shown and are answered with 0. The lambda holds
        // the fixture's address, so TearDown has to take it out again.
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int, const char*) {
            boxes.emplace_back(text);
            return 0;
        });
        // Only the address of the member is handed over, which is why TearDown sets the readers
        // back to null before the fixture goes away.
        setFormatBModuleReaders(&modules);
        staging = std::make_unique<BPatchStaging>(*engine);
        parser = std::make_unique<BFormatBParser>(staging->access());
    }
    void TearDown() override
    {
        // The order matters: the parser goes before the staging it writes into, the samples are
        // taken over while the staged rack still exists, and the base with its engine is torn down
        // last.
        parser.reset();
        adoptSamplesOf(staging->rack());
        staging.reset();
        setFormatBModuleReaders(nullptr);
        QV::GP::setMessageBoxReplacement(nullptr);
        TreeTest::TearDown();
    }

    // An empty leaf gives the temporary folder itself, which serves as the base for relative
    // sample names.
    BPath pathOf(const std::string& leaf) const
    {
        BPath path;
        path.setText((dir / leaf).string(), BPath::kPosix);
        return path;
    }
    BPath write(const std::string& leaf, const std::string& text, const FormatBHeader& header = {})
    {
        // The leaf may contain folders, so these are made first.
        fs::create_directories((dir / leaf).parent_path());
        // Binary mode keeps the packed bytes from being changed by line-end translation. The
        // stream is a temporary and closes at the end of the statement, so the file is complete
        // before its path is handed out.
        std::ofstream(dir / leaf, std::ios::binary) << formatBFile(text, header);
        return pathOf(leaf);
    }
    // A sample file the loader stand-in "loads" (it only has to exist).
    void sampleFile(const std::string& leaf)
    {
        fs::create_directories((dir / leaf).parent_path());
        std::ofstream(dir / leaf) << "x";
    }
    // The plain case of a load: one instrument to address 0, no merge and no progress sink. Each
    // call overwrites the same file, so a second load in a test needs no new name.
    int32_t loadInstrument(const std::string& text, const FormatBHeader& header = {})
    {
        return parser->load(write("i.zqi", text, header), false, 0, -1, false, nullptr);
    }
    // Answers null when nothing was staged at the address, which the tests use to show that a load
    // or a scan built nothing.
    BProgram* staged(int32_t address = 0) const { return staging->rack().program(address); }

    RecordingModules modules;
    // Declared before the parser, so that the parser is destroyed first even if the members are
    // not reset beforehand.
    std::unique_ptr<BPatchStaging> staging;
    std::unique_ptr<BFormatBParser> parser;
    std::vector<std::string> boxes;
    zt::TempDir dir;
};

// An instrument with one group and the zones given.
std::string instrumentText(const std::string& zones, const std::string& group = "")
{
    // The group is written in front of the zones because a zone needs its group to exist already.
    // The second argument is the body of that group, not a further group.
    return "Instrument 0.60 \"i\" 0 {\n  Group 0.60 \"g\" 0 {\n" + group + "  }\n" + zones + "}\n";
}

// Both header numbers are 0, so the zone belongs to the first group of the instrument.
std::string zoneText(const std::string& body) { return "  Zone 0.60 0 0 {\n" + body + "  }\n"; }

// Builds the list a key reader gets, without a file or a parse. The order of the pairs is kept,
// which counts where a later key overrides an earlier one, as with "file" and "file_ex2".
TextPatchAttributeList formatBEntries(std::initializer_list<TextPatchAttribute> pairs)
{
    TextPatchAttributeList list;
    list.entries.assign(pairs.begin(), pairs.end());
    return list;
}

TEST_F(FormatBTest, HeaderChecksAnswerTheirCodes)
{
    struct Case {
        const char* name;
        FormatBHeader header;
        bool preset;
        const char* leaf;
        int32_t result;
    };
    // The version limits are inclusive: 0x80 is the last accepted for an instrument and 0x50 the
    // last for a module preset, and one more answers kTooNew. The rows "no header" and "kit" have
    // the same content; only the file extension decides that the second is read.
    const Case cases[] = {
        {"instrument 0x80", {kPatchMagicInstrument, 0x80}, false, "a.zqi", BFormatBParser::kLoaded},
        {"instrument 0x81", {kPatchMagicInstrument, 0x81}, false, "a.zqi", BFormatBParser::kTooNew},
        {"second magic", {kPatchMagicInstrument2, 0x40}, false, "a.zqi", BFormatBParser::kLoaded},
        {"preset 0x50", {kPatchMagicModulePreset, 0x50}, true, "p.zqi", BFormatBParser::kLoaded},
        {"preset 0x51", {kPatchMagicModulePreset, 0x51}, true, "p.zqi", BFormatBParser::kTooNew},
        {"multi magic", {kPatchMagicMulti, 0x40}, false, "a.zqi", BFormatBParser::kWrongKind},
        {"no header", {0, 0, false, true}, false, "a.zqi", BFormatBParser::kWrongKind},
        {"kit", {0, 0, false, true}, false, "a.tqk1", BFormatBParser::kLoaded},
        {"swapped", {kPatchMagicInstrument, 0x80, true}, false, "a.zqi", BFormatBParser::kLoaded},
    };
    for (const Case& c : cases) {
        // Each case gets an empty staging, otherwise the instrument of an earlier case would
        // satisfy the check below. The old parser is dropped before the staging it refers to.
        parser.reset();
        staging = std::make_unique<BPatchStaging>(*engine);
        parser = std::make_unique<BFormatBParser>(staging->access());
        const std::string text = c.preset ? "Preset 0.50 { }\n" : instrumentText("");
        const BPath path = write(c.leaf, text, c.header);
        const int32_t result
            = c.preset ? parser->loadPreset(path, 0, -1, -1, false) : parser->load(path, false, 0, -1, false, nullptr);
        EXPECT_EQ(result, c.result) << c.name;
        // A preset builds no instrument of its own, so only the instrument cases are looked up in
        // the staging.
        if (c.result == BFormatBParser::kLoaded && !c.preset) {
            EXPECT_NE(staged(), nullptr) << c.name;
        }
        // A file without a header says nothing about the byte order. With one, 1 stands for a
        // swapped header and 2 for one read as stored.
        if (c.result == BFormatBParser::kLoaded && !c.header.none) {
            EXPECT_EQ(parser->byteOrder, c.header.swapped ? 1 : 2) << c.name;
        }
    }
    // This leaf was never written, so the load ends at opening the file.
    EXPECT_EQ(parser->load(pathOf("absent.zqi"), false, 0, -1, false, nullptr), BFormatBParser::kCannotOpen);
}

TEST_F(FormatBTest, TheFileKeyReadsInTheByteOrderOfTheHeader)
{
    // Mac style when the header was swapped, Windows style as stored; either
    // way relative to the patch file's folder.
    sampleFile("Samples/kick.wav");
    // In the Mac style the leading colon marks a relative path and further colons separate the
    // folders.
    const std::string mac = instrumentText(zoneText("    Sample { file = \":Samples:kick.wav\" }\n"));
    const std::string windows = instrumentText(zoneText("    Sample { file = \"Samples\\kick.wav\" }\n"));
    struct Case {
        const std::string* text;
        bool swapped;
        int32_t zones;
    };
    // The third case is the counter-check: under a swapped header the backslash does not separate
    // folders, so "Samples\kick.wav" is not found and the zone is dropped. The load itself still
    // succeeds.
    const Case cases[] = {{&mac, true, 1}, {&windows, false, 1}, {&windows, true, 0}};
    for (const Case& c : cases) {
        staging = std::make_unique<BPatchStaging>(*engine);
        parser = std::make_unique<BFormatBParser>(staging->access());
        FormatBHeader header;
        header.swapped = c.swapped;
        ASSERT_EQ(loadInstrument(*c.text, header), BFormatBParser::kLoaded);
        ASSERT_NE(staged(), nullptr);
        EXPECT_EQ(staged()->zoneCount(), c.zones) << (c.swapped ? "swapped " : "stored ") << *c.text;
        // This has to happen before the next round replaces the staging and its rack.
        adoptSamplesOf(staging->rack());
    }
}

TEST_F(FormatBTest, TheAttributeStackPopsVersionsIndicesAndWords)
{
    // The digits on each side of the dot are read as hexadecimal and fill one byte each: "0.60"
    // gives 0x00 and 0x60, thus 0x0060. Without a dot the number is the high byte, so "60" is
    // 0x6000, and "1.a" is 0x01 and 0x0A.
    EXPECT_EQ(BFormatBParser::versionOfText("0.60"), 0x0060);
    EXPECT_EQ(BFormatBParser::versionOfText("60"), 0x6000);
    EXPECT_EQ(BFormatBParser::versionOfText(""), 0);
    EXPECT_EQ(BFormatBParser::versionOfText("1.a"), 0x010A);

    ASSERT_TRUE(parser->pushToken("12"));
    ASSERT_TRUE(parser->pushToken("0.51"));
    ASSERT_TRUE(parser->pushToken("word"));
    // The values come back in reverse order of pushing, so a builder has to pop the last header
    // value first.
    EXPECT_STREQ(parser->popWord().text(), "word");
    EXPECT_EQ(parser->popVersion(), 0x0051);
    EXPECT_EQ(parser->popIndex(), 12);
    // Popping from an empty stack is no error: it gives an empty word, version 0 or index 0.
    EXPECT_STREQ(parser->popWord().text(), "");
    EXPECT_EQ(parser->popVersion(), 0);
    EXPECT_EQ(parser->popIndex(), 0);

    ASSERT_TRUE(parser->pushToken("7"));
    // After an abort the pops answer as for an empty stack and a push still reports success, but
    // the count remains at one.
    parser->aborted = true;
    EXPECT_EQ(parser->popIndex(), 0);
    EXPECT_EQ(parser->popVersion(), 0);
    EXPECT_STREQ(parser->popWord().text(), "");
    EXPECT_TRUE(parser->pushToken("8"));
    EXPECT_EQ(parser->attributeCount(), 1u);
}

// The instrument of the file carries index 0, yet the merge has to move it behind slots 0 to 5 and
// so to slot 6. An address is the slot times kPrograms.
TEST_F(FormatBTest, AMergedMultiGoesBehindTheLastUsedSlot)
{
    const std::string multi = "Rack 0.60 \"m\" {\n  Instrument 0.60 \"a\" 0 {\n    Group 0.60 \"g\" 0 { }\n  }\n}\n";
    FormatBHeader header;
    header.magic = kPatchMagicMulti;
    const BPath path = write("m.zqm", multi, header);
    for (int32_t slot = 0; slot <= 5; ++slot)
        ASSERT_NE(staging->access().createInstrument(slot * BProgramContainer::kPrograms), nullptr);
    EXPECT_EQ(parser->load(path, true, -1, -1, true, nullptr), BFormatBParser::kLoaded);
    ASSERT_NE(staged(6 * BProgramContainer::kPrograms), nullptr);
    EXPECT_STREQ(staged(6 * BProgramContainer::kPrograms)->name.text(), "a");
    EXPECT_EQ(staged(6 * BProgramContainer::kPrograms)->groupCount(), 1);
    // The instruments already there were not touched.
    EXPECT_EQ(staged(0)->groupCount(), 0);

    staging = std::make_unique<BPatchStaging>(*engine);
    parser = std::make_unique<BFormatBParser>(staging->access());
    // Only the last slot is taken. Slots 0 to 62 are free, but the merge counts from the last used
    // slot and does not fill gaps, so there is no room behind 63.
    ASSERT_NE(staging->access().createInstrument(63 * BProgramContainer::kPrograms), nullptr);
    EXPECT_EQ(parser->load(path, true, -1, -1, true, nullptr), BFormatBParser::kRackFull);
    // The refusal comes before anything is built: the free slots stay empty.
    for (int32_t slot = 0; slot < 63; ++slot)
        EXPECT_EQ(staging->rack().slot(slot)->kind(), BProgramContainer::kEmpty) << slot;
}

TEST_F(FormatBTest, TheBuilderPlacesModuleObjectsByClassVersionAndIndex)
{
    // The preference is global to the process, so its old value is kept here and put back after
    // the load.
    const bool forced = gPreferences.importPreV2ForceDFD_X;
    gPreferences.importPreV2ForceDFD_X = true;
    sampleFile("a.wav");
    // The indices sit in pairs on both sides of a limit: internal modulator 15 and 16, voice group
    // 128 and 129, loop 7 and 8. The first of each pair is accepted, the second is passed over
    // without ending the load.
    const std::string text = "Instrument 0.60 \"i\" 0 {\n"
                             "  Group 0.60 \"g\" 0 {\n"
                             "    Effect 9 0.50 { }\n"
                             "    Effect 12 0.51 { }\n"
                             "    SourceMode 0.60 { }\n"
                             "    Automation 0.60 { }\n"
                             "    IntMod 0.50 sine lfo 0.60 15 { }\n"
                             "    IntMod 0.50 sine lfo 0.60 16 { }\n"
                             "    StepTable 0.60 { t0 = 1 }\n"
                             "    ExtMod 0.60 3 { }\n"
                             "    StepTable 0.60 { t0 = 1 }\n"
                             "  }\n"
                             "  Group 0.60 \"h\" 1 {\n"
                             "    SourceMode 0.60 { mode = 2 }\n"
                             "  }\n"
                             "  Effect 16 0.60 { }\n"
                             "  VoiceGroup 0.60 129 { }\n"
                             "  VoiceGroup 0.60 128 { }\n"
                             "  Automation 0.60 { }\n"
                             "  Zone 0.60 0 0 {\n"
                             "    Sample { file = \"a.wav\" }\n"
                             "    Loop 0.60 8 { mode = until_release }\n"
                             "    Loop 0.60 7 { mode = until_release }\n"
                             "  }\n"
                             "}\n";
    ASSERT_EQ(loadInstrument(text), BFormatBParser::kLoaded);
    gPreferences.importPreV2ForceDFD_X = forced;
    BProgram* program = staged();
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->groupCount(), 2);

    // Three effects in the order of the text. Effect 9 at version 0.50 stands inside a group but
    // goes to the instrument chain with no group; effect 12 at 0.51 stays in its group as an
    // insert; effect 16 stands at the instrument level.
    ASSERT_EQ(modules.effects.size(), 3u);
    EXPECT_EQ(modules.effects[0].chain, BFormatBEffectTarget::kInstrumentChain);
    EXPECT_EQ(modules.effects[0].group, nullptr);
    EXPECT_EQ(modules.effects[1].chain, BFormatBEffectTarget::kGroupInsert);
    EXPECT_EQ(modules.effects[1].group, program->group(0));
    EXPECT_EQ(modules.effects[1].version, 0x0051);
    EXPECT_EQ(modules.effects[2].chain, BFormatBEffectTarget::kInstrumentChain);
    EXPECT_EQ(modules.effects[2].kind, 16);

    // The first source mode has no "mode" entry, so the recording reader did not set this type.
    // The second names mode 2, and the forced preference does not override it.
    EXPECT_EQ(program->group(0)->sourceMode.type, BParSrcMode::kStreaming);
    EXPECT_EQ(program->group(1)->sourceMode.type, BParSrcMode::kTimeMachine);
    // Slot 16 never reaches the reader, since only 0 to 15 are handed on.
    EXPECT_EQ(modules.internalSlots, std::vector<int32_t>{15});
    EXPECT_EQ(modules.externalSlots, std::vector<int32_t>{3});
    // The table before the external modulator goes to its slot; the one
    // after it is never applied.
    EXPECT_EQ(modules.stepTables, std::vector<int32_t>{19});
    // Voice group 129 is refused and 128 is taken, so one call remains of the two in the text.
    EXPECT_EQ(modules.voiceGroups, 1);
    EXPECT_EQ((modules.automationGroups), (std::vector<int32_t>{0, -1}));
    EXPECT_EQ(program->group(0)->automation.elementCount(), 1);
    EXPECT_EQ(program->automation.elementCount(), 1);

    ASSERT_EQ(program->zoneCount(), 1);
    // Loop 7 takes the mode from the text, while entry 8 keeps the mode of a freshly made loop.
    EXPECT_EQ(program->zone(0)->loops[7].mode, BLoop::kModeUntilRelease);
    EXPECT_EQ(program->zone(0)->loops[8].mode, BLoop().mode);
    // Every header value was taken by its object.
    EXPECT_EQ(parser->attributeCount(), 0u);
}

// The recording reader fills the steps with 0.5, so a changed sign can only come from the builder.
// It negates when the first version is below 0.60 and destination 2 is the sole target; a second
// target, another destination or version 0.60 leaves the steps alone.
TEST_F(FormatBTest, OldStepModulatorsOfTheVolumeHaveTheirStepsNegated)
{
    struct Case {
        const char* partVersion;
        const char* targets;
        float step;
    };
    // "0.5f" is a version, not a float: its digits are hexadecimal, so it reads as 0x005F, the
    // last value before 0x0060.
    const Case cases[] = {
        {"0.5f", "dest = 2", -0.5f},
        {"0.5f", "dest = 2 dest = 3", 0.5f},
        {"0.5f", "dest = 3", 0.5f},
        {"0.60", "dest = 2", 0.5f},
    };
    std::string group;
    // The place of a case in the table is also its modulator slot, so one load covers all four.
    // This needs the loop variable to be a reference; a copy would have no place in the table.
    for (const Case& c : cases)
        group += std::string("    IntMod ") + c.partVersion + " step steps 0.60 " + std::to_string(&c - cases)
                 + " { " + c.targets + " }\n";
    ASSERT_EQ(loadInstrument(instrumentText("", group)), BFormatBParser::kLoaded);
    ASSERT_NE(staged(), nullptr);
    const BGroup& loaded = *staged()->group(0);
    for (const Case& c : cases) {
        const BParInternalMod* modulator = loaded.internalModulators.slot(int(&c - cases));
        ASSERT_NE(modulator, nullptr);
        EXPECT_FLOAT_EQ(modulator->stepModulator.steps[31], c.step) << c.partVersion << " " << c.targets;
    }
}

// The slot is filled by hand first, with a name and a target that differ from those the preset
// brings.
TEST_F(FormatBTest, AModulatorPresetKeepsTheSlotsNameAndTargets)
{
    BProgram& program = *staging->access().createInstrument(0);
    ASSERT_EQ(program.addGroup(-1, nullptr, false), 0);
    BParInternalMod* slot = program.group(0)->internalModulators.resetSlot(2);
    ASSERT_NE(slot, nullptr);
    slot->name = BString("kept");
    slot->targetCount = 1;
    slot->targets[0].destination = 3;
    FormatBHeader header;
    header.magic = kPatchMagicModulePreset;
    header.version = 0x50;
    // The preset names slot 0 and two targets. The slot passed to loadPreset wins over the one in
    // the text, so the reader is called for slot 2.
    const BPath path = write("p.zqp", "Preset 0.50 {\n  IntMod 0.60 step steps 0.60 0 { dest = 2 dest = 2 }\n}\n", header);
    EXPECT_EQ(parser->loadPreset(path, 0, 0, 2, false), BFormatBParser::kLoaded);
    EXPECT_EQ(modules.internalSlots, std::vector<int32_t>{2});
    // The slot is fetched again because the reader resets it during the load; the pointer taken
    // earlier must not be relied on.
    const BParInternalMod* loaded = program.group(0)->internalModulators.slot(2);
    ASSERT_NE(loaded, nullptr);
    // The type comes from the preset, which shows that the modulator was really read, while name
    // and targets are those from before.
    EXPECT_EQ(loaded->type, BParInternalMod::kStepModulator);
    EXPECT_STREQ(loaded->name.text(), "kept");
    EXPECT_EQ(loaded->targetCount, 1);
    EXPECT_EQ(loaded->targets[0].destination, 3);
}

// Five zones name four different files. The missing ones are gone1, gone2 and gone3; gone1 is
// named twice but counted once, hence three.
TEST_F(FormatBTest, AScanReportsEachMissingSampleOnce)
{
    sampleFile("here.wav");
    std::string zones;
    for (const char* file : {"gone1.wav", "gone2.wav", "here.wav", "gone3.wav", "gone1.wav"})
        zones += zoneText(std::string("    Sample { file = \"") + file + "\" }\n");
    const BPath path = write("s.zqi", instrumentText(zones));
    SER::UnresolvedFileSet missing;
    // The last argument chooses what is gathered: true collects the samples that are missing,
    // false those that are present.
    EXPECT_EQ(parser->scan(path, missing, true), BFormatBParser::kLoaded);
    EXPECT_EQ(missing.size(), 3u);
    EXPECT_NE(missing.find(pathOf("gone2.wav")), nullptr);
    // A scan only looks at the sample references and stages no instrument.
    EXPECT_EQ(staged(), nullptr);
    SER::UnresolvedFileSet present;
    EXPECT_EQ(parser->scan(path, present, false), BFormatBParser::kLoaded);
    EXPECT_EQ(present.size(), 1u);
}

// A sample whose access rights refuse it is missing to the scan. Root may
// read any file, so as root the scan runs in a child process as another
// user; its exit status is the verdict.
TEST_F(FormatBTest, AScanReportsASampleTheUserMayNotReadAsMissing)
{
    namespace fs = std::filesystem;
    sampleFile("here.wav");
    sampleFile("locked.wav");
    std::string zones;
    // The readable sample is there as a counter-check: a scan that could read nothing at all would
    // report both as missing and fail the test.
    for (const char* file : {"here.wav", "locked.wav"})
        zones += zoneText(std::string("    Sample { file = \"") + file + "\" }\n");
    const BPath path = write("s.zqi", instrumentText(zones));
    // The other user has to pass through the parent folder and to open the temporary folder and
    // the patch file. Without these rights the scan would fail for a reason other than the locked
    // sample.
    fs::permissions(dir.path().parent_path(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(dir.path(), fs::perms::all);
    for (const char* file : {"here.wav", "s.zqi"})
        fs::permissions(dir / file, fs::perms::all);
    fs::permissions(dir / "locked.wav", fs::perms::none);
    // All conditions are folded into one bool because the check may run in a child process, where
    // a failed gtest expectation would not reach the parent's result.
    const auto check = [&] {
        SER::UnresolvedFileSet missing;
        SER::UnresolvedFileSet present;
        return parser->scan(path, missing, true) == BFormatBParser::kLoaded && missing.size() == 1 &&
               missing.find(pathOf("locked.wav")) && parser->scan(path, present, false) == BFormatBParser::kLoaded &&
               present.size() == 1 && present.find(pathOf("here.wav"));
    };
    EXPECT_TRUE(passesAsOrdinaryUser(check));
}

// A sample named in other letter case than on disk (written where names
// ignore case) is present: the scan does not ask for it, the zone plays
// the file on disk.
TEST_F(FormatBTest, ASampleNamedInOtherCaseIsTheFileOnDisk)
{
    sampleFile("Samples/kick.wav");
    // The text differs in case both in the folder and in the file name, and uses the backslash
    // because the header is written as stored.
    const BPath path = write("s.zqi", instrumentText(zoneText("    Sample { file = \"SAMPLES\\Kick.WAV\" }\n")));
    SER::UnresolvedFileSet missing;
    EXPECT_EQ(parser->scan(path, missing, true), BFormatBParser::kLoaded);
    EXPECT_TRUE(missing.empty());
    SER::UnresolvedFileSet present;
    EXPECT_EQ(parser->scan(path, present, false), BFormatBParser::kLoaded);
    // The set holds the spelling on disk and not the one from the patch text.
    EXPECT_NE(present.find(pathOf("Samples/kick.wav")), nullptr);

    ASSERT_EQ(parser->load(path, false, 0, -1, false, nullptr), BFormatBParser::kLoaded);
    ASSERT_NE(staged(), nullptr);
    ASSERT_EQ(staged()->zoneCount(), 1);
    ASSERT_NE(staged()->zone(0)->sample, nullptr);
    EXPECT_EQ(staged()->zone(0)->sample->path, pathOf("Samples/kick.wav"));
    adoptSamplesOf(staging->rack());
}

TEST_F(FormatBTest, InstrumentSettingsRouteTheSlotAndClearTheMutes)
{
    // This program lives in the engine's own rack and not in the staging; the key readers are
    // called on it directly, with no file involved.
    BProgram& program = makeProgram(0);
    BBank& rack = engine->rack();
    ASSERT_EQ(rack.slot(0)->kind(), BProgramContainer::kSingle);
    // Two stereo strips, then seven mono ones (strips 2 .. 8).
    for (int32_t s = 0; s < BOutputConfiguration::kStrips; ++s)
        rack.outputs.strips[s].numChannels = s < 2 ? 2 : s < 9 ? 1 : 0;
    SER::readPatchProgramKeys(program, formatBEntries({{"output", "70"}}), 0x0050, &rack, 0);
    // Output 70 is read as mono output 6, that is 70 - 64, with the mono mark in the upper half of
    // the value. Counted from 0 the mono strips are 2 to 8, so number 6 is strip 8.
    EXPECT_EQ(program.output, 1 << 16 | 6);
    EXPECT_EQ(rack.slot(0)->outputStrip, 8);
    // With strip 7 switched off only six mono strips are left, so mono number 6 no longer exists
    // and the slot falls back to strip 0.
    rack.outputs.strips[7].numChannels = 0;
    SER::readPatchProgramKeys(program, formatBEntries({{"output", "70"}}), 0x0050, &rack, 0);
    EXPECT_EQ(rack.slot(0)->outputStrip, 0);

    // Set beforehand, so the check below shows that the solo word clears an existing mute.
    program.mute = true;
    SER::readPatchProgramKeys(program, formatBEntries({{"muteMode", "solo_above_mute"}, {"midiChannel", "80"}}), 0x0060,
                              &rack, 0);
    EXPECT_TRUE(program.solo);
    EXPECT_FALSE(program.mute);
    // The channel 80 from the text comes out as 64 in the rack's table.
    EXPECT_EQ(rack.midiChannel[0], 64);
    EXPECT_EQ(program.cc7MaxVolume, 12);

    // Below 0.60 the pan is stored in 0..1.
    SER::readPatchProgramKeys(program, formatBEntries({{"masterPan", "0.25"}}), 0x005F, &rack, 0);
    // The old range is spread to -1..1: 0.25 * 2 - 1 = -0.5. From 0.60 on the number is taken as
    // it stands.
    EXPECT_FLOAT_EQ(program.pan, -0.5f);
    SER::readPatchProgramKeys(program, formatBEntries({{"masterPan", "0.25"}}), 0x0060, &rack, 0);
    EXPECT_FLOAT_EQ(program.pan, 0.25f);

    const int32_t stereo = rack.outputs.numOutStereo;
    // At this version the output counts in the file are passed over: the call answers 0 and both
    // the stereo count and the strips set above stay as they were.
    EXPECT_EQ(SER::readPatchRackKeys(rack, formatBEntries({{"numOutStereo", "8"}, {"numOutMono", "3"}}), 0x0050), 0);
    EXPECT_EQ(rack.outputs.numOutStereo, stereo);
    EXPECT_EQ(rack.outputs.strips[0].numChannels, 2);
}

// For a group the pan changes its range at version 0.70, not at 0.60 as for the instrument. At
// 0x006F a stored 0.75 becomes 0.75 * 2 - 1 = 0.5; at 0x0070 it stays 0.75.
TEST_F(FormatBTest, GroupSettingsConvertThePanAndCountTheReleaseTrigger)
{
    BProgram& program = makeProgram(0, 1);
    BGroup& group = *program.group(0);
    SER::readPatchGroupKeys(group, formatBEntries({{"pan", "0.75"}}), 0x006F);
    EXPECT_FLOAT_EQ(group.pan, 0.5f);
    SER::readPatchGroupKeys(group, formatBEntries({{"pan", "0.75"}}), 0x0070);
    EXPECT_FLOAT_EQ(group.pan, 0.75f);

    struct Case {
        const char* trigger;
        int32_t counter;
    };
    // The word is compared exactly: "Yes" with a capital counts as no.
    for (const Case& c : {Case{"yes", 1}, Case{"no", 0}, Case{"Yes", 0}}) {
        // Set back in each round so that the count of the "yes" case does not carry over into the
        // next.
        group.rlsTrigCounter = 0;
        SER::readPatchGroupKeys(group, formatBEntries({{"releaseTrigger", c.trigger}}), 0x0070);
        EXPECT_EQ(group.rlsTrigCounter, c.counter) << c.trigger;
    }
    SER::readPatchGroupKeys(group, formatBEntries({{"m_bMuted", "yes"}, {"zorazidLowKey", "36"}, {"m_iRow", "2"}}), 0x0070);
    EXPECT_TRUE(group.muted);
    EXPECT_EQ(group.zorazidLowKey, 36);
    EXPECT_EQ(group.further0[0], 2);
}

// The first zone has no sample and shows the limits that need none; the second has one of 1000
// frames, against which the start is fitted.
TEST_F(FormatBTest, ZoneSettingsClampRangesAndFitTheEnds)
{
    BProgram& program = makeProgram(0, 1);
    const int32_t index = program.addZone(0, nullptr);
    BZone& bare = *program.zone(index);
    SER::readPatchZoneKeys(bare,
                           formatBEntries({{"lowVelocity", "0"}, {"highVelocity", "200"}, {"lowKey", "90"},
                                    {"highKey", "60"}, {"sampleEnd", "500"}}),
                           0x0070);
    // Velocities are held to 1..127, so 0 becomes 1 and 200 becomes 127. A low key above the high
    // key is pulled down to it, here from 90 to 60.
    EXPECT_EQ(bare.lowVelocity, 1);
    EXPECT_EQ(bare.highVelocity, 127);
    EXPECT_EQ(bare.lowKey, 60);
    EXPECT_EQ(bare.highKey, 60);
    // The end is an offset that may not be positive: 500 is cut to 0, while the -500 read further
    // down is kept.
    EXPECT_EQ(bare.sampleEnd, 0);
    EXPECT_EQ(bare.sampleStartModRange, -1);
    SER::readPatchZoneKeys(bare, formatBEntries({{"sampleEnd", "-500"}, {"zonePan", "1"}}), 0x006F);
    EXPECT_EQ(bare.sampleEnd, -500);
    EXPECT_FLOAT_EQ(bare.zonePan, 1.0f);

    BZone& withSample = addZoneWithSample(program, "/s/a.wav");
    ASSERT_EQ(withSample.sample->playback.frameCount, 1000);
    SER::readPatchZoneKeys(withSample, formatBEntries({{"sampleStart", "998"}}), 0x0070);
    // The start has to leave four frames before the end: of 1000 frames the last possible start is
    // 996, so 998 is pulled back. The working copy follows the stored value.
    EXPECT_EQ(withSample.sampleStart, 996);
    EXPECT_EQ(withSample.sampleStartWork, 996);
}

TEST_F(FormatBTest, TheSampleReferenceLoadsTheFileAndItsSlices)
{
    sampleFile("a.wav");
    sampleFile("b.wav");
    BProgram& program = makeProgram(0, 1);
    struct Case {
        const char* name;
        std::vector<TextPatchAttribute> list;
        int32_t result;
        std::vector<int32_t> starts;
        std::vector<int32_t> flags;
    };
    // Kept in a named string because the table below holds pointers into it, which must remain
    // valid through the loop.
    const std::string b = pathOf("b.wav").toStoredString().text();
    // A slice is "position:flags", and without a separator the flags are 0. The list closes with
    // an extra entry at the sample's end, 1000. Its length follows the number of slice keys, so
    // with a single key index 7 has no place and slice 0 stays at 0. Of "file" and "file_ex2" the
    // later one in the list decides, even if its file is missing.
    const Case cases[] = {
        {"two slices", {{"slice_0", "0:1"}, {"slice_1", "400:0"}, {"file", "a.wav"}}, 0, {0, 400, 1000}, {1, 0, 0}},
        {"no separator", {{"slice_0", "300"}, {"file", "a.wav"}}, 0, {300, 1000}, {0, 0}},
        {"index outside", {{"slice_7", "10:3"}, {"file", "a.wav"}}, 0, {0, 1000}, {0, 0}},
        {"file_ex2 decides", {{"file", "missing.wav"}, {"file_ex2", b.c_str()}}, 0, {}, {}},
        {"file decides", {{"file_ex2", b.c_str()}, {"file", "missing.wav"}}, SER::kSampleFileNotFound, {}, {}},
        {"no path", {{"slice_0", "5"}}, SER::kSampleFileNotFound, {}, {}},
    };
    for (const Case& c : cases) {
        const int32_t index = program.addZone(0, nullptr);
        TextPatchAttributeList list;
        list.entries = c.list;
        EXPECT_EQ(SER::readPatchZoneSample(engine.get(), program, index, list, pathOf(""), 2), c.result) << c.name;
        const BZone& zone = *program.zone(index);
        // After a failure the zone is still in the program, only without a sample; this reader
        // does not remove it.
        EXPECT_EQ(zone.sample != nullptr, c.result == 0) << c.name;
        // A zone may have no slice list at all, which counts as zero slices here.
        const BSliceList* slices = zone.sliceList();
        const int32_t count = slices ? slices->count() : 0;
        // An ASSERT, because the loop below indexes the expected values by the actual count.
        ASSERT_EQ(count, int32_t(c.starts.size())) << c.name;
        for (int32_t s = 0; s < count; ++s) {
            EXPECT_EQ(slices->entries()[s].position, c.starts[size_t(s)]) << c.name << " " << s;
            EXPECT_EQ(slices->entries()[s].flags, c.flags[size_t(s)]) << c.name << " " << s;
        }
    }
}

// An unknown word such as "sometimes" is no error and gives the mode that loops until the end.
TEST_F(FormatBTest, LoopsReadTheirModeWords)
{
    struct Case {
        const char* mode;
        int32_t expected;
    };
    for (const Case& c : {Case{"until_release", BLoop::kModeUntilRelease}, Case{"oneshot", BLoop::kModeOneShot},
                          Case{"sometimes", BLoop::kModeUntilEnd}}) {
        BLoop loop;
        // A value left over from before: the list has no crossfade key, so the 0 below shows that
        // the reader resets what the text does not name.
        loop.xfadeLength = 77;
        SER::readPatchLoop(loop, formatBEntries({{"mode", c.mode}, {"loopStart", "10"}, {"loopLength", "20"}}));
        EXPECT_EQ(loop.mode, c.expected) << c.mode;
        EXPECT_EQ(loop.xfadeLength, 0) << c.mode;
        EXPECT_EQ(loop.workingStart, 10);
        EXPECT_EQ(loop.workingLength, 20);
    }
}

TEST_F(FormatBTest, AMissingSampleDropsItsZoneAndAStoppedLoadAborts)
{
    sampleFile("a.wav");
    sampleFile("stop.wav");
    // The Settings block comes after the sample that is not found, so the builder has to pass over
    // the rest of a dropped zone and still read the next one.
    const std::string text = instrumentText(zoneText("    Sample { file = \"gone.wav\" }\n    Settings { rootKey = 1 }\n")
                                            + zoneText("    Sample { file = \"a.wav\" }\n"));
    ASSERT_EQ(loadInstrument(text), BFormatBParser::kLoaded);
    ASSERT_NE(staged(), nullptr);
    EXPECT_EQ(staged()->zoneCount(), 1);

    // The first load left a real sample in the rack, which has to be taken over before the staging
    // is replaced.
    adoptSamplesOf(staging->rack());
    staging = std::make_unique<BPatchStaging>(*engine);
    parser = std::make_unique<BFormatBParser>(staging->access());
    loader.results[(dir / "stop.wav").string()] = SER::TreeServices::kStopLoading;
    const std::string stopped = instrumentText(zoneText("    Sample { file = \"stop.wav\" }\n")
                                               + zoneText("    Sample { file = \"a.wav\" }\n"));
    EXPECT_EQ(loadInstrument(stopped), BFormatBParser::kAborted);
    // The count runs over both loads: a.wav in the first and stop.wav in the second. The missing
    // file adds nothing, and after the stop the following a.wav is not tried.
    EXPECT_EQ(loader.loads, 2);
}

TEST_F(FormatBTest, AParseErrorIsShownWithItsLineAndKeepsWhatWasBuilt)
{
    sampleFile("a.wav");
    // The first zone stands before its group and names no sample, so only the second can be kept.
    // The stray "=" is on the fifth line, counted from 1, which is the number the message has to
    // show.
    const std::string text = "Instrument 0.60 \"i\" 0 {\n"
                             "  Zone 0.60 0 0 { }\n"
                             "  Group 0.60 \"g\" 0 { }\n"
                             "  Zone 0.60 0 0 { Sample { file = \"a.wav\" } }\n"
                             "  Settings { = broken }\n"
                             "}\n";
    EXPECT_EQ(loadInstrument(text), BFormatBParser::kParseError);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("ERROR parsing input file at line 5:"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("The loaded patch might be corrupt."), std::string::npos);
    ASSERT_NE(staged(), nullptr);
    EXPECT_EQ(staged()->zoneCount(), 1);
    // The finishing steps run after a parse error as well, so the group is not left with its
    // output routing held.
    EXPECT_FALSE(staged()->group(0)->holdOutputRouting);
}

// Not an error for the caller: the result is kLoaded, the settings that were read stay in force,
// and the message box only tells of the added group.
TEST_F(FormatBTest, AnInstrumentWithoutGroupsGetsADefaultGroup)
{
    EXPECT_EQ(loadInstrument("Instrument 0.60 \"i\" 0 { Settings { masterVolume = 0.4 } }\n"),
              BFormatBParser::kLoaded);
    ASSERT_NE(staged(), nullptr);
    EXPECT_EQ(staged()->groupCount(), 1);
    EXPECT_FLOAT_EQ(staged()->volume, 0.4f);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "ERROR: the loaded instrument contains no groups!\ncreating default group");
}

TEST_F(FormatBTest, DamagedTextEndsWithAParseErrorWithoutGrowingWithoutBound)
{
    // Header values nobody pops: the stack's limit ends the parse.
    std::string text = "Instrument 0.60 \"i\" 0 {\n  Group 0.60 \"g\" 0 {\n    Effect 9";
    // With "<=" the loop writes one value more than the stack may hold, so the limit is passed
    // whatever its size.
    for (std::size_t i = 0; i <= BFormatBParser::kMaxAttributes; ++i)
        text += " 1";
    text += " { }\n  }\n}\n";
    EXPECT_EQ(loadInstrument(text), BFormatBParser::kParseError);
    EXPECT_LE(parser->attributeCount(), BFormatBParser::kMaxAttributes);

    // An instrument number outside the rack builds nothing; a zone of a
    // group that does not exist is passed over.
    staging = std::make_unique<BPatchStaging>(*engine);
    parser = std::make_unique<BFormatBParser>(staging->access());
    // The refused instrument takes its inner group with it, but the load goes on and succeeds; the
    // rack's name, read before it, is kept.
    EXPECT_EQ(parser->load(write("r.zqm", "Rack 0.60 \"r\" { Instrument 0.60 \"i\" 99 { Group 0.60 \"g\" 0 { } } }\n",
                                 {kPatchMagicMulti, 0x60}),
                           true, -1, -1, false, nullptr),
              BFormatBParser::kLoaded);
    for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot)
        EXPECT_EQ(staging->rack().slot(slot)->kind(), BProgramContainer::kEmpty);
    EXPECT_STREQ(staging->rack().name.text(), "r");
}

TEST_F(FormatBTest, AFailedMergeFinishesOnlyWhatItCreated)
{
    // The instrument already in slot 0 has no group; a merged multi that
    // breaks off must not give it one.
    ASSERT_NE(staging->access().createInstrument(0), nullptr);
    FormatBHeader header;
    header.magic = kPatchMagicMulti;
    // The text breaks off inside the instrument, with its braces still open, so the instrument has
    // to be finished by the error path.
    const BPath path = write("m.zqm", "Rack 0.60 \"m\" {\n  Instrument 0.60 \"a\" 0 {\n  Settings { = }\n", header);
    EXPECT_EQ(parser->load(path, true, -1, -1, true, nullptr), BFormatBParser::kParseError);
    EXPECT_EQ(staged(0)->groupCount(), 0);
    // The merge put the new instrument behind slot 0, into slot 1. Having no group when the parse
    // broke off, it gets the default one.
    ASSERT_NE(staged(BProgramContainer::kPrograms), nullptr);
    EXPECT_EQ(staged(BProgramContainer::kPrograms)->groupCount(), 1);
}

// Reports a cancel on every question and keeps the labels it was shown.
class FormatBCancellingSink final : public LoadProgressSink {
public:
    void update(const float fractions[4], const char* const labels[4], int32_t) override
    {
        // A label may be null, and a std::string must not be built from a null pointer.
        labelsShown.emplace_back(labels[0] ? labels[0] : "");
        lastFraction = fractions[0];
    }
    bool isCancelled(int32_t) override { return true; }
    void setPhase(int32_t) override {}
    std::vector<std::string> labelsShown;
    // Starts outside the range of a fraction, so the check for a value above 0 also proves that an
    // update arrived.
    float lastFraction = -1.0f;
};

TEST_F(FormatBTest, ProgressShowsTheLinesAndAConfirmedCancelAborts)
{
    // Twenty comment lines in front of the instrument give the parser enough text to report
    // progress on before it reaches any content.
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "# line\n";
    text += instrumentText("");
    FormatBCancellingSink sink;
    // This takes the place of the fixture's box and answers yes instead of 0, since a cancel from
    // the sink counts only once the user has confirmed it.
    QV::GP::setMessageBoxReplacement([this](std::string_view shown, int, int, int, const char*) {
        boxes.emplace_back(shown);
        return int(QV::GP::MessageBoxResult::yes);
    });
    EXPECT_EQ(parser->load(write("c.zqi", text), false, 0, -1, false, &sink), BFormatBParser::kAborted);
    ASSERT_FALSE(sink.labelsShown.empty());
    EXPECT_EQ(sink.labelsShown[0], "Loading ...");
    EXPECT_GT(sink.lastFraction, 0.0f);
    EXPECT_LE(sink.lastFraction, 1.0f);
    // The sink reports a cancel each time it is asked, yet the question is put only once because
    // the first yes ends the load.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Do you really want to cancel?");
}

TEST_F(FormatBTest, TheInstalledFactoryMakesTheReader)
{
    BTextPatchReaders readers;
    std::unique_ptr<BPatchParser> made = readers.makePatchParser(staging->access());
    ASSERT_NE(made, nullptr);
    // The fixture's own parser is dropped so that only the reader from the factory works on the
    // staging.
    parser.reset();
    BTextPatchTarget target;
    target.address = 0;
    // The reader is used through the general parser interface here, and its result is the same
    // code that load gives.
    EXPECT_EQ(made->parseFile(write("f.zqi", instrumentText("")), false, target, nullptr, false),
              BFormatBParser::kLoaded);
    EXPECT_NE(staged(), nullptr);
}

} // namespace
