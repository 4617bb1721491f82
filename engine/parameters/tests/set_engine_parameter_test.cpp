/*
 * Drives SetEngineParameter against a real engine with one instrument and checks both the model
 * fields it changes and the follow-up work it asks for. That work goes through a recording service
 * object, so a test can compare the number, order and flags of re-syncs. The fixture's helpers
 * call the entry for a group or for the whole instrument, and a return of 0 often means only that
 * the tag is known, so refused writes are proved by unchanged fields. Further tests cover locking
 * and allocation on the engine thread, and two value types on their own.
 */
#include "engine/parameters/set_engine_parameter.h"

#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/parameters/external_source_index.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/parameters/parameter_write_services.h"
#include "engine/parameters/script_control_tags.h"
#include "engine/parameters/tests/fake_output_router.h"
#include "engine/script/tests/fake_script_controls.h"
#include "engine/serialisation/blocks/mod_shaping.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/sourcemodes/tm3_resource_manager.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace {

// Records every re-sync and service call with its arguments, in fixed
// storage so that recording allocates nothing.
class CountingServices final : public BParameterWriteServices {
public:
    // One record serves all the services. A field that a service has no value for keeps a neutral
    // one: -1 for index and slot, null for object, which only group calls fill.
    struct Call {
        char what = 0;        // 'g' group, 'b' bus, 'i' insert chain, 's' sends, 'o' strip, 'c' script value, 'x' XY
        const void* object = nullptr;
        int32_t index = -1;   // bus, strip, control
        int32_t slot = -1;
        bool onEngineThread = false;
        bool exclusive = false;
        bool allSlots = false;
        double value = 0.0;
    };
    std::array<Call, 64> calls;
    int32_t count = 0;
    int32_t reports = 0;
    int32_t cutoffParses = 0;
    int32_t reloads = 0;
    int32_t rebuilds = 0;
    int32_t keyColourRefreshes = 0;
    bool throwOnStripSync = false;

    // Calls after the 64th are counted but not stored, so count may exceed the array. Tests that
    // index calls assert count first.
    void record(const Call& c) noexcept
    {
        if (count < int32_t(calls.size()))
            calls[size_t(count)] = c;
        ++count;
    }
    int32_t countOf(char what) const noexcept
    {
        // Bounded by the smaller of count and the array size, since count also includes calls that
        // were not stored.
        int32_t n = 0;
        for (int32_t i = 0; i < std::min<int32_t>(count, int32_t(calls.size())); ++i)
            n += calls[size_t(i)].what == what ? 1 : 0;
        return n;
    }
    // Clears the counters only. Old entries stay in calls past count, and throwOnStripSync keeps
    // its setting.
    void reset() noexcept { count = reports = cutoffParses = reloads = rebuilds = keyColourRefreshes = 0; }

    void syncGroup(BEngine&, BGroup& group, bool, bool, bool onEngineThread, bool exclusive) override
    {
        record({'g', &group, -1, -1, onEngineThread, exclusive, false, 0.0});
    }
    void syncBus(BEngine&, BProgram&, int32_t bus, bool, bool onEngineThread, bool exclusive, int32_t slot,
                 bool allSlots) override
    {
        record({'b', nullptr, bus, slot, onEngineThread, exclusive, allSlots, 0.0});
    }
    void syncInsertChain(BEngine&, BProgram&, bool, bool onEngineThread, bool exclusive, int32_t slot,
                         bool allSlots) override
    {
        record({'i', nullptr, -1, slot, onEngineThread, exclusive, allSlots, 0.0});
    }
    void syncSendSlots(BEngine&, BProgram&, bool, bool onEngineThread, bool exclusive, int32_t slot) override
    {
        record({'s', nullptr, -1, slot, onEngineThread, exclusive, false, 0.0});
    }
    void syncOutputStrip(BEngine&, bool, bool onEngineThread, bool exclusive, int32_t strip, int32_t slot,
                         bool) override
    {
        // Recorded before the throw, so that a test can still see that the re-sync was attempted.
        record({'o', nullptr, strip, slot, onEngineThread, exclusive, false, 0.0});
        if (throwOnStripSync)
            throw std::runtime_error("sync failed");
    }
    void reloadSamples(BEngine&, int32_t) override { ++reloads; }
    void rebuildSystemScript(BEngine&, int32_t) override { ++rebuilds; }
    void refreshKeyColours(BProgram&) override { ++keyColourRefreshes; }
    void setScriptControlValue(BEngine&, int32_t, int32_t, int32_t, int32_t control, int32_t value) override
    {
        record({'c', nullptr, control, -1, false, false, false, double(value)});
    }
    void setScriptXYValue(BEngine&, int32_t, int32_t, int32_t control, double value, int32_t) override
    {
        record({'x', nullptr, control, -1, false, false, false, value});
    }
    void reportScriptControlChange(BEngine&, int32_t, int32_t, int32_t, int32_t) override { ++reports; }
    float parseCutoffText(BEngine&, int32_t, int32_t, int32_t, int32_t, const char*) override
    {
        ++cutoffParses;
        // A fixed result, whatever the text, lets a test recognise a cutoff that came through this
        // service.
        return 0.25f;
    }
};

constexpr int32_t kAddress = 3 * 128 + 2;

