/*
 * Runs the engine's display queries for parameters against fake script controls and a small
 * instrument built in the test. Names and ranges come from the descriptor table for described tags
 * and from the script's control lists for script tags. Modulation positions come from a table that
 * has to be published after writing and whose entries are used up by reading. The last test adds a
 * program, a group, a filter effect and a modulator, because some texts depend on stored settings
 * as well as on the position passed in.
 */
#include "engine/memory/pool_mem.h"
#include "engine/settings/preferences.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/cutoff_display.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/parameters/script_control_tags.h"
#include "engine/script/script_processor.h"
#include "engine/script/tests/fake_script_controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Adds a shorthand to the script control fixture, which supplies the engine, the fake control
// lists and the slot number kSlot.
class ParameterDisplayTest : public ScriptControlEngineTest {
protected:
    // Asks on behalf of the script in kSlot. With an XY pad, extra chooses the axis whose text is
    // wanted; the default -1 chooses none.
    std::string name(int32_t index, int32_t extra = -1) const
    {
        return engine->parameterDisplayName(index, -1, kSlot, extra);
    }
};

TEST_F(ParameterDisplayTest, DisplayNames)
{
    // The first argument is the list that a tag range reads: 1 for knobs, 7 for sliders, 11 for XY
    // pads and, in the next test, 10 for switches.
    lists.add(1, "Drive");
    lists.add(7, "Mix").automationFlags = {true};
    // Text 42 replaces the control's own name where the automation flag is set. A slider keeps it
    // under element -1, a pad under the axis number.
    lists.lists[7][0].texts[{42, -1}] = "Wet Mix";
    FakeControl& pad = lists.add(11, "Pad");
    pad.elements = 2;
    pad.axisValues = {0.0f, 0.0f};
    pad.automationFlags = {true, true};
    pad.texts[{42, 1}] = "Y";

    EXPECT_EQ(name(294), BParDescriptorTable[294].label);
    EXPECT_EQ(name(362), BParDescriptorTable[362].label);
    for (int32_t index : {0, 6000, -3, 400, 549, 5678})
        EXPECT_EQ(name(index), "unknown") << index;
    // These tags sit right beside the script ranges. Knobs, for example, take five slots of 256
    // tags from 551 to 1830, so 550 and 1831 just miss them and get a different text from the tags
    // above.
    for (int32_t index : {550, 1831, 1832, 3113, 3114, 4395, 4396, 5677})
        EXPECT_EQ(name(index), "<error>") << index;
    // A described tag without a label.
    int32_t unlabelled = -1;
    // Finds the first descriptor without a label. Tag 0 has been checked above, so the search
    // starts at 1.
    for (int32_t tag = 1; tag < kParDescriptorCount && unlabelled < 0; ++tag)
        if (BParDescriptorTable[size_t(tag)].label == nullptr)
            unlabelled = tag;
    ASSERT_GT(unlabelled, 0);
    EXPECT_EQ(name(unlabelled), "unknown");
    // The tag's own name knows nothing of script controls.
    EXPECT_STREQ(parameterTagName(294), BParDescriptorTable[294].label);
    // The free function answers "unknown" even for 550 and 5677, where the engine's method answers
    // "<error>".
    for (int32_t tag : {0, 364, 550, 5677, unlabelled})
        EXPECT_STREQ(parameterTagName(tag), "unknown") << tag;

    // A script tag is the base of its kind, plus 256 for each slot, plus the control's number
    // within its list.
    EXPECT_EQ(name(kScriptKnobTagBase + 256 * kSlot), "Drive");
    EXPECT_EQ(name(kScriptSliderTagBase + 256 * kSlot), "Wet Mix");
    EXPECT_EQ(name(kScriptXYTagBase + 256 * kSlot, 1), "Y");
    // Axis 5 is beyond the pad's two elements, so the name falls back to that of the control.
    EXPECT_EQ(name(kScriptXYTagBase + 256 * kSlot, 5), "Pad");
    // Controls the script lacks, and another slot's tags, have no name.
    EXPECT_EQ(name(kScriptKnobTagBase + 256 * kSlot + 1), "");
    EXPECT_EQ(name(kScriptKnobTagBase), "");
}

