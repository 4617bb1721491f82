// Engine services: assignment array growth, adding automation assignments,
// voice capacity, group output resolution, slice marker edits, moving audio
// between delay rings and the frequency scale.

#include "engine/patchio/tests/patchio_test_support.h"

#include "engine/model/output_configuration.h"
#include "engine/render/multichannel_buffer.h"
#include "engine/samples/slice_table.h"
#include "engine/services/engine_services.h"
#include "testsupport/allocation_counter.h"
#include "testsupport/python_oracle.h"
#include "varave/gp/thread.h"

#include <bit>
#include <cstring>
#include <vector>

namespace {

using patchiotest::TreeTest;

// Growth is by doubling, not to the exact count: from 4 the capacity goes to 8, still short of 9,
// and then to 16. The nine elements must come out constructed with their defaults rather than
// merely reserved.
TEST(EngineServices, GrowingAssignmentArrayDoublesItsCapacityAndMakesFreshAssignments)
{
    // Read on both sides of the growth, so that a creation time can be held between two bounds
    // instead of being compared with one exact reading.
    const int64_t before = QV::GP::getPerformanceCounter();
    BHeapArray<BAutomationObject> array;
    array.setCapacity(4);
    array.setMinCapacity(4);
    ASSERT_EQ(array.setCount(9), kHeapOk);
    const int64_t after = QV::GP::getPerformanceCounter();

    EXPECT_EQ(array.capacity(), 16);
    EXPECT_EQ(array.elementCount(), 9);
    for (int32_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const BAutomationObject& a = *array.element(i);
        EXPECT_EQ(a.rangeTo, 1.0f);
        // The clock counts 100 ns ticks, so 10'000'000 of them are one second. With the stamp set
        // one second back, it lies between both readings less that amount.
        EXPECT_GE(a.creationTime, before - 10'000'000) << "one second before it was made";
        EXPECT_LE(a.creationTime, after - 10'000'000);
    }
}

class AutomationAssignmentTest : public TreeTest {};

TEST_F(AutomationAssignmentTest, AddingTheSameAssignmentTwiceKeepsOneAndLinksItIntoTheMap)
{
    BProgram& p = makeProgram(0);
    ASSERT_TRUE(engine->addAutomationAssignment(0, -1, 0, 0, 2, BAutomationObject::kModeMidiController, 7));
    // The same arguments again: the call reports false and the count below stays at one.
    EXPECT_FALSE(engine->addAutomationAssignment(0, -1, 0, 0, 2, BAutomationObject::kModeMidiController, 7));

    ASSERT_EQ(p.automation.elementCount(), 1);
    const BAutomationObject& a = *p.automation.element(0);
    EXPECT_EQ(a.adress, 7);
    EXPECT_EQ(a.adressMode, BAutomationObject::kModeMidiController);
    EXPECT_EQ(a.parTag, 2);
    EXPECT_EQ(a.ownerAddress, 0);
    EXPECT_EQ(a.ownerGroup, -1);
    EXPECT_EQ(a.ownerEngine, engine.get());
    EXPECT_EQ(a.valueKind, 0);
    EXPECT_TRUE(p.unsavedChanges);
    // The slot's map was rebuilt with the new list.
    BAutomationList& controller7 = engine->rack().slot(0)->midiControllers[7];
    // Checked before begin() is dereferenced, which an empty list would not allow.
    ASSERT_FALSE(controller7.begin() == controller7.end());
    // The addresses are compared, not the contents: the map must lead to the element in the
    // program's own list, so a rebuilt list needs a rebuilt map.
    EXPECT_EQ(&*controller7.begin(), &a);

    // Another controller is another assignment.
    EXPECT_TRUE(engine->addAutomationAssignment(0, -1, 0, 0, 2, BAutomationObject::kModeMidiController, 8));
    EXPECT_EQ(p.automation.elementCount(), 2);
    // Fetched from the list again instead of through a, because that reference was taken before
    // the second assignment was added and the list may have new storage by now.
    EXPECT_EQ(p.automation.element(0)->adress, 7) << "existing assignments are copied over";
}

// Stands in for the code that applies automation values and writes down each call instead. It
// keeps the assignment's address, so a test can tell which element was meant; the pointers are
// borrowed from the list and are good only while that list stays in place.
class EngineServicesRecordingApplier final : public BAutomationApplier {
public:
    void applyValue(BEngine&, BAutomationObject& assignment, float value) override
    {
        calls.push_back({&assignment, value});
    }
    std::vector<std::pair<BAutomationObject*, float>> calls;
};

TEST_F(AutomationAssignmentTest, TheNewAssignmentGetsTheCurrentValueAndLaterNotifications)
{
    BProgram& p = makeProgram(0);
    EngineServicesRecordingApplier applier;
    // The engine keeps a pointer to this local object, so the test takes it out again before it
    // ends; the engine belongs to the fixture and lives longer than the applier.
    engine->setAutomationApplier(&applier);
    ASSERT_TRUE(engine->addAutomationAssignment(0, -1, 0, 0, 2, BAutomationObject::kModeMidiController, 7));
    ASSERT_EQ(applier.calls.size(), 1u) << "the current value is sent once the list is in place";
    // The address is that of the element in the finished list. A value sent before the list was
    // replaced would carry another address.
    EXPECT_EQ(applier.calls[0].first, p.automation.element(0));

    engine->notifyAutomationValue(0.25f, 0, 2, 0, 0, 7);
    ASSERT_EQ(applier.calls.size(), 2u);
    EXPECT_EQ(applier.calls[1].first, p.automation.element(0));
    EXPECT_FLOAT_EQ(applier.calls[1].second, 0.25f);
    // Only the tag differs from the call above, 3 instead of 2, so the unchanged number of calls
    // shows that the tag takes part in the match.
    engine->notifyAutomationValue(0.5f, 0, 3, 0, 0, 7);
    EXPECT_EQ(applier.calls.size(), 2u) << "another tag has no assignment";
    engine->setAutomationApplier(nullptr);
}

TEST_F(AutomationAssignmentTest, OnOffParametersAndListChoice)
{
    // Two groups, so that group 1 exists for the cases below and group 5 does not.
    BProgram& p = makeProgram(0, 2);
    struct Case {
        int32_t tag;
        int32_t group;
        int32_t valueKind;
    };
    // Group -1 addresses the program's own list and group 1 that group's list. Tags 15, 243 and
    // 314 get value kind 2, while tag 20 keeps the plain kind 0.
    for (const Case c : {Case{15, -1, 2}, Case{243, -1, 2}, Case{314, 1, 2}, Case{20, 1, 0}}) {
        SCOPED_TRACE(c.tag);
        ASSERT_TRUE(engine->addAutomationAssignment(0, c.group, 0, 0, c.tag, BAutomationObject::kModeHostParameter, 3));
        auto& list = c.group < 0 ? p.automation : p.group(c.group)->automation;
        // New assignments go to the end and the lists are not cleared between cases, so the last
        // element is the one just added.
        EXPECT_EQ(list.element(list.elementCount() - 1)->valueKind, c.valueKind);
    }
    ASSERT_TRUE(engine->addAutomationAssignment(0, -1, 0, 0, 306, BAutomationObject::kModeMidiController, 1));
    EXPECT_EQ(engine->rack().slot(0)->automation.elementCount(), 1) << "slot-level tags use the slot's list";

    // Addresses run in steps of 128 per slot, so 128 is the first place of slot 1, which holds
    // nothing here.
    EXPECT_FALSE(engine->addAutomationAssignment(128, -1, 0, 0, 2, 1, 1)) << "empty slot";
    EXPECT_FALSE(engine->addAutomationAssignment(0, 5, 0, 0, 2, 1, 1)) << "missing group";
}

// Two sums are involved. The buffers follow voices times channels, at least 32, plus 32 more, all
// doubled; the voice capacity follows the plain number of voices, at least 16, plus 16.
TEST_F(AutomationAssignmentTest, VoiceCapacityFollowsTheRackLimitsAndChannels)
{
    BProgram& a = makeProgram(0);
    BProgram& b = makeProgram(128);
    a.voiceLimits[0].maxNumVoices = 8;
    b.voiceLimits[0].maxNumVoices = 4;
    a.group(0)->channelCount = 2;
    b.group(0)->channelCount = 1;

    const uint32_t voicesBefore = engine->voiceCapacity;
    engine->updateVoiceCapacity(1, false, false);
    // The weighted sum is 8 x 2 + 4 x 1 = 20, which is raised to 32. With the 32 extra channels
    // that makes 64, and doubled 128.
    EXPECT_EQ(engine->blockBuffers.size(), 2 * 64) << "max(8 x 2 + 4 x 1, 32) + 2 x 16 channels";
    EXPECT_EQ(engine->voiceCapacity, voicesBefore) << "kind 1 sizes the buffers only";

    engine->updateVoiceCapacity(2, true, false);
    // The limits add up to 12, which is raised to 16, and 16 more give 32.
    EXPECT_EQ(engine->voiceCapacity, 32u) << "8 + 4 voices is below 16";
    // Whatever the update locked is released again when it returns.
    EXPECT_EQ(engine->lockCount(), 0);

    // Raised before the kind 3 call, so that there is a pending change which that call must leave
    // alone.
    a.voiceLimits[0].maxNumVoices = 40;
    engine->updateVoiceCapacity(3, false, true);
    EXPECT_EQ(engine->voiceCapacity, 32u) << "other kinds change nothing";
    engine->updateVoiceCapacity(2, false, false);
    // Now 40 + 4 = 44 is above the minimum, and 44 + 16 = 60.
    EXPECT_EQ(engine->voiceCapacity, 60u);
    // Kind 2 sizes the buffers too: 40 x 2 + 4 = 84 is above 32, 84 + 32 = 116, and doubled 232.
    EXPECT_EQ(engine->blockBuffers.size(), 2 * (40 * 2 + 4 + 2 * 16));
}

TEST_F(AutomationAssignmentTest, GroupOutputSettingsResolveToStripsOfTheirWidth)
{
    BOutputConfiguration& outputs = engine->rack().outputs;
    const int16_t widths[] = {2, 1, 2, 1, 0, 1}; // strip 4 unused: the walk stops before strip 5
    // Every strip is written, those after the sixth with width 0, so that the default
    // configuration cannot offer further strips.
    for (int32_t s = 0; s < BOutputConfiguration::kStrips; ++s)
        outputs.strips[s].numChannels = s < 6 ? widths[s] : 0;

    BProgram& p = makeProgram(0, 6);
    // Settings from 0 count the stereo strips and settings from 64 the mono ones. So 1 is the
    // second stereo strip, strip 2, and 64 the first mono one, strip 1. The others fall back to
    // strip 0: -3 is negative, 2 asks for a third stereo strip that does not exist, and 66 would
    // be strip 5, behind the unused one.
    const int32_t settings[] = {65, 1, 64, -3, 66, 2};
    const int32_t strips[] = {3, 2, 1, 0, 0, 0};
    for (int32_t g = 0; g < 6; ++g)
        p.group(g)->afterOutput = settings[g];

    // With an output set on the program itself the group settings are not looked at; -1 below
    // hands the choice to the groups.
    p.output = 0;
    p.resolveGroupOutputs(-1);
    for (int32_t g = 0; g < 6; ++g)
        EXPECT_EQ(p.group(g)->outputTarget, -1) << "a fixed output keeps every group as it is";

    p.output = -1;
    // The argument selects one group, while -1 means all of them. Group 1 is looked at next
    // because its setting would resolve to strip 2 if it were included.
    p.resolveGroupOutputs(0);
    EXPECT_EQ(p.group(0)->outputTarget, 3) << "65: the second mono strip";
    EXPECT_EQ(p.group(1)->outputTarget, -1) << "only the group asked for";
    p.resolveGroupOutputs(-1);
    for (int32_t g = 0; g < 6; ++g)
        EXPECT_EQ(p.group(g)->outputTarget, strips[g]) << "setting " << settings[g];
}

// ---------------------------------------------------------------------------
// Slice markers

class SliceMarkerTest : public enginetest::PoolsTest {
protected:
    // The resize comes first because it sets the count and the end position and provides the
    // storage that the copy writes to. A failed ASSERT leaves just this helper: the copy is
    // skipped, but the calling test goes on.
    static void fill(BSliceList& list, const std::vector<BSliceEntry>& entries, int32_t end)
    {
        ASSERT_EQ(list.resizeList(int32_t(entries.size()), end), kHeapOk);
        std::copy(entries.begin(), entries.end(), list.entries());
    }
    // Reduces a list to its positions, so that order and count are checked by a single comparison.
    static std::vector<int32_t> positions(const BSliceList& list)
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < list.count(); ++i)
            out.push_back(list.entries()[i].position);
        return out;
    }
};