// A fresh engine per test: one test makes the test thread the engine's
// audio thread.
class SetEngineParameterTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        program = engine->rack().createInstrument(kAddress);
        ASSERT_NE(program, nullptr);
        ASSERT_TRUE(program->ensureOneGroup());
        engine->rack().tempo = 120000;
        engine->lastTouchedParameter = {};
        engine->setParameterWriteServices(&services);
    }
    void TearDown() override
    {
        // The engine holds a pointer to a fixture member, so it is detached before the base class
        // tears down and nothing more is recorded.
        engine->setParameterWriteServices(nullptr);
        OneEngineTest::TearDown();
    }

    BGroup& group(int32_t g) { return *program->group(g); }
    void addGroups(int32_t total)
    {
        // The assertion also ends the loop: if addGroup failed, the group count would not grow and
        // the loop would not finish.
        while (program->groupCount() < total)
            ASSERT_GE(program->addGroup(-1, nullptr, true), 0);
    }

    // With single false, the write spreads beyond the addressed group or bus. The argument after
    // it is false here and in setInstrument; the engine thread test passes true and so calls the
    // entry directly.
    int32_t setGroup(BParTag tag, int32_t kind, const void* value, int32_t column = 0, int32_t selector = -1,
                     int32_t groupIndex = 0, bool single = true)
    {
        return SetEngineParameter(*engine, kAddress, tag, kind, value, column, groupIndex, selector, single, false,
                                  true);
    }
    // Group index -1 addresses the instrument itself. For effect tags the selector then picks the
    // place: -1 or 0 the send slots, 1 the insert chain, b + 3 bus b.
    int32_t setInstrument(BParTag tag, int32_t kind, const void* value, int32_t column = 0, int32_t selector = -1,
                          bool single = true)
    {
        return SetEngineParameter(*engine, kAddress, tag, kind, value, column, -1, selector, single, false, true);
    }

    BParFX& slot(BEffectSlotArray& slots, int32_t column, int32_t type, int32_t filterType = 0)
    {
        // resetSlot gives a fresh effect, so fields not set here have their defaults. EXPECT is
        // used because ASSERT needs a function that returns void.
        BParFX* fx = slots.resetSlot(column);
        EXPECT_NE(fx, nullptr);
        fx->type = type;
        fx->filter.type = filterType;
        return *fx;
    }
    // Builds a modulator with a single target. Tests that need a second target raise targetCount
    // and fill targets[1] themselves.
    BParInternalMod& modulator(BGroup& g, int32_t column, int32_t type, int32_t destination, int32_t linkId = 7)
    {
        BParInternalMod* m = g.internalModulators.resetSlot(column);
        EXPECT_NE(m, nullptr);
        m->type = type;
        m->classId = linkId;
        m->targetCount = 1;
        m->targets[0].destination = destination;
        return *m;
    }

    static constexpr int32_t kSlot = 2;
    FakeControlLists lists;
    CountingServices services;
    BProgram* program = nullptr;
};

TEST_F(SetEngineParameterTest, EntryConvertsAndRecordsTheLastTouchedParameter)
{
    const float zero = 0.0f;
    // An unknown tag is answered with -1 and leaves the last touched parameter invalid.
    EXPECT_EQ(setGroup(1, 2, &zero), -1);
    EXPECT_EQ(engine->lastTouchedParameter.valid, 0);
    const int32_t raw = 1;
    EXPECT_EQ(setGroup(364, 1, &raw), 0);
    EXPECT_EQ(engine->lastTouchedParameter.valid, 0); // raw tags are not recorded

    // A bipolar tag's position 0 is its physical -1: three octaves down.
    EXPECT_EQ(setGroup(296, 2, &zero), 0);
    EXPECT_FLOAT_EQ(group(0).tune, 0.125f);
    EXPECT_FLOAT_EQ(group(0).tune, std::exp2(describedParameter(296)->toPhysical(-1.0f)));

    // A unipolar tag's unreadable text stores the parser's result clamped;
    // NaN is the range's lower end.
    const BParDescriptor& volume = *describedParameter(294);
    // The ends are sorted because the descriptor is not assumed to map position 0 to the smaller
    // value.
    const float lo = std::min(volume.toPhysical(0.0f), volume.toPhysical(1.0f));
    const float hi = std::max(volume.toPhysical(0.0f), volume.toPhysical(1.0f));
    const float parsed = volume.parser("no number");
    EXPECT_EQ(setGroup(294, 3, "no number"), 0);
    EXPECT_FLOAT_EQ(group(0).volume, std::isnan(parsed) ? lo : std::clamp(parsed, lo, hi));
    EXPECT_EQ(setInstrument(294, 3, "nan"), 0);
    EXPECT_FLOAT_EQ(program->volume, std::isnan(volume.parser("nan")) ? lo : std::clamp(volume.parser("nan"), lo, hi));

    const float half = 0.5f;
    // This test puts no effect into column 5, yet the call returns 0 and is recorded as changed.
    // Selector 20 is recorded as 4.
    EXPECT_EQ(SetEngineParameter(*engine, kAddress, 16, 2, &half, 5, 0, 20, true, false, true), 0);
    const LastTouchedParameter& last = engine->lastTouchedParameter;
    EXPECT_EQ(last.valid, 1);
    EXPECT_EQ(last.changed, 1);
    EXPECT_EQ(last.address, kAddress);
    EXPECT_EQ(last.groupIndex, 0);
    EXPECT_EQ(last.column, 5);
    EXPECT_EQ(last.selector, 4);
    EXPECT_EQ(last.tag, 16);
}

