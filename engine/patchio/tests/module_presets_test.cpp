// Module presets and their files: where a preset may go, the repetitions
// over selected groups and linked buses, what a modulator preset keeps,
// saving and loading each kind, the older text forms, and failures that
// must leave the module and the file system as they were.
#include "engine/patchio/module_presets.h"
#include "engine/patchio/preset_files.h"

#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/output_configuration.h"
#include "engine/model/par_script.h"
#include "engine/parameters/parameter_write_services.h"
#include "engine/patchio/sound_items.h"
#include "engine/patchio/tests/save_load_fixture.h"
#include "engine/patchio/textpatch/tests/b_test_support.h"
#include "engine/patchio/textpatch/tests/z2_test_support.h"
#include "engine/serialisation/blocks/mod_target.h"
#include "engine/serialisation/blocks/parameter_array.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/tests/ser_test_support.h"
#include "engine/script/script_control_tables.h"
#include "engine/script/script_controls.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"

#include "sound/qvsound/chunk_items.h"
#include "testsupport/python_oracle.h"
#include "testsupport/test_support.h"
#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using containertest::pathOf;

constexpr int32_t kBusSub4 = kFirstBusChain + 4;

// The value of the knob `name` a multi script slot runs, or nullopt while
// no running script declares it.
std::optional<int32_t> multiKnob(BEngine& engine, int32_t slot, const char* name)
{
    using BScriptParser::VariableBase;
    ScriptProcessor* p = engine.rack().multiScripts[slot].get();
    // Symbol indices count other entries before the script's own variables, so kFirstUserIndex is
    // subtracted before the variable is resolved. With no processor the index is -1, which falls
    // below that limit and ends in nullopt.
    const int32_t index = p ? p->findSymbol(name) : -1;
    const VariableBase* variable =
        index >= VariableBase::kFirstUserIndex ? p->resolveVariable(index - VariableBase::kFirstUserIndex) : nullptr;
    int32_t list = 0, row = 0;
    // A variable that is no located control also gives nullopt. That lets a test tell a replaced
    // script from a knob that stands at 0.
    if (!variable || !p->controlTables().locate(*variable, list, row))
        return std::nullopt;
    return p->controlTables().record(list, row)->head.value;
}

void setMultiKnob(BEngine& engine, int32_t slot, const char* name, int32_t value)
{
    // The slot must already run a script, as the processor is used without a test for null. The
    // fatal checks leave this helper only, and the calling test carries on.
    ScriptProcessor* p = engine.rack().multiScripts[slot].get();
    const int32_t index = p->findSymbol(name);
    int32_t list = 0, row = 0;
    ASSERT_GE(index, BScriptParser::VariableBase::kFirstUserIndex) << name;
    ASSERT_TRUE(p->controlTables().locate(
        *p->resolveVariable(index - BScriptParser::VariableBase::kFirstUserIndex), list, row));
    // The value goes straight into the control's record, the same place multiKnob reads and a
    // later preset save is expected to take it from.
    p->controlTables().record(list, row)->head.value = value;
}

// The stored record of an object, for comparing blocks.
std::string recordOf(SER::BSerializable& object, BEngine& engine)
{
    // The object is written to memory through a context with an empty path, so two states of a
    // block can be compared byte by byte without a file.
    sertest::Buffer out;
    SER::WriteContext context(&engine, BPath(), 0, 0, 0);
    SER::writeObject(out, object, context);
    return out.bytes();
}

// Gives each test an instrument with three groups at address 0 and collects the text of each
// message box instead of showing it. Tests compare the whole list, so they notice a missing
// message as well as a repeated one.
class ModulePresets : public containertest::SaveLoadTreeTest {
protected:
    void SetUp() override
    {
        SaveLoadTreeTest::SetUp();
        // The handler answers ok at once, so that no test waits for a user. It captures the
        // fixture and must be taken out again before the fixture is gone.
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int, const char*) {
            messages.emplace_back(text);
            return QV::GP::MessageBoxResult::ok;
        });
        program = &makeProgram(0, 3);
        engine->rack().outputs.strips[0].numChannels = 2;
    }
    void TearDown() override
    {
        // Removed before the base class tears down: afterwards the captured pointer would outlive
        // the object it refers to.
        QV::GP::setMessageBoxReplacement(nullptr);
        SaveLoadTreeTest::TearDown();
    }

    BParFX* put(BParameterArraySer<BParFX, 8>& chain, int32_t slot, int32_t type, float level = 0.5f)
    {
        // Resetting the slot discards the block that was there. The block is written directly, so
        // none of the placement rules for presets apply, and a test can set up chains that a load
        // would refuse.
        BParFX* block = chain.resetSlot(slot);
        EXPECT_NE(block, nullptr);
        block->type = type;
        block->outLevel = level;
        return block;
    }
    BParameterArraySer<BParFX, 8>& groupChain(int32_t g) { return program->group(g)->insertEffects; }
    BParameterArraySer<BParFX, 8>& ownChain() { return program->insertBus.effectBlocks; }
    // Takes the plain bus number from 0, while loads and saves name the same chain as
    // kFirstBusChain plus that number.
    BParameterArraySer<BParFX, 8>& busChain(int32_t b) { return program->buses[b].effectBlocks; }

    // Saves a preset of `kind` from the module the fields name; the file.
    BPath savePreset(const std::string& name, int32_t kind, int32_t group, int32_t index, int32_t subIndex,
               int32_t address = 0)
    {
        const BPath file = pathOf(dir / name);
        EXPECT_EQ(savePresetFile(*engine, file, address, group, index, subIndex, kind, BPath(), 0, true,
                                 false, nullptr),
                  0);
        // The existence of the file is the real proof of success, because a save that reports a
        // failure by message returns 0 too.
        EXPECT_TRUE(fs::exists(dir / name)) << name;
        return file;
    }
    // An insert effect of `type` saved from the instrument's own chain.
    BPath effectPreset(int32_t type, const std::string& name)
    {
        // Slot 7 of the instrument's own chain serves as a workbench: it is filled, saved and
        // emptied again. The level 0.25 travels in the file and lets a test see that the preset
        // arrived.
        put(ownChain(), 7, type, 0.25f);
        const BPath file = savePreset(name, PresetKind::kInsertEffect, -1, 7, kOwnInsertChain);
        ownChain().releaseSlot(7);
        return file;
    }
    int32_t load(const BPath& file, int32_t kind, int32_t group, int32_t index, int32_t subIndex,
                 int32_t address = 0)
    {
        return loadPresetFile(*engine, file, address, group, index, subIndex, kind);
    }

    BProgram* program = nullptr;
    std::vector<std::string> messages;
};

TEST_F(ModulePresets, TheMaskOfEveryEffectTypeAndOfChains)
{
    // The mask is a set of bits for the places an effect may go: 11 is 8 + 2 + 1, 14 is 8 + 4 + 2,
    // and 0 has no place at all.
    const std::pair<int32_t, uint8_t> masks[] = {{0, 0},  {1, 0},  {2, 11}, {5, 1},  {6, 3},  {8, 11},
                                                 {12, 3}, {25, 11}, {26, 0}, {28, 14}, {32, 14}, {33, 14},
                                                 {34, 6}, {35, 0}};
    for (const auto& [type, mask] : masks)
        EXPECT_EQ(effectPlacementMask(type), mask) << type;

    // The preset object is kept while the chain is filled, and its answer moves from 15 to 10. It
    // therefore reads the chain when asked and not when it is created. The chain's mask holds the
    // bits its effects have in common.
    auto chain = createPreset(engine.get(), PresetKind::kInsertChain, 0, -1, 0, kOwnInsertChain, false, false);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->allowedPlacements(), 15) << "an empty chain goes anywhere";
    put(ownChain(), 1, BParFX::kDelay);
    put(ownChain(), 4, BParFX::kCompressor);
    EXPECT_EQ(chain->allowedPlacements(), 10);
    EXPECT_FALSE(chain->hasSurroundPanner());
    // Kinds outside the known range, here 10 and -1, give no object at all, so callers of
    // createPreset have to test for null.
    EXPECT_EQ(createPreset(engine.get(), 10, 0, -1, 0, 1, false, false), nullptr);
    EXPECT_EQ(createPreset(engine.get(), -1, 0, -1, 0, 1, false, false), nullptr);
}

