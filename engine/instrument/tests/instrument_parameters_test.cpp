// Host automation parameters through the instrument interface: the
// assignment a host parameter follows, its name, range, value and text, the
// 500 ms hold after a host write, and the host-parameter input.
#include "engine/memory/pool_mem.h"
#include "engine/model/bank.h"
#include "engine/model/engine_interfaces.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/parameters/script_control_tags.h"
#include "engine/script/tests/fake_script_controls.h"
#include "process_harness.h"
#include "varave/gp/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// Checks how a numbered host parameter finds its assignment and how reads, writes, names and texts
// pass through it to a script control. The fixture puts a program in slot 2 whose script slot 0
// reads fake control lists; a test adds controls there and then links host numbers to their tags.
// Reads turn the control's value into a position within the assignment's range, while writes go
// out to the automation applier. The linking step rebuilds the rack's maps, so an assignment has
// to be filled in before it.
constexpr int32_t kAddress = 2 * 128;

// Takes the place of the real applier, so a host write is noted and the control keeps its value.
// It stores the assignment's address and not a copy, so fields read later through it show their
// state at that later time.
class InstrumentParametersRecordingApplier final : public BAutomationApplier {
public:
    void applyValue(BEngine&, BAutomationObject& assignment, float value) override
    {
        applied.push_back({&assignment, value});
    }
    std::vector<std::pair<const BAutomationObject*, float>> applied;
};

class InstrumentParameters : public processtest::ProcessHarness {
protected:
    void SetUp() override
    {
        ProcessHarness::SetUp();
        program = instrument->rack().createInstrument(kAddress);
        ASSERT_NE(program, nullptr);
        // The fake lists stand behind script slot 0 of the program, the slot that assign() names
        // through objIdx.
        program->scriptProcessors[0] = BPoolMem::allocateArray<ScriptProcessor>(globalObjectPool(), 1, instrument.get());
        ASSERT_NE(program->scriptProcessors[0], nullptr);
        program->scriptProcessors[0]->setOwner(kAddress, 0);
        program->scriptProcessors[0]->controls = &controls;
    }
    void TearDown() override
    {
        // A test may have installed a manual clock that lived on its own stack and is gone by now,
        // so the global pointer is cleared first.
        setCurrentClock(nullptr);
        // The lists belong to the fixture and not to the processor, so they are detached before
        // the harness takes the program down. The check covers a SetUp that stopped early.
        if (program && program->scriptProcessors[0])
            program->scriptProcessors[0]->controls = nullptr;
        ProcessHarness::TearDown();
    }

    // A knob of script slot 0 with a range, a value and a display text.
    int32_t addKnob(const char* name, int32_t minimum, int32_t maximum, int32_t value, const char* text = "")
    {
        FakeControl& c = controls.add(kScriptControlKnob, name);
        c.head.value = value;
        c.ints[21] = minimum;
        c.ints[22] = maximum;
        // The default starts out equal to the minimum; a test that needs another default
        // overwrites entry 16 afterwards.
        c.ints[16] = minimum;
        c.texts[{14, -1}] = text;
        // A tag is the knob base plus the index in the list: the first knob gets the base itself,
        // the second base + 1.
        return kScriptKnobTagBase + int32_t(controls.lists[kScriptControlKnob].size()) - 1;
    }
    // Inverse of the tag made by addKnob. It does no range check, so pass only tags that addKnob
    // returned.
    FakeControl& knob(int32_t tag) { return controls.lists[kScriptControlKnob][size_t(tag - kScriptKnobTagBase)]; }