TEST_F(SetEngineParameterTest, SignedIntensitySplitsIntoIntensityAndInvertBit)
{
    BParInternalMod& m = modulator(group(0), 2, BParInternalMod::kLFO, 5);
    const float quarter = 0.25f, threeQuarters = 0.75f;
    // Position 0.25 is 2 * 0.25 - 1 = -0.5 on the signed scale. Only the magnitude, 0.125, is
    // stored as intensity; the sign goes into flag 0x02.
    const float expected = std::fabs(describedParameter(355)->toPhysical(-0.5f));
    EXPECT_EQ(setGroup(355, 2, &quarter, 2, 0), 0);
    EXPECT_FLOAT_EQ(m.targets[0].intensity, expected);
    EXPECT_FLOAT_EQ(m.targets[0].intensity, 0.125f);
    EXPECT_NE(m.targets[0].flags & 0x02, 0);
    // The write is recorded under the plain intensity tag 352, not under the signed tag 355 that
    // was passed.
    EXPECT_EQ(engine->lastTouchedParameter.tag, 352);
    // Position 0.75 is +0.5: the same magnitude as before, and the invert bit must be cleared
    // again.
    EXPECT_EQ(setGroup(355, 2, &threeQuarters, 2, 0), 0);
    EXPECT_FLOAT_EQ(m.targets[0].intensity, 0.125f);
    EXPECT_EQ(m.targets[0].flags & 0x02, 0);
}

TEST_F(SetEngineParameterTest, FilterGuardsAndGroupOnlyClamps)
{
    // Filter types 0 and 84 are turned away before the text is parsed, so the cutoff keeps 0.5 and
    // no service is called, although the entry returns 0.
    for (int32_t filterType : {0, 84}) {
        BParFX& fx = slot(program->insertBus.effectBlocks, 1, BParFX::kFilter, filterType);
        fx.filter.cutoff = 0.5f;
        services.reset();
        EXPECT_EQ(setInstrument(20, 3, "1000", 1, 1), 0);
        EXPECT_FLOAT_EQ(fx.filter.cutoff, 0.5f) << filterType;
        EXPECT_EQ(services.cutoffParses + services.count, 0);
    }
    // A type the guard admits reads the text through the live filter.
    BParFX& fx = slot(program->insertBus.effectBlocks, 1, BParFX::kFilter, 40);
    EXPECT_EQ(setInstrument(20, 3, "1000", 1, 1), 0);
    EXPECT_FLOAT_EQ(fx.filter.cutoff, 0.25f);

    const float sixteen = 16.0f;
    BParFX& groupLoFi = slot(group(0).insertEffects, 0, BParFX::kLoFi);
    BParFX& chainLoFi = slot(program->insertBus.effectBlocks, 0, BParFX::kLoFi);
    EXPECT_EQ(setGroup(133, 1, &sixteen), 0);
    EXPECT_EQ(setInstrument(133, 1, &sixteen, 0, 1), 0);
    // The same 16 ends as 0 in the group's effect but is stored unchanged in the insert chain, so
    // the limit depends on where the effect sits.
    EXPECT_FLOAT_EQ(groupLoFi.lofi.bits, 0.0f);
    EXPECT_FLOAT_EQ(chainLoFi.lofi.bits, 16.0f);
}

TEST_F(SetEngineParameterTest, SelectedGroupsAreWrittenWithTheAddressedOneLast)
{
    addGroups(5);
    for (int32_t g = 0; g < 5; ++g) {
        group(g).selectedForEdit = g == 1 || g == 3;
        slot(group(g).insertEffects, 0, BParFX::kLoFi).outLevel = 0.5f;
    }
    const float level = 0.8f;
    services.reset();
    // Group 1 is addressed and also selected, yet it is written once: group 3 first, then group 1,
    // two re-syncs in all. Group 0 is not selected and keeps 0.5.
    EXPECT_EQ(SetEngineParameter(*engine, kAddress, 16, 1, &level, 0, 1, -1, false, false, true), 0);
    ASSERT_EQ(services.count, 2);
    EXPECT_EQ(services.calls[0].object, &group(3));
    EXPECT_EQ(services.calls[1].object, &group(1));
    EXPECT_FALSE(services.calls[1].allSlots);
    EXPECT_FLOAT_EQ(group(0).insertEffects.slot(0)->outLevel, 0.5f);
    EXPECT_FLOAT_EQ(group(1).insertEffects.slot(0)->outLevel, 0.8f);
    EXPECT_FLOAT_EQ(group(3).insertEffects.slot(0)->outLevel, 0.8f);

    // A group whose slot holds another effect is skipped.
    slot(group(3).insertEffects, 0, BParFX::kFilter, 40).outLevel = 0.5f;
    const float other = 0.3f;
    EXPECT_EQ(SetEngineParameter(*engine, kAddress, 16, 1, &other, 0, 1, -1, false, false, true), 0);
    EXPECT_FLOAT_EQ(group(3).insertEffects.slot(0)->outLevel, 0.5f);
    EXPECT_FLOAT_EQ(group(1).insertEffects.slot(0)->outLevel, 0.3f);
}