TEST_F(ModulePresets, EffectPresetsGoOnlyWhereTheirTypeIsAllowed)
{
    const BPath delay = effectPreset(BParFX::kDelay, "delay.zqp");
    const BPath filter = effectPreset(BParFX::kMorphFilter, "filter.zqp");
    const BPath gainer = effectPreset(BParFX::kGainer, "gainer.zqp");
    // The fields are the arguments of a load. Output strips are told apart by their address, sends
    // by their kind, and the instrument's own chain and the buses by the sub index.
    struct Target {
        const char* name;
        int32_t kind, address, group, index, subIndex;
    };
    const Target group{"group", PresetKind::kInsertEffect, 0, 1, 2, 0};
    const Target own{"own chain", PresetKind::kInsertEffect, 0, -1, 2, kOwnInsertChain};
    // The sub index is 4 above kFirstBusChain, so it names the chain that busChain(4) returns.
    const Target bus{"bus 4", PresetKind::kInsertEffect, 0, -1, 2, kBusSub4};
    const Target send{"send", PresetKind::kSendEffect, 0, -1, 2, 0};
    const Target strip{"output strip", PresetKind::kInsertEffect, kFirstOutputStripAddress, -1, 2, 0};
    struct Case {
        const BPath* file;
        int32_t type;
        Target target;
        bool allowed;
    };
    // The delay is refused in a group alone, the filter is accepted in a group alone, and the
    // gainer is refused in a group and on a strip. Each type therefore has at least one place that
    // takes it and one that does not.
    const Case cases[] = {
        {&delay, BParFX::kDelay, group, false},         {&delay, BParFX::kDelay, own, true},
        {&delay, BParFX::kDelay, bus, true},            {&delay, BParFX::kDelay, send, true},
        {&delay, BParFX::kDelay, strip, true},          {&filter, BParFX::kMorphFilter, group, true},
        {&filter, BParFX::kMorphFilter, own, false},    {&filter, BParFX::kMorphFilter, send, false},
        {&filter, BParFX::kMorphFilter, strip, false},  {&gainer, BParFX::kGainer, group, false},
        {&gainer, BParFX::kGainer, strip, false},       {&gainer, BParFX::kGainer, bus, true},
        {&gainer, BParFX::kGainer, send, true},
    };
    for (const Case& c : cases) {
        // The target slot holds a compressor (a send slot a reverb) before.
        BParFX* slot = nullptr;
        // Whatever the place, slot 2 is filled first with a type and level that none of the
        // presets has. Otherwise a refused load could not be told from one that cleared the slot.
        const Target& t = c.target;
        if (t.address >= kFirstOutputStripAddress) {
            slot = &engine->rack().outputs.strips[0].effects[2];
            // A strip holds its effects directly and not in slots that can be reset, so the block
            // left by the previous case is set back to defaults by hand.
            slot->setDefaults();
            slot->type = BParFX::kCompressor;
            slot->outLevel = 0.75f;
        } else if (t.kind == PresetKind::kSendEffect) {
            slot = put(program->sendBlocks, 2, BParFX::kReverb, 0.75f);
        } else {
            auto& chain = t.group >= 0 ? groupChain(t.group)
                                       : (t.subIndex == kOwnInsertChain ? ownChain() : busChain(4));
            slot = put(chain, 2, BParFX::kCompressor, 0.75f);
        }
        messages.clear();
        // The pointer taken before the load is read again after it, so the check also relies on a
        // load filling the block in place. The messages are cleared for each case because the full
        // list is compared.
        const int32_t result = load(*c.file, t.kind, t.group, t.index, t.subIndex, t.address);
        SCOPED_TRACE(std::string(t.name) + " type " + std::to_string(c.type));
        if (c.allowed) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(slot->type, c.type);
            EXPECT_FLOAT_EQ(slot->outLevel, 0.25f);
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(messages, std::vector<std::string>{"This preset is not allowed here!"});
            EXPECT_NE(slot->type, c.type) << "a refused preset leaves the slot as it was";
            EXPECT_FLOAT_EQ(slot->outLevel, 0.75f);
        }
    }
}

TEST_F(ModulePresets, ChainPresetsFollowTheirCommonMask)
{
    put(ownChain(), 0, BParFX::kDelay);
    put(ownChain(), 3, BParFX::kCompressor);
    const BPath file = savePreset("chain.zqp", PresetKind::kInsertChain, -1, 0, kOwnInsertChain);
    ownChain().releaseAll();

    // The delay and the compressor leave mask 10 in common, which admits both a bus and the
    // instrument's own chain. The gap between slots 0 and 3 has to survive, as slots are stored by
    // position.
    EXPECT_EQ(load(file, PresetKind::kInsertChain, -1, 0, kBusSub4), 0);
    ASSERT_NE(busChain(4).slot(3), nullptr);
    EXPECT_EQ(busChain(4).slot(0)->type, BParFX::kDelay);
    EXPECT_EQ(busChain(4).slot(3)->type, BParFX::kCompressor);
    EXPECT_EQ(load(file, PresetKind::kInsertChain, -1, 0, kOwnInsertChain), 0);
    EXPECT_EQ(ownChain().slot(3)->type, BParFX::kCompressor);
    EXPECT_TRUE(messages.empty());

    // The shaper stands in a slot that the preset leaves empty. Since a chain load replaces the
    // whole chain, it would be lost if the refusal came after the chain was cleared.
    put(groupChain(0), 5, BParFX::kShaper);
    EXPECT_EQ(load(file, PresetKind::kInsertChain, 0, 0, 0), -1) << "mask 10 has no group bit";
    EXPECT_EQ(groupChain(0).slot(0), nullptr);
    EXPECT_EQ(groupChain(0).slot(5)->type, BParFX::kShaper);

    // An empty chain (mask 15) is still refused on an output strip.
    const BPath empty = savePreset("empty.zqp", PresetKind::kInsertChain, -1, 0, kOwnInsertChain);
    EXPECT_EQ(load(empty, PresetKind::kInsertChain, -1, 0, 0, kFirstOutputStripAddress), -1);
    EXPECT_EQ(messages.size(), 2u);
}

TEST_F(ModulePresets, OneSurroundPannerPerChain)
{
    put(groupChain(2), 0, BParFX::kSurroundPanner, 0.25f);
    const BPath file = savePreset("surround.zqp", PresetKind::kInsertEffect, 2, 0, 0);
    // Group 2 holds the panner the preset was saved from, in slot 0. Left selected, it would have
    // a panner elsewhere in its chain and would refuse both loads on its own account.
    for (int32_t g = 0; g < 3; ++g)
        program->group(g)->selectedForEdit = g == 0;
    put(groupChain(0), 5, BParFX::kSurroundPanner, 0.75f);
    put(groupChain(0), 2, BParFX::kShaper);

    // Slot 2 would bring a second panner next to the one in slot 5, so it is refused. Slot 5
    // itself is accepted, because there the new panner takes the place of the old one and the
    // count stays at one.
    EXPECT_EQ(load(file, PresetKind::kInsertEffect, 0, 2, 0), -1);
    EXPECT_EQ(groupChain(0).slot(2)->type, BParFX::kShaper);
    EXPECT_EQ(load(file, PresetKind::kInsertEffect, 0, 5, 0), 0);
    EXPECT_FLOAT_EQ(groupChain(0).slot(5)->outLevel, 0.25f);
}

