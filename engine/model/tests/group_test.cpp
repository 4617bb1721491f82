/*
 * Checks a group on its own, then the program operations that add, mute and scan groups and zones.
 * The first fixture takes bare groups from the global object pool and covers their defaults,
 * routing tables, start criteria and reset. The second builds an engine with one instrument, and
 * small recording classes plugged into that engine show which calls an add sends out. Both kinds
 * of test compare the pool's byte count before and after an operation to see whether blocks were
 * taken or returned. The last test lets a simulated audio thread walk the lists while zones and
 * groups are added through the job queue.
 */
#include "engine/model/group.h"

#include "engine/effects/effect_spatial.h"
#include "engine/serialisation/blocks/par_fx_surround.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"

#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace enginetest;

// The group comes from the pool rather than from new, so it has to go back through deleteGroup.
// Callers check the result for null before they use it.
BGroup* newGroup() { return BPoolMem::allocateArray<BGroup>(globalObjectPool(), 1); }
void deleteGroup(BGroup* g) { BPoolMem::deleteObject(globalObjectPool(), g); }

// These groups belong to no program, which is why engine() is expected to be null further down.
class GroupTest : public PoolsTest {};

TEST_F(GroupTest, ANewGroupHoldsTheDefaultFormulaAndEmptyTables)
{
    BGroup* g = newGroup();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->modulationFormulas.size(), 1u);
    EXPECT_EQ(std::string(g->modulationFormulas[0].text()),
              "on modulate\r\n    $out := $in * (1.0 - (1.0 - $signal) * ...\r\n         $intensity)\r\nend on\r\n");
    // The table for n channels has n input rows, and every row has 16 output columns whatever n
    // is. A cell is addressed as (column, row), that is output first and input second.
    for (int32_t n = 1; n <= 16; ++n) {
        const BGroupOutputRoutingBase* table = g->routing.forChannels(n);
        ASSERT_NE(table, nullptr);
        for (int32_t row = 0; row < n; ++row)
            for (int32_t column = 0; column < 16; ++column)
                ASSERT_EQ(table->get(column, row), 0);
    }
    // Only 1 to 16 select a table. The counts just outside that range, 0 and 17, give null, so a
    // caller with an unchecked count has to test the pointer.
    EXPECT_EQ(g->routing.forChannels(0), nullptr);
    EXPECT_EQ(g->routing.forChannels(17), nullptr);
    for (int16_t order : g->modulationOrder)
        EXPECT_EQ(order, -1);
    EXPECT_EQ(g->name, "default group");
    EXPECT_FLOAT_EQ(g->volume, 0.5f);
    EXPECT_FLOAT_EQ(g->tune, 1.0f);
    EXPECT_EQ(g->midiChannel, -1);
    EXPECT_EQ(g->outputTarget, -1);
    EXPECT_EQ(g->voiceGroup, -1);
    EXPECT_EQ(g->fxIdxAmpSplitPoint, 6);
    EXPECT_EQ(g->referenceZoneIdx, -1);
    EXPECT_TRUE(g->selectedForEdit);
    EXPECT_TRUE(g->keyTracking);
    EXPECT_TRUE(g->releaseTriggerNoteMonophonic);
    EXPECT_EQ(g->storedVersion, 149);
    EXPECT_EQ(g->chunkId(), 4);
    EXPECT_TRUE(g->lock.isCreated());
    EXPECT_EQ(g->stackNext(), nullptr);
    EXPECT_EQ(g->engine(), nullptr);
    EXPECT_EQ(g->automation.capacity(), 16);
    EXPECT_EQ(g->automation.pool(), globalObjectPool());
    EXPECT_EQ(g->text.pool(), globalStringPool());
    // The default limits 24 and 24 are present even though mode 0 leaves the criterion unused.
    // Code that reads key_min therefore has to look at the mode first.
    for (const BParStartCriteria& c : g->startCriteria) {
        EXPECT_EQ(c.mode, 0);
        EXPECT_EQ(c.key_min, 24);
        EXPECT_EQ(c.key_max, 24);
        EXPECT_EQ(c.controller, 1);
        EXPECT_EQ(c.cc_max, 64);
        EXPECT_EQ(c.sliceZoneIdx, -1);
        EXPECT_EQ(c.storedVersion, 112);
    }
    const BParSrcMode& m = g->sourceMode;
    EXPECT_EQ(m.type, BParSrcMode::kSampler);
    EXPECT_EQ(m.blockVersion, 0x0102);
    EXPECT_FLOAT_EQ(m.grainLength, 6.0f);
    EXPECT_FLOAT_EQ(m.sliceRelease, 12.5f);
    EXPECT_EQ(m.transientSize, 2048);
    EXPECT_TRUE(m.hiQuality);
    EXPECT_TRUE(m.sliceAutoPlay);
    EXPECT_FALSE(m.noteValue_speed.synced);
    EXPECT_FLOAT_EQ(m.noteValue_speed.length, 1.0f);
    for (float v : g->dynamics.values)
        EXPECT_EQ(v, 0.0f);
    EXPECT_FLOAT_EQ(g->sendLevels.levels[0], 1.0f);
    deleteGroup(g);
}

