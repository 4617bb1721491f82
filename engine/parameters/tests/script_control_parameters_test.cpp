/*
 * Checks that script controls can be read by numeric tag in several value kinds. The fixture puts
 * a ScriptProcessor backed by fake control lists into one script slot of a new instrument; a test
 * fills the lists and then asks for answers through read(). The kind selects the form of the
 * answer: 1 the value, 2 its position in the range, 3 text, 4 a bool. The column names the script
 * slot from which the tag's row is measured, so the tests also pair tags with columns of other
 * slots.
 */
#include "engine/parameters/script_control_parameters.h"

#include "engine/model/program.h"
#include "engine/parameters/script_control_tags.h"
#include "engine/script/tests/fake_script_controls.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The fake lists serve the script slot kSlot of one instrument.
class ScriptControlParametersTest : public ScriptControlEngineTest {
protected:
    void SetUp() override
    {
        ScriptControlEngineTest::SetUp();
        program = engine->rack().createInstrument(kAddress);
        ASSERT_NE(program, nullptr);
        processor.controls = &lists;
        saved = program->scriptProcessors[kSlot];
        // The slot now points at a member of the fixture, so the pointer found there is kept in
        // saved and put back by TearDown.
        program->scriptProcessors[kSlot] = &processor;
    }
    void TearDown() override
    {
        // The slot is restored before the base class tears down. program is null here when SetUp
        // stopped at its assertion, because TearDown runs even then.
        if (program != nullptr)
            program->scriptProcessors[kSlot] = saved;
        ScriptControlEngineTest::TearDown();
    }

    // The answer, or a marker string when the tag was not handled.
    BParValue read(int32_t tag, int32_t kind, int32_t column = kSlot, int32_t selector = -1, bool* handled = nullptr)
    {
        // The seed differs from the zeros and empty texts expected below, so an answer that was
        // left unwritten shows up.
        BParValue answer = BParValue::ofInt(12345);
        const bool ok = readScriptControlParameter(*engine, kAddress, tag, kind, column, selector, answer);
        if (handled != nullptr)
            *handled = ok;
        return answer;
    }

    static constexpr int32_t kAddress = 5 * 128 + 3;
    BProgram* program = nullptr;
    ScriptProcessor* saved = nullptr;
    ScriptProcessor processor{engine};
};

TEST_F(ScriptControlParametersTest, KnobsByKind)
{
    for (int i = 0; i < 5; ++i)
        lists.add(1, "knob").ints = {{21, 0}, {22, 100}};
    // The first index is the kind passed to add, the second the order of adding, which is also the
    // tag's row: [1][4] is the fifth knob, row 4.
    lists.lists[1][0].head.value = 42;
    lists.lists[1][4].head.value = 25;
    lists.lists[1][4].texts[{14, -1}] = "25 %";
    // 551 + 256 * 2 + 5 = 1068. Rows count from 0, so this is the sixth knob, which is declared
    // only further down.
    const int32_t knob5 = kScriptKnobTagBase + 256 * kSlot + 5;
    ASSERT_EQ(knob5, 1068);

    const int32_t knob0 = kScriptKnobTagBase + 256 * kSlot;
    EXPECT_FLOAT_EQ(read(knob0, 1).asFloat(), 42.0f);
    // Ints 21 and 22 are the ends of the range: (42 - 0) / (100 - 0) = 0.42.
    EXPECT_FLOAT_EQ(read(knob0, 2).asFloat(), 0.42f);
    EXPECT_STREQ(read(knob0, 3).asText(), "42") << "empty display text: the value";
    EXPECT_TRUE(read(knob0, 4).asBool());
    EXPECT_STREQ(read(knob0 + 4, 3).asText(), "25 %");

    // Tag 1068 with column 2 is knob 5 of slot 2: the fifth knob is missing.
    lists.add(1, "sixth").head.value = 7;
    EXPECT_FLOAT_EQ(read(knob5, 1).asFloat(), 7.0f);
    // Column 3: a lower slot's tag, no other kind matches.
    bool handled = true;
    // 1068 - 551 - 3 * 256 = -251, a negative row, and the read reports the tag as not handled.
    read(knob5, 1, 3, -1, &handled);
    EXPECT_FALSE(handled);
    // Column 1: row 261, which no script declares.
    EXPECT_FLOAT_EQ(read(knob5, 1, 1, -1, &handled).asFloat(), 0.0f);
    EXPECT_TRUE(handled);
    EXPECT_STREQ(read(knob5, 3, 1).asText(), "0");
    EXPECT_FLOAT_EQ(read(knob5, 2, 1).asFloat(), 0.0f) << "min equals max";
    // Column 6: row 0, and no script slot 6 program processor: zeros.
    EXPECT_EQ(read(knob5, 1, 6).asInt(), 0);
    // Column 8: no such script slot, the empty answer.
    EXPECT_FALSE(read(knob5, 4, 8).asBool());
    EXPECT_STREQ(read(knob5, 3, 8).asText(), "");
}

