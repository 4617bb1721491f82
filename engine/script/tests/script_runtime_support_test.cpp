// The run-time support routines: the call stack's frame removal, the
// microsecond conversions, the transport interval, the instrument at an
// address and the random source.

#include "engine/instrument/host_transport.h"
#include "engine/model/engine.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_runtime_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Every test gets its own ScriptProcessor on the base fixture's engine. Frames hold raw statement
// pointers, so the fixture owns the statements. The sample rate belongs to the engine and not to
// the processor, so it is saved before a test may change it and put back afterwards.
class ScriptRuntimeSupportTest : public enginetest::SuiteEngineTest {
protected:
    void SetUp() override
    {
        SuiteEngineTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function. Without this check
        // the processor would be built on an engine that may not exist.
        if (HasFatalFailure())
            return;
        processor = std::make_unique<ScriptProcessor>(engine);
        savedRate = engine->sampleRate;
    }
    void TearDown() override
    {
        if (engine)
            engine->sampleRate = savedRate;
        // TearDown runs even when SetUp returned early, so the processor can still be null here.
        if (processor)
            processor->release();
    }

    // Puts frames with these callback ids on the stack, oldest first; each
    // returns to its own statement.
    void push(const std::vector<uint32_t>& ids)
    {
        for (uint32_t id : ids) {
            // Growing the vector moves the owning pointers but not the statements, so addresses
            // already stored in frames stay valid. statements[i] matches the i-th frame pushed.
            statements.push_back(std::make_unique<MPrsStatement>());
            // Writes the slot directly and checks no bound: the frames pushed must fit in
            // kCallStackFrames.
            processor->callStack[processor->callStackSize++] = {statements.back().get(), id};
            ++processor->callDepth;
        }
    }
    std::vector<uint32_t> ids() const
    {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < processor->callStackSize; ++i)
            out.push_back(processor->callStack[i].callbackId);
        return out;
    }

    std::unique_ptr<ScriptProcessor> processor;
    std::vector<std::unique_ptr<MPrsStatement>> statements;
    float savedRate = 0.0f;
};

TEST_F(ScriptRuntimeSupportTest, AReturnTakesTheNewestFrameOfItsOwnCallbackWhereverItLies)
{
    // The frame of callback 9 lies at index 1, under a newer frame of callback 7. Taking it out
    // moves index 2 down to 1 and lowers the depth from 3 to 2.
    push({7, 9, 7});
    processor->currentCallbackId = 9;
    EXPECT_EQ(processor->popCallFrame(), statements[1].get());
    EXPECT_EQ(ids(), (std::vector<uint32_t>{7, 7}));
    EXPECT_EQ(processor->callStack[1].returnStatement, statements[2].get()) << "the frames above move down in order";
    EXPECT_EQ(processor->callStack[2].returnStatement, nullptr) << "the freed top is cleared";
    EXPECT_EQ(processor->callStack[2].callbackId, 0u);
    EXPECT_EQ(processor->callDepth, 2);

    processor->currentCallbackId = 7;
    EXPECT_EQ(processor->popCallFrame(), statements[2].get()) << "the newest of callback 7 first";
    EXPECT_EQ(processor->callDepth, 1);

    // No frame of the running callback: the call chain ends.
    processor->currentCallbackId = 11;
    EXPECT_EQ(processor->popCallFrame(), nullptr);
    // The depth was 1, so counting down would give 0 as well. The empty stack with depth 3 below
    // shows that a failed lookup resets the depth outright. The remaining frame of callback 7 is
    // not touched.
    EXPECT_EQ(processor->callDepth, 0);
    EXPECT_EQ(ids(), (std::vector<uint32_t>{7}));

    processor->callStackSize = 0;
    processor->callDepth = 3;
    EXPECT_EQ(processor->popCallFrame(), nullptr);
    EXPECT_EQ(processor->callDepth, 0);
}

