/*
 * Reads script controls through the static queries of ScriptProcessor, which find a processor by
 * address and slot and then answer by control kind, row, property and element. The controls are
 * fakes that each test adds to a list, so a test knows exactly which values exist. Existing
 * controls have to answer with their own data, while absent rows, elements, processors or
 * instruments have to answer with a neutral number or an empty text. Further tests cover the tag
 * check and the declared height of the interface.
 */
#include "engine/script/script_processor.h"

#include "engine/memory/pool_mem.h"
#include "engine/settings/preferences.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/parameters/par_value_request.h"
#include "engine/parameters/script_control_tags.h"
#include "engine/script/script_control_lists.h"
#include "engine/script/tests/fake_script_controls.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ScriptControlPropertyTest : public ScriptControlEngineTest {
protected:
    // Address -1 selects the multi's script, and kSlot is the slot that holds the fake lists. An
    // element of -1 means that the property is read without an index.
    BParValue read(int32_t kind, int32_t row, int32_t property, int32_t element = -1) const
    {
        return ScriptProcessor::controlProperty(*engine, -1, kSlot, kind, row, property, element);
    }
    // A std::string can't be built from null, so this needs a text answer that is at least empty.
    static std::string text(BParValue v) { return v.asText(); }
};

TEST_F(ScriptControlPropertyTest, HeadAndKindFieldsOfExistingControls)
{
    FakeControl& knob = lists.add(1, "Cutoff");
    // Head fields are shared by the kinds, while ints and texts are looked up by property number.
    // Properties 2 and 5 read layout[0] and layout[3], hence the 10 and 13 below.
    knob.head.value = 42;
    knob.head.layout[0] = 10;
    knob.head.layout[3] = 13;
    knob.head.flags = 0x81;
    knob.head.options = 0x13;
    knob.ints = {{21, -5}, {22, 100}, {46, 1}};
    // Texts are keyed by property and element, with -1 for a property that has no index.
    knob.texts[{14, -1}] = "42 Hz";
    FakeControl& sw = lists.add(10, "Bypass");
    sw.head.layout[4] = 7;
    sw.head.secondText = "help";
    FakeControl& menu = lists.add(2, "Mode");
    // With three elements, element 2 is the last valid one, so the reads below touch the upper end
    // of the range.
    menu.elements = 3;
    menu.texts[{18, 2}] = "third";
    menu.elementInts[{19, 2}] = 30;
    menu.elementInts[{20, 2}] = 1;
    FakeControl& button = lists.add(0, "Go");
    button.head.value = 5;
    lists.add(4, "Title").texts[{1, -1}] = "Hello";

    EXPECT_EQ(text(read(1, 0, 0)), "Cutoff");
    EXPECT_EQ(read(1, 0, 1).asInt(), 42);
    EXPECT_EQ(read(1, 0, 2).asInt(), 10);
    EXPECT_EQ(read(1, 0, 5).asInt(), 13);
    EXPECT_EQ(read(1, 0, 6).asInt(), 0x81);
    EXPECT_TRUE(read(1, 0, 7).asBool());
    EXPECT_EQ(read(1, 0, 8).asInt(), 0x13);
    EXPECT_EQ(read(1, 0, 21).asInt(), -5);
    EXPECT_EQ(read(1, 0, 22).asInt(), 100);
    EXPECT_EQ(text(read(1, 0, 14)), "42 Hz");
    // Knobs do not answer the second layout values; 13 stays a text.
    EXPECT_EQ(read(1, 0, 9).asInt(), 0);
    EXPECT_EQ(text(read(1, 0, 13)), "");
    // Without the automation-name flag, property 42 is the name.
    EXPECT_EQ(text(read(1, 0, 42)), "Cutoff");

    // The test sets no value for property 22 on the switch, and 1 is still expected, unlike the
    // knob, which answers with its own 100.
    EXPECT_EQ(read(10, 0, 22).asInt(), 1);
    EXPECT_EQ(read(10, 0, 9).asInt(), 7);
    EXPECT_EQ(text(read(10, 0, 13)), "help");
    EXPECT_EQ(text(read(10, 0, 14)), "") << "no display text set";
    EXPECT_NE(read(10, 0, 14).asText(), nullptr);

    EXPECT_EQ(read(2, 0, 17).asInt(), 3);
    EXPECT_EQ(text(read(2, 0, 18, 2)), "third");
    EXPECT_EQ(read(2, 0, 19, 2).asInt(), 30);
    EXPECT_TRUE(read(2, 0, 20, 2).asBool());
    // The button's value is 5; read as a bool, it is true.
    EXPECT_TRUE(read(0, 0, 1).asBool());
    EXPECT_EQ(text(read(4, 0, 1)), "Hello");
}

