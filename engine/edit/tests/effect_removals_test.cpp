// Effect, modulator and target removals, checked as the saved instrument
// reads back: each edited instrument is saved, loaded again and compared
// with the same instrument built in its expected state from scratch.
// Impulse-response files of convolution slots.

#include "engine/model/output_configuration.h"
#include "engine/patchio/tests/save_load_fixture.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/samples/tests/sample_file_fixtures.h"
#include "engine/serialisation/tests/ser_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using containertest::pathOf;

// Builds small instruments in a test engine, runs the engine's removal, impulse-response and
// envelope calls on them and checks what is left. The tests that end in expectSameGroups fill two
// slots: kEdited holds the instrument the engine call changes, kExpected one built by hand in the
// state that call should leave. The groups of both are then compared as serialised bytes, first as
// they stand and again after a save and reload. The remaining tests read the live model directly.
// An instrument is addressed as slot * 128, while addresses from 8192 up name output strips.
constexpr int32_t kEdited = 1, kExpected = 2;

// One modulation target as a test spells it out. The tests use object index 255 for targets such
// as volume and pan; a smaller index is the slot of the effect or modulator that the target
// drives.
struct TargetSpec {
    int32_t destination;
    int32_t objectIndex;
    const char* name;
};

class EffectRemovalsTest : public containertest::SaveLoadTreeTest {
protected:
    // Every group is selected for edit, so an engine call whose last argument is false reaches all
    // of them. Both instruments of a comparison get the same names here, which keeps names from
    // showing up as a difference in the stored bytes.
    BProgram& instrument(int32_t slot, int32_t groups)
    {
        BProgram& p = makeProgram(slot * 128, groups);
        p.name = "Removals";
        for (int32_t g = 0; g < groups; ++g) {
            p.group(g)->name = "g" + std::to_string(g);
            p.group(g)->selectedForEdit = true;
        }
        return p;
    }
    // The filter type is written for filters alone; for other types that field keeps what
    // resetSlot left in it.
    static void effect(BGroup& group, int32_t slot, int32_t type, int32_t filterType = 0)
    {
        BParFX* fx = group.insertEffects.resetSlot(slot);
        fx->type = type;
        if (type == BParFX::kFilter)
            fx->filter.type = filterType;
    }
    static BParInternalMod& lfo(BGroup& group, int32_t slot, int32_t linkId, const std::vector<TargetSpec>& targets)
    {
        BParInternalMod& block = *group.internalModulators.resetSlot(slot);
        block.type = BParInternalMod::kLFO;
        block.classId = linkId;
        block.targetCount = int32_t(targets.size());
        for (size_t t = 0; t < targets.size(); ++t) {
            block.targets[t].destination = targets[t].destination;
            // The index is narrowed to eight bits, so 255 is the largest value a test can pass
            // unchanged.
            block.targets[t].objectIndex = uint8_t(targets[t].objectIndex);
            block.targetNames[t].setText(targets[t].name);
        }
        return block;
    }
    // The same source and controller whatever the link id, so two wheels with different ids differ
    // in classId alone. That lets a test show that the id, not the input, decides which copies
    // belong together.
    static BParExternalMod& wheel(BGroup& group, int32_t slot, int32_t linkId)
    {
        BParExternalMod& block = *group.externalModulators.resetSlot(slot);
        block.sourceType = BParExternalMod::kExternalSource;
        block.source = BParExternalMod::kMidiController;
        block.ccNumber = 1;
        block.classId = linkId;
        block.targetCount = 1;
        block.targets[0].destination = 2;
        return block;
    }