TEST_F(ModulePresets, ARefusalInALaterGroupUndoesTheEarlierOnes)
{
    put(groupChain(2), 0, BParFX::kSurroundPanner, 0.25f);
    const BPath file = savePreset("surround.zqp", PresetKind::kInsertEffect, 2, 0, 0);
    // Group 2 has a panner too and is taken out of the selection, so that the refusal can come
    // from group 1 alone.
    program->group(2)->selectedForEdit = false;
    put(groupChain(0), 2, BParFX::kShaper, 0.5f);
    put(groupChain(1), 5, BParFX::kSurroundPanner, 0.75f);

    // Group 0 has no panner and accepts the preset, then group 1 refuses because of its slot 5.
    // The load has to be all or nothing: the shaper returns to group 0, and one message covers the
    // whole attempt.
    EXPECT_EQ(load(file, PresetKind::kInsertEffect, 0, 2, 0), -1);
    EXPECT_EQ(messages, std::vector<std::string>{"This preset is not allowed here!"});
    ASSERT_NE(groupChain(0).slot(2), nullptr);
    EXPECT_EQ(groupChain(0).slot(2)->type, BParFX::kShaper) << "group 0 had taken the preset";
    EXPECT_EQ(groupChain(1).slot(2), nullptr);
}

TEST_F(ModulePresets, ASendChainPresetIsAppliedWithoutChecks)
{
    // A filter is refused when it is loaded as a single send effect, as the placement test shows.
    // Inside a stored send chain the same type is accepted.
    put(program->sendBlocks, 1, BParFX::kMorphFilter, 0.25f);
    const BPath file = savePreset("sends.zqp", PresetKind::kSendChain, -1, 0, 0);
    program->sendBlocks.releaseAll();
    put(program->sendBlocks, 6, BParFX::kReverb);
    EXPECT_EQ(load(file, PresetKind::kSendChain, -1, 0, 0), 0);
    ASSERT_NE(program->sendBlocks.slot(1), nullptr);
    EXPECT_EQ(program->sendBlocks.slot(1)->type, BParFX::kMorphFilter);
    EXPECT_EQ(program->sendBlocks.slot(6), nullptr) << "the stored chain replaces the whole chain";
}

TEST_F(ModulePresets, GroupPresetsReachEverySelectedGroup)
{
    put(groupChain(0), 3, BParFX::kDistortion, 0.25f);
    const BPath file = savePreset("dist.zqp", PresetKind::kInsertEffect, 0, 3, 0);
    groupChain(0).releaseAll();
    // The load below names group 0, which is not selected. The selection decides which groups are
    // written, so groups 1 and 2 get the effect and group 0 gets nothing.
    program->group(0)->selectedForEdit = false;
    program->group(1)->selectedForEdit = true;
    program->group(2)->selectedForEdit = true;
    EXPECT_EQ(load(file, PresetKind::kInsertEffect, 0, 3, 0), 0);
    EXPECT_EQ(groupChain(0).slot(3), nullptr) << "the group named is not selected";
    for (int32_t g : {1, 2}) {
        ASSERT_NE(groupChain(g).slot(3), nullptr) << g;
        EXPECT_EQ(groupChain(g).slot(3)->type, BParFX::kDistortion);
        EXPECT_FLOAT_EQ(groupChain(g).slot(3)->outLevel, 0.25f);
    }
}

TEST_F(ModulePresets, LinkedBusesAllTakeABusPreset)
{
    const BPath file = effectPreset(BParFX::kReverb, "reverb.zqp");
    program->editAllBuses = false;
    // With the buses unlinked, the load fills slot 0 of bus 4 and of no other bus.
    EXPECT_EQ(load(file, PresetKind::kInsertEffect, -1, 0, kBusSub4), 0);
    for (int32_t b = 0; b < BProgram::kBuses; ++b)
        EXPECT_EQ(busChain(b).slot(0) != nullptr, b == 4) << b;

    // Once the buses are linked, the same load, still naming bus 4, reaches each of them. The
    // instrument's own chain is no bus and stays empty.
    program->editAllBuses = true;
    EXPECT_EQ(load(file, PresetKind::kInsertEffect, -1, 0, kBusSub4), 0);
    for (int32_t b = 0; b < BProgram::kBuses; ++b) {
        ASSERT_NE(busChain(b).slot(0), nullptr) << b;
        EXPECT_EQ(busChain(b).slot(0)->type, BParFX::kReverb);
    }
    EXPECT_EQ(ownChain().slot(0), nullptr);
}

TEST_F(ModulePresets, AModulatorPresetKeepsTheTargetsOfAnOccupiedSlot)
{
    BParInternalMod* source = program->group(0)->internalModulators.resetSlot(1);
    ASSERT_NE(source, nullptr);
    source->type = BParInternalMod::kLFO;
    source->targetCount = 1;
    source->targets[0].destination = 18;
    source->targets[0].intensity = 0.3f;
    // Targets the engine has given their first intensity keep the one set.
    source->targets[0].flags = BModTarget::kInitialisedFlag;
    const BPath file = savePreset("lfo.zqp", PresetKind::kModulator, 0, 1, 0);
    // Just group 1 is selected, so the source modulator in group 0 is not overwritten by the loads
    // that follow.
    for (int32_t g = 0; g < 3; ++g)
        program->group(g)->selectedForEdit = g == 1;

    // This slot differs from the preset in type, number of targets and intensities. After the load
    // the type must be the preset's LFO, while the two targets with 0.9 and 0.8 are still the
    // slot's own.
    BParInternalMod* occupied = program->group(1)->internalModulators.resetSlot(4);
    occupied->type = BParInternalMod::kEnvelope;
    occupied->targetCount = 2;
    occupied->targets[0].destination = 18;
    occupied->targets[0].intensity = 0.9f;
    occupied->targets[1].destination = 18;
    occupied->targets[1].intensity = 0.8f;
    occupied->targets[0].flags = occupied->targets[1].flags = BModTarget::kInitialisedFlag;
    EXPECT_EQ(load(file, PresetKind::kModulator, 1, 4, 0), 0);
    // The block is looked up again, since a load may put a new one into the slot.
    occupied = program->group(1)->internalModulators.slot(4);
    EXPECT_EQ(occupied->type, BParInternalMod::kLFO);
    ASSERT_EQ(occupied->targetCount, 2);
    EXPECT_FLOAT_EQ(occupied->targets[0].intensity, 0.9f);
    EXPECT_FLOAT_EQ(occupied->targets[1].intensity, 0.8f);

    EXPECT_EQ(load(file, PresetKind::kModulator, 1, 6, 0), 0);
    const BParInternalMod* empty = program->group(1)->internalModulators.slot(6);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->type, BParInternalMod::kLFO);
    ASSERT_EQ(empty->targetCount, 1) << "an empty slot takes the stored targets";
    EXPECT_FLOAT_EQ(empty->targets[0].intensity, 0.3f);
}