TEST_F(GroupTest, RoutingCellsShareTheirByte)
{
    // A cell takes four bits, so 16 columns fill 8 bytes per row and this table has 32 bytes. An
    // even column is the low half of its byte and the odd column after it the high half.
    BGroupOutputRouting<4> table;
    EXPECT_TRUE(table.set(2, 0, 0xA));
    EXPECT_TRUE(table.set(3, 0, 7));
    // Columns 2 and 3 both land in byte 2 / 2 = 1: 0xA in the low half and 7 in the high half make
    // 0x7A.
    EXPECT_EQ(table.rows[1], 0x7A);
    EXPECT_EQ(table.get(3, 0), 7);
    EXPECT_EQ(table.get(2, 0), 0xA);
    // Overwriting 7 with 9 has to clear the old bits first. Merely or-ing them in would leave 7 |
    // 9 = 15, and writing the whole byte would lose the 0xA next to it.
    EXPECT_TRUE(table.setEntry(3, 0, 9));
    EXPECT_EQ(table.entry(3, 0), 9);
    EXPECT_EQ(table.entry(2, 0), 0xA);
    EXPECT_TRUE(table.set(15, 3, 15));
    // Row 3 starts at byte 24 and column 15 is the high half of its eighth byte, so the last cell
    // of the table is byte 31 and the value 15 appears there as 0xF0.
    EXPECT_EQ(table.rows[3 * 8 + 7], 0xF0);

    // Cells outside the table or values outside 0 .. 15 are refused.
    const uint8_t before[32] = {};
    BGroupOutputRouting<4> other;
    for (const auto& [column, row, value] :
         {std::tuple{16, 0, 1}, {-1, 0, 1}, {0, 4, 1}, {0, -1, 1}, {0, 0, 16}, {0, 0, -1}})
        EXPECT_FALSE(other.set(column, row, value));
    EXPECT_EQ(std::memcmp(other.rows, before, sizeof before), 0);
    // Reading outside the table gives 0, the same value as an empty cell. A caller can't tell the
    // two apart from the result alone.
    EXPECT_EQ(table.get(16, 0), 0);
    EXPECT_EQ(table.get(0, 4), 0);

    table.clear();
    EXPECT_EQ(std::memcmp(table.rows, before, sizeof before), 0);
    BGroupOutputRouting<1> one;
    // The row limit follows the template argument: with one row, row 1 is already outside,
    // although it would be valid in the larger tables.
    EXPECT_FALSE(one.set(0, 1, 3));
    EXPECT_EQ(sizeof one.rows, 8u);
}

// The codes of table `n` as text, one row per input, one digit per output.
std::string routingRows(const BGroup& g, int32_t n, int32_t outputs = 8)
{
    // A code from 0 to 9 becomes one digit; a larger one would print as the character that follows
    // '9', such as ':' for 10. With the default of 8 outputs, columns 8 to 15 do not appear in the
    // text, so tests that care about them read the cells directly.
    std::string out;
    const BGroupOutputRoutingBase* table = g.routing.forChannels(n);
    for (int32_t input = 0; input < n; ++input) {
        if (input)
            out += ' ';
        for (int32_t output = 0; output < outputs; ++output)
            out += char('0' + table->get(output, input));
    }
    return out;
}