TEST_F(SetEngineParameterTest, EditAllBusesReachesBusesOfTheSameSignatureLast)
{
    program->editAllBuses = true;
    for (int32_t b = 0; b < BProgram::kBuses; ++b)
        slot(program->buses[b].effectBlocks, 0, b == 5 ? BParFX::kFilter : BParFX::kDelay);
    const float level = 0.7f;
    services.reset();
    // Selector 2 + 3 means bus 2. With single false and editAllBuses set, the other matching buses
    // are written first and bus 2 last, which gives 15 re-syncs.
    EXPECT_EQ(setInstrument(16, 1, &level, 0, 2 + 3, false), 0);
    ASSERT_EQ(services.count, 15);
    EXPECT_EQ(services.calls[14].index, 2);
    for (int32_t i = 0; i < 15; ++i) {
        EXPECT_EQ(services.calls[size_t(i)].what, 'b');
        EXPECT_EQ(services.calls[size_t(i)].slot, 0);
        EXPECT_NE(services.calls[size_t(i)].index, 5);
    }
    EXPECT_FLOAT_EQ(program->buses[9].effectBlocks.slot(0)->outLevel, 0.7f);
    // 1.0 is the output level that a reset slot starts with, so bus 5 was not written.
    EXPECT_FLOAT_EQ(program->buses[5].effectBlocks.slot(0)->outLevel, 1.0f);

    // Selector -1 writes the send slot without a re-sync.
    BParFX& send = slot(program->sendBlocks, 3, BParFX::kReverb);
    services.reset();
    EXPECT_EQ(setInstrument(244, 1, &level, 3, -1), 0);
    EXPECT_FLOAT_EQ(send.outLevel, 0.7f);
    EXPECT_EQ(services.count, 0);
    // Selector 0 writes the same send slot but does ask for a re-sync.
    EXPECT_EQ(setInstrument(244, 1, &level, 3, 0), 0);
    EXPECT_EQ(services.countOf('s'), 1);
}

TEST_F(SetEngineParameterTest, SourceModeChangesFollowTheirRules)
{
    enginetest::CountingFormManager forms;
    engine->setFormManager(&forms);
    BGroup& g = group(0);

    // Direct from disk needs files that can stream.
    const int32_t zoneIndex = program->addZone(0, nullptr);
    ASSERT_GE(zoneIndex, 0);
    // The zone only borrows this item. It is detached from the zone before it is destroyed, so
    // that the program is not left with a dangling pointer.
    BSamplePoolItem* sample = BSamplePoolItem::create(BPath("/samples/loop.ogg"));
    ASSERT_NE(sample, nullptr);
    program->zone(zoneIndex)->sample = sample;
    const int32_t streaming = 3;
    // The refusal shows in the mode staying 0, not in the return value. The busy display is
    // switched on and off once even so.
    EXPECT_EQ(setGroup(403, 1, &streaming), 0);
    EXPECT_EQ(g.sourceMode.type, 0);
    program->zone(zoneIndex)->sample = nullptr;
    BSamplePoolItem::destroy(sample);
    EXPECT_EQ(forms.busyOn.load(), 1);
    EXPECT_EQ(forms.busyOff.load(), 1);

    // Leaving the time-stretch pro mode drops the stretch targets and the pool.
    // A new group asks for the high-quality kind (1).
    program->resourceManager->setMaxVoices(1, 2);
    const int32_t pro = 8, sampler = 0;
    EXPECT_EQ(setGroup(403, 1, &pro), 0);
    EXPECT_TRUE(program->resourceManager->isActive());
    EXPECT_EQ(program->resourceManager->voiceCount(1), 2);
    // Slots 0 to 4 get one modulator each for destinations 10 to 14, so slot n stands for
    // destination 10 + n in the checks below.
    for (int32_t d = 10; d <= 14; ++d)
        modulator(g, d - 10, BParInternalMod::kLFO, d);
    // This modulator has one ordinary target and one stretch target. It must lose only the second
    // and survive, while a modulator whose last target goes is removed from its slot.
    BParInternalMod& kept = modulator(g, 6, BParInternalMod::kLFO, 5);
    kept.targetCount = 2;
    kept.targets[1].destination = 11;
    services.reset();
    // Writing the current mode again is not a no-op: destinations 11 and 12 are dropped,
    // destination 10 stays and the voice pool remains active.
    EXPECT_EQ(setGroup(403, 1, &pro), 0); // 8 -> 8: formant and grain size go
    EXPECT_EQ(g.internalModulators.slot(1), nullptr);
    EXPECT_EQ(g.internalModulators.slot(2), nullptr);
    EXPECT_NE(g.internalModulators.slot(0), nullptr);
    EXPECT_EQ(kept.targetCount, 1);
    EXPECT_TRUE(program->resourceManager->isActive());
    EXPECT_GE(services.countOf('g'), 1);
    EXPECT_EQ(setGroup(403, 1, &sampler), 0); // 8 -> 0: every stretch target goes
    for (int32_t m = 0; m < 5; ++m)
        EXPECT_EQ(g.internalModulators.slot(m), nullptr) << m;
    EXPECT_NE(g.internalModulators.slot(6), nullptr);
    EXPECT_FALSE(program->resourceManager->isActive());

    // The quality byte: an unchanged value leaves the pool, the group is
    // still re-synced.
    EXPECT_EQ(setGroup(403, 1, &pro), 0);
    // The low byte of the flags is the current quality, so writing it back is an unchanged value.
    const uint8_t quality = uint8_t(g.sourceMode.mode8Flags & 0xFF);
    services.reset();
    EXPECT_EQ(setGroup(412, 1, &quality), 0);
    EXPECT_EQ(program->resourceManager->voiceCount(1), 2);
    EXPECT_EQ(services.countOf('g'), 2);
    const uint8_t normal = 0;
    // Quality 0 moves the pool from kind 1 to kind 0. The earlier setMaxVoices call touched kind 1
    // only, hence 8 voices here and none left in kind 1.
    EXPECT_EQ(setGroup(412, 1, &normal), 0);
    // The efficient kind keeps its maximum of 8 from construction.
    EXPECT_TRUE(program->resourceManager->isActive());
    EXPECT_EQ(program->resourceManager->voiceCount(0), 8);
    EXPECT_EQ(program->resourceManager->voiceCount(1), 0);
    EXPECT_EQ(forms.busyOn.load(), forms.busyOff.load());
    // forms is a local object, so the engine must let go of it before the test returns.
    engine->setFormManager(nullptr);
}