TEST_F(ParameterDisplayTest, ParameterInfo)
{
    FakeControl& knob = lists.add(1, "Drive");
    // Value 21 is reported as the minimum and 22 as the maximum. The default comes from 16 for a
    // knob but from 33 for the slider below.
    knob.ints = {{21, -10}, {22, 90}, {16, 5}};
    FakeControl& slider = lists.add(7, "Mix");
    slider.ints = {{21, 3}, {22, 7}, {33, 4}};
    lists.add(10, "On");

    struct Case {
        int32_t index;
        int32_t min, max, def;
    };
    const Case cases[] = {
        {kScriptKnobTagBase + 256 * kSlot, -10, 90, 5},
        {kScriptSliderTagBase + 256 * kSlot, 3, 7, 4},
        // A switch reports its minimum as minimum and default.
        {kScriptSwitchTagBase + 256 * kSlot, 0, 1, 0},
        {kScriptXYTagBase + 256 * kSlot, 0, 1, 0},
        // A control the script lacks.
        {kScriptKnobTagBase + 256 * kSlot + 1, 0, 0, 0},
        {400, 0, 0, 0},
        {1831, 0, 0, 0},
        {-1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // The starting 99 and the null unit show that the call writes its outputs even for tags it
        // can't describe: the numbers become 0 and the unit an empty string, not null.
        int32_t min = 99, max = 99, def = 99;
        const char* unit = nullptr;
        engine->parameterInfo(c.index, -1, min, max, def, unit);
        EXPECT_EQ(min, c.min);
        EXPECT_EQ(max, c.max);
        EXPECT_EQ(def, c.def);
        ASSERT_NE(unit, nullptr);
        EXPECT_STREQ(unit, "");
    }

    // Described tags from their descriptor: bipolar from toPhysical(-1).
    for (int32_t tag : {294, 295, 296}) {
        SCOPED_TRACE(tag);
        const BParDescriptor& d = BParDescriptorTable[size_t(tag)];
        int32_t min = 0, max = 0, def = 0;
        const char* unit = nullptr;
        engine->parameterInfo(tag, -1, min, max, def, unit);
        // The conversion to integer drops the fraction towards zero, so a physical minimum of -2.9
        // would be reported as -2.
        EXPECT_EQ(min, int32_t(d.toPhysical(d.bipolar ? -1.0f : 0.0f)));
        EXPECT_EQ(max, int32_t(d.toPhysical(1.0f)));
        EXPECT_EQ(def, int32_t(d.defaultValue));
        EXPECT_STREQ(unit, d.unit);
    }
    // Makes sure that the loop above has covered the bipolar branch.
    EXPECT_EQ(BParDescriptorTable[295].bipolar, 1);
}

} // namespace