    // The instrument of `slot` saved and read back into slot `slot` + 10.
    BProgram& readBack(int32_t slot)
    {
        // The slot number is part of the file name, so slot1.zqi and slot2.zqi can lie side by
        // side in one test folder.
        const fs::path file = dir / ("slot" + std::to_string(slot) + ".zqi");
        EXPECT_EQ(save(file, slot), 0);
        // Slot 1 is loaded to address 11 * 128 = 1408 and slot 2 to 12 * 128 = 1536, so the
        // instruments that were saved stay in place beside their reloaded copies.
        EXPECT_EQ(LoadPatchFile(*engine, (slot + 10) * 128, -1, pathOf(file), true, false, false, false, false,
                                nullptr),
                  0);
        BProgram* p = engine->rack().program((slot + 10) * 128);
        EXPECT_NE(p, nullptr);
        return *p;
    }
    // Turns an object into the bytes a save would write for it, so one EXPECT_EQ covers all stored
    // fields instead of a list of them.
    template <class Object>
    std::string storedBytes(Object& object)
    {
        sertest::Buffer out;
        auto wc = writeContext();
        SER::writeObject(out, object, *wc);
        return out.bytes();
    }
    // The edited and the expected instrument store the same groups, as they
    // are and once read back.
    void expectSameGroups()
    {
        // As saved, before the loader's own clean-up could hide a difference.
        BProgram& editedNow = *engine->rack().program(kEdited * 128);
        BProgram& expectedNow = *engine->rack().program(kExpected * 128);
        // The edit ran the object synchronisation of the groups it changed,
        // which marks the targets it initialised; every group takes it.
        for (BProgram* p : {&editedNow, &expectedNow})
            for (int32_t g = 0; g < p->groupCount(); ++g)
                p->group(g)->syncModulatorObjects(true, false, false, true);
        // The bound comes from the edited instrument, so both must have been built with the same
        // number of groups.
        for (int32_t g = 0; g < editedNow.groupCount(); ++g)
            EXPECT_EQ(storedBytes(*editedNow.group(g)), storedBytes(*expectedNow.group(g))) << "saved group " << g;
        BProgram& edited = readBack(kEdited);
        BProgram& expected = readBack(kExpected);
        // A different count leaves this helper before the loop could ask the shorter instrument
        // for a group it lacks. ASSERT returns from the helper only; the calling test runs on.
        ASSERT_EQ(edited.groupCount(), expected.groupCount());
        for (int32_t g = 0; g < edited.groupCount(); ++g)
            EXPECT_EQ(storedBytes(*edited.group(g)), storedBytes(*expected.group(g))) << "group " << g;
    }
};

// Groups 0 and 1 hold the same filter in slot 2, group 2 a compressor in that slot. Removing the
// filter through group 0 must also clear group 1 and pass over group 2. The effects in slot 1 of
// group 0 and slot 2 of group 2 are in both instruments and have to survive.
TEST_F(EffectRemovalsTest, AGroupEffectLeavesEverySelectedGroupWithTheSameEffectAndItsTargets)
{
    BProgram& edited = instrument(kEdited, 3);
    BProgram& expected = instrument(kExpected, 3);
    for (BProgram* p : {&edited, &expected}) {
        effect(*p->group(0), 1, BParFX::kShaper);
        effect(*p->group(2), 2, BParFX::kCompressor);
    }
    for (int32_t g : {0, 1})
        effect(*edited.group(g), 2, BParFX::kFilter, 3);
    // The cutoff target has object index 2, the slot of the filter about to go, so it has to leave
    // with it. The volume target names no effect and moves from index 1 to index 0.
    lfo(*edited.group(0), 0, 5, {{24, 2, "cutoff"}, {2, 255, "volume"}});
    lfo(*expected.group(0), 0, 5, {{2, 255, "volume"}});
    // Closing up leaves index 1 without a target, and its old name "volume" must not stay behind
    // in the stored bytes.
    expected.group(0)->internalModulators.slot(0)->targetNames[1].setText("<none>");

    // The final false lets the removal spread over the selected groups; with true it stays in the
    // group named, as the next test shows.
    engine->removeGroupEffect(kEdited * 128, 0, 2, false);
    EXPECT_EQ(edited.group(0)->insertEffects.slot(2), nullptr);
    EXPECT_EQ(edited.group(1)->insertEffects.slot(2), nullptr);
    ASSERT_NE(edited.group(2)->insertEffects.slot(2), nullptr) << "another class in another group stays";
    expectSameGroups();
}