// Tag 545 switches a row between its curve and its table: to the table,
// the curve is sampled into it step by step.
TEST_F(SetEngineParameterTest, RowSwitchToTableSamplesTheCurve)
{
    BParInternalMod& m = modulator(group(0), 0, BParInternalMod::kLFO, 5);
    BModTarget& row = m.targets[0];
    BModCurve* curve = row.useCurve();
    ASSERT_NE(curve, nullptr);
    // The curve falls from 1 to 0, so every sampled step has a value that is easy to predict.
    curve->points[0].y = 1.0f;
    curve->points[1].y = 0.0f;
    const uint8_t toTable = 1;
    EXPECT_EQ(setGroup(545, 1, &toTable, 0, 0), 0);
    ASSERT_TRUE(row.tableMode);
    ASSERT_NE(row.table, nullptr);
    EXPECT_FLOAT_EQ(row.table->values[0], 1.0f);
    // Step p is sampled at p / 128: 1 - 96 / 128 = 0.25. Dividing by 127 would give about 0.244
    // and fail.
    EXPECT_FLOAT_EQ(row.table->values[96], 0.25f);
    EXPECT_TRUE(row.table->isMarked(127));
    // Sampled steps inside the curve are filled but not marked, while the end step 127 is.
    EXPECT_FALSE(row.table->isMarked(64));
}

TEST_F(SetEngineParameterTest, RowsCriteriaAndScriptControls)
{
    BParInternalMod& m = modulator(group(0), 0, BParInternalMod::kLFO, 5);
    BModTable* table = m.targets[0].activateTable();
    ASSERT_NE(table, nullptr);
    const float y = 0.5f;
    for (int32_t point : {0, 127}) {
        // Marks are cleared before each write, so the two counted afterwards come from that write.
        // One of them is the inner neighbour: point 1 for point 0, point 126 for point 127.
        std::fill(std::begin(table->marked), std::end(table->marked), 0u);
        EXPECT_EQ(setGroup(541, 1, &y, 0, point), 0);
        EXPECT_FLOAT_EQ(table->values[point], 0.5f);
        int32_t marked = 0;
        for (int32_t p = 0; p < BModTable::kSteps; ++p)
            marked += table->isMarked(p) ? 1 : 0;
        EXPECT_EQ(marked, 2);
        EXPECT_TRUE(table->isMarked(point == 0 ? 1 : 126));
    }
    // The selector carries the point in its low 16 bits and the row above them. Values out of
    // range are ignored and still answered with 0.
    EXPECT_EQ(setGroup(541, 1, &y, 0, 128), 0); // no point 128
    EXPECT_EQ(setGroup(541, 1, &y, 0, 16 << 16), 0); // no row 16

    // Tag 536: 218 is 18 with the alternate flag.
    const int32_t alternate = 218;
    EXPECT_EQ(setGroup(536, 1, &alternate, 0, 0), 0);
    EXPECT_EQ(m.targets[0].destination, 18);
    EXPECT_NE(m.targets[0].flags & 0x04, 0);

    BGroup& g = group(0);
    for (int32_t c = 0; c < 4; ++c) {
        // Each record gets its own key_min, 40 to 43, so that a moved record can be recognised.
        g.startCriteria[c].mode = c == 2 ? 2 : 1;
        g.startCriteria[c].key_min = int16_t(40 + c);
    }
    const int32_t off = 0;
    // Switching record 2 off closes the gap: record 3 with key_min 43 moves down into its place,
    // and record 3 becomes the free one.
    EXPECT_EQ(setGroup(416, 1, &off, 2), 0);
    EXPECT_EQ(g.startCriteria[2].mode, 1);
    EXPECT_EQ(g.startCriteria[2].key_min, 43);
    EXPECT_EQ(g.startCriteria[3].mode, 0);
    EXPECT_EQ(setGroup(416, 1, &off, 4), 0); // no record 4

    // Script controls of slot kSlot of the instrument.
    ScriptProcessor processor{engine.get()};
    processor.controls = &lists;
    ScriptProcessor* saved = program->scriptProcessors[kSlot];
    // processor is local to this test, so the previous pointer is put back before the test ends.
    program->scriptProcessors[kSlot] = &processor;
    FakeControl& knob = lists.add(kScriptControlKnob, "knob");
    knob.ints[21] = 0;
    knob.ints[22] = 10;
    lists.add(kScriptControlSwitch, "switch");
    FakeControl& pad = lists.add(kScriptControlXY, "pad");
    pad.axisValues = {0.0f, 0.0f};
    const float quarter = 0.25f, half = 0.5f, over = 1.5f;
    services.reset();
    EXPECT_EQ(setInstrument(kScriptKnobTagBase + 256 * kSlot, 2, &quarter, kSlot), 0);
    EXPECT_EQ(setInstrument(kScriptSwitchTagBase + 256 * kSlot, 2, &half, kSlot), 0);
    EXPECT_EQ(setInstrument(kScriptXYTagBase + 256 * kSlot, 2, &over, kSlot, 1), 0);
    // Row 1 is the second knob, but only one is declared: the call returns 0 and reaches no
    // service.
    EXPECT_EQ(setInstrument(kScriptKnobTagBase + 256 * kSlot + 1, 2, &quarter, kSlot), 0); // beyond the count
    ASSERT_EQ(services.count, 3);
    // 0 + 0.25 * (10 - 0) = 2.5, which is rounded to 3.
    EXPECT_EQ(services.calls[0].value, 3.0);
    // A switch position of 0.5 already counts as on.
    EXPECT_EQ(services.calls[1].value, 1.0);
    EXPECT_EQ(services.calls[2].what, 'x');
    // The pad axis is clamped, so 1.5 arrives as 1.
    EXPECT_EQ(services.calls[2].value, 1.0);
    EXPECT_EQ(services.reports, 3);
    program->scriptProcessors[kSlot] = saved;
    for (auto& list : lists.lists)
        list.clear();
}