TEST_F(ModulePresets, AShapingForNoModulatorIsReadPastAndDropped)
{
    BParInternalMod* lfo = program->group(0)->internalModulators.resetSlot(0);
    lfo->type = BParInternalMod::kLFO;
    lfo->targetCount = 1;
    lfo->targets[0].destination = 18;
    ASSERT_NE(lfo->targets[0].activateTable(), nullptr);
    // The value 0.625 is exact in binary and marks one table entry, so the table can be recognised
    // after it has been through the stream.
    lfo->targets[0].table->values[5] = 0.625f;
    // The preset is written and read through memory here and not through a file, which allows a
    // marker to be placed directly behind it.
    auto writer = createPreset(engine.get(), PresetKind::kShaping, 0, 0, 0, 0, false, false);
    ASSERT_TRUE(writer->canSave());
    sertest::Buffer out;
    SER::WriteContext wc(engine.get(), BPath(), 0, 0, 0);
    SER::writeObject(out, *writer, wc);
    // The marker follows the preset's last byte. A reader that stopped early or ran too far would
    // not find this value next.
    out.writeUInt32(0xC0FFEE11u);

    // Slot 3 holds nothing: the body is consumed all the same.
    program->group(1)->internalModulators.resetSlot(3);
    auto reader = createPreset(engine.get(), PresetKind::kShaping, 0, 1, 3, 0, false, false);
    // Group 1 is left as the one selected group, so the reads below go to its slot 3 and leave the
    // table in group 0 alone.
    program->group(0)->selectedForEdit = false;
    program->group(2)->selectedForEdit = false;
    sertest::Reader in(out.bytes());
    SER::ReadContext rc(engine.get(), BPath(), 0, 0, 0);
    SER::readObject(in, *reader, rc);
    EXPECT_EQ(in.readUInt32(), 0xC0FFEE11u) << "the stream stays aligned";
    EXPECT_EQ(program->group(1)->internalModulators.slot(3)->targets[0].table, nullptr);

    // A qualifying modulator takes the table.
    BParInternalMod* other = program->group(1)->internalModulators.slot(3);
    other->type = BParInternalMod::kLFO;
    other->targetCount = 1;
    other->targets[0].destination = 18;
    sertest::Reader again(out.bytes());
    // The same preset object is used again after slot 3 has become an LFO with a target. It has to
    // look at the modulator during each read, because on the first read the slot did not qualify.
    SER::readObject(again, *reader, rc);
    EXPECT_EQ(again.readUInt32(), 0xC0FFEE11u);
    ASSERT_NE(other->targets[0].table, nullptr);
    EXPECT_FLOAT_EQ(other->targets[0].table->values[5], 0.625f);
    // The running modulator's target program takes the table at once.
    auto* running = dynamic_cast<BContMod*>(program->group(1)->modulatorObjects[3].object);
    ASSERT_NE(running, nullptr);
    BContModTargetProgram* holder = running->target(0) ? running->target(0)->program() : nullptr;
    ASSERT_TRUE(holder && holder->modProgram());
    EXPECT_NE(holder->modProgram()->tableMask(), 0) << "the recalled table shapes the modulator";
    EXPECT_FALSE(other->targets[0].shapingChanged) << "and the mark was taken";
}