TEST_F(SliceMarkerTest, FindOrInsertKeepsTheListSortedAndItsEnd)
{
    BSliceList list;
    // An entry is position, value and flags. The flags of 1 mark the old entries, so that an
    // inserted one, with flags 0, can be told apart.
    fill(list, {{0, 0.0f, 1}, {100, 100.0f, 1}, {200, 200.0f, 1}}, 4000);
    // Starts as true, so that the false expected after the insertion must have been written by the
    // call.
    bool found = true;

    // 150 belongs between 100 and 200, so it takes index 2 and the marker at 200 moves to index 3
    // with its flags.
    EXPECT_EQ(findOrInsertMarker(list, 150, found), 2);
    EXPECT_FALSE(found);
    EXPECT_EQ(positions(list), (std::vector<int32_t>{0, 100, 150, 200}));
    EXPECT_EQ(list.entries()[2].value, 150.0f);
    EXPECT_EQ(list.entries()[2].flags, 0);
    EXPECT_EQ(list.entries()[3].flags, 1);
    EXPECT_EQ(list.endPosition(), 4000);

    EXPECT_EQ(findOrInsertMarker(list, 100, found), 1);
    EXPECT_TRUE(found);
    // 300 is still well before the end position 4000, but the last marker is at 200: a marker is
    // inserted between existing ones and not appended.
    EXPECT_EQ(findOrInsertMarker(list, 300, found), -1) << "beyond the last marker";
    EXPECT_FALSE(found);
    EXPECT_EQ(list.count(), 4);

    // An empty list has no last marker to stay below, so nothing is inserted here either.
    BSliceList empty;
    EXPECT_EQ(findOrInsertMarker(empty, 5, found), -1);
}