// Both groups hold the same compressor in slot 4, so a removal that spread would be seen in group
// 1.
TEST_F(EffectRemovalsTest, ThisGroupOnlyAndSlotsOutsideTheChainLeaveTheOthers)
{
    BProgram& p = instrument(kEdited, 2);
    for (int32_t g : {0, 1})
        effect(*p.group(g), 4, BParFX::kCompressor);
    // Three calls that must change nothing: 8 is one past the last slot, -1 lies before the first,
    // and slot 3 is inside the chain but empty.
    engine->removeGroupEffect(kEdited * 128, 0, 8, false);
    engine->removeGroupEffect(kEdited * 128, 0, -1, false);
    engine->removeGroupEffect(kEdited * 128, 0, 3, false);
    EXPECT_NE(p.group(0)->insertEffects.slot(4), nullptr);
    // Group 1 is selected and has the same effect, yet true confines the removal to group 0.
    engine->removeGroupEffect(kEdited * 128, 0, 4, true);
    EXPECT_EQ(p.group(0)->insertEffects.slot(4), nullptr);
    EXPECT_NE(p.group(1)->insertEffects.slot(4), nullptr);
}

// Target 1, "b", is taken from a list of four. "c" and "d" move down from indices 2 and 3 to 1 and
// 2, each with its name, and the count drops from 4 to 3.
TEST_F(EffectRemovalsTest, RemovingATargetClosesUpTheOthersWithTheirNames)
{
    BProgram& edited = instrument(kEdited, 2);
    BProgram& expected = instrument(kExpected, 2);
    const std::vector<TargetSpec> four{{2, 255, "a"}, {3, 255, "b"}, {4, 255, "c"}, {5, 255, "d"}};
    // Link id 9 in both groups makes the LFOs copies of one modulator, so the call on group 0 has
    // to change group 1 as well.
    for (int32_t g : {0, 1})
        lfo(*edited.group(g), 0, 9, four);
    for (int32_t g : {0, 1}) {
        BParInternalMod& block = lfo(*expected.group(g), 0, 9, {{2, 255, "a"}, {4, 255, "c"}, {5, 255, "d"}});
        block.targetNames[3].setText("<none>");
    }

    // The arguments after the address are the group, the modulator slot and the target index;
    // false again extends the edit to the linked copy.
    EXPECT_EQ(engine->removeModulatorTarget(kEdited * 128, 0, 0, 1, false), 0);
    const BParInternalMod& left = *edited.group(0)->internalModulators.slot(0);
    EXPECT_EQ(left.targetCount, 3);
    EXPECT_STREQ(left.targetNames[1].text(), "c");
    EXPECT_STREQ(left.targetNames[3].text(), "<none>");
    expectSameGroups();
}

// An LFO without targets is not kept: taking its last one empties slot 3. That in turn leaves the
// intensity target of the LFO in slot 5 pointing at nothing, so it has to go too, and pan moves up
// to index 0.
TEST_F(EffectRemovalsTest, TheOnlyTargetTakesTheModulatorAndWhatModulatedIt)
{
    BProgram& edited = instrument(kEdited, 2);
    BProgram& expected = instrument(kExpected, 2);
    for (int32_t g : {0, 1}) {
        lfo(*edited.group(g), 3, 4, {{2, 255, "volume"}});
        // A second LFO drives the first one's intensity and the pan.
        lfo(*edited.group(g), 5, 6, {{18, 3, "intensity"}, {3, 255, "pan"}});
        // The expected groups have nothing in slot 3, and their only LFO starts with pan.
        lfo(*expected.group(g), 5, 6, {{3, 255, "pan"}});
        expected.group(g)->internalModulators.slot(5)->targetNames[1].setText("<none>");
    }
    EXPECT_EQ(engine->removeModulatorTarget(kEdited * 128, 0, 3, 0, false), 0);
    EXPECT_EQ(edited.group(0)->internalModulators.slot(3), nullptr);
    EXPECT_EQ(edited.group(1)->internalModulators.slot(3), nullptr) << "the linked copy goes too";
    expectSameGroups();

    // Refusals come back as -1. Slot 3 was emptied by the call above, and the LFO in slot 5 has
    // one target left, so index 4 is past its end.
    EXPECT_EQ(engine->removeModulatorTarget(kEdited * 128, 0, 3, 0, false), -1) << "nothing left there";
    EXPECT_EQ(engine->removeModulatorTarget(kEdited * 128, 0, 5, 4, false), -1) << "no such target";
    EXPECT_EQ(engine->removeModulatorTarget(kEdited * 128, 0, 16, -1, false), -1);
}