TEST_F(SetEngineParameterTest, GroupFieldsRebuildDerivedState)
{
    BGroup& g = group(0);
    g.pan = 0.25f;
    const uint8_t on = 1, off = 0;
    // A change of this field negates the pan. Writing the value it already has must not, or the
    // repeated call below would flip the pan back.
    EXPECT_EQ(setGroup(385, 1, &on), 0);
    EXPECT_FLOAT_EQ(g.pan, -0.25f);
    EXPECT_EQ(setGroup(385, 1, &on), 0); // unchanged: the pan stays
    EXPECT_FLOAT_EQ(g.pan, -0.25f);
    EXPECT_EQ(setGroup(385, 1, &off), 0);
    EXPECT_FLOAT_EQ(g.pan, 0.25f);

    const int32_t bus3 = BGroup::kBusTargetBase + 3, channel5 = 5;
    EXPECT_EQ(setGroup(367, 1, &bus3), 0);
    // The bus number is the distance from kBusTargetBase, and the mask has one bit per bus: 3
    // gives bit 3.
    EXPECT_EQ(program->busBits, 1 << 3);
    EXPECT_EQ(setGroup(368, 1, &channel5), 0);
    // Channels count from 1 and bits from 0, so channel 5 is bit 4.
    EXPECT_EQ(program->groupMidiChannels, uint64_t(1) << 4);

    services.reset();
    // The release trigger affects the system script and the key colours, so each is refreshed
    // once, while the recorded re-syncs stay at 0.
    EXPECT_EQ(setGroup(375, 1, &on), 0);
    EXPECT_TRUE(g.releaseTrigger);
    EXPECT_EQ(services.rebuilds, 1);
    EXPECT_EQ(services.keyColourRefreshes, 1);
    EXPECT_EQ(services.count, 0); // group fields re-sync nothing
    EXPECT_EQ(setGroup(366, 1, &on), 0);
    EXPECT_EQ(services.reloads, 1);

    // A source's new controller takes a new link id and re-keys the index.
    BParExternalMod* source = g.externalModulators.resetSlot(4);
    ASSERT_NE(source, nullptr);
    source->sourceType = BParExternalMod::kExternalSource;
    source->source = BParExternalMod::kMidiController;
    source->ccNumber = 1;
    source->classId = 3;
    source->targetCount = 1;
    source->targets[0].destination = 5;
    // The index is published while the source still has controller 1, so the write has an entry to
    // re-key.
    ASSERT_TRUE(program->publishModulatorIndex(nullptr));
    const int32_t controller = 74;
    EXPECT_EQ(setGroup(532, 1, &controller, 16 + 4), 0);
    EXPECT_EQ(source->ccNumber, 74);
    // The link id goes from 3 to 4 along with the controller. The index still has one entry, now
    // under 74: the old key was replaced, not added to.
    EXPECT_EQ(source->classId, 4);
    ASSERT_EQ(program->externalSourceIndex->size(), 1u);
    EXPECT_EQ(program->externalSourceIndex->begin()->controller, 74);
    EXPECT_GE(services.countOf('g'), 1);
    // Column 4 without the offset and source 32 are both ignored, again with a return of 0.
    EXPECT_EQ(setGroup(532, 1, &controller, 4), 0); // a source needs column 16 + n
    EXPECT_EQ(setGroup(532, 1, &controller, 16 + 32), 0);
}

