// The automation map of a rack slot, the pruning of assignments without a
// target, and the application of a parameter value to its assignments.
#include "engine/instrument/automation_map.h"

#include "engine/instrument/instrument.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"

#include "engine/model/tests/engine_test_support.h"
#include "engine/model/tests/fake_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Appends an assignment to an automation array and answers it.
BAutomationObject& addAssignment(BHeapArray<BAutomationObject>& array, int32_t mode, uint16_t adress,
                                 int32_t tag = 24)
{
    // The old count is the index of the new element, so it is read before the array grows.
    const int32_t n = array.elementCount();
    EXPECT_EQ(array.setCount(n + 1), kHeapOk);
    // The element is fetched only after setCount, because growing can move the array. For the same
    // reason the returned reference is good only until the elements move again.
    BAutomationObject& a = *array.element(n);
    a.adressMode = mode;
    a.adress = adress;
    a.parTag = tag;
    return a;
}

// Collects addresses rather than copies, so that a comparison shows which assignments are linked
// and in what order, not merely that equal ones are.
std::vector<const BAutomationObject*> listed(const BAutomationList& list)
{
    std::vector<const BAutomationObject*> out;
    for (const BAutomationObject& a : list)
        out.push_back(&a);
    return out;
}

// The assignments the slot's 1,152 lists count, and the lists not empty.
std::pair<int64_t, int32_t> listedTotal(const BProgramContainer& slot)
{
    // The two figures are gathered separately, from count() and from empty(). A list that was
    // emptied but kept its old count would show up as a first figure above 0 with a second of 0.
    std::pair<int64_t, int32_t> total{0, 0};
    auto add = [&total](const BAutomationList& list) {
        total.first += list.count();
        total.second += list.empty() ? 0 : 1;
    };
    for (int32_t c = 0; c < BProgramContainer::kControllers; ++c)
        add(slot.midiControllers[c]);
    for (int32_t p = 0; p < BProgramContainer::kHostParameters; ++p)
        add(slot.hostParameters[p]);
    return total;
}

class AutomationMap : public enginetest::SuiteEngineTest {
protected:
    void TearDown() override
    {
        // The slots are reset before the rebuild, so that the rebuild runs over emptied slots and
        // leaves no list linked to an assignment of the finished test.
        for (int32_t s = 0; s < BBank::kSlotCount; ++s)
            engine->rack().slot(s)->reset();
        engine->rebuildAutomationMaps(-1);
        // Takes out the check that the pruning tests install, so that it does not stay with the
        // engine.
        engine->setTagValidity(nullptr);
    }
};

TEST_F(AutomationMap, AnEmptySlotRebuildsToEmptyLists)
{
    BProgramContainer& slot = *engine->rack().slot(2);
    // The list is filled and checked first. Otherwise the empty lists further down would prove
    // nothing about the rebuild clearing them.
    BAutomationObject& a = addAssignment(slot.automation, BAutomationObject::kModeMidiController, 1);
    engine->rebuildAutomationMaps(2);
    EXPECT_EQ(listed(slot.midiControllers[1]), (std::vector<const BAutomationObject*>{&a}));

    slot.automation.clear();
    engine->rebuildAutomationMaps(2);
    EXPECT_EQ(listedTotal(slot), (std::pair<int64_t, int32_t>{0, 0})) << "all 1,152 lists empty with count 0";
    EXPECT_TRUE(listed(slot.midiControllers[1]).empty()) << "a list emptied by the rebuild walks nothing";
    EXPECT_TRUE(listed(engine->rack().slot(9)->hostParameters[5]).empty()) << "nor does one never used";
}