// The flag alone decides the source. When it is set, an absent automation name gives an empty text
// and does not fall back to "Level"; the knob in the test above, with the flag clear, answers with
// its name.
TEST_F(ScriptControlPropertyTest, AutomationNameFollowsTheFlag)
{
    FakeControl& slider = lists.add(7, "Level");
    slider.automationFlags = {true};
    EXPECT_EQ(text(read(7, 0, 42)), "") << "flag set, no automation name";
    slider.texts[{42, -1}] = "Main Level";
    EXPECT_EQ(text(read(7, 0, 42)), "Main Level");
}

TEST_F(ScriptControlPropertyTest, MissingControlsAnswerTheirNeutralValues)
{
    // The two knobs are rows 0 and 1, so row 3 is absent. The menu has elements 0 and 1 and the
    // table 0 to 3, so the indices 2 and 4 used below are each the first one past the end.
    lists.add(1, "a");
    lists.add(1, "b");
    lists.add(2, "menu").elements = 2;
    lists.add(5, "table").elements = 4;
    lists.add(6, "wave");

    struct Case {
        int32_t kind, row, property, element;
        int32_t expectInt; // checked unless the answer is a text
        bool isText;
    };
    // Neutral does not mean zero throughout: knob property 46 answers 1 and table property 39
    // answers -1. The casts keep the bit pattern, because asInt() is signed: 0xFFFF0000 compares
    // as -65536.
    const Case cases[] = {
        // Knob row 3 of two.
        {1, 3, 21, -1, 0, false},
        {1, 3, 22, -1, 0, false},
        {1, 3, 1, -1, 0, false},
        {1, 3, 14, -1, 0, true},
        {1, 3, 46, -1, 1, false},
        {1, -1, 0, -1, 0, true},
        // Element-indexed properties past their arrays.
        {2, 0, 18, 2, 0, true},
        {2, 0, 19, 2, 0, false},
        {2, 0, 20, -1, 1, false},
        {5, 0, 1, 4, 0, false},
        {6, 0, 31, 256, 0, false},
        {6, 0, 31, -1, 0, false},
        // Missing rows of other kinds.
        {5, 1, 39, -1, -1, false},
        {6, 2, 40, -1, 3576063, false},
        {6, 2, 27, -1, -1, false},
        {12, 0, 39, -1, int32_t(0xFF5E5E5Eu), false},
        {12, 0, 61, -1, int32_t(0xFFFF0000u), false},
        {12, 0, 58, -1, -1, false},
        {0, 0, 1, -1, 0, false},
        // Kinds and properties that answer nothing.
        {13, 0, 1, -1, 0, false},
        {-1, 0, 5, -1, 0, false},
        {1, 0, 99, -1, 0, false},
        {12, 0, 0, -1, 0, true},
        {13, 0, 0, -1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " row " << c.row << " property " << c.property
                                        << " element " << c.element);
        const BParValue v = read(c.kind, c.row, c.property, c.element);
        if (c.isText) {
            // ASSERT leaves the test on a null answer, before text() would build a string from it.
            ASSERT_NE(v.asText(), nullptr);
            EXPECT_EQ(text(v), "");
        } else {
            EXPECT_EQ(v.asInt(), c.expectInt);
        }
    }
}