TEST_F(SliceMarkerTest, MergeAddsMissingPositionsAndRefreshesFlagsWhenAsked)
{
    BSliceList list;
    BSliceList other;
    // The entry at 100 differs from the one in the target list in both value and flags, which
    // shows whose data survives the merge.
    fill(other, {{50, 50.0f, 3}, {100, 99.0f, 7}, {300, 300.0f, 0}}, 9);

    fill(list, {{0, 0.0f, 1}, {100, 100.0f, 1}}, 500);
    ASSERT_TRUE(mergeMarkers(list, other, false));
    // 300 is added although it lies beyond the target's last marker, which findOrInsertMarker
    // would refuse.
    EXPECT_EQ(positions(list), (std::vector<int32_t>{0, 50, 100, 300}));
    EXPECT_EQ(list.entries()[2].flags, 1);
    EXPECT_EQ(list.entries()[2].value, 100.0f);
    // The end position is the target's own 500, not the 9 of the other list.
    EXPECT_EQ(list.endPosition(), 500);

    // Filled again because the first merge has already changed the list; the flags must come from
    // this call alone.
    fill(list, {{0, 0.0f, 1}, {100, 100.0f, 1}}, 500);
    ASSERT_TRUE(mergeMarkers(list, other, true));
    EXPECT_EQ(list.entries()[2].flags, 7) << "the shared entry takes the other's flags";
    // The refresh covers the flags only, and the value 99 of the other entry is not taken.
    EXPECT_EQ(list.entries()[2].value, 100.0f);
}