TEST_F(ModulePresets, EachKindReadsBackIntoEqualBlocks)
{
    // Group 0 alone stays selected, because the cases save from it and load back into it.
    for (int32_t g = 1; g < 3; ++g)
        program->group(g)->selectedForEdit = false;
    BParFX* fx = put(groupChain(0), 1, BParFX::kCompressor, 0.4f);
    fx->compressor.ratio = 3.5f;
    put(ownChain(), 2, BParFX::kDelay, 0.6f);
    put(ownChain(), 5, BParFX::kLimiter, 0.7f);
    put(program->sendBlocks, 0, BParFX::kReverb, 0.8f);
    BParInternalMod* lfo = program->group(0)->internalModulators.resetSlot(2);
    lfo->type = BParInternalMod::kLFO;
    lfo->targetCount = 1;
    lfo->targets[0].destination = 18;
    // The curve gives the modulator's record some shaping to carry, so losing it on the way would
    // show in the byte comparison.
    ASSERT_NE(lfo->targets[0].useCurve(), nullptr);
    program->group(0)->sourceMode.type = BParSrcMode::kToneMachine;
    program->scriptSlots[1].sourceText = BString("on note\nend on\n");
    program->scriptSlots[1].title = BString("t");

    struct Case {
        const char* name;
        int32_t kind, group, index, subIndex;
        // The block is reached through a function and not a reference, because clearing or loading
        // may replace the object. Each call fetches the one that is there at that moment.
        std::function<SER::BSerializable&(BProgram&)> block;
        std::function<void(BProgram&)> clear;
    };
    // Each case also says how to wipe its module, without which a load that did nothing would
    // pass. The modulator's slot is released and not just set to defaults: an occupied slot would
    // keep its own targets and the records would differ.
    const Case cases[] = {
        {"effect", PresetKind::kInsertEffect, 0, 1, 0, [](BProgram& p) -> SER::BSerializable& {
             return *p.group(0)->insertEffects.slot(1);
         }, [](BProgram& p) { p.group(0)->insertEffects.slot(1)->setDefaults(); }},
        {"send", PresetKind::kSendEffect, -1, 0, 0, [](BProgram& p) -> SER::BSerializable& {
             return *p.sendBlocks.slot(0);
         }, [](BProgram& p) { p.sendBlocks.slot(0)->setDefaults(); }},
        {"modulator", PresetKind::kModulator, 0, 2, 0, [](BProgram& p) -> SER::BSerializable& {
             return *p.group(0)->internalModulators.slot(2);
         }, [](BProgram& p) { p.group(0)->internalModulators.releaseSlot(2); }},
        {"source mode", PresetKind::kSourceMode, 0, 0, 0, [](BProgram& p) -> SER::BSerializable& {
             return p.group(0)->sourceMode;
         }, [](BProgram& p) { p.group(0)->sourceMode.type = BParSrcMode::kSampler; }},
        {"insert chain", PresetKind::kInsertChain, -1, 0, kOwnInsertChain, [](BProgram& p) -> SER::BSerializable& {
             return p.insertBus.effectBlocks;
         }, [](BProgram& p) { p.insertBus.effectBlocks.releaseAll(); }},
        {"send chain", PresetKind::kSendChain, -1, 0, 0, [](BProgram& p) -> SER::BSerializable& {
             return p.sendBlocks;
         }, [](BProgram& p) { p.sendBlocks.releaseAll(); }},
        {"script", PresetKind::kScript, -1, 1, 0, [](BProgram& p) -> SER::BSerializable& {
             return p.scriptSlots[1];
         }, [](BProgram& p) { p.scriptSlots[1].reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: record, save, clear, load, record again. The hex form makes a
        // difference readable when the comparison fails.
        const std::string before = recordOf(c.block(*program), *engine);
        const BPath file = savePreset(std::string(c.name) + ".zqp", c.kind, c.group, c.index, c.subIndex);
        c.clear(*program);
        ASSERT_EQ(load(file, c.kind, c.group, c.index, c.subIndex), 0);
        EXPECT_EQ(zt::toHex(recordOf(c.block(*program), *engine)), zt::toHex(before));
        EXPECT_TRUE(messages.empty());
    }
}

TEST_F(ModulePresets, ASourceModePresetPreparesAnalysisAndReloadsAroundStreaming)
{
    struct Recorder final : BParameterWriteServices {
        // Answers that no analysis is ready, so a source mode that needs one has to ask for it
        // through prepareAnalysis, where the request is recorded.
        bool analysisReady(BProgram&, int32_t, int32_t) override { return false; }
        void prepareAnalysis(BProgram&, int32_t group, int32_t mode) override { prepared.push_back({group, mode}); }
        void reloadInstrumentSamples(BEngine&, int32_t address, int32_t group, bool) override
        {
            reloads.push_back({address, group});
        }
        std::vector<std::pair<int32_t, int32_t>> prepared, reloads;
    } recorder;
    // The recorder lives on this function's stack and has to be taken out of the engine before it
    // ends. The checks up to that point are EXPECTs, so a failing one does not skip the removal.
    engine->setParameterWriteServices(&recorder);
    for (int32_t g = 0; g < 3; ++g)
        program->group(g)->selectedForEdit = g == 2;
    // The mode is written directly into group 0, without passing through the recorded services.
    // What the lists hold afterwards comes from the loads into group 2.
    program->group(0)->sourceMode.type = BParSrcMode::kToneMachine;
    const BPath tone = savePreset("tone.zqp", PresetKind::kSourceMode, 0, 0, 0);
    program->group(0)->sourceMode.type = BParSrcMode::kStreaming;
    const BPath streaming = savePreset("dfd.zqp", PresetKind::kSourceMode, 0, 0, 0);

    EXPECT_EQ(load(tone, PresetKind::kSourceMode, 2, 0, 0), 0);
    EXPECT_EQ(program->group(2)->sourceMode.type, BParSrcMode::kToneMachine);
    EXPECT_EQ(recorder.prepared, (std::vector<std::pair<int32_t, int32_t>>{{2, BParSrcMode::kToneMachine}}));
    EXPECT_TRUE(recorder.reloads.empty());
    // The first load changes the tone machine to streaming and asks for one reload, of address 0
    // and group 2. The second finds streaming already set and asks for none, so the list keeps a
    // single entry.
    EXPECT_EQ(load(streaming, PresetKind::kSourceMode, 2, 0, 0), 0);
    EXPECT_EQ(load(streaming, PresetKind::kSourceMode, 2, 0, 0), 0);
    EXPECT_EQ(recorder.reloads, (std::vector<std::pair<int32_t, int32_t>>{{0, 2}})) << "only a change of mode";
    engine->setParameterWriteServices(nullptr);
}

TEST_F(ModulePresets, ImpulseResponsesTravelWithAPresetSavedWithSamples)
{
    // A small 16-bit mono WAV file as an impulse response.
    std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a',
                                8, 0, 0, 0, 0, 0x40, 0, 0x20, 0, 0x10, 0, 0};
    // The size field of a RIFF file leaves out its first 8 bytes. The array has 52 bytes, a 44
    // byte header and four 16-bit samples, so the value is 44 and fits in the lowest byte.
    wav[4] = uint8_t(wav.size() - 8);
    fs::create_directories(dir / "irs");
    zt::writeFile(dir / "irs" / "hall.wav", wav);
    BParFX* conv = put(ownChain(), 3, BParFX::kConvolution, 0.5f);
    conv->irc.irPath = pathOf(dir / "irs" / "hall.wav");
    fs::create_directories(dir / "presets");
    // Without a sample folder the copies go beside the preset; a chosen
    // sub-folder (one the save dialog names, not there yet) takes them.
    struct Case {
        const char* preset;
        fs::path sampleFolder;
        fs::path copy;
    };
    const Case cases[] = {
        {"conv.zqp", {}, dir / "presets" / "IR Samples" / "hall.wav"},
        {"sub.zqp", dir / "presets" / "Hall samples",
         dir / "presets" / "Hall samples" / "IR Samples" / "hall.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        const BPath file = pathOf(dir / "presets" / c.preset);
        const BPath sampleFolder = c.sampleFolder.empty() ? BPath() : pathOf(c.sampleFolder);
        // Unlike savePreset, this call passes 1 for the sample mode and a folder that may be
        // empty. That is what makes the save copy the impulse response.
        ASSERT_EQ(savePresetFile(*engine, file, 0, -1, 3, kOwnInsertChain, PresetKind::kInsertEffect,
                                 sampleFolder, 1, false, false, nullptr),
                  0);
        ASSERT_TRUE(fs::exists(c.copy));
        EXPECT_EQ(zt::readFile(c.copy), wav);
        // Saving must not redirect the instrument to the copy. The path still names the original
        // file, and the separate save path is empty again once the save is done.
        EXPECT_EQ(conv->irc.irPath.toText(false, BPath::kPosix), (dir / "irs" / "hall.wav").string())
            << "the instrument keeps its own file";
        EXPECT_TRUE(conv->irc.irSavePath.isEmpty());

        EXPECT_EQ(load(file, PresetKind::kInsertEffect, -1, 0, kBusSub4), 0);
        ASSERT_NE(busChain(4).slot(0), nullptr);
        // The path loaded from the preset leads to the copy, so the preset still finds its impulse
        // response when the original is not at hand.
        EXPECT_EQ(busChain(4).slot(0)->irc.irPath.toText(false, BPath::kPosix), c.copy.string())
            << "the preset refers to its copy";
    }
    EXPECT_FALSE(fs::exists(dir / "presets" / "IR Samples" / "hall 1.wav"))
        << "the second save copied elsewhere";
    EXPECT_TRUE(messages.empty());
}

TEST_F(ModulePresets, ASavedPresetHoldsThePresetChunkAndTheFileTable)
{
    put(ownChain(), 0, BParFX::kChorus);
    const BPath file = savePreset("chorus.zqp", PresetKind::kInsertEffect, -1, 0, kOwnInsertChain);
    // The file is opened with the repository reader and not through loadPresetFile, so the test
    // sees the stored structure itself.
    BQVSRepository repository;
    ASSERT_TRUE(repository.read(file.toFileName()).isOk());
    BQVSoundPreset* item = repository.patchItem().kind();
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->presetChunk(), nullptr);
    BPatchHeader header;
    std::copy(item->soundHeader()->header.begin(), item->soundHeader()->header.end(), header.bytes.begin());
    EXPECT_EQ(header.u16(PatchHeaderField::kPatchKind), PatchKind::kModulePreset);
    const std::string chunks(reinterpret_cast<const char*>(item->presetChunk()->bytes()),
                             size_t(item->presetChunk()->size));
    // The chunk ids and sizes as python's struct reads them, and the two
    // header bytes of the preset record (flag, version, surround, mask).
    const std::vector<std::string> walked = zt::pythonMap(
        "    import struct\n"
        "    out, at = [], 0\n"
        "    while at < len(b):\n"
        "        cid, size = struct.unpack_from('<HI', b, at)\n"
        "        out.append(str(cid))\n"
        "        if cid == 48:\n"
        "            out.append('%d.%d.%d.%d' % struct.unpack_from('<BHBB', b, at + 6))\n"
        "        at += 6 + size\n"
        "    out.append('end' if at == len(b) else 'overrun')\n"
        "    return ' '.join(out).encode()\n",
        {chunks});
    ASSERT_EQ(walked.size(), 1u);
    // Chunk 48 is the preset, with flag 0, version 1, no surround panner and mask 14 (8 + 4 + 2)
    // for the chorus. Chunk 75 follows it and nothing comes after.
    EXPECT_EQ(walked[0], "48 0.1.0.14 75 end");
}

TEST_F(ModulePresets, ScriptPresetsWaitForPendingEditsToBeApplied)
{
    program->scriptSlots[0].sourceText = BString("on init\nend on\n");
    // The flag blocks the save even though there is source text to store. The call returns 0 all
    // the same, so the message and the absent file are what show the refusal.
    program->scriptSlots[0].touchedButNotApplied = true;
    const fs::path target = dir / "script.zqp";
    EXPECT_EQ(savePresetFile(*engine, pathOf(target), 0, -1, 0, 0, PresetKind::kScript, BPath(), 0, true,
                             false, nullptr),
              0);
    EXPECT_EQ(messages, std::vector<std::string>{"Could not save preset - please apply first"});
    EXPECT_FALSE(fs::exists(target));

    messages.clear();
    engine->rack().multiScriptSlots[2].sourceText = BString("on init\nend on\n");
    engine->rack().multiScriptSlots[2].touchedButNotApplied = true;
    EXPECT_EQ(savePresetFile(*engine, pathOf(target), 0, -1, 2, 0, PresetKind::kMultiScript, BPath(), 0, true,
                             false, nullptr),
              0);
    // Compared exactly: this text starts with a small letter, while the one for an instrument's
    // script starts with a capital.
    EXPECT_EQ(messages, std::vector<std::string>{"could not save preset - please apply first"});
    EXPECT_FALSE(fs::exists(target));
}

// A multi script preset loaded into a slot runs there at once, with the
// value its persistent knob had when it was saved; the script it replaced
// is gone, and the multi's other scripts start again with their values.
// The older text form's preset, whose read leaves the slot without a
// running script, runs as well, and being locked it closes the editor.
TEST_F(ModulePresets, AMultiScriptPresetRunsInItsSlotWithTheValuesItKept)
{
    engine->setScriptSource(-1, 0, "on init\ndeclare ui_knob $a (0, 10, 1)\nmake_persistent($a)\nend on\n", true);
    // The knob is 4 when the preset is saved and is moved to 2 afterwards. The two numbers tell
    // the value kept in the file from the value the script in slot 0 is running with.
    setMultiKnob(*engine, 0, "$a", 4);
    const BPath file = savePreset("multi.zqp", PresetKind::kMultiScript, -1, 0, 0, -1);
    setMultiKnob(*engine, 0, "$a", 2);
    engine->setScriptSource(-1, 1, "on init\ndeclare ui_knob $c (0, 10, 1)\nend on\n", true);
    // Confirms that the script to be replaced really runs. Without this, the later check that its
    // knob is gone would prove nothing.
    ASSERT_TRUE(multiKnob(*engine, 1, "$c"));

    ASSERT_EQ(load(file, PresetKind::kMultiScript, -1, 1, 0, -1), 0);
    EXPECT_STREQ(engine->rack().multiScriptSlots[1].sourceText.text(),
                 engine->rack().multiScriptSlots[0].sourceText.text());
    EXPECT_FALSE(multiKnob(*engine, 1, "$c")) << "the replaced script no longer runs";
    EXPECT_EQ(multiKnob(*engine, 1, "$a"), 4) << "the preset's script runs with its value";
    // Slot 0 starts again as a side effect of the load into slot 1. It must come back with 2,
    // neither the preset's 4 nor the declared start value.
    EXPECT_EQ(multiKnob(*engine, 0, "$a"), 2) << "the other slot keeps its running value";

    // Line ends inside the attribute are written as character references, because an XML parser
    // turns a plain line break there into a space and the script would lose its lines. The
    // password entry is what makes the script a locked one.
    const std::string document = "<?xml version=\"1.0\"?>\n<Z2_Preset version=\"0.50\">\n"
                                 "<Script index=\"0\" version=\"0.60\">\n"
                                 "<V name=\"sourceText\" value=\"on init&#010;declare ui_knob $t (0, 10, 1)&#010;"
                                 "make_persistent($t)&#010;end on&#010;\"/>\n"
                                 "<V name=\"persistent_var_$t\" value=\"7\"/>\n"
                                 "<V name=\"password\" value=\"secret\"/>\n"
                                 "</Script>\n</Z2_Preset>\n";
    z2test::HeaderOptions options;
    options.patchKind = PatchKind::kModulePreset;
    zt::writeFile(dir / "text.zqp", z2test::patchFile(document, options));
    // Opened by hand first, so that there is something for the load of a locked script to close.
    engine->rack().multiScriptSlots[2].sourceEditorOpen = true;
    ASSERT_EQ(load(pathOf(dir / "text.zqp"), PresetKind::kMultiScript, -1, 2, 0, -1), 0);
    EXPECT_FALSE(engine->rack().multiScriptSlots[2].sourceEditorOpen) << "a locked script's editor closes";
    EXPECT_EQ(multiKnob(*engine, 2, "$t"), 7) << "the text preset's script runs with its value";
    // This third script load restarts the others once more, and slot 1 still has the 4 it got from
    // its preset.
    EXPECT_EQ(multiKnob(*engine, 1, "$a"), 4);
    EXPECT_TRUE(messages.empty());
}

// An instrument's script preset loaded into another slot runs there at
// once with the value its persistent knob was saved with, in place of the
// script the slot ran.
TEST_F(ModulePresets, AScriptPresetRunsInItsSlotWithTheValuesItKept)
{
    const auto knob = [this](int32_t slot, const char* name) -> std::optional<int32_t> {
        using BScriptParser::VariableBase;
        // The same lookup as in multiKnob, applied to the processors of the instrument. A slot
        // that runs no script has a null pointer here and gives nullopt.
        ScriptProcessor* p = program->scriptProcessors[slot];
        const int32_t index = p ? p->findSymbol(name) : -1;
        const VariableBase* variable = index >= VariableBase::kFirstUserIndex
                                           ? p->resolveVariable(index - VariableBase::kFirstUserIndex)
                                           : nullptr;
        int32_t list = 0, row = 0;
        if (!variable || !p->controlTables().locate(*variable, list, row))
            return std::nullopt;
        return p->controlTables().record(list, row)->head.value;
    };
    engine->setScriptSource(0, 0, "on init\ndeclare ui_knob $a (0, 10, 1)\nmake_persistent($a)\nend on\n", true);
    ASSERT_NE(program->scriptProcessors[0], nullptr);
    ScriptProcessor& first = *program->scriptProcessors[0];
    int32_t list = 0, row = 0;
    ASSERT_TRUE(first.controlTables().locate(
        *first.resolveVariable(first.findSymbol("$a") - BScriptParser::VariableBase::kFirstUserIndex), list, row));
    // Set to 4 before the save, while a fresh start of the script would not give that value.
    // Finding 4 in slot 1 later shows that it came through the preset.
    first.controlTables().record(list, row)->head.value = 4;
    const BPath file = savePreset("script.zqp", PresetKind::kScript, -1, 0, 0);
    engine->setScriptSource(0, 1, "on init\ndeclare ui_knob $c (0, 10, 1)\nend on\n", true);
    // The slot's former script has to be running at this point, so that its knob vanishing after
    // the load means it was replaced.
    ASSERT_TRUE(knob(1, "$c"));

    ASSERT_EQ(load(file, PresetKind::kScript, -1, 1, 0), 0);
    EXPECT_FALSE(knob(1, "$c")) << "the replaced script no longer runs";
    EXPECT_EQ(knob(1, "$a"), 4) << "the preset's script runs with its value";
    EXPECT_EQ(knob(0, "$a"), 4);
    EXPECT_TRUE(messages.empty());
}

TEST_F(ModulePresets, AFailedSaveKeepsThePresetThatWasThereAndLeavesNothingElse)
{
    put(ownChain(), 0, BParFX::kChorus);
    const fs::path target = dir / "old.zqp";
    zt::writeFile(target, std::vector<uint8_t>{'o', 'l', 'd'});
    // No content library is registered for the header's numbers: the item
    // cannot be completed.
    struct LookupBack {
        // Setting the lookup to null returns the one that was installed. The destructor puts it
        // back on every way out of the test, as later tests in the same process need it.
        SER::ContentLibraryLookup kept = SER::setContentLibraryLookup(nullptr);
        ~LookupBack() { SER::setContentLibraryLookup(std::move(kept)); }
    } lookupBack;
    EXPECT_EQ(savePresetFile(*engine, pathOf(target), 0, -1, 0, kOwnInsertChain, PresetKind::kInsertEffect,
                             BPath(), 0, true, false, nullptr),
              0);
    // The save fails while the file is being completed. The preset that was there must still hold
    // its three bytes, so the new contents may not be written over it before they are known to be
    // good.
    EXPECT_EQ(messages, std::vector<std::string>{"could not save preset"});
    // The preset that was there is kept whole, and nothing else is left.
    EXPECT_EQ(zt::readFile(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    const fs::path unsaved = dir / "new.zqp";
    EXPECT_EQ(savePresetFile(*engine, pathOf(unsaved), 0, -1, 0, kOwnInsertChain, PresetKind::kInsertEffect,
                             BPath(), 0, true, false, nullptr),
              0);
    // The messages were not cleared in between, so the second failed save brings the count to two.
    EXPECT_EQ(messages.size(), 2u);
    // Only the old preset may be in the directory: neither the second target nor a temporary file
    // of either attempt.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path() != target)
            ADD_FAILURE() << "left behind: " << entry.path();

    // Nothing to save: nothing written, no message.
    messages.clear();
    // Slot 3 is empty, so there is no block to store. The lookup is still missing at this point,
    // and a save that got as far as completing the file would have left a message.
    const fs::path fresh = dir / "fresh.zqp";
    EXPECT_EQ(savePresetFile(*engine, pathOf(fresh), 0, -1, 3, kOwnInsertChain, PresetKind::kInsertEffect,
                             BPath(), 0, true, false, nullptr),
              0);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(fs::exists(fresh));
}

TEST_F(ModulePresets, APresetMarkedReadOnlyIsNotReplaced)
{
    put(ownChain(), 0, BParFX::kChorus);
    const fs::path target = dir / "locked.zqp";
    zt::writeFile(target, std::vector<uint8_t>{'o', 'l', 'd'});
    // On POSIX systems, renaming a file over another one depends on the rights of the directory
    // and not on those of the file replaced. A save that finishes with a rename therefore has to
    // look at the target's own permissions to respect them.
    const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(target, readOnly);
    EXPECT_EQ(savePresetFile(*engine, pathOf(target), 0, -1, 0, kOwnInsertChain, PresetKind::kInsertEffect,
                             BPath(), 0, true, false, nullptr),
              0);
    EXPECT_EQ(messages, std::vector<std::string>{"could not save preset"});
    EXPECT_EQ(zt::readFile(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, readOnly);
    // The directory has one entry, the locked preset, so the refused save left no temporary file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // Writable again, the same save replaces it.
    messages.clear();
    // Adds the owner's write permission and leaves the others as they are. The same call then
    // succeeds, which shows that the permission was the one obstacle.
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(savePresetFile(*engine, pathOf(target), 0, -1, 0, kOwnInsertChain, PresetKind::kInsertEffect,
                             BPath(), 0, true, false, nullptr),
              0);
    EXPECT_TRUE(messages.empty());
    EXPECT_NE(zt::readFile(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(ModulePresets, FilesThatAreNoPresetLoadNothing)
{
    // An instrument file.
    ASSERT_EQ(save(dir / "inst.zqi", 0), 0);
    put(ownChain(), 0, BParFX::kChorus, 0.75f);
    // An instrument file is turned away with -1 and without a message, unlike a damaged preset,
    // which is reported.
    EXPECT_EQ(load(pathOf(dir / "inst.zqi"), PresetKind::kInsertEffect, -1, 0, kOwnInsertChain), -1);
    EXPECT_TRUE(messages.empty());
    EXPECT_FLOAT_EQ(ownChain().slot(0)->outLevel, 0.75f);

    // A chain preset whose second stored block claims a newer version: the
    // read fails after the chain's first slot was taken, and every slot is
    // put back.
    put(ownChain(), 1, BParFX::kPhaser, 0.25f);
    savePreset("good.zqp", PresetKind::kInsertChain, -1, 0, kOwnInsertChain);
    // The chain is changed after the save, so its present contents differ from the file: a flanger
    // instead of the chorus, and level 0.75 instead of 0.25 for the phaser. Anything taken from
    // the file would show.
    put(ownChain(), 0, BParFX::kFlanger, 0.6f);
    put(ownChain(), 1, BParFX::kPhaser, 0.75f);
    {
        BQVSRepository repository;
        ASSERT_TRUE(repository.read(pathOf(dir / "good.zqp").toFileName()).isOk());
        BQVSoundPreset* item = repository.patchItem().kind();
        ASSERT_NE(item, nullptr);
        std::string chunks(reinterpret_cast<const char*>(item->presetChunk()->bytes()),
                           size_t(item->presetChunk()->size));
        // Chunk 48 (6), preset record head (3), surround and mask (2), the
        // chain's record head (3), slot 0's presence byte, its chunk head
        // (6) and record flag: slot 0's block ends 4 bytes into its size.
        const size_t slot0 = 6 + 3 + 2 + 3 + 1;
        ASSERT_EQ(chunks[slot0 - 1], 1);
        // The size follows the two byte id, lowest byte first. The casts to uint8_t matter because
        // char may be signed, and a byte of 0x80 or more would otherwise spread its sign into the
        // upper bits.
        const uint32_t size0 = uint8_t(chunks[slot0 + 2]) | uint8_t(chunks[slot0 + 3]) << 8
            | uint8_t(chunks[slot0 + 4]) << 16 | uint32_t(uint8_t(chunks[slot0 + 5])) << 24;
        const size_t slot1 = slot0 + 6 + size0;
        ASSERT_EQ(chunks[slot1], 1) << "slot 1 is present";
        // From slot 1's presence byte, 1 skips that byte, 6 the chunk head and 1 the record flag.
        // The two bytes there are the version, which becomes 0x7FFF, or 32767.
        chunks[slot1 + 1 + 6 + 1] = char(0xFF);
        chunks[slot1 + 1 + 6 + 2] = char(0x7F);
        containertest::PatchRecipe recipe;
        recipe.stream = chunks;
        // The header is made again for the altered bytes, so that the file is accepted as a preset
        // and the read gets as far as the version in slot 1.
        recipe.header = containertest::sealedHeader(chunks, PatchKind::kModulePreset);
        ASSERT_TRUE(containertest::writePatchFile(dir / "bad.zqp", recipe));
    }
    EXPECT_EQ(load(pathOf(dir / "bad.zqp"), PresetKind::kInsertChain, -1, 0, kOwnInsertChain), -1);
    EXPECT_EQ(messages, std::vector<std::string>{"Could not read preset"});
    ASSERT_NE(ownChain().slot(1), nullptr);
    EXPECT_EQ(ownChain().slot(0)->type, BParFX::kFlanger);
    EXPECT_FLOAT_EQ(ownChain().slot(0)->outLevel, 0.6f);
    EXPECT_EQ(ownChain().slot(1)->type, BParFX::kPhaser);
    EXPECT_FLOAT_EQ(ownChain().slot(1)->outLevel, 0.75f);
}

// A preset file cut short (a copy or a download that stopped), down to an
// empty file that the text reader takes: whatever is left of it, choosing
// it says that it could not be read, once, and the chain stays as it was
// (the text reader clears a chain before it reads).
TEST_F(ModulePresets, ACutShortPresetFileSaysItCouldNotBeRead)
{
    put(ownChain(), 0, BParFX::kChorus, 0.25f);
    put(ownChain(), 1, BParFX::kPhaser, 0.25f);
    savePreset("whole.zqp", PresetKind::kInsertChain, -1, 0, kOwnInsertChain);
    std::string bytes;
    {
        std::ifstream in(dir / "whole.zqp", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // With more than 200 bytes, a third is at least 67. The cut lengths below then run from
    // nothing through 5 and 60 up to 8 bytes short of the whole, all of them different.
    ASSERT_GT(bytes.size(), 200u);
    // The chain no longer matches the saved one: slot 0 has another type and level, and slot 1 is
    // empty. A partial read that was not undone would leave a chorus or a phaser behind.
    put(ownChain(), 0, BParFX::kFlanger, 0.6f);
    ownChain().releaseSlot(1);
    for (const size_t kept : {size_t(60), bytes.size() / 3, bytes.size() - 8, size_t(5), size_t(0)}) {
        SCOPED_TRACE(kept);
        {
            std::ofstream out(dir / "cut.zqp", std::ios::binary | std::ios::trunc);
            // Truncating on open matters, as the same file is rewritten for each length and the
            // longer one before would otherwise leave its tail.
            out.write(bytes.data(), std::streamsize(kept));
        }
        messages.clear();
        EXPECT_NE(load(pathOf(dir / "cut.zqp"), PresetKind::kInsertChain, -1, 0, kOwnInsertChain), 0);
        // Exactly one message for each length, even where more than one reader may have tried the
        // file.
        EXPECT_EQ(messages, std::vector<std::string>{"Could not read preset"});
        ASSERT_NE(ownChain().slot(0), nullptr);
        EXPECT_EQ(ownChain().slot(0)->type, BParFX::kFlanger);
        EXPECT_FLOAT_EQ(ownChain().slot(0)->outLevel, 0.6f);
        EXPECT_EQ(ownChain().slot(1), nullptr);
    }
}

TEST_F(ModulePresets, AMissingFileAnswersAtOnceWithoutTheLock)
{
    // Another thread holds the engine: a load that asked for the lock would
    // wait for it.
    std::promise<void> held, release;
    std::thread holder([&] {
        const EngineLock lock(*engine, -1);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    const int32_t lockedLevels = engine->lockCount();
    // The load runs on a thread of its own, so that the test can give up waiting if it blocks on
    // the lock.
    auto answer = std::async(std::launch::async, [&] {
        return load(pathOf(dir / "missing.zqp"), PresetKind::kInsertEffect, -1, 0, kOwnInsertChain);
    });
    // The two minutes are an upper limit and are not normally spent: the wait ends as soon as the
    // answer is there. The result is kept for later, because the threads have to be released
    // first.
    const bool answered = answer.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    EXPECT_EQ(engine->lockCount(), lockedLevels);
    // The lock is released and the holder joined before the fatal check. Leaving the test earlier
    // would destroy a thread that can still be joined, which ends the process, and a blocked load
    // would keep its future waiting.
    release.set_value();
    holder.join();
    ASSERT_TRUE(answered) << "the load waited for the engine lock";
    EXPECT_EQ(answer.get(), -1);
    EXPECT_TRUE(messages.empty());
}

// --- The older text forms ----------------------------------------------------------

TEST_F(ModulePresets, OlderTextPresetsOfTheFirstFormAreKeptOffTheBuses)
{
    btest::FormatBHeader header;
    header.magic = kPatchMagicModulePreset;
    header.version = 0x50;
    zt::writeFile(dir / "b.zqp",
                  btest::formatBFile("Preset 0.50 {\n  Effect 9 0.60 { attack = 20 }\n}\n", header));
    const BPath file = pathOf(dir / "b.zqp");
    // The first, a middle and the last bus chain are tried, so the ends of the refused range are
    // covered. Both the single effect and the chain kind are refused, with one message each.
    for (int32_t sub : {kFirstBusChain, kBusSub4, kLastBusChain}) {
        messages.clear();
        EXPECT_EQ(load(file, PresetKind::kInsertEffect, -1, 0, sub), -1) << sub;
        EXPECT_EQ(load(file, PresetKind::kInsertChain, -1, 0, sub), -1) << sub;
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0], kOldPresetOnBusText);
        EXPECT_EQ(busChain(sub - kFirstBusChain).slot(0), nullptr);
    }
    messages.clear();
    // The same file is accepted for the instrument's own chain and then for a group. So the
    // refusals came from the bus as a place and not from the file.
    EXPECT_EQ(load(file, PresetKind::kInsertEffect, -1, 0, kOwnInsertChain), 0);
    ASSERT_NE(ownChain().slot(0), nullptr);
    EXPECT_NE(ownChain().slot(0)->type, BParFX::kNone);
    for (int32_t g = 1; g < 3; ++g)
        program->group(g)->selectedForEdit = false;
    EXPECT_EQ(load(file, PresetKind::kInsertEffect, 0, 1, 0), 0);
    ASSERT_NE(groupChain(0).slot(1), nullptr);
    EXPECT_NE(groupChain(0).slot(1)->type, BParFX::kNone);
    EXPECT_TRUE(messages.empty());
}

TEST_F(ModulePresets, ASecondFormChainPresetThatDoesNotFitRestoresTheChain)
{
    for (int32_t g = 1; g < 3; ++g)
        program->group(g)->selectedForEdit = false;
    put(groupChain(0), 0, BParFX::kCompressor, 0.5f);
    // The document below has nothing for slot 4, so this shaper comes back only if the chain as a
    // whole is restored and not just the slot that was read.
    put(groupChain(0), 4, BParFX::kShaper, 0.3f);
    // A chain with a delay in slot 0, an effect that is not allowed in a group. The preset is thus
    // readable and is turned away for its contents.
    const std::string document =
        "<?xml version=\"1.0\"?>\n<Z2_Preset version=\"0.50\">\n<FXChain>\n"
        "<Z2_Effect index=\"0\" version=\"0.50\">\n<Delay version=\"0.50\"/>\n</Z2_Effect>\n"
        "</FXChain>\n</Z2_Preset>\n";
    z2test::HeaderOptions options;
    options.patchKind = PatchKind::kModulePreset;
    zt::writeFile(dir / "a.zqp", z2test::patchFile(document, options));
    // The return value is not looked at. The refusal shows in the message, which here begins with
    // a small letter unlike that of the binary presets, and in the restored chain.
    load(pathOf(dir / "a.zqp"), PresetKind::kInsertChain, 0, 0, 0);
    EXPECT_EQ(messages, std::vector<std::string>{"this preset is not allowed here!"});
    ASSERT_NE(groupChain(0).slot(0), nullptr);
    ASSERT_NE(groupChain(0).slot(4), nullptr);
    EXPECT_EQ(groupChain(0).slot(0)->type, BParFX::kCompressor);
    EXPECT_FLOAT_EQ(groupChain(0).slot(0)->outLevel, 0.5f);
    EXPECT_EQ(groupChain(0).slot(4)->type, BParFX::kShaper);
    EXPECT_FLOAT_EQ(groupChain(0).slot(4)->outLevel, 0.3f);
}

} // namespace