TEST_F(GroupTest, TheDefaultRoutingFeedsInputJToOutputJModTheChannelCount)
{
    BGroup* g = newGroup();
    ASSERT_NE(g, nullptr);
    g->channelCount = 2;
    // A stray value in a cell that the default pattern leaves at 0. It shows that the reset clears
    // the table before filling it.
    g->routing.forChannels(4)->set(5, 0, 9);
    g->resetOutputRouting();
    // Code 4 goes to output = input mod channelCount. With 2 channels, inputs 0 and 2 feed output
    // 0 and inputs 1 and 3 feed output 1.
    EXPECT_EQ(routingRows(*g, 4), "40000000 04000000 40000000 04000000") << "what was there is cleared";
    EXPECT_EQ(routingRows(*g, 1), "40000000");

    // Any input mod 1 is 0, so in all 16 tables every input feeds output 0 and the other 15
    // columns stay empty. This loop covers the columns that the text form leaves out.
    g->channelCount = 1;
    g->resetOutputRouting();
    for (int32_t n = 1; n <= 16; ++n)
        for (int32_t input = 0; input < n; ++input)
            for (int32_t output = 0; output < 16; ++output)
                ASSERT_EQ(g->routing.forChannels(n)->get(output, input), output == 0 ? 4 : 0) << n;

    g->channelCount = 4;
    g->resetOutputRouting();
    // The modulus is the group's channel count, not the table's size: with 4 channels the six
    // inputs wrap after the fourth, so inputs 4 and 5 start again at outputs 0 and 1.
    EXPECT_EQ(routingRows(*g, 6), "40000000 04000000 00400000 00040000 40000000 04000000");
    EXPECT_TRUE(g->routing.forChannels(6)->set(3, 2, 9));
    EXPECT_EQ(g->routing.forChannels(6)->get(2, 2), 4) << "output 3 keeps output 2's nibble";

    // A live surround panner in an insert slot gives its own output count.
    BSoundObjSlot& slot = g->effectObjects[1];
    slot.create<BEffectSurroundPanner>();
    ASSERT_NE(slot.object, nullptr);
    // The panner only takes part once its slot is live, so the flag is set before the count is
    // asked for.
    slot.live = true;
    slot.object->classId = 0x40600;
    // Its speaker layout counts, not the chain width its base was given.
    static_cast<BEffectBase*>(slot.object)->setChannelCount(2);
    BParFXSurroundPanner layout{};
    layout.speakers.count = 6;
    static_cast<BEffectSurroundPanner*>(slot.object)->setPannerParameters(layout);
    // Three counts compete here: 4 from the group, 2 from the effect's base and 6 from the speaker
    // layout. The result 6 can only come from the layout.
    EXPECT_EQ(g->routedChannelCount(), 6);
    g->resetOutputRouting();
    // Inputs 0 to 5 now have an output each, and inputs 6 and 7 wrap to outputs 0 and 1 because 6
    // mod 6 = 0 and 7 mod 6 = 1.
    EXPECT_EQ(routingRows(*g, 8), "40000000 04000000 00400000 00040000 00004000 00000400 40000000 04000000");
    slot.object->bypassed = 1;
    EXPECT_EQ(g->routedChannelCount(), 4) << "a bypassed one does not";
    // The slot stops being live before its object is released, so that it is not marked live while
    // it holds nothing.
    slot.live = false;
    slot.release();

    // There is no remainder for a count of 0, so this case has to be handled apart. The tables
    // still hold the six-channel pattern at this point, which makes the clearing visible.
    g->channelCount = 0;
    g->resetOutputRouting();
    for (int32_t n = 1; n <= 16; ++n)
        for (int32_t input = 0; input < n; ++input)
            for (int32_t output = 0; output < 16; ++output)
                ASSERT_EQ(g->routing.forChannels(n)->get(output, input), 0) << "count 0 leaves table " << n << " cleared";

    g->channelCount = 2;
    g->resetOutputRouting();
    // Without the flag, the one-channel reset below would send all four inputs to output 0. The
    // two-channel pattern that survives shows that the tables were neither cleared nor refilled.
    g->holdOutputRouting = true;
    g->channelCount = 1;
    g->resetOutputRouting();
    EXPECT_EQ(routingRows(*g, 4), "40000000 04000000 40000000 04000000") << "the keep flag keeps every table";
    deleteGroup(g);
}

TEST_F(GroupTest, StartCriteriaCompareByMode)
{
    BGroup* a = newGroup();
    BGroup* b = newGroup();
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(BGroup::sameStartCriteria(*a, *b));

    // Random cycling matches nothing, not even the same group compared with itself. Callers can't
    // rely on a group being equal to itself.
    a->startCriteria[0].mode = b->startCriteria[0].mode = BParStartCriteria::kCycleRandom;
    EXPECT_FALSE(BGroup::sameStartCriteria(*a, *b));
    EXPECT_FALSE(BGroup::sameStartCriteria(*a, *a));

    a->startCriteria[0].mode = b->startCriteria[0].mode = BParStartCriteria::kOnKey;
    a->startCriteria[0].key_min = b->startCriteria[0].key_min = 36;
    EXPECT_TRUE(BGroup::sameStartCriteria(*a, *b));
    // For a key switch both limits count. Here key_min is 36 in both groups, and only key_max
    // differs, 24 against 40.
    b->startCriteria[0].key_max = 40;
    EXPECT_FALSE(BGroup::sameStartCriteria(*a, *b));
    b->startCriteria[0].key_max = 24;
    // The controller of a key switch does not count; the join counts only
    // while a later criterion of the first group is in use.
    b->startCriteria[0].controller = 9;
    b->startCriteria[0].nextCriteria = BParStartCriteria::kOr;
    EXPECT_TRUE(BGroup::sameStartCriteria(*a, *b));
    // Criterion 2 comes into use while criterion 1 is still empty, and that is enough for the join
    // of criterion 0 to count. The kOr set above now separates the groups, and setting kAnd, which
    // equals the other group's default, joins them again.
    a->startCriteria[2].mode = b->startCriteria[2].mode = BParStartCriteria::kCycleRoundRobin;
    EXPECT_FALSE(BGroup::sameStartCriteria(*a, *b));
    b->startCriteria[0].nextCriteria = BParStartCriteria::kAnd;
    EXPECT_TRUE(BGroup::sameStartCriteria(*a, *b));
    // Round robin brings in its own field: two groups with the same mode but different cycle
    // classes are not the same.
    b->startCriteria[2].cycleClass = 2;
    EXPECT_FALSE(BGroup::sameStartCriteria(*a, *b));
    b->startCriteria[2].cycleClass = 0;

    a->startCriteria[1].mode = b->startCriteria[1].mode = BParStartCriteria::kSliceTrigger;
    b->startCriteria[1].sequencerOnly = true;
    EXPECT_FALSE(BGroup::sameStartCriteria(*a, *b));
    // sequencerOnly still differs between the groups, but it belongs to the slice trigger mode.
    // Once both criteria are in controller mode it is ignored, and the controller limits count
    // instead.
    a->startCriteria[1].mode = b->startCriteria[1].mode = BParStartCriteria::kOnController;
    EXPECT_TRUE(BGroup::sameStartCriteria(*a, *b));
    b->startCriteria[1].cc_min = 3;
    EXPECT_FALSE(BGroup::sameStartCriteria(*a, *b));
    deleteGroup(a);
    deleteGroup(b);
}