TEST_F(ScriptControlPropertyTest, MissingProcessorAnswersZeroOrTheEmptyText)
{
    // No instrument at address 5; script slot 9 does not exist.
    EXPECT_EQ(ScriptProcessor::controlProperty(*engine, 5, 0, 1, 0, 1, -1).asInt(), 0);
    // The property still decides the type of the answer when there is no processor: 14 and 0 give
    // a text, while 1 gives the number 0.
    EXPECT_EQ(std::string(ScriptProcessor::controlProperty(*engine, 5, 0, 1, 0, 14, -1).asText()), "");
    EXPECT_EQ(ScriptProcessor::controlProperty(*engine, -1, 9, 1, 0, 1, -1).asInt(), 0);
    EXPECT_EQ(std::string(ScriptProcessor::controlProperty(*engine, -1, 9, 11, 0, 0, -1).asText()), "");
}

TEST_F(ScriptControlPropertyTest, InstrumentScriptsAreFoundByAddress)
{
    // The address works out as 386. The instrument has to be created first, as the lookup goes
    // through the program found there.
    const int32_t address = 3 * 128 + 2;
    BProgram* program = engine->rack().createInstrument(address);
    ASSERT_NE(program, nullptr);
    ScriptProcessor own(engine);
    FakeControlLists ownLists;
    ownLists.add(1, "Own");
    own.controls = &ownLists;
    // The processor on this test's stack takes the place of the program's own pointer, which is
    // put back at the end so that the program is not left pointing at a destroyed object.
    ScriptProcessor* saved = program->scriptProcessors[1];
    program->scriptProcessors[1] = &own;
    EXPECT_EQ(ScriptProcessor::find(*engine, address, 1), &own);
    EXPECT_EQ(std::string(ScriptProcessor::controlProperty(*engine, address, 1, 1, 0, 0, -1).asText()), "Own");
    // Slot 2 of the same instrument is asked here, and the control added for slot 1 must not show
    // through.
    EXPECT_EQ(ScriptProcessor::controlProperty(*engine, address, 2, 1, 0, 1, -1).asInt(), 0);
    program->scriptProcessors[1] = saved;
}

TEST_F(ScriptControlPropertyTest, XYPadProperties)
{
    FakeControl& pad = lists.add(11, "Pad");
    // The two elements are the pad's axes, 0 and 1. Just axis 0 gets texts and a set automation
    // flag, so axis 1 tests the fallbacks.
    pad.elements = 2;
    pad.axisValues = {0.25f, 0.75f};
    pad.automationFlags = {true, false};
    pad.texts[{14, 0}] = "left";
    pad.texts[{42, 0}] = "X axis";
    pad.head.options = 0x20;
    pad.elementInts[{8, 1}] = 9;
    pad.ints[63] = 63;

    EXPECT_EQ(text(read(11, 0, 0)), "Pad");
    EXPECT_FLOAT_EQ(read(11, 0, 1, 1).asFloat(), 0.75f);
    EXPECT_FLOAT_EQ(read(11, 0, 1, 2).asFloat(), 0.0f);
    // Without an axis, property 8 gives the pad's own options. Axis 1 gives its own 9, and axis 5
    // gives 0 instead of falling back to the pad.
    EXPECT_EQ(read(11, 0, 8, -1).asInt(), 0x20);
    EXPECT_EQ(read(11, 0, 8, 1).asInt(), 9);
    EXPECT_EQ(read(11, 0, 8, 5).asInt(), 0) << "axis outside the pad";
    EXPECT_EQ(text(read(11, 0, 14, 0)), "left");
    // An axis inside the pad that has no text answers with an empty one, but an axis outside the
    // pad answers with the pad's name.
    EXPECT_EQ(text(read(11, 0, 14, 1)), "") << "axis without a text";
    EXPECT_EQ(text(read(11, 0, 14, 7)), "Pad") << "axis 7 of two";
    EXPECT_EQ(text(read(11, 0, 42, 0)), "X axis");
    EXPECT_EQ(text(read(11, 0, 42, 1)), "Pad") << "flag clear";
    EXPECT_EQ(text(read(11, 0, 42, -1)), "Pad");
    EXPECT_EQ(read(11, 0, 63).asInt(), 63);
    EXPECT_EQ(read(11, 0, 66).asInt(), 2);
    // The answer points into the pad's own values and is not a copy, so it holds only as long as
    // that array is not resized.
    EXPECT_EQ(read(11, 0, 68, 1).asPointer(), &pad.axisValues[1]);
    EXPECT_EQ(read(11, 0, 68, 2).asPointer(), nullptr);
    EXPECT_FLOAT_EQ(read(11, 0, 50).asFloat(), 0.0f);
    // A missing pad.
    EXPECT_EQ(text(read(11, 1, 0)), "");
    EXPECT_EQ(text(read(11, 1, 13)), "");
    EXPECT_EQ(text(read(11, 1, 42)), "");
    EXPECT_FLOAT_EQ(read(11, 1, 1, 0).asFloat(), 0.0f);
}