// The wheels of groups 0 and 1 share link id 11 although they sit in slots 0 and 4, so copies are
// found by id and not by position. Group 2 has the same controller in slot 0 under id 12 and must
// keep it.
TEST_F(EffectRemovalsTest, AnExternalSourceLeavesWithItsLinkedCopies)
{
    BProgram& edited = instrument(kEdited, 3);
    BProgram& expected = instrument(kExpected, 3);
    wheel(*edited.group(0), 0, 11);
    wheel(*edited.group(1), 4, 11);
    wheel(*edited.group(2), 0, 12); // another source
    wheel(*expected.group(2), 0, 12);
    // The helper writes only the modulator block, so the instrument's source index gets its entry
    // by hand; without it the check further down would prove nothing.
    edited.addExternalSource(BParExternalMod::kMidiController, 1, 0, 0, nullptr);

    EXPECT_EQ(engine->removeExternalSource(kEdited * 128, 0, 0, -1, false), 0);
    EXPECT_EQ(edited.group(0)->externalModulators.slot(0), nullptr);
    EXPECT_EQ(edited.group(1)->externalModulators.slot(4), nullptr);
    // This check is itself a removal: a result of true would mean that the entry was still there.
    EXPECT_FALSE(edited.removeExternalSource(BParExternalMod::kMidiController, 1, 0, 0, nullptr))
        << "its entry left the source index";
    expectSameGroups();
    // Slot 0 is empty by now, so repeating the successful call is refused.
    EXPECT_EQ(engine->removeExternalSource(kEdited * 128, 0, 0, -1, false), -1);
    EXPECT_EQ(engine->removeExternalSource(kEdited * 128, 0, 32, -1, false), -1);
}

// A bus argument of -1 stands for the bus selected in the editor, or for all buses once
// editAllBuses is set. The second half clears the insert and send chains of the same instrument.
TEST_F(EffectRemovalsTest, BusEffectsOnTheSelectedBusOrAllSixteen)
{
    BProgram& p = instrument(kEdited, 1);
    for (int32_t b = 0; b < BProgram::kBuses; ++b)
        p.buses[b].effectBlocks.resetSlot(3)->type = BParFX::kDelay;
    p.storedEditor.selectedBus = 6;
    // Bus 6 is selected, so its slot 3 empties while bus 5, filled alike, keeps its delay.
    engine->removeBusEffect(kEdited * 128, 3, -1);
    EXPECT_EQ(p.buses[6].effectBlocks.slot(3), nullptr);
    EXPECT_NE(p.buses[5].effectBlocks.slot(3), nullptr);
    // Bus 16 is one past the last bus and slot 8 one past the last slot; neither call may wrap
    // round or be cut down to a valid number.
    engine->removeBusEffect(kEdited * 128, 3, 16);
    engine->removeBusEffect(kEdited * 128, 8, 2);
    EXPECT_NE(p.buses[2].effectBlocks.slot(3), nullptr);
    // The same call as before now covers all buses, including bus 6, whose slot 3 is already
    // empty.
    p.editAllBuses = true;
    engine->removeBusEffect(kEdited * 128, 3, -1);
    for (int32_t b = 0; b < BProgram::kBuses; ++b)
        EXPECT_EQ(p.buses[b].effectBlocks.slot(3), nullptr) << "bus " << b;

    p.insertBus.effectBlocks.resetSlot(0)->type = BParFX::kCompressor;
    p.sendBlocks.resetSlot(7)->type = BParFX::kReverb;
    engine->removeInstrumentEffect(kEdited * 128, 0);
    EXPECT_EQ(p.insertBus.effectBlocks.slot(0), nullptr);
    // The send chain ends at slot 7: 8 is refused with -1, while 7 holds the reverb and is
    // cleared.
    EXPECT_EQ(engine->removeSendEffect(kEdited * 128, 8), -1);
    EXPECT_EQ(engine->removeSendEffect(kEdited * 128, 7), 0);
    EXPECT_EQ(p.sendBlocks.slot(7), nullptr);
}

