#include "engine/parameters/get_engine_parameter.h"

#include "engine/filters/filter_base.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/parameters/script_control_tags.h"
#include "engine/script/tests/fake_script_controls.h"
#include "engine/serialisation/blocks/mod_shaping.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <iterator>
#include <new>
#include <string>

namespace {

// A filter object as the effect synchronisation would make one live: it
// reports a fixed cutoff.
class FixedCutoffFilter final : public BFilterBase_MF {
public:
    float displayCutoffHz() const noexcept override { return 1234.0f; }
    BSoundObj* cloneInto(void* storage) const noexcept override { return new (storage) FixedCutoffFilter(*this); }
};

// One instrument with one group at kAddress, rebuilt for every test.
class GetEngineParameterTest : public ScriptControlEngineTest {
protected:
    void SetUp() override
    {
        ScriptControlEngineTest::SetUp();
        program = engine->rack().createInstrument(kAddress);
        ASSERT_NE(program, nullptr);
        ASSERT_TRUE(program->ensureOneGroup());
        group = program->group(0);
        ASSERT_NE(group, nullptr);
        engine->rack().tempo = 120000;
    }

    BParValue group0(BParTag tag, int32_t kind, int32_t column = 0, int32_t selector = -1)
    {
        return GetEngineParameter(*engine, kAddress, tag, kind, column, 0, selector);
    }
    BParValue instrument(BParTag tag, int32_t kind, int32_t column = 0, int32_t selector = -1)
    {
        return GetEngineParameter(*engine, kAddress, tag, kind, column, -1, selector);
    }

    BParFX& groupSlot(int32_t column, int32_t type)
    {
        BParFX* fx = group->insertEffects.resetSlot(column);
        EXPECT_NE(fx, nullptr);
        fx->type = type;
        return *fx;
    }
    static BParFX& chainSlot(BEffectSlotArray& slots, int32_t column, int32_t type)
    {
        BParFX* fx = slots.resetSlot(column);
        EXPECT_NE(fx, nullptr);
        fx->type = type;
        return *fx;
    }
    // An internal modulator of `type` with one target row.
    BParInternalMod& modulator(int32_t column, int32_t type, int32_t destination, float intensity)
    {
        BParInternalMod* m = group->internalModulators.resetSlot(column);
        EXPECT_NE(m, nullptr);
        m->type = type;
        m->targetCount = 1;
        m->targets[0].destination = destination;
        m->targets[0].intensity = intensity;
        return *m;
    }