TEST_F(ScriptControlParametersTest, SlidersSwitchesAndPadsAnswerEveryKindWithItsType)
{
    FakeControl& slider = lists.add(7, "slider");
    slider.ints = {{21, 10}, {22, 20}};
    slider.head.value = 15;
    lists.add(10, "switch").head.value = 1;
    FakeControl& pad = lists.add(11, "pad");
    pad.elements = 2;
    pad.axisValues = {0.25f, 0.5f};

    const int32_t sliderTag = kScriptSliderTagBase + 256 * kSlot;
    EXPECT_FLOAT_EQ(read(sliderTag, 1).asFloat(), 15.0f);
    // The lower end counts too: (15 - 10) / (20 - 10) = 0.5.
    EXPECT_FLOAT_EQ(read(sliderTag, 2).asFloat(), 0.5f);
    EXPECT_STREQ(read(sliderTag, 3).asText(), "15");
    EXPECT_TRUE(read(sliderTag, 4).asBool());

    const int32_t switchTag = kScriptSwitchTagBase + 256 * kSlot;
    EXPECT_FLOAT_EQ(read(switchTag, 1).asFloat(), 1.0f);
    EXPECT_FLOAT_EQ(read(switchTag, 2).asFloat(), 1.0f);
    EXPECT_STREQ(read(switchTag, 3).asText(), "1");
    EXPECT_TRUE(read(switchTag, 4).asBool());

    const int32_t padTag = kScriptXYTagBase + 256 * kSlot;
    // For a pad the selector picks the axis. Kind 2 gives the axis value as it stands, without a
    // range.
    EXPECT_FLOAT_EQ(read(padTag, 1, kSlot, 1).asFloat(), 0.5f);
    EXPECT_FLOAT_EQ(read(padTag, 2, kSlot, 0).asFloat(), 0.25f);
    EXPECT_STREQ(read(padTag, 3, kSlot, 1).asText(), "0.5");
    EXPECT_TRUE(read(padTag, 4, kSlot, 1).asBool());
    EXPECT_FLOAT_EQ(read(padTag, 1, kSlot, 9).asFloat(), 0.0f) << "axis outside the pad";

    bool handled = true;
    // 550 and 5677 lie just outside the first and last bank, 1831 just past the knob bank.
    for (int32_t tag : {20, 550, 1831, 5677}) {
        read(tag, 1, kSlot, -1, &handled);
        EXPECT_FALSE(handled) << tag;
    }
}

TEST_F(ScriptControlParametersTest, NumberReadsAllocateNothing)
{
    lists.add(1, "knob").ints = {{21, 0}, {22, 10}};
    lists.add(7, "slider");
    lists.add(11, "pad").elements = 0;
    const int32_t tags[] = {kScriptKnobTagBase + 256 * kSlot, kScriptSliderTagBase + 256 * kSlot,
                            kScriptXYTagBase + 256 * kSlot};
    lists.lists[1][0].head.value = 5;
    read(tags[0], 3); // the thread's text buffer exists from here on
    float answers[3][3] = {};
    const char* text = nullptr;
    int64_t allocations = -1;
    {
        zt::CountAllocations counter;
        for (int i = 0; i < 3; ++i) {
            answers[i][0] = read(tags[i], 1).asFloat();
            answers[i][1] = read(tags[i], 2).asFloat();
            answers[i][2] = read(tags[i], 4).asBool() ? 1.0f : 0.0f;
        }
        text = read(tags[0], 3).asText();
        // Taken inside the scope and checked after it, so that the assertions cannot add to the
        // count.
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_FLOAT_EQ(answers[0][0], 5.0f);
    EXPECT_FLOAT_EQ(answers[0][1], 0.5f);
    // The pad has no elements and the selector is -1, yet kind 4 answers true.
    EXPECT_FLOAT_EQ(answers[2][2], 1.0f);
    EXPECT_STREQ(text, "5");
}

} // namespace