    // Adds a host assignment to an array and relinks the rack's maps.
    BAutomationObject& assign(BHeapArray<BAutomationObject>& array, int32_t number, int32_t tag, float from = 0.0f,
                              float to = 1.0f, int32_t address = kAddress)
    {
        // The old count is the index of the new element, which is why it is read before the array
        // grows.
        const int32_t n = array.elementCount();
        EXPECT_EQ(array.setCount(n + 1), kHeapOk);
        BAutomationObject& a = *array.element(n);
        a.adressMode = BAutomationObject::kModeHostParameter;
        a.adress = uint16_t(number);
        a.parTag = tag;
        a.ownerAddress = address;
        a.objIdx = 0; // script slot 0 for the script controls
        a.rangeFrom = from;
        a.rangeTo = to;
        // The maps find an assignment by its number and address, so they are rebuilt once those
        // fields are set. Range changes made later need no rebuild, as the range test shows.
        instrument->rebuildAutomationMaps(-1);
        return a;
    }

    BProgram* program = nullptr;
    FakeControlLists controls;
};

TEST_F(InstrumentParameters, AnUnassignedParameterAnswersAsNumberedPlaceholder)
{
    // Number 600 has an assignment in the 1,024-entry lists, but the host
    // names only 0 .. 511: it stays unassigned and touches no value array.
    const int32_t tag = addKnob("Cutoff", 0, 1000, 500);
    assign(program->automation, 600, tag);
    for (uint32_t n : {0u, 7u, 511u, 600u}) {
        SCOPED_TRACE(n);
        // The longest text here, such as #511, takes four characters and the terminator, so eight
        // bytes are enough.
        char expected[8];
        std::snprintf(expected, sizeof expected, "#%03u", n);
        std::string name;
        instrument->getParameterName(n, 32, name);
        EXPECT_EQ(name, expected);
        QV::AB::ParameterInfo info;
        info.nameRoom = 32;
        instrument->getParameterInfo(n, info);
        EXPECT_EQ(info.flags & QV::AB::kParameterUnassigned, QV::AB::kParameterUnassigned);
        EXPECT_EQ(info.name, expected);
        EXPECT_EQ(instrument->getParameterValue(int(n)), 0.0f);
        std::string text;
        EXPECT_TRUE(instrument->parameterValueToText(n, 0.5, text));
        EXPECT_EQ(text, "n/a");
    }

    // One zeroed float for each host parameter. Number 7 has no assignment, so its read answers
    // from this array with the 0.25 just written; 600 lies past the last host parameter and still
    // reads 0.
    instrument->paramValues = static_cast<float*>(std::calloc(BInstrument::kHostParameters, sizeof(float)));
    instrument->setParameterValue(7, 0.25f);
    instrument->setParameterValue(600, 0.75f);
    EXPECT_EQ(instrument->getParameterValue(7), 0.25f) << "the last value the host wrote";
    EXPECT_EQ(instrument->getParameterValue(600), 0.0f);
    EXPECT_FALSE(instrument->takeHostParameterChange(600));
}

TEST_F(InstrumentParameters, TheFirstAssignmentOfTheFirstSlotServes)
{
    BProgram* later = instrument->rack().createInstrument(5 * 128);
    ASSERT_NE(later, nullptr);
    const int32_t first = addKnob("First", 0, 1000, 300);
    const int32_t second = addKnob("Second", 0, 1000, 800);
    // Slot 5 is linked before slot 2 on purpose: the rack's slot order decides, not the order of
    // linking. Within slot 2 the earlier array entry wins, so the answer is 300 / 1000 = 0.3 and
    // not 0.8.
    assign(later->automation, 7, second, 0.0f, 1.0f, 5 * 128);
    assign(program->automation, 7, first);
    assign(program->automation, 7, second);
    EXPECT_FLOAT_EQ(instrument->getParameterValue(7), 0.3f);
    std::string name;
    instrument->getParameterName(7, 32, name);
    EXPECT_EQ(name, "First");
}