    static constexpr int32_t kAddress = 3 * 128 + 1;
    BProgram* program = nullptr;
    BGroup* group = nullptr;
};

TEST_F(GetEngineParameterTest, EntryOrderAndUnknownTags)
{
    // An empty descriptor answers before any path: 0, or the empty text.
    EXPECT_EQ(group0(12, 1).asInt(), 0);
    EXPECT_STREQ(group0(12, 3).asText(), "");
    EXPECT_EQ(instrument(12, 4).asInt(), 0);
    // A tag without a row on the path taken: unknown, so existence is true.
    struct Case {
        BParTag tag;
        int32_t groupIndex;
    };
    for (const Case c : {Case{250, 0}, Case{301, 0}, Case{1068, 0}, Case{2, -1}, Case{548, -1}, Case{5677, -1},
                         Case{458, 0}, Case{212, -1}}) {
        const auto at = [&](int32_t kind) {
            return GetEngineParameter(*engine, kAddress, c.tag, kind, 0, c.groupIndex, -1);
        };
        EXPECT_TRUE(at(4).asBool()) << c.tag;
        EXPECT_EQ(at(1).asInt(), 0) << c.tag;
        EXPECT_STREQ(at(3).asText(), "") << c.tag;
    }
    // A value kind outside 1..4 on a converted tag.
    EXPECT_EQ(group0(294, 7).asInt(), 0);
    // Addresses outside the instrument and strip ranges, and a missing group:
    // the empty answer.
    for (int32_t address : {-1, 8320})
        EXPECT_FALSE(GetEngineParameter(*engine, address, 294, 4, 0, -1, -1).asBool()) << address;
    EXPECT_FALSE(GetEngineParameter(*engine, kAddress, 294, 4, 0, 5, -1).asBool());
    EXPECT_FALSE(GetEngineParameter(*engine, kAddress + 1, 294, 4, 0, 0, -1).asBool());
}

TEST_F(GetEngineParameterTest, BipolarTagsGiveControlPositions)
{
    for (const auto& [pan, position] : {std::pair{-1.0f, 0.0f}, {0.0f, 0.5f}, {1.0f, 1.0f}}) {
        group->pan = pan;
        program->pan = pan;
        EXPECT_FLOAT_EQ(group0(295, 2).asFloat(), position) << pan;
        EXPECT_FLOAT_EQ(instrument(295, 2).asFloat(), position) << pan;
        EXPECT_FLOAT_EQ(group0(295, 1).asFloat(), pan);
    }
    program->tune = 2.0f;
    EXPECT_FLOAT_EQ(instrument(296, 1).asFloat(), 1.0f) << "tune in octaves";
}

TEST_F(GetEngineParameterTest, GroupInsertSlotsByClassAndFilterType)
{
    // Tag 15 needs no slot: an empty one is on, a bypassed one is not.
    EXPECT_TRUE(group0(15, 1, 3).asBool());
    BParFX& filter = groupSlot(3, BParFX::kFilter);
    filter.bypass = true;
    EXPECT_FALSE(group0(15, 1, 3).asBool());

    filter.filter.type = 14;
    filter.filter.cutoff = 0.5f;
    EXPECT_STREQ(group0(20, 3, 3).asText(), " 50.0");
    EXPECT_FLOAT_EQ(group0(20, 1, 3).asFloat(), 0.5f);
    EXPECT_TRUE(group0(20, 4, 3).asBool());
    // Guards: tag 22 wants types 22..33 or 62..63; a Distortion tag wants
    // class 11; an empty column or one beyond the chain has no slot.
    EXPECT_FALSE(group0(22, 4, 3).asBool());
    EXPECT_EQ(group0(65, 1, 3).asInt(), 0);
    EXPECT_FALSE(group0(20, 4, 2).asBool());
    EXPECT_FALSE(group0(20, 4, 8).asBool());
    filter.filter.type = 1;
    EXPECT_FALSE(group0(20, 4, 3).asBool()) << "type 1 is below the filter range";

    // Raw head fields: class code, filter type, bypass; zero when absent.
    filter.filter.type = 14;
    EXPECT_EQ(group0(429, 1, 3).asInt(), BParFX::kFilter);
    EXPECT_EQ(group0(430, 3, 3).asInt(), 14) << "raw tags answer raw whatever the kind";
    EXPECT_EQ(group0(431, 1, 3).asInt(), 1);
    EXPECT_EQ(group0(429, 4, 2).asInt(), 0);

    // The effect's CPU load counts only while the group plays. It is the
    // last rendered block's: the block's end moves the running sum to the
    // shown copy and clears the sum.
    filter.runtimeValues[0] = -1.0f;
    filter.runtimeValues[1] = 0.25f;
    group->voiceCount = 0;
    EXPECT_FLOAT_EQ(group0(17, 1, 3).asFloat(), -1.0f);
    group->voiceCount = 2;
    EXPECT_FLOAT_EQ(group0(17, 1, 3).asFloat(), 0.25f);
    group->voiceCount = 0;
}

TEST_F(GetEngineParameterTest, SurroundPannerFieldsAndTheChangedByte)
{
    BParFX& panner = groupSlot(0, BParFX::kSurroundPanner);
    panner.surroundPanner.changed = 1;
    EXPECT_TRUE(group0(465, 1).asBool());
    EXPECT_FALSE(group0(465, 1).asBool()) << "one reader consumes a change";
    panner.surroundPanner.speakers.points[3].x = 0.75f;
    panner.surroundPanner.speakers.points[3].flags = 5;
    panner.surroundPanner.sources.count = 4;
    EXPECT_FLOAT_EQ(group0(476, 1, 0, 3 << 16).asFloat(), 0.75f);
    EXPECT_EQ(group0(478, 1, 0, 3 << 16).asInt(), 5);
    EXPECT_EQ(group0(483, 1).asInt(), 4);
    // A speaker index beyond 15 leaves the point list: the empty answer.
    EXPECT_FALSE(group0(476, 4, 0, 16 << 16).asBool());
    EXPECT_TRUE(group0(476, 4, 0, 15 << 16).asBool());
    // Every sub-block is kept whatever the class: a Twang field on a panner
    // slot (the stored "polyphonic" is the opposite of the member).
    panner.twang.monophonic = false;
    EXPECT_EQ(group0(450, 1).asInt(), 1);
    EXPECT_FALSE(group0(450, 4, 1).asBool()) << "no slot";
}

TEST_F(GetEngineParameterTest, InstrumentChainsBySelector)
{
    BParFX& insertChorus = chainSlot(program->insertBus.effectBlocks, 0, BParFX::kChorus);
    insertChorus.chorus.depth = 0.25f;
    BParFX& sendChorus = chainSlot(program->sendBlocks, 0, BParFX::kChorus);
    sendChorus.chorus.depth = 0.5f;
    sendChorus.outLevel = 8.0f;
    BParFX& filter = chainSlot(program->insertBus.effectBlocks, 1, BParFX::kFilter);
    filter.filter.type = 14;
    filter.filter.cutoff = 0.5f;
    BParFX& busFilter = chainSlot(program->buses[0].effectBlocks, 2, BParFX::kFilter);
    busFilter.filter.type = 14;

    EXPECT_FLOAT_EQ(instrument(245, 1, 0, 0).asFloat(), 4.0f) << "limited to 4";
    EXPECT_FLOAT_EQ(instrument(244, 1, 0, 0).asFloat(), 8.0f);
    struct Case {
        int32_t selector;
        float depth; // 0: the empty answer
    };
    for (const Case c : {Case{-1, 0.5f}, Case{0, 0.5f}, Case{1, 0.25f}, Case{2, 0.5f}, Case{3, 0.0f},
                         Case{(7 << 16) | 1, 0.25f}}) {
        EXPECT_FLOAT_EQ(instrument(250, 1, 0, c.selector).asFloat(), c.depth) << c.selector;
        EXPECT_EQ(instrument(250, 4, 0, c.selector).asBool(), c.depth != 0.0f) << c.selector;
    }
    // Selector 2 reads only the send slots: no insert-effect tags.
    EXPECT_STREQ(instrument(20, 3, 1, 2).asText(), "");
    EXPECT_STREQ(instrument(20, 3, 1, 0).asText(), " 50.0");
    // A free insert slot does not fall back to the bus; the bus selector
    // reads the bus.
    EXPECT_FALSE(instrument(20, 4, 2, 1).asBool());
    EXPECT_TRUE(instrument(20, 4, 2, 3).asBool());
    EXPECT_EQ(instrument(429, 1, 2, 3).asInt(), BParFX::kFilter);
    EXPECT_EQ(instrument(486, 1, 0, 0).asInt(), BParFX::kChorus);
    EXPECT_EQ(instrument(488, 1, 5, 0).asInt(), -1) << "no send slot: the main output";

    // Bus parameters need a bus selector.
    program->buses[4].volume = 0.75f;
    EXPECT_FLOAT_EQ(instrument(301, 1, 0, 7).asFloat(), 0.75f);
    EXPECT_FALSE(instrument(301, 4, 0, 0).asBool());
    // The CPU load of the source stage has no object here: -1, and what text
    // and existence callers take.
    EXPECT_FLOAT_EQ(instrument(11, 1).asFloat(), -1.0f);
    EXPECT_STREQ(instrument(11, 3).asText(), "-1.00");
    EXPECT_TRUE(instrument(11, 4).asBool());
}

// The slot's volume, pan and aux sends belong to the rack slot: a bank reads
// them at any of its addresses, also with no program there, the way its
// header's faders show them.
TEST_F(GetEngineParameterTest, SlotTagsReadTheRackSlotWithoutAProgramThere)
{
    const int32_t slot = engine->newBank();
    ASSERT_GE(slot, 0);
    BProgramContainer& bank = *engine->rack().slot(slot);
    ASSERT_EQ(bank.kind(), BProgramContainer::kBank);
    bank.volume = 0.25f;
    bank.pan = 0.5f;
    engine->rack().auxSends[slot][2] = 0.75f;
    struct Case {
        BParTag tag;
        float value;
    };
    for (const int32_t program : {0, 5})
        for (const Case c : {Case{305, 0.25f}, Case{306, 0.5f}, Case{310, 0.75f}}) {
            const int32_t address = slot * BProgramContainer::kPrograms + program;
            ASSERT_EQ(engine->rack().program(address), nullptr);
            EXPECT_FLOAT_EQ(GetEngineParameter(*engine, address, c.tag, 1, 0, -1, -1).asFloat(), c.value)
                << c.tag << " at program " << program;
        }
    // Pan in the middle is the middle of its fader, not its left end.
    EXPECT_NEAR(GetEngineParameter(*engine, slot * BProgramContainer::kPrograms, 306, 2, 0, -1, -1).asFloat(),
                0.75f, 1e-4);
    bank.pan = 0.0f;
    EXPECT_NEAR(GetEngineParameter(*engine, slot * BProgramContainer::kPrograms, 306, 2, 0, -1, -1).asFloat(),
                0.5f, 1e-4);
}

TEST_F(GetEngineParameterTest, OutputStripsReadTheirSlotsOnly)
{
    OutputPartition& strip = engine->rack().outputs.strips[2];
    strip.effects[1].setDefaults();
    strip.effects[1].type = BParFX::kGainer;
    strip.effects[1].gainer.gain = 6.0f;
    const int32_t address = 8192 + 2;
    EXPECT_FLOAT_EQ(GetEngineParameter(*engine, address, 268, 1, 1, -1, -1).asFloat(), 6.0f);
    EXPECT_FLOAT_EQ(GetEngineParameter(*engine, address, 269, 1, 1, -1, -1).asFloat(), 4.0f);
    EXPECT_FALSE(GetEngineParameter(*engine, address, 268, 4, 4, -1, -1).asBool()) << "a strip has four slots";
    // Program, bus, container and aux tags have no object on a strip.
    for (BParTag tag : {294, 305, 308, 369})
        EXPECT_TRUE(GetEngineParameter(*engine, address, tag, 4, 1, -1, -1).asBool()) << tag;
    strip.effects[1].setDefaults();
}

TEST_F(GetEngineParameterTest, SourceModeStartCriteriaAndDynamics)
{
    BParSrcMode& mode = group->sourceMode;
    mode.type = BParSrcMode::kTimeMachine3;
    mode.speed = 0.0f;
    const std::string shown = group0(4, 3).asText();
    BParValueRequest percent = BParValueRequest::forTag(4, 3, 120.0f);
    EXPECT_EQ(shown, std::string(percent.convert(0.01f, nullptr).asText())) << "the lowest speed is shown";
    EXPECT_EQ(shown, "1.0");
    EXPECT_FLOAT_EQ(group0(4, 1).asFloat(), 0.0f) << "only the text is raised";
    mode.type = BParSrcMode::kStreaming;
    EXPECT_STREQ(group0(4, 3).asText(), "");
    EXPECT_FALSE(group0(4, 4).asBool());
    EXPECT_EQ(group0(403, 1).asInt(), BParSrcMode::kStreaming);
    mode.zoneLockedSpeed = true;
    EXPECT_EQ(group0(407, 1).asInt(), 22);

    BParStartCriteria& criterion = group->startCriteria[2];
    criterion.mode = BParStartCriteria::kOnKey;
    criterion.sliceZoneIdx = 9;
    criterion.cycleClass = 4;
    EXPECT_FALSE(group0(422, 4, 2).asBool());
    EXPECT_EQ(group0(422, 1, 2).asInt(), 0);
    EXPECT_EQ(group0(423, 1, 2).asInt(), 9);
    criterion.mode = BParStartCriteria::kCycleRoundRobin;
    EXPECT_EQ(group0(422, 1, 2).asInt(), 4);
    EXPECT_TRUE(group0(422, 4, 2).asBool());
    EXPECT_FALSE(group0(423, 4, 4).asBool()) << "four criteria";

    group->dynamics.values[5] = 0.25f;
    EXPECT_FLOAT_EQ(group0(298, 1, 5).asFloat(), 0.25f);
    for (int32_t column : {64, -1})
        EXPECT_EQ(group0(298, 1, column).asInt(), 0) << column;
}

TEST_F(GetEngineParameterTest, ModulatorsSourcesAndTargetRows)
{
    BParInternalMod& lfo = modulator(1, BParInternalMod::kLFO, 6, 0.5f);
    lfo.lfo.waveform = 3;
    EXPECT_EQ(group0(506, 1, 1).asInt(), BParInternalMod::kLFO);
    EXPECT_EQ(group0(507, 1, 1).asInt(), 3);
    EXPECT_STREQ(group0(352, 3, 1).asText(), "  6.0") << "pitch destinations show semitones";
    lfo.targets[0].destination = 24;
    EXPECT_STREQ(group0(352, 3, 1).asText(), " 50.0");
    EXPECT_FLOAT_EQ(group0(355, 1, 1).asFloat(), 0.5f);
    // A modulator without a destination is not in use.
    BParInternalMod& idle = modulator(4, BParInternalMod::kEnvelope, 0, 1.0f);
    (void)idle;
    EXPECT_EQ(group0(506, 1, 4).asInt(), 0);
    EXPECT_FALSE(group0(317, 4, 4).asBool());

    // External source 2 through column 18 (tags 352, 536..) or 2 (531..).
    BParExternalMod* source = group->externalModulators.resetSlot(2);
    ASSERT_NE(source, nullptr);
    source->sourceType = BParExternalMod::kExternalSource;
    source->source = BParExternalMod::kMidiController;
    source->ccNumber = 11;
    source->targetCount = 1;
    source->targets[0].destination = 18;
    source->targets[0].flags = 0x02 | 0x04;
    source->targets[0].intensity = 0.25f;
    EXPECT_EQ(group0(536, 1, 18).asInt(), 218);
    EXPECT_EQ(group0(537, 1, 18).asInt(), 1);
    EXPECT_EQ(group0(532, 1, 2).asInt(), 11);
    EXPECT_EQ(group0(531, 1, 2).asInt(), BParExternalMod::kMidiController) << "the kind, not the family";
    EXPECT_FLOAT_EQ(group0(356, 1, 2).asFloat(), -0.25f) << "inverted rows negate";
    EXPECT_EQ(group0(536, 1, 2).asInt(), 0) << "column 2 is internal modulator 2, which is empty";
    // At instrument level both inner reads are unknown: 0, and its position.
    EXPECT_FLOAT_EQ(instrument(355, 1).asFloat(), 0.0f);
    EXPECT_FLOAT_EQ(instrument(355, 2).asFloat(), 0.5f);

    // Shapers: 545 whether the table is active, 539 its ready byte, 541 an
    // entry of row (selector >> 16).
    BModTable* table = lfo.targets[0].activateTable();
    ASSERT_NE(table, nullptr);
    table->values[7] = 0.625f;
    EXPECT_TRUE(group0(545, 1, 1, 0).asBool());
    EXPECT_TRUE(group0(539, 1, 1, 0).asBool());
    EXPECT_FLOAT_EQ(group0(541, 1, 1, 7).asFloat(), 0.625f);
    EXPECT_FALSE(group0(541, 4, 1, 128).asBool()) << "128 entries";
    EXPECT_FALSE(group0(545, 4, 1, 16).asBool()) << "16 rows";
    lfo.targets[0].useCurve();
    EXPECT_FALSE(group0(545, 1, 1, 0).asBool());
}

TEST_F(GetEngineParameterTest, ScriptControlsReadOnTheInstrumentPath)
{
    ScriptProcessor processor{engine};
    processor.controls = &lists;
    ScriptProcessor* saved = program->scriptProcessors[kSlot];
    program->scriptProcessors[kSlot] = &processor;
    for (int i = 0; i < 6; ++i)
        lists.add(1, "knob");
    lists.lists[1][5].head.value = 42;
    const BParTag knob5 = kScriptKnobTagBase + 256 * kSlot + 5;
    EXPECT_FLOAT_EQ(instrument(knob5, 1, kSlot).asFloat(), 42.0f);
    EXPECT_STREQ(instrument(knob5, 3, kSlot).asText(), "42");
    EXPECT_TRUE(instrument(knob5, 4, 3).asBool()) << "a lower slot's row: unknown";
    EXPECT_TRUE(group0(knob5, 4, kSlot).asBool()) << "no script controls on the group path";
    EXPECT_EQ(group0(knob5, 1, kSlot).asInt(), 0);
    program->scriptProcessors[kSlot] = saved;
}

TEST_F(GetEngineParameterTest, RunningFilterGivesTheCutoffTextOfOtherTypes)
{
    // A filter runs at the rate an audio device gave the engine (before one
    // the text is the filter's at the common rate).
    engine->setSampleRate(44100.0);
    BParFX& filter = groupSlot(5, BParFX::kFilter);
    filter.filter.type = 2;
    EXPECT_FLOAT_EQ(engine->filterCutoffHz(kAddress, 0, -1, 5), 0.0f) << "no live object";
    FixedCutoffFilter object;
    BSoundObjSlot& slot = group->effectObjects[5];
    slot.object = &object;
    slot.live = true;
    EXPECT_FLOAT_EQ(engine->filterCutoffHz(kAddress, 0, -1, 5), 1234.0f);
    EXPECT_STREQ(group0(20, 3, 5).asText(), "  1.2k");
    filter.type = BParFX::kChorus;
    EXPECT_FLOAT_EQ(engine->filterCutoffHz(kAddress, 0, -1, 5), 0.0f) << "not a filter";
    slot.object = nullptr;
    slot.live = false;
}

TEST_F(GetEngineParameterTest, AudioThreadReadsAllocateNothing)
{
    groupSlot(0, BParFX::kFilter).filter.type = 14;
    modulator(1, BParInternalMod::kLFO, 24, 0.5f);
    chainSlot(program->sendBlocks, 0, BParFX::kDelay).delay.noteValueTime.synced = true;
    chainSlot(program->insertBus.effectBlocks, 0, BParFX::kCompressor);
    struct Read {
        BParTag tag;
        int32_t column, groupIndex, selector;
    };
    const Read reads[] = {{20, 0, 0, -1},  {295, 0, 0, -1}, {4, 0, 0, -1},   {352, 1, 0, 0},  {355, 1, 0, 0},
                          {536, 1, 0, 0},  {465, 0, 0, -1}, {279, 0, -1, 0}, {148, 0, -1, 1}, {294, 0, -1, -1},
                          {308, 0, -1, -1}, {134, 0, -1, 0}, {250, 0, 0, -1}};
    for (const Read& read : reads) // the threads' text buffers exist from here on
        GetEngineParameter(*engine, kAddress, read.tag, 3, read.column, read.groupIndex, read.selector);
    int64_t allocations = -1;
    BParValue answers[4][std::size(reads)];
    {
        zt::CountAllocations counter;
        int32_t k = 0;
        for (int32_t kind : {1, 2, 4, 3}) {
            for (size_t i = 0; i < std::size(reads); ++i)
                answers[k][i] = GetEngineParameter(*engine, kAddress, reads[i].tag, kind, reads[i].column,
                                                   reads[i].groupIndex, reads[i].selector);
            ++k;
        }
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_FLOAT_EQ(answers[0][3].asFloat(), 0.5f) << "intensity";
    EXPECT_FLOAT_EQ(answers[1][1].asFloat(), 0.5f) << "centre pan";
    EXPECT_TRUE(answers[2][0].asBool()) << "cutoff exists";
    EXPECT_STREQ(answers[3][3].asText(), " 50.0");
}

} // namespace
