// Module type changes a script asks for through set_engine_par (insert and
// send effects, filter types, modulator sub-types) and the scripts' group,
// zone and script-slot settings of an instrument.

#include "engine/settings/preferences.h"
#include "engine/edit/script_module_types.h"
#include "engine/model/automation_object.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/insert_bus.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/parameters/get_engine_parameter.h"

#include <gtest/gtest.h>

namespace {

namespace tag = ScriptModuleTag;

// One instrument at address 0 with a group and a zone. The last three arguments of
// setModuleTypeFromScript are group, slot and selector, and together they pick the chain: group 0
// with selector -1 is the group's own chain; with group -1, selector 0 is the sends, 1 the insert
// chain, and bus n is n + 3. Selector 19 is already past the last bus.
class ScriptModuleTypeTest : public enginetest::OneZoneEngineTest {
protected:
    // The zone is added after the base has set up. Its 4410 frames matter to the length test
    // further down.
    void SetUp() override
    {
        OneZoneEngineTest::SetUp();
        setUpZone("module_types.wav", 4410);
    }
    // An empty slot reads as 0, the same as a block of type 0. Tests that must know that the slot
    // is really empty compare the pointer instead.
    int32_t insertType(int32_t slot) const
    {
        const BParFX* fx = program->insertBus.effectBlocks.slot(slot);
        return fx ? fx->type : 0;
    }
    int32_t groupType(int32_t slot) const
    {
        const BParFX* fx = group->insertEffects.slot(slot);
        return fx ? fx->type : 0;
    }
};

TEST(ScriptModuleConstants, TranslateToTheEngineCodes)
{
    // One script constant and its two translations. 0 means that the constant has no counterpart
    // in that list: 12 is a filter only, 5 an effect only, and 22 is both, as effect 14 and filter
    // 86.
    struct Case {
        int32_t constant, effect, filter;
    };
    // No single offset turns constants into filter codes: 54 gives 42, 55 gives 45 and 59 gives
    // 51. Constants such as 42, 109 and -1 give 0 in both lists.
    const Case cases[] = {
        {0, 0, 0},    {2, 2, 2},     {5, 6, 0},    {11, 12, 11},  {12, 0, 12},  {13, 0, 13}, {14, 28, 14},
        {19, 33, 19}, {20, 34, 0},   {21, 13, 0},  {22, 14, 86},  {24, 20, 88}, {25, 5, 0},  {28, 24, 0},
        {30, 23, 22}, {34, 19, 26},  {35, 0, 27},  {41, 0, 33},   {42, 0, 0},   {50, 0, 36}, {54, 0, 42},
        {55, 0, 45},  {58, 0, 48},   {59, 0, 51},  {62, 0, 54},   {63, 0, 57},  {65, 0, 59}, {70, 0, 62},
        {71, 0, 63},  {90, 0, 66},   {91, 0, 67},  {100, 0, 70},  {108, 0, 78}, {109, 0, 0}, {120, 0, 82},
        {-1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scriptEffectTypeToClass(c.constant), c.effect) << c.constant;
        EXPECT_EQ(scriptFilterTypeToCode(c.constant), c.filter) << c.constant;
    }
    // Sub-types keep their number from 1 to 6. The cases sit on both edges, and values outside
    // give 0 rather than an error.
    EXPECT_EQ(scriptModulatorSubtype(1), 1);
    EXPECT_EQ(scriptModulatorSubtype(6), 6);
    EXPECT_EQ(scriptModulatorSubtype(7), 0);
    EXPECT_EQ(scriptModulatorSubtype(0), 0);
}

TEST_F(ScriptModuleTypeTest, InsertChainEffectIsReplacedAndItsObjectRebuilt)
{
    // Constant 2: the compressor, into the empty first slot of the insert
    // chain (selector 1).
    EXPECT_TRUE(engine->setModuleTypeFromScript(0, tag::kInsertEffectType, 2, -1, 0, 1));
    EXPECT_EQ(insertType(0), BParFX::kCompressor);
    // The slot's block holds the type and settings, the effect object is built from it. A change
    // has to renew both, so the test looks at each.
    EXPECT_NE(program->insertBus.effectObject(0), nullptr);
    // Reads the type back by tag. Constant and class are both 2 for the compressor, so this line
    // would not notice an answer in the wrong numbering.
    EXPECT_EQ(GetEngineParameter(*engine, 0, BParTag(429), 1, 0, -1, 1).asInt(), BParFX::kCompressor);
    EXPECT_TRUE(engine->guiRefreshPending.load()) << "no form manager: the editor refreshes when it attaches";

    // The filter (constant 7) replaces it with the editor's default type;
    // then the filter type follows a filter constant (22 -> 86).
    EXPECT_TRUE(engine->setModuleTypeFromScript(0, tag::kInsertEffectType, 7, -1, 0, 1));
    // Stops here on failure, because the lines below reach into the block of this slot.
    ASSERT_EQ(insertType(0), BParFX::kFilter);
    EXPECT_EQ(program->insertBus.effectBlocks.slot(0)->filter.type, 45);
    EXPECT_TRUE(engine->setModuleTypeFromScript(0, tag::kFilterType, 22, -1, 0, 1));
    EXPECT_EQ(program->insertBus.effectBlocks.slot(0)->filter.type, 86);

    // Constant 0 removes the effect.
    EXPECT_TRUE(engine->setModuleTypeFromScript(0, tag::kInsertEffectType, 0, -1, 0, 1));
    EXPECT_EQ(program->insertBus.effectBlocks.slot(0), nullptr);
    // Removing the effect must take the object along with the block.
    EXPECT_EQ(program->insertBus.effectObject(0), nullptr);
}

TEST_F(ScriptModuleTypeTest, GroupBusAndSendChainsTakeTheirOwnLists)
{
    // A group slot (selector negative) takes the group list.
    EXPECT_TRUE(engine->setModuleTypeFromScript(0, tag::kInsertEffectType, 9, 0, 2, -1));
    // Group 0, slot 2. The selector is -1 because a group's chain is chosen by the group argument.
    EXPECT_EQ(groupType(2), BParFX::kStereoSpread);
    EXPECT_NE(group->effectObjects[2].object, nullptr);
    // Bus 4 is selector 7.
    EXPECT_TRUE(engine->setModuleTypeFromScript(0, tag::kInsertEffectType, 3, -1, 1, 7));
    ASSERT_NE(program->buses[4].effectBlocks.slot(1), nullptr);
    // buses[4] belongs to selector 7 as 7 - 3 = 4.
    EXPECT_EQ(program->buses[4].effectBlocks.slot(1)->type, BParFX::kLimiter);
    // A send slot takes the send effects only (constant 16: the chorus).
    EXPECT_TRUE(engine->setModuleTypeFromScript(0, tag::kSendEffectType, 16, -1, 3, 0));
    ASSERT_NE(program->sendBlocks.slot(3), nullptr);
    EXPECT_EQ(program->sendBlocks.slot(3)->type, BParFX::kChorus);
}

TEST_F(ScriptModuleTypeTest, RefusedChangesLeaveTheSlotsAlone)
{
    // One refused call for each row; `what` names it in the failure message.
    struct Case {
        const char* what;
        int32_t tag, constant, group, slot, selector;
    };
    // Tags are written as numbers, 429 for insert and 486 for send effects, so that the last row
    // can carry one that is neither. Some rows use constants that other tests set with success,
    // such as 2, so there the refusal comes from the place and not from the type.
    const Case cases[] = {
        {"the surround panner (constant 5 -> 6)", 429, 5, -1, 0, 1},
        {"the morph filter (constant 25 -> 5) in a group", 429, 25, 0, 0, -1},
        {"a send effect (phaser) in a group", 429, 14, 0, 0, -1},
        {"a group with a selector of 0 or above", 429, 2, 0, 0, 0},
        {"the send slots' selector for an insert effect", 429, 2, -1, 0, 2},
        {"a selector past the last bus", 429, 2, -1, 0, 19},
        {"a group past the last one", 429, 2, 1, 0, -1},
        {"slot 8", 429, 2, -1, 8, 1},
        {"an insert effect in a send slot", 486, 2, -1, 0, 0},
        {"a send effect at group level", 486, 14, 0, 0, -1},
        {"a send with another selector", 486, 14, -1, 0, 1},
        {"another tag", 431, 2, -1, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(engine->setModuleTypeFromScript(0, c.tag, c.constant, c.group, c.slot, c.selector)) << c.what;
        // Repeated at address 64, where no instrument exists: the call must return false there
        // too.
        EXPECT_FALSE(engine->setModuleTypeFromScript(64, c.tag, c.constant, c.group, c.slot, c.selector))
            << c.what << " without an instrument";
    }
    // Checked once after all the rows, over the slots 0 to 7 of the three chains; slot 8 is
    // refused above.
    for (int32_t s = 0; s < 8; ++s) {
        EXPECT_EQ(insertType(s), 0);
        EXPECT_EQ(groupType(s), 0);
        EXPECT_EQ(program->sendBlocks.slot(s), nullptr);
    }
    // A refused change must not ask the editor to refresh either.
    EXPECT_FALSE(engine->guiRefreshPending.load());

    // The filter and the G-EQ pass both lists; an unchanged type answers
    // true without a rebuild.
    EXPECT_TRUE(engine->setModuleTypeFromScript(0, tag::kInsertEffectType, 28, 0, 0, -1));
    EXPECT_EQ(groupType(0), BParFX::kSSLGEQ);
    // Cleared by hand, since the change above has set it. Only then does the flag tell whether the
    // repeated call did any work.
    engine->guiRefreshPending.store(false);
    EXPECT_TRUE(engine->setModuleTypeFromScript(0, tag::kInsertEffectType, 28, 0, 0, -1));
    EXPECT_FALSE(engine->guiRefreshPending.load());
    // A surround panner already in a slot stays there.
    group->insertEffects.resetSlot(1)->type = BParFX::kSurroundPanner;
    // Constant 2 is a type that a script can set in other slots; what this slot already holds
    // makes the call fail.
    EXPECT_FALSE(engine->setModuleTypeFromScript(0, tag::kInsertEffectType, 2, 0, 1, -1));
    EXPECT_EQ(groupType(1), BParFX::kSurroundPanner);
}

TEST_F(ScriptModuleTypeTest, ModulatorSubtypeIsWrittenAsTheScriptConstant)
{
    // The modulator is built by hand, since the call under test changes the sub-type of an
    // existing one.
    BParInternalMod* lfo = group->internalModulators.resetSlot(0);
    ASSERT_NE(lfo, nullptr);
    lfo->type = BParInternalMod::kLFO;
    lfo->targetCount = 1;
    lfo->targets[0].destination = 1;
    EXPECT_TRUE(engine->setModuleTypeFromScript(0, tag::kModulatorSubtype, 3, 0, 0, -1));
    // Stored without translation: constant 3 is waveform 3, unlike effect types, which have their
    // own codes.
    EXPECT_EQ(lfo->lfo.waveform, 3);
    EXPECT_TRUE(engine->setModuleTypeFromScript(0, tag::kModulatorSubtype, 9, 0, 0, -1));
    // 9 lies outside 1 to 6. The call still answers true and overwrites the 3 set before.
    EXPECT_EQ(lfo->lfo.waveform, 0) << "a constant without a sub-type gives 0";
}

TEST_F(ScriptModuleTypeTest, GroupInfoColourValuesAndPurgeState)
{
    // Four different values, so that a mix-up of the indices 0 to 3 would show.
    group->zorazidCellColor = 3;
    group->further0[0] = 11;
    group->further0[1] = 12;
    group->zorazidLowKey = 13;
    // The colour is answered one lower than it is stored, 3 giving 2; the other three values come
    // back unchanged.
    EXPECT_EQ(engine->groupInfo(0, 0, 0), 2);
    EXPECT_EQ(engine->groupInfo(0, 0, 1), 11);
    EXPECT_EQ(engine->groupInfo(0, 0, 2), 12);
    EXPECT_EQ(engine->groupInfo(0, 0, 3), 13);
    // Index 4 is past the last value and gives -1.
    EXPECT_EQ(engine->groupInfo(0, 0, 4), -1);
    // Bit 0x20: the preferred default colour (its low four bits).
    const int32_t preferred = gPreferences.DefaultColor;
    // The preferences are global, so the old value is put back below; otherwise later tests would
    // see 15. The check between is an EXPECT, which does not leave the test early.
    gPreferences.DefaultColor = 15;
    group->zorazidCellColor = 0x20 | 3;
    // The low bits still hold 3, which gave 2 above; the different answer comes from bit 0x20 and
    // the preference.
    EXPECT_EQ(engine->groupInfo(0, 0, 0), 18);
    gPreferences.DefaultColor = preferred;
    // A missing group.
    EXPECT_EQ(engine->groupInfo(0, 1, 0), 20);
    // The answer for a missing group depends on the index: 20 for 0, -1 for 1 and 0 for 3. A
    // negative group counts as missing.
    EXPECT_EQ(engine->groupInfo(0, 1, 1), -1);
    EXPECT_EQ(engine->groupInfo(0, -1, 3), 0);

    EXPECT_FALSE(engine->groupPurgeFlag(0, 0));
    // The script's value runs opposite to the flag: 0 purges the group and 1 brings it back.
    EXPECT_TRUE(engine->setGroupPurgeFromScript(0, 0, 0));
    EXPECT_TRUE(engine->groupPurgeFlag(0, 0));
    EXPECT_TRUE(engine->setGroupPurgeFromScript(0, 0, 1));
    EXPECT_FALSE(engine->groupPurgeFlag(0, 0));
    EXPECT_EQ(group->purgeLifted, 1) << "the samples are wanted again";
    EXPECT_FALSE(engine->setGroupPurgeFromScript(0, 5, 0));
}

TEST_F(ScriptModuleTypeTest, ZoneLengthUiWidthAndSnapshotType)
{
    // The zone is found by this id and not by its index. 4410 / 44100 is 0.1 s, answered as 100000
    // microseconds; an unknown id or a missing instrument gives 0.
    zone->uniqueID = 77;
    // 4410 frames at 44.1 kHz.
    EXPECT_EQ(engine->zoneSampleLength(0, 77), 100000);
    EXPECT_EQ(engine->zoneSampleLength(0, 78), 0);
    EXPECT_EQ(engine->zoneSampleLength(128, 77), 0);

    EXPECT_TRUE(engine->setScriptUiWidth(0, 2, 640));
    EXPECT_EQ(program->scriptUiWidths[2], 640);
    // Refused by its width, as the instrument and slot are those of the accepted call above.
    EXPECT_FALSE(engine->setScriptUiWidth(0, 2, 1001));
    EXPECT_FALSE(engine->setScriptUiWidth(-1, 2, 100));
    // True therefore does not prove that a width was stored.
    EXPECT_TRUE(engine->setScriptUiWidth(0, 8, 100)) << "a slot past the last stores nothing";
    EXPECT_EQ(program->scriptUiWidths[2], 640);

    engine->setSnapshotType(0, 1);
    EXPECT_EQ(program->snapshotType, 1);
    engine->setSnapshotType(0, 2);
    // The call returns nothing, so the field is the only sign that type 2 was ignored.
    EXPECT_EQ(program->snapshotType, 1);
}

TEST_F(ScriptModuleTypeTest, ScriptControlsTakeHostAutomationNumbers)
{
    // Knob 3 of script slot 1, after a shift of 10 host numbers.
    constexpr int32_t knob = 551 + 256 * 1 + 3;
    // The shift is added to the number the script passes, so 5 is stored as 5 + 10 = 15.
    program->hostParameterShift = 10;
    // Cleared so that the check below sees only what the assignment itself does.
    program->unsavedChanges = false;
    ASSERT_TRUE(engine->setControlAutomationId(0, 1, knob, 5, -1));
    // Must hold before element(0) is dereferenced.
    ASSERT_EQ(program->automation.elementCount(), 1);
    const BAutomationObject& a = *program->automation.element(0);
    EXPECT_EQ(a.adressMode, BAutomationObject::kModeHostParameter);
    EXPECT_EQ(a.adress, 15);
    EXPECT_EQ(a.parTag, knob);
    EXPECT_EQ(a.objIdx, 1);
    EXPECT_EQ(a.setByScript, 1);
    EXPECT_FALSE(program->unsavedChanges) << "a script's assignment is no unsaved edit";
    EXPECT_TRUE(engine->setControlAutomationId(0, 1, knob, 5, -1)) << "already there";
    // The repeated call succeeds without adding a second entry.
    EXPECT_EQ(program->automation.elementCount(), 1);

    // The two axes of an XY pad are two assignments.
    constexpr int32_t pad = 4397 + 256 * 1;
    EXPECT_TRUE(engine->setControlAutomationId(0, 1, pad, 6, 0));
    EXPECT_TRUE(engine->setControlAutomationId(0, 1, pad, 7, 1));
    EXPECT_EQ(program->automation.elementCount(), 3);
    // The last argument, the axis, ends up in `chain`; it keeps apart two entries that share the
    // same control tag.
    EXPECT_EQ(program->automation.element(2)->chain, 1);

    EXPECT_FALSE(engine->setControlAutomationId(0, 1, knob, 1024, -1));
    // 1020 on its own is below the refused 1024, but 1020 + 10 = 1030 is not: the range check has
    // to come after the shift.
    EXPECT_FALSE(engine->setControlAutomationId(0, 1, knob, 1020, -1)) << "past the last number after the shift";
    EXPECT_FALSE(engine->setControlAutomationId(0, 1, knob, -1, -1));
    EXPECT_FALSE(engine->setControlAutomationId(128, 1, knob, 5, -1));
    // One knob and two pad axes, unchanged by the four refused calls.
    EXPECT_EQ(program->automation.elementCount(), 3);
}

} // namespace
