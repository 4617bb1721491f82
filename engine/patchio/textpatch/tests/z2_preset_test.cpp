// Module presets of the Z2 text form: the target slot and chain, what a
// preset keeps of the slot it replaces, the not-allowed report, and the
// elements a preset may not hold.

#include "engine/model/par_script.h"
#include "engine/parameters/parameter_write_services.h"
#include "engine/patchio/textpatch/tests/z2_reader_fixture.h"
#include "engine/patchio/textpatch/tests/z2_test_lists.h"
#include "engine/patchio/textpatch/z2_readers.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The body goes in verbatim between the root tags, so callers pass whole elements that end in a
// line feed, as the two helpers below return them.
std::string preset(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<Z2_Preset version=\"0.50\">\n" + body + "</Z2_Preset>\n";
}

// Name and text are pasted in unescaped. A quote in either would end the attribute early, so
// callers keep to plain words and numbers.
std::string valuePreset(const std::string& name, const std::string& text)
{
    return "<V name=\"" + name + "\" value=\"" + text + "\"/>\n";
}

// The index is the slot the text itself names. It places the effect only inside an FXChain; for a
// lone effect the target's slot decides, which is why the tests can pass 0 and expect slot 5.
std::string effectPreset(int index, const std::string& element)
{
    return "<Z2_Effect index=\"" + std::to_string(index) + "\" version=\"0.50\">\n<" + element
         + " version=\"0.50\"/>\n</Z2_Effect>\n";
}

// Counts the follow-ups a source-mode preset asks for.
struct CountingServices : BParameterWriteServices {
    // Answers no for every group and mode, so the loads here run with no analysis on hand.
    bool analysisReady(BProgram&, int32_t, int32_t) override { return false; }
    void prepareAnalysis(BProgram&, int32_t group, int32_t mode) override { prepared.push_back({group, mode}); }
    void reloadInstrumentSamples(BEngine&, int32_t address, int32_t group, bool) override
    {
        reloads.push_back({address, group});
    }
    // Pairs are (group, mode) in prepared and (address, group) in reloads. Neither list is ever
    // cleared, so sizes checked after several loads are running totals.
    std::vector<std::pair<int32_t, int32_t>> prepared, reloads;
};

// Gives each test an instrument with two groups in the staging rack. Tests fill slots directly for
// the state before a load, call apply(), then read the result through program and the flags left
// on builder.
class Z2Presets : public z2test::BuilderTest {
protected:
    void SetUp() override
    {
        // Must come first: the lines below already use the staging engine that the base fixture
        // provides.
        BuilderTest::SetUp();
        program = staging->rack().createInstrument(kAddress);
        ASSERT_NE(program, nullptr);
        // The returned indexes are asserted because the tests address the groups as 0 and 1. A
        // fatal failure in SetUp makes gtest skip the test body, so no test runs on a null
        // program.
        ASSERT_EQ(program->addGroup(-1, nullptr, true), 0);
        ASSERT_EQ(program->addGroup(-1, nullptr, true), 1);
    }
    void TearDown() override
    {
        // A test may have installed a CountingServices that was local to its body and is gone by
        // now. The engine must drop that pointer before the base class tears down.
        engine->setParameterWriteServices(nullptr);
        BuilderTest::TearDown();
    }
    // Wraps the text in a patch file marked as a module preset and loads it from memory. The
    // return value is the load's result; details such as notAllowedHere and aborted stay on
    // builder until the next load.
    int32_t apply(const std::string& document, const BZ2PatchParser::PresetTarget& target)
    {
        z2test::HeaderOptions options;
        options.patchKind = PatchKind::kModulePreset;
        const std::vector<uint8_t> file = z2test::patchFile(document, options);
        return builder->loadPresetFromMemory(file.data(), file.size(), target);
    }
    // Takes the kind first, while PresetTarget lists address, group, slot, kind and bus. Group -1
    // means instrument level, and bus -1 means no bus.
    BZ2PatchParser::PresetTarget target(int32_t kind, int32_t group, int32_t slot, int32_t bus = -1) const
    {
        return {kAddress, group, slot, kind, bus};
    }