TEST_F(ScriptRuntimeSupportTest, ARunThatEndsDropsEveryFrameOfItsCallbackAndNoOther)
{
    push({3, 4, 3, 5, 3});
    // The frames kept come from indices 1 and 3 and close up into 0 and 1 in their old order, so
    // slot 1 must now hold statements[3]. Slots 2 to 4 are cleared.
    processor->dropCallFrames(3);
    EXPECT_EQ(ids(), (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ(processor->callStack[1].returnStatement, statements[3].get());
    for (int32_t i = 2; i < 5; ++i)
        EXPECT_EQ(processor->callStack[i].returnStatement, nullptr);
    // An id without frames changes nothing.
    processor->dropCallFrames(8);
    EXPECT_EQ(ids(), (std::vector<uint32_t>{4, 5}));

    // A full stack emptied by one long-running callback has room again.
    processor->callStackSize = 0;
    // The size goes to 0 before the statements are freed, so no frame counted as live points at a
    // deleted one. The loop below then overwrites the stale slots.
    statements.clear();
    for (int32_t i = 0; i < ScriptProcessor::kCallStackFrames; ++i)
        processor->callStack[i] = {nullptr, 2};
    processor->callStackSize = ScriptProcessor::kCallStackFrames;
    processor->dropCallFrames(2);
    EXPECT_EQ(processor->callStackSize, 0);
}

TEST_F(ScriptRuntimeSupportTest, MicrosecondsBecomeSamplesAndTimeStampsInFloatArithmetic)
{
    struct Case {
        float rate;
        int32_t microseconds;
        int32_t samples;
        int32_t stamp;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Samples are microseconds * rate / 1,000,000, cut to an integer, and a stamp is 1024 per
    // sample taken before the cut: 1000 at 44100 is 44.1 samples, hence 44, but 44.1 * 1024 =
    // 45158.4 gives 45158 and not 44 * 1024 = 45056. Stamps stop at 2,000,000,000. INT_MAX at
    // 48000 is 103079215.1 exactly; floats of that size lie 8 apart, which makes it 103079216.
    const Case cases[] = {
        {48000.0f, -5, 0, 0},
        {48000.0f, 0, 0, 0},
        {48000.0f, 1000000, 48000, 49152000},
        {44100.0f, 1000, 44, 45158},
        {48000.0f, 2000000000, 96000000, 2000000000},
        {48000.0f, INT_MAX, 103079216, 2000000000},
        // A rate that makes even the sample count too large, and a NaN rate:
        // neither fits, and the product is compared before it is converted.
        {3.0e6f, INT_MAX, 2147483647, 2000000000},
        {nan, 1000, 2147483647, 2000000000},
    };
    for (const Case& c : cases) {
        // The processor reads the rate from the engine at each conversion, so no call is needed to
        // announce the change.
        engine->sampleRate = c.rate;
        EXPECT_EQ(processor->microsecondsToSamples(c.microseconds), c.samples) << c.microseconds << " at " << c.rate;
        EXPECT_EQ(processor->microsecondsToTimeStamp(c.microseconds), c.stamp) << c.microseconds << " at " << c.rate;
    }
}

TEST_F(ScriptRuntimeSupportTest, TheTransportIntervalGivesTheCountPerBeatBetweenItsMarks)
{
    using QV::AB::BeatTickTime;
    BTransportInterval result;
    // A value that no measurement below yields, so a write on the failing path would show.
    result.rate = -1.0;
    BHostTransport transport;
    transport.count = 48000;
    transport.first = BeatTickTime(4, 0);
    transport.second = BeatTickTime(5, 0);
    EXPECT_FALSE(readTransportInterval(transport, result)) << "no measurement yet";
    EXPECT_EQ(result.rate, -1.0) << "the result is left alone";

    transport.valid = 1;
    ASSERT_TRUE(readTransportInterval(transport, result));
    EXPECT_EQ(result.rate, 48000.0);
    EXPECT_EQ(result.first, transport.first);
    EXPECT_EQ(result.second, transport.second);
    EXPECT_EQ(result.count, 48000u);

    struct Case {
        BeatTickTime first;
        BeatTickTime second;
        uint32_t count;
        double rate;
    };
    // The rate is count / beats, with 240,000 ticks to a beat. In the first row 240,000 + 80,000 -
    // 200,000 = 120,000 ticks, half a beat, and 24000 / 0.5 = 48000.
    const Case cases[] = {
        // Half a beat with a borrowed beat: 1 + 200,000 ticks to 2 + 80,000.
        {BeatTickTime(1, 200000), BeatTickTime(2, 80000), 24000, 48000.0},
        {BeatTickTime(0, 0), BeatTickTime(0, 60000), 12000, 48000.0},
        {BeatTickTime(-2, 0), BeatTickTime(0, 0), 96000, 48000.0},
        // The second mark before the first, no count, equal marks: no rate.
        {BeatTickTime(3, 0), BeatTickTime(2, 0), 48000, 0.0},
        {BeatTickTime(2, 100), BeatTickTime(2, 50), 48000, 0.0},
        {BeatTickTime(1, 0), BeatTickTime(2, 0), 0, 0.0},
        {BeatTickTime(2, 7), BeatTickTime(2, 7), 48000, 0.0},
    };
    for (const Case& c : cases) {
        transport.first = c.first;
        transport.second = c.second;
        transport.count = c.count;
        // The call succeeds even where no rate can be formed. Success means that a measurement was
        // there; a caller about to divide by the rate must still test it for 0.
        ASSERT_TRUE(readTransportInterval(transport, result));
        EXPECT_DOUBLE_EQ(result.rate, c.rate) << c.first.beats << ":" << c.first.ticks << " to " << c.second.beats
                                              << ":" << c.second.ticks << " count " << c.count;
    }
}

TEST_F(ScriptRuntimeSupportTest, TheInstrumentAtAnAddressIsTheRacksProgramThere)
{
    BProgram* program = engine->createInstrument(3 * 128 + 5);
    ASSERT_NE(program, nullptr);
    // Only the exact address finds the program. The empty neighbour, a negative address and 8192
    // all give null.
    EXPECT_EQ(engine->instrumentAt(3 * 128 + 5), program);
    EXPECT_EQ(engine->instrumentAt(3 * 128 + 6), nullptr);
    EXPECT_EQ(engine->instrumentAt(-1), nullptr);
    EXPECT_EQ(engine->instrumentAt(8192), nullptr);
}

TEST_F(ScriptRuntimeSupportTest, TheRandomSourceDrawsFifteenBitValues)
{
    // The caller owns the state and each draw advances it. The fixed start makes the sequence the
    // same in every run, so the limits on highest and lowest cannot fail by chance.
    uint32_t state = 1;
    int32_t highest = 0;
    int32_t lowest = 32767;
    for (int i = 0; i < 100000; ++i) {
        const int32_t value = nextScriptRandom(state);
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 32767);
        highest = std::max(highest, value);
        lowest = std::min(lowest, value);
    }
    EXPECT_GT(highest, 32700);
    EXPECT_LT(lowest, 60);

    // Every bound pair gives values inside it, the widest included.
    const int32_t bounds[][2] = {{INT_MIN, INT_MAX}, {INT_MAX, INT_MIN}, {-1, INT_MAX}, {INT_MIN, 0}, {-5, -5}};
    for (const auto& b : bounds) {
        const int32_t low = std::min(b[0], b[1]);
        const int32_t high = std::max(b[0], b[1]);
        for (int i = 0; i < 1000; ++i) {
            const int32_t value = scriptRandomBetween(state, b[0], b[1]);
            ASSERT_GE(value, low);
            ASSERT_LE(value, high);
        }
    }
}

} // namespace