// The assignments for controller 7 are added in nearly the reverse of the expected order, so the
// order in the list must come from the rebuild's walk and not from the time of adding.
TEST_F(AutomationMap, ListsKeepSlotThenInstrumentThenGroupOrder)
{
    // An instrument address is the slot times 128 plus the place within the slot: 3 * 128 + 5 =
    // 389 is place 5 of slot 3, which is why the lists of slot 3 are checked below.
    BProgram* p = engine->rack().createInstrument(3 * 128 + 5);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(p->addGroup(-1, nullptr, false), 1);
    BProgramContainer& slot = *engine->rack().slot(3);

    BAutomationObject& g1 = addAssignment(p->group(1)->automation, BAutomationObject::kModeMidiController, 7);
    BAutomationObject& g0 = addAssignment(p->group(0)->automation, BAutomationObject::kModeMidiController, 7);
    BAutomationObject& own = addAssignment(p->automation, BAutomationObject::kModeMidiController, 7);
    // 1023 is the highest host parameter that can be linked; the next test shows 1024 being passed
    // over.
    BAutomationObject& last = addAssignment(p->automation, BAutomationObject::kModeHostParameter, 1023);
    BAutomationObject& first = addAssignment(slot.automation, BAutomationObject::kModeMidiController, 7);
    engine->rebuildAutomationMaps(3);

    EXPECT_EQ(listed(slot.midiControllers[7]), (std::vector<const BAutomationObject*>{&first, &own, &g0, &g1}));
    EXPECT_EQ(slot.midiControllers[7].count(), 4);
    EXPECT_EQ(listed(slot.hostParameters[1023]), (std::vector<const BAutomationObject*>{&last}));

    // Growing an array moves its elements; the rebuild links the moved ones.
    for (uint16_t c = 0; c < 40; ++c)
        addAssignment(p->group(0)->automation, BAutomationObject::kModeMidiController, 9);
    engine->rebuildAutomationMaps(-1);
    EXPECT_EQ(slot.midiControllers[9].count(), 40);
    ASSERT_EQ(slot.midiControllers[7].count(), 4);
    // Index 2 is the first assignment of group 0, after the slot's and the instrument's own. It is
    // compared with the address the element has now, since g0 was taken before the array grew by
    // 40.
    EXPECT_EQ(listed(slot.midiControllers[7])[2], p->group(0)->automation.element(0));
}

TEST_F(AutomationMap, UnlinkableAssignmentsArePassedOverNotFatal)
{
    BProgramContainer& slot = *engine->rack().slot(4);
    // Each of the four assignments before the kept one fails for its own reason: an unknown mode,
    // a controller past 127, a host parameter past 1023, and a mode number that is none of the
    // linkable ones.
    addAssignment(slot.automation, BAutomationObject::kModeUnknown, 7);
    addAssignment(slot.automation, BAutomationObject::kModeMidiController, 128);
    addAssignment(slot.automation, BAutomationObject::kModeHostParameter, 1024);
    addAssignment(slot.automation, 5, 7);
    BAutomationObject& kept = addAssignment(slot.automation, BAutomationObject::kModeMidiController, 7);
    BAutomationObject& later = addAssignment(engine->rack().slot(6)->automation,
                                             BAutomationObject::kModeHostParameter, 0);
    engine->rebuildAutomationMaps(-1);
    EXPECT_EQ(listed(slot.midiControllers[7]), (std::vector<const BAutomationObject*>{&kept}));
    // One assignment in one list: none of the four refused ones ended up in some other list of the
    // slot.
    EXPECT_EQ(listedTotal(slot), (std::pair<int64_t, int32_t>{1, 1}));
    EXPECT_EQ(listed(engine->rack().slot(6)->hostParameters[0]), (std::vector<const BAutomationObject*>{&later}))
        << "later slots are still rebuilt";
}

// The parameter layer's check, standing in: it refuses the pairs listed and
// notes every class it was asked about.
std::set<std::pair<int32_t, int32_t>> gRefused;
// Both sets are globals because the check is handed to the engine as a plain function, which
// cannot carry state. Each test that installs it has to set gRefused itself, or it works with the
// pairs of an earlier test.
std::set<int32_t> gAskedClasses;
bool checkTag(int32_t tag, int32_t classId) noexcept
{
    gAskedClasses.insert(classId);
    return gRefused.count({tag, classId}) == 0;
}

// The tags come in array order, so comparing them also shows that pruning keeps the survivors in
// their order.
std::vector<int32_t> tagsOf(const BHeapArray<BAutomationObject>& array)
{
    std::vector<int32_t> tags;
    for (int32_t i = 0; i < array.elementCount(); ++i)
        tags.push_back(array.element(i)->parTag);
    return tags;
}