    // 130 = 1 * 128 + 2. Staying out of rack slot 0 leaves that slot empty, so a test can tell
    // whether a load built anything there.
    static constexpr int32_t kAddress = 130; // slot 1, program 2
    BProgram* program = nullptr;
};

TEST_F(Z2Presets, EffectPresetsGoToTheTargetSlotOfTheTargetChain)
{
    // The text says index 0 and the target says slot 5 of group 1. The checks on slot 0 and on
    // group 0 would catch a load that followed the text's index or chose the wrong group.
    ASSERT_EQ(apply(preset(effectPreset(0, "Compressor")), target(BZ2PatchParser::kPresetInsertEffect, 1, 5)),
              BZ2PatchParser::kLoaded);
    ASSERT_NE(program->group(1)->insertEffects.slot(5), nullptr);
    EXPECT_EQ(program->group(1)->insertEffects.slot(5)->type, BParFX::kCompressor);
    EXPECT_EQ(program->group(1)->insertEffects.slot(0), nullptr);
    EXPECT_EQ(program->group(0)->insertEffects.slot(5), nullptr);

    // At instrument level with a bus: that bus's chain, not the instrument's.
    ASSERT_EQ(apply(preset(effectPreset(0, "Compressor")), target(BZ2PatchParser::kPresetInsertEffect, -1, 2, 4)),
              BZ2PatchParser::kLoaded);
    ASSERT_NE(program->buses[4].effectBlocks.slot(2), nullptr);
    EXPECT_EQ(program->insertBus.effectBlocks.slot(2), nullptr);

    // A chain preset fills the slots its text names.
    ASSERT_EQ(apply(preset("<FXChain>\n" + effectPreset(1, "Delay") + effectPreset(3, "Reverb") + "</FXChain>\n"),
                    target(BZ2PatchParser::kPresetSendChain, -1, 0)),
              BZ2PatchParser::kLoaded);
    ASSERT_NE(program->sendBlocks.slot(1), nullptr);
    ASSERT_NE(program->sendBlocks.slot(3), nullptr);
    EXPECT_EQ(program->sendBlocks.slot(3)->type, BParFX::kReverb);
    // Slot 0 was the target's slot, yet it stays empty because the chain's text names only 1 and
    // 3.
    EXPECT_EQ(program->sendBlocks.slot(0), nullptr);
}

TEST_F(Z2Presets, AChainPresetWithAMisfitIsNotAllowedAndLeavesTheSlot)
{
    // The type and the level of 0.5 mark this block, so the checks after the failed load can tell
    // it from a newly made one.
    BParFX* before = program->group(0)->insertEffects.resetSlot(0);
    ASSERT_NE(before, nullptr);
    before->type = BParFX::kCompressor;
    before->outLevel = 0.5f;
    const std::string chain = "<FXChain>\n" + effectPreset(0, "Delay") + "</FXChain>\n";
    // Delay loads into a send chain in the test above but does not fit a group's insert chain. The
    // load fails as a whole, and notAllowedHere tells this failure from others.
    EXPECT_EQ(apply(preset(chain), target(BZ2PatchParser::kPresetInsertChain, 0, 0)), BZ2PatchParser::kFailed);
    EXPECT_TRUE(builder->notAllowedHere);
    ASSERT_NE(program->group(0)->insertEffects.slot(0), nullptr);
    EXPECT_EQ(program->group(0)->insertEffects.slot(0)->type, BParFX::kCompressor);
    EXPECT_FLOAT_EQ(program->group(0)->insertEffects.slot(0)->outLevel, 0.5f);

    // What fits is allowed, and the report is cleared by the next load.
    EXPECT_EQ(apply(preset("<FXChain>\n" + effectPreset(0, "Compressor") + "</FXChain>\n"),
                    target(BZ2PatchParser::kPresetInsertChain, 0, 0)),
              BZ2PatchParser::kLoaded);
    EXPECT_FALSE(builder->notAllowedHere);
}