TEST_F(ScriptControlPropertyTest, HasControlForTag)
{
    for (int i = 0; i < 3; ++i)
        lists.add(1, "knob");
    lists.add(10, "switch");
    lists.add(11, "pad");
    const auto has = [&](int32_t tag) { return ScriptProcessor::hasControlForTag(*engine, -1, kSlot, tag); };
    // A tag is the kind's base plus 256 per slot plus the row. With three knobs, rows 0 to 2
    // exist, and knobs + 3 is the first tag without a control until a fourth is added.
    const int32_t knobs = kScriptKnobTagBase + 256 * kSlot;
    EXPECT_FALSE(has(knobs + 3)) << "three knobs";
    lists.add(1, "fourth");
    EXPECT_TRUE(has(knobs + 3));
    EXPECT_FALSE(has(knobs + 4));
    EXPECT_FALSE(has(kScriptSliderTagBase + 256 * kSlot)) << "no sliders";
    EXPECT_TRUE(has(kScriptSwitchTagBase + 256 * kSlot));
    EXPECT_FALSE(has(kScriptSwitchTagBase + 256 * kSlot + 1));
    EXPECT_TRUE(has(kScriptXYTagBase + 256 * kSlot));
    EXPECT_FALSE(has(kScriptXYTagBase + 256 * kSlot + 1));
    // A higher slot's knob tag: not this script's control.
    EXPECT_FALSE(has(knobs + 256));
    // Engine tags, and tags of no bank, are not checked.
    EXPECT_TRUE(has(20));
    EXPECT_TRUE(has(1831));
    // Without a processor there is nothing to check against.
    EXPECT_TRUE(ScriptProcessor::hasControlForTag(*engine, 77, 0, knobs + 200));
}

TEST_F(ScriptControlPropertyTest, DeclaredUiHeight)
{
    // The last argument chooses the unit: true gives the 3 rows as set here, false gives the
    // height of 133 that belongs to them. An absent instrument or slot gives 0.
    multi->setUiRows(3);
    EXPECT_EQ(ScriptProcessor::declaredUiHeight(*engine, -1, kSlot, true), 3);
    EXPECT_EQ(ScriptProcessor::declaredUiHeight(*engine, -1, kSlot, false), 133);
    EXPECT_EQ(ScriptProcessor::declaredUiHeight(*engine, 11 * 128, 0, true), 0) << "no instrument";
    EXPECT_EQ(ScriptProcessor::declaredUiHeight(*engine, -1, 8, false), 0) << "no script slot 8";
    // Takes back the row count set above, so that it does not stay on the multi's processor.
    multi->reset();
}

} // namespace