TEST_F(GroupTest, CompactingStartCriteriaClosesEveryGap)
{
    // Modes in, modes out; the key range tags each criterion so that its
    // other fields can be seen moving with it.
    struct Row {
        std::array<int32_t, 4> in, out;
        std::array<int16_t, 4> keysOut;
    };
    constexpr int32_t N = BParStartCriteria::kNone, K = BParStartCriteria::kOnKey,
                      C = BParStartCriteria::kOnController, R = BParStartCriteria::kCycleRoundRobin;
    // Modes in, modes out, then the key tags. For {N, K, N, K} the used criteria 1 and 3 move to
    // places 0 and 1 in their old order. The places freed at the end get mode N but carry the tag
    // of the last criterion, 3, as repeated shifts down by one would leave them. With nothing in
    // use, nothing moves and the tags stay 0 to 3.
    const Row rows[] = {
        {{N, K, N, K}, {K, K, N, N}, {1, 3, 3, 3}},
        {{K, C, R, K}, {K, C, R, K}, {0, 1, 2, 3}},
        {{N, N, N, C}, {C, N, N, N}, {3, 3, 3, 3}},
        {{N, N, N, N}, {N, N, N, N}, {0, 1, 2, 3}},
        {{K, N, C, N}, {K, C, N, N}, {0, 2, 3, 3}},
    };
    BGroup* g = newGroup();
    ASSERT_TRUE(g);
    for (const Row& row : rows) {
        for (int i = 0; i < 4; ++i) {
            // The rows share one group, so every criterion is put back to its defaults before the
            // next input is written.
            g->startCriteria[i].reset();
            g->startCriteria[i].mode = row.in[size_t(i)];
            g->startCriteria[i].key_min = int16_t(i);
        }
        g->compactStartCriteria();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(g->startCriteria[i].mode, row.out[size_t(i)]) << "criterion " << i;
            EXPECT_EQ(g->startCriteria[i].key_min, row.keysOut[size_t(i)]) << "criterion " << i;
        }
    }
    deleteGroup(g);
}

TEST_F(GroupTest, AResetReturnsEveryOwnedBlockAndKeepsTheZoneCount)
{
    BGroup* g = newGroup();
    ASSERT_NE(g, nullptr);
    // Measured after the group itself was allocated, so the figure covers the group but none of
    // the blocks its slots and its automation list take below.
    const uint64_t before = globalObjectPool()->bytesInUse();
    for (int i = 0; i < BGroup::kInsertEffects; ++i)
        ASSERT_NE(g->insertEffects.resetSlot(i), nullptr);
    for (int i = 0; i < BGroup::kInternalModulators; ++i)
        ASSERT_NE(g->internalModulators.resetSlot(i), nullptr);
    for (int i = 0; i < BGroup::kExternalModulators; ++i)
        ASSERT_NE(g->externalModulators.resetSlot(i), nullptr);
    EXPECT_GT(globalObjectPool()->bytesInUse(), before);
    ASSERT_EQ(g->automation.create(3), kHeapOk);
    // addZone raises this count for a zone placed in the group, so it describes the program's zone
    // list rather than a setting. That is why the reset has to leave it alone.
    g->zoneCount = 5;
    g->name = "kick";
    g->muted = g->soloed = g->effectiveMute = true;
    g->routing.outRouting_16.set(4, 15, 3);
    g->startCriteria[3].mode = BParStartCriteria::kOnKey;
    g->sourceMode.type = BParSrcMode::kTimeMachine2;
    g->sendLevels.levels[2] = 0.25f;
    g->midiChannel = 12;

    g->reset();
    // The loops only count the slots that still hold something, and one check afterwards covers
    // all three chains.
    int nonNull = 0;
    for (int i = 0; i < BGroup::kInsertEffects; ++i)
        nonNull += g->insertEffects.slot(i) != nullptr;
    for (int i = 0; i < BGroup::kInternalModulators; ++i)
        nonNull += g->internalModulators.slot(i) != nullptr;
    for (int i = 0; i < BGroup::kExternalModulators; ++i)
        nonNull += g->externalModulators.slot(i) != nullptr;
    EXPECT_EQ(nonNull, 0);
    // Equality with the first figure means that every effect, modulator and automation block went
    // back to the pool during the reset, not later when the group is deleted.
    EXPECT_EQ(globalObjectPool()->bytesInUse(), before);
    EXPECT_EQ(g->zoneCount, 5);
    EXPECT_EQ(g->automation.elementCount(), 0);
    EXPECT_EQ(g->name, "default group");
    EXPECT_FALSE(g->muted || g->soloed || g->effectiveMute);
    EXPECT_EQ(g->routing.outRouting_16.get(4, 15), 0);
    EXPECT_EQ(g->startCriteria[3].mode, 0);
    EXPECT_EQ(g->sourceMode.type, 0);
    EXPECT_FLOAT_EQ(g->sendLevels.levels[2], 1.0f);
    EXPECT_EQ(g->midiChannel, -1);
    deleteGroup(g);
}