TEST_F(Z2Presets, APresetMeetingAnInstrumentTreeElementBuildsNothing)
{
    const std::string multi = "<?xml version=\"1.0\"?>\n<Z2_Bank name=\"m\" version=\"0.60\">\n<Parameters>\n"
                              + valuePreset("midiChannel_slot000", "9")
                              + "</Parameters>\n<Slots/>\n</Z2_Bank>\n";
    const std::string instrument = z2test::instrumentDocument(z2test::kGroupBody);
    // Read before the loads, since the bank text carries a value for this very setting.
    const int32_t channel = staging->rack().midiChannel[0];
    for (const std::string& document : {multi, instrument}) {
        EXPECT_EQ(apply(document, target(BZ2PatchParser::kPresetInsertEffect, 0, 0)), BZ2PatchParser::kFailed);
        // Unlike the misfit above, these documents stop the build without raising the not-allowed
        // report.
        EXPECT_TRUE(builder->aborted);
        EXPECT_FALSE(builder->notAllowedHere);
    }
    EXPECT_EQ(staging->rack().midiChannel[0], channel);
    EXPECT_EQ(staging->rack().slot(0)->programList.size(), 0u);
    // The two groups are those SetUp added. These checks follow both loads, so they cover the bank
    // and the instrument document alike.
    EXPECT_EQ(program->groupCount(), 2);
    EXPECT_EQ(program->zoneCount(), 0);
}

TEST_F(Z2Presets, AModulatorPresetKeepsTheNameAndTargetsOfAnOccupiedSlot)
{
    const std::string lfo = "<Z2_IntMod index=\"0\" version=\"0.80\">\n<Targets>\n<Target index=\"0\">\n"
                          + valuePreset("intensity", "0.5") + valuePreset("name", "preset target") + "</Target>\n"
                          + "<Target index=\"1\">\n" + valuePreset("intensity", "0.25") + "</Target>\n</Targets>\n"
                          + valuePreset("name", "preset lfo") + "<LFO type=\"triangle\" version=\"0.60\">\n" + valuePreset("frequency", "3.5")
                          + "</LFO>\n</Z2_IntMod>\n";
    BParInternalMod* occupied = program->group(1)->internalModulators.resetSlot(4);
    ASSERT_NE(occupied, nullptr);
    // Each value differs from the preset's: envelope against LFO, one target against two, 0.75
    // against 0.5. Whatever was kept or replaced therefore shows.
    occupied->type = BParInternalMod::kEnvelope;
    occupied->name = "mine";
    occupied->targetCount = 1;
    occupied->targets[0].destination = 6;
    occupied->targets[0].intensity = 0.75f;
    occupied->targetNames[0] = "my target";

    ASSERT_EQ(apply(preset(lfo), target(BZ2PatchParser::kPresetModulator, 1, 4)), BZ2PatchParser::kLoaded);
    // Fetched again from the slot, so the checks do not rely on the earlier pointer outliving the
    // load.
    const BParInternalMod& kept = *program->group(1)->internalModulators.slot(4);
    EXPECT_EQ(kept.type, BParInternalMod::kLFO);
    EXPECT_FLOAT_EQ(kept.lfo.frequency, 3.5f);
    EXPECT_STREQ(kept.name.text(), "mine");
    EXPECT_EQ(kept.targetCount, 1);
    EXPECT_EQ(kept.targets[0].destination, 6);
    EXPECT_FLOAT_EQ(kept.targets[0].intensity, 0.75f);
    EXPECT_STREQ(kept.targetNames[0].text(), "my target");

    // An empty slot takes what the preset says.
    ASSERT_EQ(apply(preset(lfo), target(BZ2PatchParser::kPresetModulator, 1, 5)), BZ2PatchParser::kLoaded);
    const BParInternalMod& fresh = *program->group(1)->internalModulators.slot(5);
    EXPECT_STREQ(fresh.name.text(), "preset lfo");
    EXPECT_EQ(fresh.targetCount, 2);
    EXPECT_FLOAT_EQ(fresh.targets[1].intensity, 0.25f);
    // The text's index 0 was not used as a slot: the loads went to 4 and 5.
    EXPECT_EQ(program->group(1)->internalModulators.slot(0), nullptr);
}