// Tag 547 hands the level to the routing's router: the group's for a group
// index, the instrument's below 0, with the selector's bits 16..23 as the
// channel, 0..15 as the entry and 24..27 as its set.
TEST_F(SetEngineParameterTest, RoutingLevelGoesToTheRouter)
{
    FakeOutputRouter groupRouter;
    FakeOutputRouter ownRouter;
    group(0).outputRouter = &groupRouter;
    program->outputRouter = &ownRouter;
    // 0.625 is exactly representable as a float, so the levels can be compared with EXPECT_EQ.
    const float level = 0.625f;
    // Set 5, channel 2 and entry 300 in one number. The column is passed separately and is the
    // first index of levels, the channel the second.
    const int32_t selector = (5 << 24) | (2 << 16) | 300;
    EXPECT_EQ(setGroup(547, 1, &level, 1, selector), 0);
    EXPECT_EQ(groupRouter.levels[1][2], 0.625f);
    EXPECT_EQ(groupRouter.lastIndex, 300);
    EXPECT_EQ(groupRouter.lastSet, 5);
    EXPECT_EQ(engine->groupRouterLevel(kAddress, 0, 1, 2), 0.625f) << "the query reads what the setter wrote";
    EXPECT_EQ(setInstrument(547, 3, &level, 3, 1 << 16), 0) << "a raw tag ignores the value kind";
    EXPECT_EQ(ownRouter.levels[3][1], 0.625f);
    EXPECT_EQ(groupRouter.levels[3][1], 0.0f);
    // Refused by the router, or no instrument or group: 0 all the same.
    EXPECT_EQ(setGroup(547, 1, &level, 9, selector), 0);
    // The program has one group, so index 4 names none.
    EXPECT_EQ(setGroup(547, 1, &level, 1, selector, 4), 0);
    EXPECT_EQ(SetEngineParameter(*engine, kAddress + 1, 547, 1, &level, 0, 0, 0, true, false, true), 0);
    EXPECT_EQ(SetEngineParameter(*engine, kOutputSectionAddress, 547, 1, &level, 0, -1, 0, true, false, true), 0);
    EXPECT_EQ(services.count, 0) << "a routing level re-syncs nothing";
    // Both routers are local objects and must be detached before they go out of scope.
    group(0).outputRouter = nullptr;
    program->outputRouter = nullptr;
}

// The setter names source n by column 16 + n, the getter by n; both mean its
// kind (not its family) by tag 531.
TEST_F(SetEngineParameterTest, SourceTagsReadBackThroughTheGetter)
{
    BParExternalMod* source = group(0).externalModulators.resetSlot(3);
    ASSERT_NE(source, nullptr);
    source->sourceType = BParExternalMod::kExternalSource;
    source->source = BParExternalMod::kMidiController;
    source->targetCount = 1;
    source->targets[0].destination = 5;
    // The option is wider than 16 bits on purpose: 0x12345 reads back as 0x2345, so only the low
    // 16 bits are kept.
    const int32_t velocity = 7, controller = 21, option = 0x12345;
    EXPECT_EQ(setGroup(531, 1, &velocity, 16 + 3), 0);
    EXPECT_EQ(setGroup(532, 1, &controller, 16 + 3), 0);
    EXPECT_EQ(setGroup(533, 1, &option, 16 + 3), 0);
    EXPECT_EQ(GetEngineParameter(*engine, kAddress, 531, 1, 3, 0, -1).asInt(), 7);
    EXPECT_EQ(GetEngineParameter(*engine, kAddress, 532, 1, 3, 0, -1).asInt(), 21);
    EXPECT_EQ(GetEngineParameter(*engine, kAddress, 533, 1, 3, 0, -1).asInt(), 0x2345);
    // Tag 531 changed the kind to 7 and left the family field alone.
    EXPECT_EQ(source->sourceType, BParExternalMod::kExternalSource);
}

TEST_F(SetEngineParameterTest, OutputStripLockIsReleasedWhenTheResyncThrows)
{
    BParFX& fx = engine->rack().outputs.strips[2].effects[1];
    fx.type = BParFX::kConvolution;
    const int32_t blockSize = 512;
    services.throwOnStripSync = true;
    // The strip is chosen by the address, kOutputSectionAddress + 2, and the effect by column 1.
    EXPECT_THROW(SetEngineParameter(*engine, kOutputSectionAddress + 2, 499, 1, &blockSize, 1, -1, 0, true, false,
                                    true),
                 std::runtime_error);
    // The value is stored before the re-sync, so it remains after the exception; only the lock has
    // to be undone.
    EXPECT_EQ(fx.irc.convolutionBlockSize, 512);
    EXPECT_EQ(engine->lockCount(), 0);
    EXPECT_EQ(services.countOf('o'), 1);
}

TEST(SetFilterType, MovesBetweenFilterAndGraphicEq)
{
    struct Case {
        int32_t cls, code;
        bool answer;
        int32_t cls2, filterType;
    };
    // Type 40 is the starting value, so a 40 in the last column means that the filter type was not
    // touched. Class 8 takes codes 0 and 89 in place and moves to class 24 on 91; class 24 returns
    // to 8 with codes 12 and 90; class 2 refuses.
    const Case cases[] = {
        {8, 0, true, 8, 0},   {8, 89, true, 8, 89},  {8, 90, false, 8, 40}, {8, 91, true, 24, 40},
        {8, 92, false, 8, 40}, {24, 90, true, 8, 90}, {24, 12, true, 8, 12}, {24, 91, false, 24, 40},
        {2, 10, false, 2, 40},
    };
    for (const Case& c : cases) {
        BParFX fx;
        fx.type = c.cls;
        fx.filter.type = 40;
        // A marker value that shows whether the equaliser block was reset.
        fx.sslGEQ.lowGain = 0.9f;
        EXPECT_EQ(fx.setFilterType(c.code), c.answer) << c.cls << " " << c.code;
        EXPECT_EQ(fx.type, c.cls2) << c.cls << " " << c.code;
        EXPECT_EQ(fx.filter.type, c.filterType) << c.cls << " " << c.code;
        // Class 24 with code 91 answers false and keeps its class, yet its equaliser settings are
        // still reset. The return value alone does not tell whether anything changed.
        const bool geqReset = (c.cls == 8 && c.code == 91) || (c.cls == 24 && c.code > 90);
        EXPECT_FLOAT_EQ(fx.sslGEQ.lowGain, geqReset ? BParFXSSLGEQ().lowGain : 0.9f);
    }
}