// ---------------------------------------------------------------------------
// Adding groups and zones

class AddTest : public PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        // Set before the engine is built, so that its constructor already sees one CPU.
        gPreferences.numCPUsInUse = 1;
        engine = std::make_unique<BEngine>();
        program = engine->rack().createInstrument(0);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // program without checking it again.
        ASSERT_NE(program, nullptr);
    }
    void TearDown() override
    {
        // The device was built on a reference to the engine and has to go first. The engine, with
        // its programs, goes next, while the pools that hold their groups and zones still exist.
        device.reset();
        engine.reset();
        PoolsTest::TearDown();
    }

    std::unique_ptr<BEngine> engine;
    // Not owned here: the engine's rack made it, so the pointer is of no use once the engine is
    // reset.
    BProgram* program = nullptr;
    std::unique_ptr<AudioDevice> device;
};

// Records what the add operations hand to the synchronisation and the
// editing layer.
class RecordingSync final : public BObjectSync, public BGroupEditing {
public:
    void resyncProgram(BProgram&) override {}
    void resyncOutputStrips(bool) override {}
    void syncGroupModulators(BGroup& group, bool updateMemory, bool useObjectLock, bool keepTargets,
                             bool direct) override
    {
        synced.push_back(&group);
        // The flags are kept in parameter order and overwritten by each call, so a test sees those
        // of the last call only.
        flags = {updateMemory, useObjectLock, keepTargets, direct};
    }
    void duplicateGroup(BProgram& program, int32_t source, BGroup& target) override
    {
        target.name = program.group(source)->name + " copy";
        duplicated.push_back(source);
    }
    std::vector<BGroup*> synced;
    std::vector<bool> flags;
    std::vector<int32_t> duplicated;
};

TEST_F(AddTest, GroupsAreNamedSynchronisedOrDuplicated)
{
    RecordingSync sync;
    engine->setObjectSync(&sync);
    engine->setGroupEditing(&sync);
    // With no source and the last argument true, the new group is named "empty group" and handed
    // to the synchronisation. The return value is the index of the new group in the program's
    // list.
    EXPECT_EQ(program->addGroup(-1, nullptr, true), 0);
    BGroup* first = program->group(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, "empty group");
    EXPECT_EQ(first->engine(), engine.get());
    ASSERT_EQ(sync.synced, std::vector<BGroup*>{first});
    EXPECT_EQ(sync.flags, (std::vector<bool>{true, true, false, true}));

    first->name = "pad";
    // With a valid source the group goes to the editing layer to be duplicated, and the
    // synchronisation is not called: its list still has one entry below.
    EXPECT_EQ(program->addGroup(0, nullptr, false), 1);
    EXPECT_EQ(program->group(1)->name, "pad copy");
    EXPECT_EQ(sync.duplicated, std::vector<int32_t>{0});
    EXPECT_EQ(sync.synced.size(), 1u);
    // A source outside the list copies nothing.
    EXPECT_EQ(program->addGroup(9, nullptr, false), 2);
    EXPECT_EQ(program->group(2)->name, "default group");
    EXPECT_EQ(sync.duplicated.size(), 1u);
    // The recorder is a local of this test, while the engine lives until TearDown. Both pointers
    // are taken out so that the engine does not keep the address of a destroyed object.
    engine->setObjectSync(nullptr);
    engine->setGroupEditing(nullptr);

    // Loading: one "default group" for an instrument without groups.
    BProgram* loaded = engine->rack().createInstrument(1);
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(loaded->ensureOneGroup());
    ASSERT_EQ(loaded->groupCount(), 1);
    EXPECT_EQ(loaded->group(0)->name, "default group");
    EXPECT_EQ(loaded->group(0)->engine(), engine.get());
    // A second call finds a group and adds none, so loading code may call this repeatedly.
    ASSERT_TRUE(loaded->ensureOneGroup());
    EXPECT_EQ(loaded->groupCount(), 1);
}

// Objects of three sizes for the per-voice memory.
template <int Bytes>
class SizedObj final : public BSoundObj {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    // Makes the object at least this large. The compiler adds the base class and padding, so the
    // test works with sizeof and not with the template argument.
    unsigned char payload[Bytes] = {};
};

class GroupCountingBinding final : public BVoiceBinding {
public:
    void rebindGroupVoices(BGroup&) noexcept override { ++rebinds; }
    void rebindAllVoices() noexcept override {}
    void permuteVoiceEffects(BGroup&, const int16_t (&)[8]) noexcept override {}
    void resizeVoiceDspMemory() override { ++resizes; }
    int rebinds = 0;
    int resizes = 0;
};