TEST_F(AutomationMap, GroupPruningDropsAssignmentsWithoutATarget)
{
    engine->setTagValidity(&checkTag);
    // Only the pair of tag and class is refused. Tag 4 is therefore accepted and tag 5 dropped,
    // although both assignments have objIdx -1.
    gRefused = {{5, 0x30000}};
    gAskedClasses.clear();
    BProgram* p = engine->rack().createInstrument(0);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->addGroup(-1, nullptr, false), 0);
    BGroup& g = *p->group(0);
    BParFX* saturation = g.insertEffects.resetSlot(3);
    ASSERT_NE(saturation, nullptr);
    saturation->type = BParFX::kShaper;
    BParInternalMod* lfo = g.internalModulators.resetSlot(2);
    ASSERT_NE(lfo, nullptr);
    lfo->type = BParInternalMod::kLFO;
    lfo->targetCount = 1;
    lfo->targets[0].destination = 24;

    // Mode and controller are the same for every assignment here, so only the tag and objIdx can
    // decide which ones are kept.
    auto add = [&g](int32_t tag, int32_t objIdx) { addAssignment(g.automation, 1, 7, tag).objIdx = objIdx; };
    add(143, 3);  // the saturation in slot 3: kept
    add(0, -1);   // no parameter
    add(143, 4);  // an empty slot
    add(143, 8);  // no such slot
    add(332, 2);  // the LFO in use: kept
    add(332, 5);  // no modulator there
    add(332, 16); // no such modulator
    add(4, -1);   // a source-mode tag the check accepts (sampler, no DC filter): kept
    add(5, -1);   // one it refuses
    add(300, 9);  // an unrelated tag: kept as it is
    g.pruneInvalidAutomation();
    EXPECT_EQ(tagsOf(g.automation), (std::vector<int32_t>{143, 332, 4, 300}));
    // Element 3 is the assignment with tag 300. Its objIdx of 9 is left alone, as pruning does not
    // check the index of a tag it has no rule for.
    EXPECT_EQ(g.automation.element(3)->objIdx, 9);
    EXPECT_TRUE(gAskedClasses.count(0x40700)) << "Saturation's class id";
    EXPECT_TRUE(gAskedClasses.count(0x10100 + lfo->lfo.waveform)) << "an LFO's class id with its waveform";

    // The effect in slot 3 is deleted: its assignment goes.
    saturation->type = BParFX::kNone;
    // The second run works on the array already pruned. Only tag 143 goes, because its effect slot
    // still exists but now has the type kNone.
    g.pruneInvalidAutomation();
    EXPECT_EQ(tagsOf(g.automation), (std::vector<int32_t>{332, 4, 300}));
}

TEST_F(AutomationMap, InstrumentPruningFollowsTheChain)
{
    engine->setTagValidity(&checkTag);
    gRefused = {};
    BProgram* p = engine->rack().createInstrument(1);
    ASSERT_NE(p, nullptr);
    BParFX* send = p->sendBlocks.resetSlot(1);
    ASSERT_NE(send, nullptr);
    send->type = BParFX::kDelay;
    BParFX* onBus = p->buses[2].effectBlocks.resetSlot(0);
    ASSERT_NE(onBus, nullptr);
    onBus->type = BParFX::kFilter;
    // The filter type is set to a value other than 0 so that it can be seen in the class id
    // checked at the end: 0x40800 + 5 = 0x40805.
    onBus->filter.type = 5;

    struct Case {
        int32_t tag;
        int32_t chain;
        int32_t objIdx;
        bool kept;
        int32_t chainAfter;
    };
    // Chain 0 reaches the send effects, chain 1 the insert bus, and a bus has its index plus 3 as
    // chain. So 5 is buses[2], and 19 would be index 16, which does not exist. In dropped rows
    // chainAfter is not looked at.
    const Case cases[] = {
        {301, 1, -1, false, 0},  // a bus parameter on the insert bus
        {301, 5, -1, true, 5},   // on bus 2
        {302, 19, -1, false, 0}, // no such bus
        {280, 0, 1, true, 0},    // the send delay
        {280, 0, 2, false, 0},   // an empty send position
        {20, 5, 0, true, 5},     // the filter on bus 2
        {20, 2, 0, false, 0},    // chain 2 holds nothing
        {20, 19, 0, false, 0},   // beyond the buses
        {20, -1, 0, false, 0},
        {20, 1, 0, false, 0},    // the insert bus is empty
        {0, 1, 0, false, 0},
        {303, 5, 0, true, -1},   // an unrelated tag keeps its place, not its chain
        {350, -1, 0, true, -1},
    };
    std::vector<int32_t> keptTags;
    // All rows go in before a single pruning run. Several dropped rows follow one another, so a
    // removal that skipped the element moving up into the gap would leave one of them behind.
    for (const Case& c : cases) {
        BAutomationObject& a = addAssignment(p->automation, 2, 3, c.tag);
        a.chain = c.chain;
        a.objIdx = c.objIdx;
    }
    p->pruneInvalidAutomation();
    std::vector<std::pair<int32_t, int32_t>> expected, actual;
    for (const Case& c : cases)
        if (c.kept)
            expected.push_back({c.tag, c.chainAfter});
    // Tag and chain are compared together, since a kept assignment can still be changed: the one
    // with tag 303 goes in with chain 5 and comes out with -1.
    for (int32_t i = 0; i < p->automation.elementCount(); ++i)
        actual.push_back({p->automation.element(i)->parTag, p->automation.element(i)->chain});
    EXPECT_EQ(actual, expected);
    EXPECT_TRUE(gAskedClasses.count(0x40800 + 5)) << "a filter's class id carries its filter type";

    // The check's answer counts too.
    gRefused = {{280, 0x40000 + BParFX::kDelay * 256}};
    // The delay is still in its send position, so this time tag 280 goes only because the check
    // refuses it. The other four survivors of the first run stay.
    p->pruneInvalidAutomation();
    EXPECT_EQ(tagsOf(p->automation), (std::vector<int32_t>{301, 20, 303, 350}));
}