// Strip effects are not slots that can be null: a removal sets the type back to kNone. Each bad
// call misses in its own way, by strip 130, by effect slot 4 or by strip -1, and the reverb in
// slot 3 must outlast all three.
TEST_F(EffectRemovalsTest, OutputEffectsOutsideTheStripsAreLeftAlone)
{
    BOutputConfiguration& outputs = engine->rack().outputs;
    // The test needs a strip in use; with no channels on it the later checks would say little.
    ASSERT_GT(outputs.strips[0].numChannels, 0);
    outputs.strips[0].effects[3].type = BParFX::kReverb;
    engine->removeOutputEffect(130, 3);
    engine->removeOutputEffect(0, 4);
    engine->removeOutputEffect(-1, 0);
    EXPECT_EQ(outputs.strips[0].effects[3].type, BParFX::kReverb);
    engine->removeOutputEffect(0, 3);
    EXPECT_EQ(outputs.strips[0].effects[3].type, BParFX::kNone);
    // The engine lock must be given back on every path, the three calls that did nothing included.
    EXPECT_EQ(engine->lockCount(), 0);
}

// The entries differ only in their chain, which is 3 plus the bus number. The call names chain 5,
// so bus 2: alone it removes one entry of sixteen, and with editAllBuses on it takes the others
// too.
TEST_F(EffectRemovalsTest, AnEditOnAllBusesTakesItsAutomationOffEveryBus)
{
    BProgram& p = instrument(kEdited, 1);
    // The elements have to exist before the loop fills them in, so a failed allocation ends the
    // test here.
    ASSERT_EQ(p.automation.setCount(int32_t(BProgram::kBuses)), kHeapOk);
    for (int32_t b = 0; b < BProgram::kBuses; ++b) {
        BAutomationObject& a = *p.automation.element(b);
        a.adressMode = BAutomationObject::kModeMidiController;
        a.adress = 7;
        a.parTag = 30;
        a.objIdx = 2;
        a.chain = 3 + b;
    }
    engine->removeAutomation(kEdited * 128, -1, 7, BAutomationObject::kModeMidiController, 30, 2, 5);
    EXPECT_EQ(p.automation.elementCount(), BProgram::kBuses - 1) << "one bus while the edit is on one bus";
    p.editAllBuses = true;
    // The entry of chain 5 is already gone, yet the same call must still find the fifteen on the
    // other buses.
    engine->removeAutomation(kEdited * 128, -1, 7, BAutomationObject::kModeMidiController, 30, 2, 5);
    EXPECT_EQ(p.automation.elementCount(), 0);
}