TEST_F(AddTest, VoiceMemoryIsTheObjectsPlus16BytesEach)
{
    GroupCountingBinding binding;
    engine->setVoiceBinding(&binding);
    ASSERT_EQ(program->addGroup(-1, nullptr, true), 0);
    BGroup& g = *program->group(0);
    g.modulatorObjects[3].create<SizedObj<40>>();
    g.sourceModeObject.create<SizedObj<200>>();
    g.effectObjects[7].create<SizedObj<1000>>();
    g.effectObjects[7].live = true; // live objects count as well
    const int32_t a = int32_t(sizeof(SizedObj<40>)), b = int32_t(sizeof(SizedObj<200>)),
                  c = int32_t(sizeof(SizedObj<1000>));

    g.updateVoiceMemorySize(false);
    // One object in each of the three kinds of slot: the sum of their sizes plus 3 * 16 = 48
    // bytes.
    EXPECT_EQ(g.perVoiceMemory, a + b + c + 48);
    EXPECT_EQ(binding.resizes, 0);
    g.updateVoiceMemorySize(true);
    EXPECT_EQ(binding.resizes, 1) << "notify asks the voices for their memory";

    g.effectObjects[7].live = false;
    g.effectObjects[7].release();
    g.updateVoiceMemorySize(true);
    // With the effect gone two objects remain, so its size and its 16 bytes both drop out and the
    // extra is 32.
    EXPECT_EQ(g.perVoiceMemory, a + b + 32);
    engine->setVoiceBinding(nullptr);
}

TEST_F(AddTest, TheListsStopAtTheirLimits)
{
    // The counts are preset with empty entries: building 4,095 groups or
    // 98,304 zones would only cost time.
    program->groups->assign(4095, nullptr);
    // The group added at index 4095 is the 4096th and the last one accepted. The next call returns
    // -1 and leaves the count as it is.
    EXPECT_EQ(program->addGroup(-1, nullptr, false), 4095);
    EXPECT_EQ(program->addGroup(-1, nullptr, false), -1);
    EXPECT_EQ(program->groupCount(), 4096);
    BGroup* last = program->group(4095);
    ASSERT_NE(last, nullptr);

    program->zones->assign(98304, nullptr);
    // An add can replace the list object, so the address is compared as well as the count. An
    // unchanged address and byte count show that the refusal left no new list and no zone behind,
    // with or without a job queue.
    const std::vector<BZone*>* list = program->zones;
    const uint64_t before = globalObjectPool()->bytesInUse();
    EXPECT_EQ(program->addZone(4095, nullptr), -1);
    EXPECT_EQ(program->addZone(4095, &engine->jobQueue()), -1);
    EXPECT_EQ(program->zones, list);
    EXPECT_EQ(program->zoneCount(), 98304);
    EXPECT_EQ(last->zoneCount, 0);
    EXPECT_EQ(globalObjectPool()->bytesInUse(), before);

    // The mute, channel and bus walks pass over the empty entries too.
    last->soloed = true;
    program->updateGroupMuteStates();
    EXPECT_FALSE(last->effectiveMute);

    // The lists were filled by hand, so the test empties them itself. The one real group is taken
    // out of the list before it is deleted, so that the program does not destroy it a second time.
    program->zones->clear();
    program->groups->resize(4095);
    deleteGroup(last);
    program->groups->clear();
}

TEST_F(AddTest, ZonesJoinTheirGroupAndTheFirstBecomesCurrent)
{
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
    EXPECT_EQ(program->addZone(1, nullptr), 0);
    EXPECT_EQ(program->addZone(1, nullptr), 1);
    EXPECT_EQ(program->addZone(0, nullptr), 2);
    BZone* z0 = program->zone(0);
    BZone* z1 = program->zone(1);
    BZone* z2 = program->zone(2);
    ASSERT_TRUE(z0 && z1 && z2);
    // The first zone of each group becomes its reference zone: index 0 for group 1 and index 2 for
    // group 0. Only the first zone of the whole program is also selected and made the master zone.
    EXPECT_TRUE(z0->isReferenceZone);
    EXPECT_FALSE(z1->isReferenceZone);
    EXPECT_TRUE(z2->isReferenceZone);
    EXPECT_EQ(program->group(1)->referenceZoneIdx, 0);
    EXPECT_EQ(program->group(0)->referenceZoneIdx, 2);
    EXPECT_EQ(program->group(1)->zoneCount, 2);
    EXPECT_EQ(program->group(0)->zoneCount, 1);
    EXPECT_EQ(z1->groupIndex, 1);
    EXPECT_EQ(z1->engine(), engine.get());
    EXPECT_EQ(z1->sample, nullptr);
    EXPECT_EQ(program->editor.masterZoneIdx, 0);
    EXPECT_TRUE(z0->editorState.selected);
    EXPECT_FALSE(z1->editorState.selected);

    // A group index from a file that names no group adds nothing.
    for (int32_t bad : {-1, 2, 1000})
        EXPECT_EQ(program->addZone(bad, nullptr), -1) << bad;
    EXPECT_EQ(program->zoneCount(), 3);

    // The reset destroys them again and gives their blocks back.
    program->reset();
    EXPECT_EQ(program->zoneCount(), 0);
    EXPECT_EQ(program->groupCount(), 0);
}