TEST_F(InstrumentParameters, ValuesMapThroughTheAssignmentsRange)
{
    // The expected value is (knob / 1000 - from) / (to - from), limited to 0 .. 1. For 800 in 0 ..
    // 0.5 that is 1.6, cut to 1; for 205 in 0.2 .. 0.2 it is 0.005 / 0.01 = 0.5; for 500 in 0.8 ..
    // 0.2 it is -0.3 / -0.6 = 0.5.
    struct Case {
        float from, to;
        int32_t knobValue; // of 0 .. 1000
        float expected;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 500, 0.5f},
        {0.0f, 0.5f, 800, 1.0f},    // at most 1
        {0.2f, 0.2f, 205, 0.5f},    // a range of 0 maps as 0.01
        {0.8f, 0.2f, 500, 0.5f},    // reversed: a negative range
        {0.8f, 0.2f, 900, 0.0f},    // the wrong side of a reversed range
        {0.3f, 1.0f, 100, 0.0f},    // below the range
        {0.4995f, 1.0f, 500, 0.0f}, // within 0.001 of the minimum
    };
    const int32_t tag = addKnob("Level", 0, 1000, 0);
    BAutomationObject* a = &assign(program->automation, 3, tag);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " " << c.to << " " << c.knobValue);
        a->rangeFrom = c.from;
        a->rangeTo = c.to;
        knob(tag).head.value = c.knobValue;
        // The tolerance also proves the last case: without the snap to the minimum, 0.0005 /
        // 0.5005 would read about 0.001, ten times more than is allowed here.
        EXPECT_NEAR(instrument->getParameterValue(3), c.expected, 1e-4);
    }
    // A read that moved by more than 0.01 is kept as the reported value.
    a->rangeFrom = 0.0f;
    a->rangeTo = 1.0f;
    // The reads in the loop may have raised the flag, so it is cleared before the one read that is
    // meant to raise it.
    a->hostValueChanged = 0;
    knob(tag).head.value = 640;
    instrument->getParameterValue(3);
    EXPECT_FLOAT_EQ(a->lastHostValue, 0.64f);
    EXPECT_EQ(a->hostValueChanged, 1);
    a->hostValueChanged = 0;
    knob(tag).head.value = 645;
    instrument->getParameterValue(3);
    EXPECT_EQ(a->hostValueChanged, 0) << "0.005 is no change";
}