// ---------------------------------------------------------------------------
// Delay rings

TEST_F(SliceMarkerTest, MovingAudioWrapsAtTheRingEndAndAllocatesNothing)
{
    BMultiChannelDelayBuffer target;
    BMultiChannelDelayBuffer source;
    target.setSize(8, 2);
    source.setSize(8, 2);
    ASSERT_NE(target.channel(1), nullptr);
    ASSERT_NE(source.channel(1), nullptr);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < 8; ++i) {
            // Each sample has its own value, 1 to 8 in channel 0 and 11 to 18 in channel 1, over a
            // constant 100 in the target. A swapped channel, a shifted frame or an overwrite
            // instead of a sum would show.
            source.channel(c)[i] = float(10 * c + i + 1);
            target.channel(c)[i] = 100.0f;
        }
    // Four frames from position 6 in a ring of 8 are frames 6, 7, 0 and 1.
    source.readPosition = 6;
    source.framesWritten = 3;
    target.framesWritten = 1;

    int64_t allocations = 0;
    {
        // The scope holds nothing but the move, and the count is read inside it, so that
        // allocations made by the expectations are not counted.
        zt::CountAllocations counter;
        moveAudioInto(target, source, 4);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < 8; ++i) {
            const bool moved = i >= 6 || i <= 1;
            SCOPED_TRACE(testing::Message() << "channel " << c << " frame " << i);
            // Moved frames are added to what the target holds: channel 1, frame 6 holds 17 and
            // becomes 117. The source is set to zero there, so the same audio cannot be added
            // again on the next round.
            EXPECT_EQ(target.channel(c)[i], moved ? 100.0f + float(10 * c + i + 1) : 100.0f);
            EXPECT_EQ(source.channel(c)[i], moved ? 0.0f : float(10 * c + i + 1));
        }
    // 6 + 4 = 10 wraps to 2. The count of written frames goes over to the target, 3 in place of 1.
    EXPECT_EQ(source.readPosition, 2);
    EXPECT_EQ(source.framesWritten, 0);
    EXPECT_EQ(target.framesWritten, 3);

    // Nothing pending: only the position moves.
    source.channel(0)[2] = 5.0f;
    // The source has no written frames left. The position goes from 2 by 7 to 9 and wraps to 1,
    // and the 5.0 at frame 2, inside the range passed over, stays where it is.
    moveAudioInto(target, source, 7);
    EXPECT_EQ(source.readPosition, 1);
    EXPECT_EQ(source.channel(0)[2], 5.0f);
    EXPECT_EQ(target.framesWritten, 3);

    // Never given a size, so it has no channels to receive anything.
    BMultiChannelDelayBuffer none;
    moveAudioInto(none, source, 4);
    EXPECT_EQ(source.readPosition, 1) << "an invalid ring moves nothing";
}