TEST_F(AddTest, AnExhaustedPoolAddsNothing)
{
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    BPoolMem* pool = globalObjectPool();
    // From here on alloc has to run out and return null, which is what ends the loops below.
    // Blocks of group and zone size go first, then 64-byte ones to use up smaller remainders.
    pool->setFixed(true);
    std::vector<void*> taken;
    for (uint64_t size : {uint64_t(sizeof(BGroup)), uint64_t(sizeof(BZone)), uint64_t(64)})
        while (void* block = pool->alloc(size))
            taken.push_back(block);

    EXPECT_EQ(program->addGroup(-1, nullptr, false), -1);
    EXPECT_EQ(program->addGroup(-1, &engine->jobQueue(), false), -1);
    EXPECT_EQ(program->addZone(0, nullptr), -1);
    EXPECT_EQ(program->addZone(0, &engine->jobQueue()), -1);
    // A failed add must not leave traces: both lists, the group's zone count and the editor's
    // master zone are as they were.
    EXPECT_EQ(program->groupCount(), 1);
    EXPECT_EQ(program->zoneCount(), 0);
    EXPECT_EQ(program->group(0)->zoneCount, 0);
    EXPECT_EQ(program->editor.masterZoneIdx, -1);

    // The blocks go back and the pool may grow again before the last check, which shows that the
    // failed adds did no lasting harm to the program.
    for (void* block : taken)
        pool->free(block);
    pool->setFixed(false);
    EXPECT_EQ(program->addZone(0, &engine->jobQueue()), 0);
}

TEST_F(AddTest, MutesChannelsBusesAndKeySwitchesFollowTheGroups)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(program->addGroup(-1, nullptr, false), i);
    BGroup* a = program->group(0);
    BGroup* b = program->group(1);
    BGroup* c = program->group(2);

    // One soloed and muted, the others neither: only the soloed one sounds.
    a->soloed = a->muted = true;
    program->updateGroupMuteStates();
    EXPECT_FALSE(a->effectiveMute);
    EXPECT_TRUE(b->effectiveMute);
    EXPECT_TRUE(c->effectiveMute);
    a->soloed = false;
    program->updateGroupMuteStates();
    // Without a solo anywhere each group's own mute decides again, so the group that was the only
    // one to sound is now the only silent one.
    EXPECT_TRUE(a->effectiveMute);
    EXPECT_FALSE(b->effectiveMute);

    struct Channels {
        int16_t a, b, c;
        uint64_t expected;
    };
    // Channel n sets bit n - 1, so 1 and 64 give the lowest and the highest bit. Channel 0 sets
    // all 64 bits. The values -1, 65 and 200 add nothing, and two groups on channel 17 set bit 16
    // once.
    for (const Channels& t : {Channels{0, -1, -1, ~uint64_t(0)}, Channels{1, 64, -1, 1 | (uint64_t(1) << 63)},
                              Channels{65, 200, -1, 0}, Channels{-1, 17, 17, uint64_t(1) << 16}}) {
        a->midiChannel = t.a;
        b->midiChannel = t.b;
        c->midiChannel = t.c;
        program->collectGroupMidiChannels();
        EXPECT_EQ(program->groupMidiChannels, t.expected) << t.a << " " << t.b;
    }

    a->outputTarget = 1024;
    b->outputTarget = 1024 + 15;
    c->outputTarget = 1024 + 16; // beyond the 16 buses (from a file)
    program->collectGroupTargetBits();
    // Targets from 1024 name the buses: 1024 is bit 0 and 1024 + 15 is bit 15, together 0x8001.
    // Target 1024 + 16 would need a 17th bit and is left out.
    EXPECT_EQ(uint16_t(program->busBits), 0x8001);
    c->outputTarget = 1024 + 3000;
    a->outputTarget = 5;
    program->collectGroupTargetBits();
    // The bits are collected afresh on every call. Bit 0 disappears because target 5 is not a bus,
    // and only the second group's bit 15 is left.
    EXPECT_EQ(uint16_t(program->busBits), 0x8000);

    // The lowest key switch over every group's "on_key" criteria.
    a->startCriteria[0].mode = BParStartCriteria::kOnKey;
    a->startCriteria[0].key_min = 36;
    a->startCriteria[1].mode = BParStartCriteria::kOnKey;
    a->startCriteria[1].key_min = 24;
    b->startCriteria[0].mode = BParStartCriteria::kOnController;
    // Lower than both key switches, but on a controller criterion, so it must not win over 24.
    b->startCriteria[0].key_min = 3;
    program->defaultKeyKeySwitch = -1;
    program->updateDefaultKeySwitch();
    EXPECT_EQ(program->defaultKeyKeySwitch, 24);
    program->updateDefaultKeySwitch();
    EXPECT_EQ(program->defaultKeyKeySwitch, 24);
    // Both keys now lie above 127, the highest MIDI key, so no key switch is found and the value
    // stays negative. The unused criteria still hold their default key 24, which must not be
    // picked up either.
    a->startCriteria[0].key_min = 128;
    a->startCriteria[1].key_min = 130;
    program->defaultKeyKeySwitch = -1;
    program->updateDefaultKeySwitch();
    EXPECT_LT(program->defaultKeyKeySwitch, 0);
}