namespace {

TEST_F(ParameterDisplayTest, ModulationDisplayPositionCountsFreshCellsDown)
{
    BModulationDisplayTable& table = *engine->modulationDisplay;
    // Tag 20 (cutoff) drives destination 24: its value is shown unchanged.
    table.write(BModulationDisplayTable::cellOf(24, 3), 0.375f, 2);
    // Written cells are published before they are read. A count of 2 gives a single reading: the
    // first call returns 0.375 and the following ones return -1.
    table.publish();
    EXPECT_FLOAT_EQ(engine->modulationDisplayPosition(3, 20), 0.375f);
    EXPECT_FLOAT_EQ(engine->modulationDisplayPosition(3, 20), -1.0f) << "the count is spent";
    EXPECT_FLOAT_EQ(engine->modulationDisplayPosition(3, 20), -1.0f);

    // A negative slot reads sub-index 0; a slot beyond 15 would leave the
    // table; a tag without a destination has nothing to show.
    table.write(BModulationDisplayTable::cellOf(24, 0), 0.5f, 3);
    // The next destination is filled too, so a slot 16 that ran on into it would show 0.5 instead
    // of -1.
    table.write(BModulationDisplayTable::cellOf(25, 0), 0.5f, 3);
    table.publish();
    EXPECT_FLOAT_EQ(engine->modulationDisplayPosition(-1, 20), 0.5f);
    EXPECT_FLOAT_EQ(engine->modulationDisplayPosition(16, 20), -1.0f);
    EXPECT_FLOAT_EQ(engine->modulationDisplayPosition(0, 12), -1.0f);
    // Volume combines with the current group: without a current instrument
    // there is none.
    table.write(BModulationDisplayTable::cellOf(2, 0), 0.5f, 3);
    table.publish();
    // The cell holds a fresh value, so with this condition met the -1 below comes from the absent
    // group and not from an empty cell.
    ASSERT_EQ(engine->rack().currentInstrument(), -1);
    EXPECT_FLOAT_EQ(engine->modulationDisplayPosition(0, 294), -1.0f);
}

// The display's stand-in for a temporary filter object: 1000 Hz per unit of
// the normalised cutoff it is given.
float thousandTimesCutoff(int32_t, float, float cutoff, float) noexcept { return cutoff * 1000.0f; }

TEST_F(ParameterDisplayTest, ParameterDisplayAtAControlPosition)
{
    BParValue out;
    for (int32_t tag : {364, 362}) {
        for (int32_t kind : {1, 3}) {
            // The 7 left in the result shows that a tag without conversions still overwrites it
            // with 0.
            out = BParValue::ofInt(7);
            engine->parameterDisplay(out, tag, kind, 0.5f, -1, -1, 0, 0);
            EXPECT_EQ(out.asInt(), 0) << tag << " kind " << kind;
        }
    }
    // Tune is bipolar: the centre is 0 semitones.
    engine->parameterDisplay(out, 296, 1, 0.5f, -1, -1, 0, 0);
    EXPECT_FLOAT_EQ(out.asFloat(), 0.0f);
    engine->parameterDisplay(out, 296, 2, 0.5f, -1, -1, 0, 0);
    // Kind 2 is a control position: the normalised 0 of a bipolar tag lies at (0 + 1) / 2 = 0.5,
    // the position passed in.
    EXPECT_FLOAT_EQ(out.asFloat(), 0.5f);
    engine->parameterDisplay(out, 296, 3, 0.5f, -1, -1, 0, 0);
    EXPECT_STREQ(out.asText(), "0.00");

    constexpr int32_t kAddress = 9 * 128;
    BProgram* program = engine->rack().createInstrument(kAddress);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->ensureOneGroup());
    BGroup* group = program->group(0);
    // The slot used here and for the modulator below must match the third argument from the end of
    // the parameterDisplay calls.
    BParFX* fx = group->insertEffects.resetSlot(1);
    ASSERT_NE(fx, nullptr);
    fx->type = BParFX::kFilter;
    fx->filter.type = 14;
    fx->filter.cutoff = 0.5f;
    // The position 0.9 has no influence here; the stored cutoff of 0.5 gives the 50.0.
    engine->parameterDisplay(out, 20, 3, 0.9f, kAddress, 0, 1, 0);
    EXPECT_STREQ(out.asText(), " 50.0") << "the family maps read the stored cutoff";
    // Subtypes that need a filter object take the cutoff at the position.
    fx->filter.type = 2;
    engine->parameterDisplay(out, 20, 3, 0.25f, kAddress, 0, 1, 0);
    EXPECT_STREQ(out.asText(), " 0.00") << "no filter registered: 0";
    // The function is registered outside the fixture, so it is withdrawn straight after the one
    // call; otherwise it would stay in place for later tests. Position 0.25 times 1000 gives the
    // expected 250.
    setFilterSubtypeDisplay(thousandTimesCutoff);
    engine->parameterDisplay(out, 20, 3, 0.25f, kAddress, 0, 1, 0);
    setFilterSubtypeDisplay(nullptr);
    EXPECT_STREQ(out.asText(), "250.0");

    // Intensity text: pitch rows in semitones, a row beyond 15 reads row 0.
    BParInternalMod* lfo = group->internalModulators.resetSlot(3);
    ASSERT_NE(lfo, nullptr);
    lfo->type = BParInternalMod::kLFO;
    lfo->targetCount = 1;
    lfo->targets[0].destination = 6;
    // Full intensity on destination 6 reads as 12 semitones. Row 20 falls back to row 0, the one
    // target that was set up.
    engine->parameterDisplay(out, 352, 3, 1.0f, kAddress, 0, 3, 20);
    EXPECT_STREQ(out.asText(), " 12.0");
    lfo->targets[0].destination = 24;
    // The same intensity on a destination other than pitch reads as 100.
    engine->parameterDisplay(out, 352, 3, 1.0f, kAddress, 0, 3, 0);
    EXPECT_STREQ(out.asText(), "100.0");
}

} // namespace