// Records what the value application hands the parameter layer.
class RecordingApplier final : public BAutomationApplier {
public:
    void applyValue(BEngine&, BAutomationObject& assignment, float value) override
    {
        // The address is stored to tell assignments apart. The list keeps growing until a test
        // clears it, so the tests clear it before each new round.
        applied.push_back({&assignment, value});
    }
    std::vector<std::pair<const BAutomationObject*, float>> applied;
};

class AutomationValues : public enginetest::PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        gPreferences.numCPUsInUse = 1;
        host = std::make_unique<enginetest::FakeHost>();
        instrument = std::make_unique<BInstrument>(host.get());
        instrument->setAutomationApplier(&applier);
        program = instrument->rack().createInstrument(kAddress);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
        // Forgets the host calls made while the instrument was set up, so that the tests see only
        // those caused by applying a value.
        host->calls.clear();
    }
    void TearDown() override
    {
        // The instrument goes before the host, because it was built with a bare pointer to it.
        instrument.reset();
        host.reset();
        PoolsTest::TearDown();
    }

    // A group assignment of parameter 24 of module 3.
    BAutomationObject& groupAssignment(int32_t mode, uint16_t adress, float from, float to)
    {
        BAutomationObject& a = addAssignment(program->group(0)->automation, mode, adress, 24);
        a.ownerGroup = 0;
        a.objIdx = 3;
        a.rangeFrom = from;
        a.rangeTo = to;
        return a;
    }
    // The defaults match what groupAssignment sets up: group 0, module 3 and tag 24. A test passes
    // only the arguments in which it wants to differ. Of the two fixed arguments at the end, the
    // 11 comes back as the last number of the recorded host call.
    void apply(float value, int32_t group = 0, int32_t module = 3, int32_t chain = -1, int32_t tag = 24)
    {
        instrument->applyAutomationValue(value, kAddress, group, module, chain, tag, 2, 11);
    }

    // 2 * 128 + 1 = 257: place 1 of slot 2.
    static constexpr int32_t kAddress = 2 * 128 + 1;
    RecordingApplier applier;
    std::unique_ptr<enginetest::FakeHost> host;
    std::unique_ptr<BInstrument> instrument;
    BProgram* program = nullptr;
};

TEST_F(AutomationValues, ValuesAreNormalisedToTheRange)
{
    // The value is placed within the range and clamped to 0 .. 1: 0.3 gives (0.3 - 0.2) / (0.6 -
    // 0.2) = 0.25, while 0.9 lies above the range and gives 1.
    BAutomationObject& a = groupAssignment(1, 7, 0.2f, 0.6f);
    // A range without width cannot be divided by. It acts as a threshold instead: 0.3 itself and
    // everything above gives 1, and 0.1 gives 0.
    BAutomationObject& point = groupAssignment(1, 8, 0.3f, 0.3f);
    BAutomationObject& onOff = groupAssignment(1, 9, 0.2f, 0.6f);
    // With this kind the range is not used. The value passes through as it is, only limited to 1,
    // so 0.4 stays 0.4 and 1.5 becomes 1.
    onOff.valueKind = 2;
    const std::pair<float, std::vector<float>> cases[] = {
        // value, then what a, point and onOff take
        {0.4f, {0.5f, 1.0f, 0.4f}},
        {0.9f, {1.0f, 1.0f, 0.9f}},
        {0.1f, {0.0f, 0.0f, 0.1f}},
        {0.3f, {0.25f, 1.0f, 0.3f}},
        {1.5f, {1.0f, 1.0f, 1.0f}},
    };
    for (const auto& [value, expected] : cases) {
        applier.applied.clear();
        apply(value);
        // Stops the test when the number is wrong, since the lines below index three entries.
        ASSERT_EQ(applier.applied.size(), 3u) << value;
        EXPECT_EQ(applier.applied[0].first, &a);
        EXPECT_EQ(applier.applied[1].first, &point);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(applier.applied[i].second, expected[i], 1e-6) << value << " assignment " << i;
    }
    applier.applied.clear();
    apply(std::nanf(""));
    EXPECT_TRUE(applier.applied.empty()) << "a NaN value is skipped";
    EXPECT_TRUE(host->calls.empty()) << "no host assignment";
}