TEST_F(AddTest, SamplesReadyForTheStretchingModes)
{
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(program->addZone(0, nullptr), 0);
    BGroup* g = program->group(0);
    BZone* z = program->zone(0);
    BSamplePoolItem* sample = BSamplePoolItem::create(BPath("/tmp/x.wav"));
    ASSERT_NE(sample, nullptr);
    z->purgedShared = true;
    z->attachSample(sample);
    ASSERT_EQ(sample->createAudio(1, 16, 44100.0, 100), 0);

    // In the default sampler mode no slice table is needed, so the sample counts as ready as soon
    // as it has audio.
    EXPECT_TRUE(program->groupSamplesReadyForToneTime(0));
    g->sourceMode.type = BParSrcMode::kTimeMachine;
    EXPECT_FALSE(program->groupSamplesReadyForToneTime(0));
    // The table only has to exist: a list created with 0 entries already makes the sample ready.
    ASSERT_EQ(sample->sliceTables[1].list.resizeList(0, 0), kHeapOk);
    EXPECT_TRUE(program->groupSamplesReadyForToneTime(0));

    g->sourceMode.type = BParSrcMode::kTimeMachine2;
    EXPECT_TRUE(program->groupSamplesReadyForToneTime(0));
    g->sourceMode.analysisGrainSize = 3;
    // Grain size 3 looks for table 5, so the list made earlier in table 1 does not help. Grain
    // size 5 below is not ready again, because a table made for one grain size does not serve the
    // other.
    EXPECT_FALSE(program->groupSamplesReadyForTimeMachine2(0));
    ASSERT_EQ(sample->sliceTables[5].list.resizeList(0, 0), kHeapOk);
    EXPECT_TRUE(program->groupSamplesReadyForTimeMachine2(0));
    g->sourceMode.analysisGrainSize = 5;
    EXPECT_FALSE(program->groupSamplesReadyForTimeMachine2(0));
    g->sourceMode.analysisGrainSize = 0;
    // A sample without audio in memory needs nothing yet.
    sample->releaseAudio();
    EXPECT_TRUE(program->groupSamplesReadyForTimeMachine2(0));

    program->reset(); // unlinks the zone before destroying it
    // The test made the sample and destroys it itself, which must wait until no zone refers to it
    // any more.
    EXPECT_EQ(sample->zoneCount(), 0u);
    BSamplePoolItem::destroy(sample);
}

TEST_F(AddTest, WithAudioRunningAddsGoThroughJobsAndListsAreAlwaysWhole)
{
    FastClock clock;
    ScopedClock useClock(clock);
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    // Atomic because the callback writes them on the device's thread while the test reads them on
    // its own.
    std::atomic<int32_t> blocks{0}, broken{0}, largest{0};
    std::atomic<const void*> lastList{nullptr};
    device = std::make_unique<AudioDevice>(*engine);
    device->duringBlock = [&] {
        // What a render walk of the lists sees.
        const std::vector<BZone*>* zones = program->zones;
        // Each list pointer is read once per block, so the whole walk uses the same list even if
        // the program is given a new one.
        const std::vector<BGroup*>* groups = program->groups;
        for (const BZone* z : *zones)
            if (!z || z->groupIndex < 0 || z->groupIndex >= int32_t(groups->size()))
                broken.fetch_add(1);
        for (const BGroup* g : *groups)
            if (!g)
                broken.fetch_add(1);
        // This test only adds zones, so a count lower than in an earlier block would mean that an
        // old list came back.
        if (int32_t(zones->size()) < largest.load())
            broken.fetch_add(1);
        largest = int32_t(zones->size());
        lastList = zones;
        blocks.fetch_add(1);
    };
    // The callback is in place before the thread starts, and two finished blocks make sure that
    // audio is running before the first add.
    device->thread().runFreely();
    device->thread().waitForCalls(2);

    const uint32_t audioThread = device->thread().threadId();
    for (int i = 0; i < 40; ++i) {
        const std::vector<BZone*>* before = program->zones;
        ASSERT_EQ(program->addZone(0, &engine->jobQueue()), i);
        // A new list each time; the old one was freed after the exchange.
        EXPECT_NE(program->zones, before);
        // True for i = 0, 8, 16, 24 and 32. That adds five groups with the indices 1 to 5, which
        // with the first group makes the 6 expected at the end.
        if (i % 8 == 0) {
            ASSERT_EQ(program->addGroup(-1, &engine->jobQueue(), false), 1 + i / 8);
        }
    }
    // Two more blocks give the callback a chance to see the final list. Without the wait, the
    // checks for 40 zones and for the last list address could run too early.
    device->thread().waitForCalls(device->thread().calls() + 2);
    EXPECT_EQ(engine->audioThreadId(), audioThread);
    // The adds were queued for the running audio thread (neither locked nor
    // before its first block).
    EXPECT_TRUE(engine->jobQueue().isRunning());
    EXPECT_FALSE(engine->jobQueue().isLocked());
    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(largest.load(), 40);
    EXPECT_EQ(lastList.load(), program->zones);
    EXPECT_EQ(program->groupCount(), 6);
    EXPECT_EQ(program->group(0)->zoneCount, 40);
    // Locked for good while the device still runs, so that the teardown's
    // jobs run at once instead of waiting for a device that is gone.
    engine->stop(false);
    device.reset();
}

} // namespace