TEST(SetNoteIndex, EachModeKeepsItsLastValue)
{
    BNoteValueTime note(1.0f, 10000.0f);
    float value = 250.0f; // a free time
    // value is passed by pointer because the call exchanges it: the free time 250 is put aside and
    // the stored beat count, note.third, takes its place.
    note.setNoteIndex(9, &value); // to one beat
    EXPECT_TRUE(note.synced);
    EXPECT_EQ(note.noteIndex(), 9);
    EXPECT_FLOAT_EQ(value, note.third);
    value = 4.0f; // four beats
    note.setNoteIndex(15, &value); // a quarter: the count stays
    EXPECT_FLOAT_EQ(value, 4.0f);
    EXPECT_FLOAT_EQ(note.length, 0.25f);
    // The way back stores the count 4 and returns the 250 kept from the start; the later switch to
    // index 15 brings the 4 back.
    note.setNoteIndex(0, &value); // back to free time
    EXPECT_FALSE(note.synced);
    EXPECT_FLOAT_EQ(value, 250.0f);
    note.setNoteIndex(0, &value); // the current index: nothing
    EXPECT_FLOAT_EQ(value, 250.0f);
    note.setNoteIndex(15, &value);
    EXPECT_FLOAT_EQ(value, 4.0f);
    // A raw value waiting for conversion is clamped to a count first.
    note.mode = 1;
    // 40 exceeds the largest count, so 12 is what gets stored in third, and mode returns to 0 once
    // the conversion is done.
    value = 40.0f;
    note.setNoteIndex(0, &value);
    EXPECT_EQ(note.mode, 0);
    EXPECT_FLOAT_EQ(note.third, 12.0f);
    note.setNoteIndex(22, &value); // no such index
    EXPECT_FALSE(note.synced);
}

// Scripts write on the engine thread inside the audio callback: a group held
// elsewhere is skipped, no spin lock is asked for, the follow-ups that
// reload, analyse or lock are refused, and a parameter write allocates
// nothing.
TEST_F(SetEngineParameterTest, EngineThreadNeverWaitsNorAllocates)
{
    BParInternalMod& m = modulator(group(0), 1, BParInternalMod::kLFO, 5);
    // Makes the test thread the engine thread, and it stays so for the rest of the test.
    engine->jobQueue().beginProcess();
    ASSERT_TRUE(engine->jobQueue().isEngineThread());

    const float volume = 0.3f, intensity = 0.4f;
    const int32_t pro = 8;
    services.reset();
    {
        zt::CountAllocations allocations;
        EXPECT_EQ(SetEngineParameter(*engine, kAddress, 294, 1, &volume, 0, 0, -1, true, true, true), 0);
        EXPECT_EQ(SetEngineParameter(*engine, kAddress, 352, 1, &intensity, 1, 0, 0, true, true, true), 0);
        EXPECT_EQ(SetEngineParameter(*engine, kAddress, 403, 1, &pro, 0, 0, -1, true, true, true), 0);
        // The writes and their recording both fall inside the counted scope, which is why
        // CountingServices keeps its calls in a fixed array.
        EXPECT_EQ(allocations.count(), 0);
    }
    EXPECT_FLOAT_EQ(group(0).volume, 0.3f);
    EXPECT_FLOAT_EQ(m.targets[0].intensity, 0.4f);
    // The mode change is refused here, although the call returned 0.
    EXPECT_EQ(group(0).sourceMode.type, 0);
    // Only the intensity write asks for a re-sync: the volume is a plain group field, and the
    // refused mode change gets that far neither.
    ASSERT_EQ(services.count, 1);
    EXPECT_TRUE(services.calls[0].onEngineThread);
    EXPECT_TRUE(services.calls[0].exclusive);

    std::atomic<bool> held{false}, release{false};
    // The lock is taken by a second thread, so the setter below meets a group that someone else
    // holds.
    std::thread holder([&] {
        group(0).lock.enter();
        held = true;
        while (!release)
            std::this_thread::yield();
        group(0).lock.leave();
    });
    // Without this wait the write could run before the lock is taken and would then succeed.
    while (!held)
        std::this_thread::yield();
    const float other = 0.9f;
    EXPECT_EQ(SetEngineParameter(*engine, kAddress, 294, 1, &other, 0, 0, -1, true, true, true), 0);
    // The flag must be set before join, since the holder keeps looping until it sees it.
    release = true;
    holder.join();
    // The volume is still the 0.3 from the first write: 0.9 was dropped without an error and is
    // not retried.
    EXPECT_FLOAT_EQ(group(0).volume, 0.3f);

    // Off the engine thread a pushNow caller is not exclusive.
    std::thread editor([&] {
        // The same arguments as the intensity write above, so a difference in the recorded flags
        // comes from the calling thread alone.
        SetEngineParameter(*engine, kAddress, 352, 1, &intensity, 1, 0, 0, true, true, true);
    });
    editor.join();
    // One call from the first block plus this one; the skipped volume write recorded nothing. The
    // join above makes it sound to read the services here.
    ASSERT_EQ(services.count, 2);
    EXPECT_FALSE(services.calls[1].onEngineThread);
    EXPECT_FALSE(services.calls[1].exclusive);
}

} // namespace