TEST_F(AutomationValues, FiltersPickTheAssignments)
{
    BAutomationObject& anyModule = groupAssignment(1, 1, 0.0f, 1.0f);
    // An objIdx of -1 matches whichever module is asked for. The next two assignments each miss on
    // one point only, the module (4 instead of 3) and the tag (25 instead of 24).
    anyModule.objIdx = -1;
    groupAssignment(1, 2, 0.0f, 1.0f).objIdx = 4;
    groupAssignment(1, 3, 0.0f, 1.0f).parTag = 25;
    BAutomationObject& match = groupAssignment(1, 4, 0.0f, 1.0f);
    apply(0.5f);
    ASSERT_EQ(applier.applied.size(), 2u);
    EXPECT_EQ(applier.applied[0].first, &anyModule);
    EXPECT_EQ(applier.applied[1].first, &match);

    // Instrument assignments also match the chain.
    BAutomationObject& chain1 = addAssignment(program->automation, 1, 5, 24);
    chain1.chain = 1;
    addAssignment(program->automation, 1, 6, 24).chain = 3;
    applier.applied.clear();
    // With group -1 the instrument's own assignments are searched, and the group's, which would
    // match module and tag, are left out.
    apply(0.5f, -1, 3, 1);
    ASSERT_EQ(applier.applied.size(), 1u);
    EXPECT_EQ(applier.applied[0].first, &chain1);

    // The slot's tags go to the slot's list.
    BAutomationObject& slotLevel = addAssignment(instrument->rack().slot(2)->automation, 1, 7, 306);
    applier.applied.clear();
    // Tag 306 is looked up in the slot's list although the call names group 0: the tag decides the
    // level here, not the group.
    apply(0.5f, 0, 3, -1, 306);
    ASSERT_EQ(applier.applied.size(), 1u);
    EXPECT_EQ(applier.applied[0].first, &slotLevel);

    // Missing instruments and groups find nothing.
    applier.applied.clear();
    apply(0.5f, 7);
    instrument->applyAutomationValue(0.5f, 9000, 0, 3, -1, 24, 2, 0);
    // Address 258 lies in the same slot as the instrument, but no instrument was created there.
    instrument->applyAutomationValue(0.5f, kAddress + 1, 0, 3, -1, 24, 2, 0);
    EXPECT_TRUE(applier.applied.empty());
}

TEST_F(AutomationValues, OnlyTheFirstHostAssignmentIsReported)
{
    // The skipped assignment must not count as the first host assignment either, or the one for
    // parameter 40 would go unreported.
    groupAssignment(2, 512, 0.0f, 1.0f); // beyond the reported host parameters: skipped
    BAutomationObject& first = groupAssignment(2, 40, 0.2f, 0.6f);
    BAutomationObject& second = groupAssignment(2, 41, 0.0f, 1.0f);
    apply(0.4f);
    ASSERT_EQ(applier.applied.size(), 2u);
    EXPECT_EQ(applier.applied[0].first, &first);
    EXPECT_EQ(applier.applied[1].first, &second);
    // What is remembered and sent to the host is the value within the range, (0.4 - 0.2) / 0.4 =
    // 0.5, not the 0.4 passed in.
    EXPECT_FLOAT_EQ(first.lastHostValue, 0.5f);
    // The second assignment still had its value applied above. Only the report to the host and the
    // remembered host value are kept to the first.
    EXPECT_EQ(second.lastHostValue, 0.0f);
    EXPECT_EQ(host->calls, (std::vector<std::string>{"set 40 0.500000 11"})) << "mode 2: only the value";
}

} // namespace