// ---------------------------------------------------------------------------
// Text patch index tables

TEST(EngineServices, IndexTableUpgradeByVersion)
{
    // Entries probed: 0 holds 5, 10 holds 32, 20 holds 64, 40 holds 7,
    // 70 holds 3, 127 holds 64; the rest hold 1.
    const int32_t probes[] = {0, 10, 20, 40, 70, 127};
    struct Case {
        int32_t version;
        uint8_t expected[6];
    };
    // The versions sit on both sides of each change, 0x5F and 0x60, then 0x6F and 0x70. In 0x5F
    // only the value 32 is turned into 128, so entry 20 keeps its 64; entry 40 loses its 7 because
    // of its index, not its value.
    const Case cases[] = {
        {0x5F, {5, 128, 64, 128, 128, 128}},  // only 0 .. 31; 32 means none
        {0x60, {5, 32, 128, 7, 128, 128}},    // only 0 .. 63; 64 means none
        {0x6F, {5, 32, 128, 7, 128, 128}},
        {0x70, {5, 32, 64, 7, 3, 64}},        // unchanged
        {0x105, {5, 32, 64, 7, 3, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        uint8_t table[128];
        std::memset(table, 1, sizeof table);
        table[0] = 5;
        table[10] = 32;
        table[20] = 64;
        table[40] = 7;
        table[70] = 3;
        table[127] = 64;
        upgradeIndexTableForVersion(table, c.version);
        for (int32_t i = 0; i < 6; ++i)
            EXPECT_EQ(table[probes[i]], c.expected[i]) << "entry " << probes[i];
        // Entry 31 is the last one that all versions here use, so it stays, whereas entry 100 is
        // cleared for versions below 0x70.
        EXPECT_EQ(table[31], 1);
        EXPECT_EQ(table[100], c.version >= 0x70 ? 1 : 128);
    }
}

// ---------------------------------------------------------------------------
// Smoothers and the frequency scale

TEST(EngineServices, SmoothersMoveBeyondTheirThresholds)
{
    // The two pairs have different thresholds. A difference of 0.00005 still counts as rest in the
    // first pair, while 0.00002 is already movement in the second.
    BParameterSmoother still;
    still.current[0] = 0.5f;
    still.target[0] = 0.50005f;
    still.current[1] = 0.2f;
    still.target[1] = 0.200005f;
    // Copied from the resting smoother, so that exactly one pair is beyond its threshold in each
    // variant.
    BParameterSmoother firstMoves = still;
    firstMoves.target[0] = 0.5002f;
    BParameterSmoother secondMoves = still;
    secondMoves.target[1] = 0.20002f;

    EXPECT_FALSE(anySmootherMoving1({still}));
    EXPECT_TRUE(anySmootherMoving1({firstMoves}));
    EXPECT_TRUE(anySmootherMoving1({secondMoves}));
    EXPECT_FALSE(anySmootherMoving2({still, still}));
    // The moving smoother stands last here and in the group of three, so a check that looks at the
    // first one only would fail.
    EXPECT_TRUE(anySmootherMoving2({still, secondMoves}));
    EXPECT_FALSE(anySmootherMoving3({still, still, still}));
    EXPECT_TRUE(anySmootherMoving3({still, still, firstMoves}));
}

TEST(EngineServices, FrequencyScaleMatchesTheFormulaInSinglePrecision)
{
    // Inputs are limited to 20 .. 20000 before they are scaled, so 5 gives the same 0 as 20, and
    // 30000 the same as 20000.
    EXPECT_EQ(frequencyToNormalised(20.0f), 0.0f);
    EXPECT_EQ(frequencyToNormalised(5.0f), 0.0f);
    EXPECT_NEAR(frequencyToNormalised(20000.0f), 1.0f, 1e-6f);
    EXPECT_EQ(frequencyToNormalised(30000.0f), frequencyToNormalised(20000.0f));

    // The same formula evaluated by python3, every step rounded to a 32-bit
    // float through struct.
    const std::string oracle = zt::pythonBytes(
        "(lambda r: (lambda x: (lambda l: (lambda m: struct.pack('<f', r(r(0.11257956) * r(l + r(r(0.346607) * "
        "r(m - r(m * m)))))))(r(l - __import__('math').floor(l))))(r(r(r(struct.unpack('<i', struct.pack('<f', "
        "x))[0]) * 2 ** -23) - 127)))(r(r(r(468.71094) * min(max(r(r(1000.0 - 20) / 19980), 0.0), 1.0)) + 1)))"
        "(lambda v: struct.unpack('<f', struct.pack('<f', v))[0])");
    // Exactly the four bytes of one packed float; any other size means the script gave no usable
    // result, and the copy below would read the wrong data.
    ASSERT_EQ(oracle.size(), 4u);
    float expected = 0.0f;
    std::memcpy(&expected, oracle.data(), 4);
    // At 1000 the scaled position plus one is 468.71094 x 980 / 19980 + 1 = 23.990. Its float
    // bits, read as an integer, give 4.49936 as a rough base 2 logarithm; the correction 0.346607
    // x (m - m x m), with m = 0.49936, raises it to 4.58601, and 0.11257956 times that is 0.51629.
    const float at1k = frequencyToNormalised(1000.0f);
    // The bits must agree, so reordering the arithmetic or keeping a step in double precision can
    // fail here even where the result looks the same when printed.
    EXPECT_EQ(std::bit_cast<uint32_t>(at1k), std::bit_cast<uint32_t>(expected)) << at1k << " vs " << expected;
    EXPECT_NEAR(at1k, 0.51629f, 1e-4f);
}

} // namespace