// The last two arguments are the slot and the chain: chain 0 is the send slots, 1 the insert chain
// and 3 + b bus b. Addresses from 8192 pick an output strip instead.
TEST_F(EffectRemovalsTest, ImpulseResponsesAreSetAndRelocatedInEveryChainAndStrip)
{
    BProgram& p = instrument(kEdited, 1);
    const BPath ir(pathOf(dir / "halls" / "big.wav"));
    const BPath moved(pathOf(dir / "moved" / "big.wav"));
    EXPECT_EQ(engine->setImpulseResponseFile(kEdited * 128, ir, 2, 1), -1) << "no effect in the slot";
    p.insertBus.effectBlocks.resetSlot(2)->type = BParFX::kConvolution;
    p.sendBlocks.resetSlot(0)->type = BParFX::kConvolution;
    p.buses[3].effectBlocks.resetSlot(5)->type = BParFX::kConvolution;
    EXPECT_EQ(engine->setImpulseResponseFile(kEdited * 128, ir, 2, 1), 0);
    EXPECT_EQ(engine->setImpulseResponseFile(kEdited * 128, ir, 0, 0), 0);
    // Chain 6 is bus 6 - 3 = 3, where slot 5 was given a convolution above.
    EXPECT_EQ(engine->setImpulseResponseFile(kEdited * 128, ir, 5, 6), 0);
    EXPECT_EQ(engine->setImpulseResponseFile(kEdited * 128, ir, 8, 1), -1);
    EXPECT_TRUE(p.insertBus.effectBlocks.slot(2)->irc.irPath == ir);
    EXPECT_FALSE(p.insertBus.effectBlocks.slot(2)->irc.irPathFlag) << "the instrument was never saved";

    BOutputConfiguration& outputs = engine->rack().outputs;
    outputs.strips[0].effects[1].type = BParFX::kConvolution;
    // Strip 0 has a convolution in slot 1 only, so slot 2 is refused, and so is strip 200, which
    // is out of range.
    EXPECT_EQ(engine->setImpulseResponseFile(8192 + 0, ir, 1, 0), 0);
    EXPECT_EQ(engine->setImpulseResponseFile(8192 + 0, ir, 2, 0), -1);
    EXPECT_EQ(engine->setImpulseResponseFile(8192 + 200, ir, 1, 0), -1);

    // The old path selects the blocks to change. One call reaches the insert, send and bus chains
    // and also the output strip, although the address names just the instrument; the new path is
    // looked for in irSavePath.
    engine->relocateImpulseResponseFiles(kEdited * 128, ir, moved);
    EXPECT_TRUE(p.insertBus.effectBlocks.slot(2)->irc.irSavePath == moved);
    EXPECT_TRUE(p.sendBlocks.slot(0)->irc.irSavePath == moved);
    EXPECT_TRUE(p.buses[3].effectBlocks.slot(5)->irc.irSavePath == moved);
    EXPECT_TRUE(outputs.strips[0].effects[1].irc.irSavePath == moved);
}

// Stepping goes by file name through the folder of the current impulse. Only a.wav, b.aif and
// z.WAV can be loaded here; everything else in the folder is there to be skipped.
TEST_F(EffectRemovalsTest, ImpulseFilesStepThroughTheFoldersSampleFilesAndWrapAtEitherEnd)
{
    BProgram& p = instrument(kEdited, 1);
    const fs::path folder = dir / "irs";
    // Makes the folder itself and, inside it, a directory whose name looks like a sample.
    fs::create_directories(folder / "m.wav");
    for (const char* name : {"a.wav", "b.aif", "z.WAV"})
        ASSERT_NO_FATAL_FAILURE(voicestest::soxSine(folder / name, "-b 16 -c 1", 64));
    zt::writeFile(folder / "notes.txt", "");
    // Named like samples, but the effect could not read them: a step onto
    // them left it silent.
    zt::writeFile(folder / "c.wav", "");
    ASSERT_NO_FATAL_FAILURE(voicestest::soxSine(folder / "d.wav", "-b 16 -c 1", 64));
    // This one began as a readable file and is cut to 44 bytes, so its start is intact and the
    // rest is missing.
    fs::resize_file(folder / "d.wav", 44);
    const auto leafOf = [](const BPath& path) { return path.element(path.elementCount() - 1); };
    // Reads slot 1 anew at each call, so it may be used only once that slot has an effect.
    const auto irOf = [&]() { return leafOf(p.sendBlocks.slot(1)->irc.irPath); };
    EXPECT_EQ(engine->stepImpulseFile(kEdited * 128, 1, 0, true), -1) << "no effect in the slot";
    p.sendBlocks.resetSlot(1)->type = BParFX::kConvolution;
    EXPECT_EQ(engine->stepImpulseFile(kEdited * 128, 1, 0, true), -1) << "no impulse yet";
    ASSERT_EQ(engine->setImpulseResponseFile(kEdited * 128, BPath(pathOf(folder / "b.aif")), 1, 0), 0);

    // The text file, the folder named like a sample and the files the effect
    // cannot read are passed over.
    const struct {
        bool forward;
        const char* loaded;
    } steps[] = {{true, "z.WAV"}, {true, "a.wav"}, {false, "z.WAV"}, {false, "b.aif"}, {false, "a.wav"}};
    // Each step starts where the one before ended. From b.aif forward comes z.WAV, then a wrap to
    // a.wav; backward wraps to z.WAV again, then b.aif and a.wav.
    for (const auto& step : steps) {
        EXPECT_EQ(engine->stepImpulseFile(kEdited * 128, 1, 0, step.forward), 0);
        EXPECT_EQ(irOf(), step.loaded) << step.forward;
    }
    // A file no longer in the folder still has its neighbours by name.
    ASSERT_EQ(engine->setImpulseResponseFile(kEdited * 128, BPath(pathOf(folder / "c1.wav")), 1, 0), 0);
    // c1.wav does not exist, and setting it still returned 0. Going back from its place by name
    // meets c.wav first, which is unreadable, and so ends at b.aif.
    EXPECT_EQ(engine->stepImpulseFile(kEdited * 128, 1, 0, false), 0);
    EXPECT_EQ(irOf(), "b.aif");

    // Alone in its folder: nothing changes.
    fs::create_directories(dir / "alone");
    zt::writeFile(dir / "alone" / "only.wav", "");
    // The file is empty and is accepted all the same: setting a path does not depend on the file
    // being readable.
    ASSERT_EQ(engine->setImpulseResponseFile(kEdited * 128, BPath(pathOf(dir / "alone" / "only.wav")), 1, 0), 0);
    EXPECT_EQ(engine->stepImpulseFile(kEdited * 128, 1, 0, true), 0);
    EXPECT_EQ(irOf(), "only.wav");
    // Beside files the effect cannot read, either way: nothing changes.
    zt::writeFile(dir / "alone" / "broken.wav", "");
    zt::writeFile(dir / "alone" / "torn.wav", "RIFF");
    // By name, broken.wav comes before only.wav and torn.wav after it, so each direction meets a
    // different unreadable file first and must still come round to where it began.
    for (const bool forward : {true, false}) {
        EXPECT_EQ(engine->stepImpulseFile(kEdited * 128, 1, 0, forward), 0);
        EXPECT_EQ(irOf(), "only.wav") << forward;
    }

    // An output strip's convolution steps the same way.
    BParFX& strip = engine->rack().outputs.strips[2].effects[0];
    strip.type = BParFX::kConvolution;
    // The path goes straight into the block, as only the step is under test. From z.WAV, the last
    // name, forward wraps to a.wav.
    strip.irc.irPath = BPath(pathOf(folder / "z.WAV"));
    EXPECT_EQ(engine->stepImpulseFile(8192 + 2, 0, 0, true), 0);
    EXPECT_EQ(leafOf(strip.irc.irPath), "a.wav");
}