TEST_F(Z2Presets, AScriptPresetKeepsTheSlotsLockAndEditorState)
{
    BParScript& slot = program->scriptSlots[3];
    // The slot is locked with "secret" and the user has unlocked it.
    {
        z2test::EntryList locked({{"password", "secret"}, {"sourceText", "old"}});
        SER::readScriptKeys(slot, locked);
    }
    // Set after the keys are read, so the load starts from an unlocked slot with its editor open,
    // whatever reading a password does to those flags.
    slot.unlocked = true;
    slot.sourceEditorOpen = true;
    // Same password as the slot's, but the opposite editor state: the lock stays open, and the
    // "no" must not close the editor.
    const std::string script = "<Script index=\"0\" version=\"0.60\">\n" + valuePreset("sourceText", "new")
                             + valuePreset("password", "secret") + valuePreset("sourceEditorOpen", "no") + "</Script>\n";
    ASSERT_EQ(apply(preset(script), target(BZ2PatchParser::kPresetScript, -1, 3)), BZ2PatchParser::kLoaded);
    EXPECT_STREQ(slot.sourceText.text(), "new");
    EXPECT_TRUE(slot.unlocked);
    EXPECT_TRUE(slot.sourceEditorOpen);
    // Slot 0, the index in the text, must hold no source. The null test comes first so that text()
    // is dereferenced only when there is a string.
    EXPECT_TRUE(program->scriptSlots[0].sourceText.isNull() || *program->scriptSlots[0].sourceText.text() == 0);

    // Another password locks it again.
    const std::string other = "<Script index=\"0\" version=\"0.60\">\n" + valuePreset("password", "other") + "</Script>\n";
    ASSERT_EQ(apply(preset(other), target(BZ2PatchParser::kPresetScript, -1, 3)), BZ2PatchParser::kLoaded);
    EXPECT_FALSE(slot.unlocked);
}

TEST_F(Z2Presets, ASourceModePresetAsksForAnalysisAndReloads)
{
    // The three loads below share this counter, so their order matters: reloads goes 0, 1, 2 while
    // prepared stays at 1 after the first.
    CountingServices services;
    engine->setParameterWriteServices(&services);
    const auto mode = [](const char* word) {
        return preset("<PlaybackMode version=\"1.0\">\n" + valuePreset("type", word) + "</PlaybackMode>\n");
    };
    // A source mode belongs to the group as a whole, so the target's slot is -1.
    ASSERT_EQ(apply(mode("tone_machine"), target(BZ2PatchParser::kPresetSourceMode, 1, -1)),
              BZ2PatchParser::kLoaded);
    EXPECT_EQ(program->group(1)->sourceMode.type, BParSrcMode::kToneMachine);
    ASSERT_EQ(services.prepared.size(), 1u);
    EXPECT_EQ(services.prepared[0], std::make_pair(1, int32_t(BParSrcMode::kToneMachine)));
    EXPECT_TRUE(services.reloads.empty());

    ASSERT_EQ(apply(mode("streaming"), target(BZ2PatchParser::kPresetSourceMode, 1, -1)), BZ2PatchParser::kLoaded);
    ASSERT_EQ(services.reloads.size(), 1u);
    EXPECT_EQ(services.reloads[0], std::make_pair(kAddress, 1));
    ASSERT_EQ(apply(mode("slice_machine"), target(BZ2PatchParser::kPresetSourceMode, 1, -1)),
              BZ2PatchParser::kLoaded);
    // Going from streaming to slice_machine asks for one more reload and no further analysis.
    EXPECT_EQ(services.reloads.size(), 2u);
    EXPECT_EQ(services.prepared.size(), 1u);
}

} // namespace