TEST_F(InstrumentParameters, AHostWriteHoldsTheReportedValueFor500Ms)
{
    // The clock counts microseconds and moves only through advance(), so the edge of the hold can
    // be hit exactly: 500'000 is 500 ms.
    BManualClock manual(10'000'000);
    setCurrentClock(&manual);
    const int32_t tag = addKnob("Level", 0, 1000, 500);
    assign(program->automation, 4, tag);
    // This read makes 0.5 the reported value, the one that the hold has to repeat.
    ASSERT_FLOAT_EQ(instrument->getParameterValue(4), 0.5f);

    knob(tag).head.value = 700; // the engine moved, the host's write not yet applied
    // During the hold a read returns neither the 0.9 just written nor the knob's 0.7, but the
    // value reported before the write. That keeps the host from seeing its parameter jump while
    // the write is on its way.
    instrument->setParameterValue(4, 0.9f);
    EXPECT_FLOAT_EQ(instrument->getParameterValue(4), 0.5f);
    manual.advance(500'000);
    EXPECT_FLOAT_EQ(instrument->getParameterValue(4), 0.5f) << "500 ms or less still holds";
    // At exactly 500 ms the hold still stands; one more millisecond ends it and the read goes to
    // the knob again.
    manual.advance(1'000);
    EXPECT_FLOAT_EQ(instrument->getParameterValue(4), 0.7f);
}

TEST_F(InstrumentParameters, TheHostParameterInputReachesEverySlotUnlessLocked)
{
    InstrumentParametersRecordingApplier applier;
    instrument->setAutomationApplier(&applier);
    BProgram* other = instrument->rack().createInstrument(9 * 128);
    ASSERT_NE(other, nullptr);
    const int32_t tag = addKnob("Level", 0, 1000, 0);
    // Slot 9 is linked first, so the order checked below can only come from the rack and not from
    // the linking.
    assign(other->automation, 9, tag, 0.0f, 1.0f, 9 * 128);
    assign(program->automation, 9, tag);
    // Number 1000 gets a real assignment, so the silence checked further down comes from the
    // number's range and not from a missing link.
    assign(program->automation, 1000, tag);

    instrument->setParameterValue(9, 1.5f);
    ASSERT_EQ(applier.applied.size(), 2u);
    EXPECT_EQ(applier.applied[0].second, 1.0f) << "clamped to 0 .. 1";
    EXPECT_EQ(applier.applied[0].first->ownerAddress, kAddress) << "slot 2 before slot 9";
    EXPECT_EQ(applier.applied[1].first->ownerAddress, 9 * 128);
    EXPECT_GT(applier.applied[0].first->lastHostWrite, 0);
    // Taking the change consumes it, which leaves the flag down for the check after the locked
    // writes.
    EXPECT_TRUE(instrument->takeHostParameterChange(9));

    applier.applied.clear();
    instrument->setHostParameter(1000, 0.5f);
    instrument->setHostParameter(-1, 0.5f);
    EXPECT_TRUE(applier.applied.empty()) << "only 0 .. 511 are host parameters";

    instrument->setHostParameter(1024, 0.5f);
    // Change and touch are kept apart: the change of number 9 was taken above, yet its touch still
    // reads true.
    EXPECT_TRUE(instrument->engineHostParameterTouched(9)) << "taking the change keeps the touch";
    EXPECT_FALSE(instrument->engineHostParameterTouched(1000));
    EXPECT_FALSE(instrument->engineHostParameterTouched(1024));

    // A write that meets a locked engine is dropped whole: no call to the applier, no change and
    // no touch.
    instrument->lockEngine(false);
    instrument->setParameterValue(9, 0.5f);
    instrument->setParameterValue(10, 0.5f);
    instrument->unlockEngine();
    EXPECT_TRUE(applier.applied.empty());
    EXPECT_FALSE(instrument->takeHostParameterChange(9));
    // Number 10 is used because 9 was already touched before the lock and would read true in any
    // case.
    EXPECT_FALSE(instrument->engineHostParameterTouched(10)) << "nothing while locked";
    // The applier is a local object, so the instrument must let go of it before the test returns.
    instrument->setAutomationApplier(nullptr);
}

TEST_F(InstrumentParameters, InfoCarriesStepsDefaultAndUnit)
{
    const int32_t centred = addKnob("Pan", -100, 100, 0);
    // The default is reported as a position in the knob's range: (0 - -100) / 200 = 0.5.
    knob(centred).ints[16] = 0;
    // With minimum and maximum both 5 there is no width to divide by, so the default is handed out
    // unscaled as 5.
    const int32_t flat = addKnob("Flat", 5, 5, 5);
    knob(flat).ints[16] = 5;
    BAutomationObject& a = assign(program->automation, 1, centred);
    // Kind 2 is what makes the info stepped, with a step count and display kind of 2; the second
    // assignment keeps its initial kind and reports 0 steps.
    a.valueKind = 2;
    assign(program->automation, 2, flat);

    QV::AB::ParameterInfo info;
    info.nameRoom = 32;
    instrument->getParameterInfo(1, info);
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(info.name, "Pan");
    EXPECT_FLOAT_EQ(info.defaultValue, 0.5f);
    EXPECT_EQ(info.stepCount, 2);
    EXPECT_EQ(info.isStepped, 1);
    EXPECT_EQ(info.displayKind, 2);
    EXPECT_EQ(info.minimum, 0.0f);
    EXPECT_EQ(info.maximum, 1.0f);

    instrument->getParameterInfo(2, info);
    EXPECT_FLOAT_EQ(info.defaultValue, 5.0f) << "an empty range gives the default itself";
    EXPECT_EQ(info.stepCount, 0);
}

TEST_F(InstrumentParameters, DynamicParametersShowTheirScriptNameOrDynParam)
{
    BAutomationObject& a = assign(program->automation, 12, 298);
    // objIdx picks the entry of the program's name list: index 1 is Brightness. While the list is
    // empty, the name falls back to DynParam.
    a.objIdx = 1;
    std::string name;
    instrument->getParameterName(12, 32, name);
    EXPECT_EQ(name, "DynParam");
    program->dynamicParameterNames = {"Zero", "Brightness"};
    instrument->getParameterName(12, 32, name);
    EXPECT_EQ(name, "Brightness");
}

TEST_F(InstrumentParameters, ScriptControlTextsFollowTheirKind)
{
    // A display text wins over anything derived from the value, and units 1 to 6 add their suffix
    // to it. With an empty text a knob shows its bare number, 42 and not 42 dB, and a switch shows
    // Off or On. Unit 9 has no suffix, so the text stands alone.
    struct Case {
        int32_t kind;
        const char* displayText;
        int32_t unit;
        int32_t value;
        std::string expected;
    };
    const Case cases[] = {
        {kScriptControlKnob, "12.5", 1, 0, "12.5 dB"},
        {kScriptControlKnob, "440", 2, 0, "440 Hz"},
        {kScriptControlKnob, "30", 3, 0, "30 %"},
        {kScriptControlKnob, "25", 4, 0, "25 ms"},
        {kScriptControlKnob, "2", 5, 0, "2 oc"},
        {kScriptControlKnob, "7", 6, 0, "7 st"},
        {kScriptControlKnob, "x", 9, 0, "x"},
        {kScriptControlKnob, "", 1, 42, "42"},
        {kScriptControlSwitch, "", 0, 0, "Off"},
        {kScriptControlSwitch, "", 0, 1, "On"},
        {kScriptControlSwitch, "Bright", 0, 0, "Bright"},
        {kScriptControlSlider, "Half", 0, 0, "Half"},
    };
    int32_t number = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        FakeControl& control = controls.add(c.kind, "c");
        control.head.value = c.value;
        control.ints[15] = c.unit;
        control.texts[{14, -1}] = c.displayText;
        const int32_t base = c.kind == kScriptControlKnob     ? kScriptKnobTagBase
                             : c.kind == kScriptControlSwitch ? kScriptSwitchTagBase
                                                              : kScriptSliderTagBase;
        // The control was just appended, so its index is the size minus one. Each case takes a new
        // host number, because a number linked twice would keep answering from its first
        // assignment.
        assign(program->automation, number, base + int32_t(controls.lists[c.kind].size()) - 1);
        std::string text;
        // The 0.5 handed in does not show up in the expected texts: they come from the control's
        // own text or value.
        EXPECT_TRUE(instrument->parameterValueToText(uint32_t(number), 0.5, text));
        EXPECT_EQ(text, c.expected);
        ++number;
    }

    FakeControl& pad = controls.add(kScriptControlXY, "Pad");
    pad.elements = 2;
    // One value and one flag for each of the two elements. The chain field set below selects the
    // axis: 1 reads 0.5, where 0 would read 0.25.
    pad.axisValues = {0.25f, 0.5f};
    pad.automationFlags = {false, false};
    BAutomationObject& a = assign(program->automation, number, kScriptXYTagBase);
    a.chain = 1;
    std::string text;
    EXPECT_TRUE(instrument->parameterValueToText(uint32_t(number), 0.5, text));
    EXPECT_EQ(text, "0.5") << "the axis value, six significant digits, no trailing zeros";
}

TEST_F(InstrumentParameters, PortsProgramsRenderModeAndOverload)
{
    // The entry is there to show that a refused request leaves the caller's map as it was, neither
    // cleared nor extended.
    std::map<int, std::string> names{{9, "kept"}};
    EXPECT_FALSE(instrument->getMidiPortNames(names, true));
    EXPECT_EQ(names, (std::map<int, std::string>{{9, "kept"}}));
    names.clear();
    EXPECT_TRUE(instrument->getMidiPortNames(names, false));
    EXPECT_EQ(names, (std::map<int, std::string>{{0, "Port A"}, {1, "Port B"}, {2, "Port C"}, {3, "Port D"}}));

    BProgram* piano = instrument->rack().createInstrument(0);
    ASSERT_NE(piano, nullptr);
    piano->name = "Piano";
    // Number -1 answers as 0 does, with the program at address 0. Numbers without a program and
    // other negative ones get the placeholder instead of failing.
    for (const auto& [n, expected] : std::vector<std::pair<int, std::string>>{
             {-1, "Piano"}, {0, "Piano"}, {5, "<unknown>"}, {200, "<unknown>"}, {-5, "<unknown>"}}) {
        std::string name;
        instrument->getProgramName(n, name);
        EXPECT_EQ(name, expected) << n;
    }

    // The result mirrors the mode: 1 raises the direct load request and returns true, 0 withdraws
    // it and returns false.
    EXPECT_TRUE(instrument->setRenderMode(1));
    EXPECT_EQ(instrument->directLoadRequest, 1);
    EXPECT_FALSE(instrument->setRenderMode(0));
    EXPECT_EQ(instrument->directLoadRequest, 0);
    EXPECT_FALSE(instrument->handleOverload()) << "the program never asks the host to suspend";
}

// A keyboard-display feeder that counts how many exist.
class CountedFeeder final : public BEngineKeyboardUI {
public:
    // Together with the destructor this keeps a balance, so the test sees a feeder that was left
    // behind as well as one that was never made.
    CountedFeeder() { ++alive; }
    ~CountedFeeder() override { --alive; }
    static inline int alive = 0;
};

class RefreshRecorder final : public enginetest::WindowlessFormManager {
public:
    // Stores the three arguments in call order; the list stays empty if no notification arrives.
    void refreshAfterExternalChange(int64_t a, int64_t b, int64_t c) override { seen = {a, b, c}; }
    std::vector<int64_t> seen;
};

TEST_F(InstrumentParameters, OpenAndCloseKeepTheFeederAndTheExternalSync)
{
    // The preferences are global and outlive the test, so the old value is put back further down.
    const bool saved = gPreferences.syncToExtTempo;
    gPreferences.syncToExtTempo = true;
    instrument->setKeyboardUIFactory([](BInstrument&) -> std::unique_ptr<BEngineKeyboardUI> {
        return std::make_unique<CountedFeeder>();
    });
    EXPECT_TRUE(instrument->open());
    // Opening hands the preference on to the host, which is why it was set to true beforehand.
    EXPECT_TRUE(host->externalSync);
    EXPECT_EQ(instrument->keyboardUI(), nullptr) << "this host takes no keyboard-display data";
    instrument->close();

    // The factory is already in place during the first open, but it is used only once the host
    // accepts keyboard-display data. Closing then destroys the feeder and clears the pointer.
    host->keyboardUi = true;
    EXPECT_TRUE(instrument->open());
    EXPECT_NE(instrument->keyboardUI(), nullptr);
    EXPECT_EQ(CountedFeeder::alive, 1);
    instrument->close();
    EXPECT_EQ(instrument->keyboardUI(), nullptr);
    EXPECT_EQ(CountedFeeder::alive, 0);
    gPreferences.syncToExtTempo = saved;

    RefreshRecorder forms;
    instrument->editorNotify(1, 2, 3); // no form manager: nothing
    instrument->setFormManager(&forms);
    instrument->editorNotify(4, 5, 6);
    // The recorder is a local object, so it is detached once the one notification is in.
    instrument->setFormManager(nullptr);
    EXPECT_EQ(forms.seen, (std::vector<int64_t>{4, 5, 6}));
}

} // namespace