// Times are forced into rising order within an upper limit of 1, while the levels stay at their
// own index and are stored unchanged.
TEST_F(EffectRemovalsTest, TheImpulseEnvelopeIsStoredInOrderOnlyInAConvolution)
{
    BProgram& p = instrument(kEdited, 1);
    const float times[8] = {0.0f, 0.3f, 0.2f, 0.5f, 0.6f, 0.7f, 2.0f, 1.0f};
    const float levels[8] = {0.0f, -10.0f, -20.0f, -30.0f, -40.0f, -50.0f, -60.0f, -70.0f};
    p.insertBus.effectBlocks.resetSlot(3)->type = BParFX::kReverb;
    EXPECT_EQ(engine->setImpulseEnvelope(kEdited * 128, times, levels, 3, 1), -1) << "not a convolution";
    p.buses[0].effectBlocks.resetSlot(3)->type = BParFX::kConvolution;
    ASSERT_EQ(engine->setImpulseEnvelope(kEdited * 128, times, levels, 3, 3), 0);
    const BParFXIRC& irc = p.buses[0].effectBlocks.slot(3)->irc;
    // The 0.2 at index 2 follows 0.3 and is raised to 0.3; the 2.0 at index 6 is cut to 1.0, so
    // the last point, also 1.0, is still in order.
    const float stored[8] = {0.0f, 0.3f, 0.3f, 0.5f, 0.6f, 0.7f, 1.0f, 1.0f};
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(irc.envTimes[i], stored[i]) << i;
        EXPECT_FLOAT_EQ(irc.envLevels[i], levels[i]) << i;
    }
    // Chain 4 is bus 1, whose slot 3 was left empty; chain 3 above was bus 0.
    EXPECT_EQ(engine->setImpulseEnvelope(kEdited * 128, times, levels, 3, 4), -1) << "an empty bus slot";
}

} // namespace
