#include "engine/effects/effect_base.h"
#include "engine/effects/impulse_response_info.h"
#include "engine/effects/surround_source_display.h"
#include "engine/filters/filter_base.h"
#include "engine/model/bank.h"
#include "engine/model/engine_services.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/parameters/tests/fake_output_router.h"
#include "engine/render/fx_data_collector.h"
#include "engine/samples/sample_pool.h"
#include "engine/samples/slice_table.h"
#include "engine/script/tests/fake_script_controls.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/sourcemodes/tm3_resource_manager.h"
#include "engine/voices/voice.h"
#include "testsupport/allocation_counter.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <cmath>
#include <iterator>
#include <utility>
#include <new>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using EngineQueriesTest = ScriptControlEngineTest;

// Controls are counted by their kind, the first argument of add; the names play no part. Two
// entries of kind 1 and one of kind 12 give 2 and 1, and kind 7, which nothing uses, gives 0.
TEST_F(EngineQueriesTest, ScriptControlCountByKind)
{
    lists.add(1, "a");
    lists.add(1, "b");
    lists.add(12, "meter");
    EXPECT_EQ(engine->scriptControlCount(-1, kSlot, 1), 2);
    EXPECT_EQ(engine->scriptControlCount(-1, kSlot, 12), 1);
    EXPECT_EQ(engine->scriptControlCount(-1, kSlot, 7), 0);
    // A negative kind and the one just above the highest kind used here must answer 0 like an
    // unused kind, without an error value that a caller would have to tell apart from a count.
    for (int32_t kind : {-1, 13})
        EXPECT_EQ(engine->scriptControlCount(-1, kSlot, kind), 0) << kind;
    // Another multi slot has no controls, nor does a missing instrument or
    // a script slot outside 0..7.
    EXPECT_EQ(engine->scriptControlCount(-1, kSlot + 1, 1), 0);
    EXPECT_EQ(engine->scriptControlCount(9 * 128, 0, 1), 0);
    EXPECT_EQ(engine->scriptControlCount(-1, 8, 1), 0);
}

// The returned pointer is compared with the zone's own record, so zoneLoop must hand out the
// record itself and not a copy. Loop indices 0 to 7 are accepted; anything else, or an address
// without an instrument, gives null.
TEST_F(EngineQueriesTest, ZoneLoopChecksInstrumentZoneAndLoop)
{
    // An address packs the rack slot and the program within it as slot * 128 + program, so this is
    // 897: slot 7, program 1. Adding 1 stays in the slot but names program 2, which does not exist
    // here.
    const int32_t address = 7 * 128 + 1;
    BProgram* program = engine->rack().createInstrument(address);
    ASSERT_NE(program, nullptr);
    // A zone is added to a group, so group 0 has to exist before addZone(0, ...) can succeed. The
    // tests that add zones keep this order.
    ASSERT_TRUE(program->ensureOneGroup());
    const int32_t zone = program->addZone(0, nullptr);
    ASSERT_GE(zone, 0);
    EXPECT_EQ(engine->zoneLoop(address, zone, 0), &program->zone(zone)->loops[0]);
    EXPECT_EQ(engine->zoneLoop(address, zone, 7), &program->zone(zone)->loops[7]);
    EXPECT_EQ(engine->zoneLoop(address, zone, 8), nullptr) << "the ninth record is not an editor loop";
    EXPECT_EQ(engine->zoneLoop(address, zone, -1), nullptr);
    // zoneCount() is one past the last valid index, which makes this the smallest zone number that
    // must be refused.
    EXPECT_EQ(engine->zoneLoop(address, program->zoneCount(), 0), nullptr);
    EXPECT_EQ(engine->zoneLoop(address + 1, 0, 0), nullptr);
    EXPECT_EQ(engine->zoneLoop(-1, 0, 0), nullptr);
}

// Tuning is stored as a frequency ratio and reported as log2 of it: 2.0 gives 1 octave, 0.5 gives
// -1 and 1.5 gives about 0.585.
TEST_F(EngineQueriesTest, TuneInOctaves)
{
    BProgram* program = engine->rack().createInstrument(6 * 128);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->ensureOneGroup());
    BGroup* group = program->group(0);
    ASSERT_NE(group, nullptr);
    for (float ratio : {1.0f, 2.0f, 0.5f, 1.5f}) {
        // Program and group get the same ratio on purpose. With 2.0 in both, the group must still
        // answer 1 and not 2, so its value does not include the program's tuning.
        program->tune = ratio;
        group->tune = ratio;
        EXPECT_NEAR(BEngine::programTuneOctaves(program), std::log2(ratio), 1e-6f) << ratio;
        EXPECT_NEAR(BEngine::groupTuneOctaves(group), std::log2(ratio), 1e-6f) << ratio;
    }
    // Null is accepted and reads as 0 octaves, the same answer as the untuned ratio 1.0.
    EXPECT_EQ(BEngine::groupTuneOctaves(nullptr), 0.0f);
    EXPECT_EQ(BEngine::programTuneOctaves(nullptr), 0.0f);
}

// A neighbour is looked for among the files in the same folder with the same extension, in name
// order, and the search wraps at both ends. An empty result path means there is no neighbour.
TEST_F(EngineQueriesTest, NeighbourFileStepsThroughFilesOfTheSameKind)
{
    zt::TempDir dir;
    for (const char* name : {"a.zqi", "b.zqi", "c.zqi", "b.txt"})
        zt::writeFile(dir / name, std::string("x"));
    // The folder carries the extension and would sort after c.zqi. If folders were counted,
    // stepping forward from c.zqi or back from a.zqi would land on it instead of wrapping.
    std::filesystem::create_directory(dir / "d.zqi");
    const auto at = [&](const char* name) {
        BPath path;
        path.setText((dir / name).string(), BPath::kNativeStyle);
        return path;
    };
    // Reduces the answer to the last path element so that cases can compare bare file names, and
    // turns an empty path into "(none)" because such a path has no last element to read.
    const auto step = [&](const char* name, bool forward) {
        BPath out;
        engine->neighbourFile(out, at(name), forward);
        return out.isEmpty() ? std::string("(none)") : out.element(out.elementCount() - 1);
    };
    EXPECT_EQ(step("a.zqi", true), "b.zqi");
    EXPECT_EQ(step("c.zqi", true), "a.zqi") << "from the last to the first";
    EXPECT_EQ(step("a.zqi", false), "c.zqi") << "from the first to the last";
    EXPECT_EQ(step("b.zqi", false), "a.zqi");
    // Wrapping would lead b.txt back to itself; that counts as no neighbour, so a caller does not
    // reload the file it already has.
    EXPECT_EQ(step("b.txt", true), "(none)") << "the only file of its kind";
    // The start file must itself be found in the folder, since the step is taken from its place
    // among the others. A name that is not there gives no result instead of the first or last
    // file.
    EXPECT_EQ(step("missing.zqi", true), "(none)");
    EXPECT_EQ(step("d.zqi", true), "(none)") << "a folder is no file";
}

// A zone without a slice list answers -1 for its count and its current slice, which keeps "no
// list" apart from a list position such as 0. The yes-or-no query and the marked count have no
// such value and answer false and 0.
TEST_F(EngineQueriesTest, ZoneSlices)
{
    const int32_t address = 8 * 128 + 2;
    BProgram* program = engine->rack().createInstrument(address);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->ensureOneGroup());
    const int32_t zone = program->addZone(0, nullptr);
    ASSERT_GE(zone, 0);
    EXPECT_EQ(engine->zoneSliceCount(address, zone), -1) << "no slice list";
    EXPECT_EQ(engine->zoneCurrentSlice(address, zone), -1);
    EXPECT_FALSE(engine->zoneSliceFlag(address, zone, 0));

    ASSERT_EQ(program->zone(zone)->resizeSliceList(4, 4000), 0);
    // The entries are fetched after the resize because the zone has no slice list before it. The
    // flags are then written straight into the zone's own list.
    BSliceEntry* entries = program->zone(zone)->sliceList()->entries();
    // Entry 1 carries 0x04, entry 2 carries both bits (0x0C) and entry 3 carries 0x08 alone.
    // zoneSliceFlag below is true for 1 and 2 but not for 3, so it looks at bit 0x04. The current
    // slice is 2 although entry 3 has 0x08 as well.
    entries[1].flags = 0x04;
    entries[2].flags = 0x08 | 0x04;
    entries[3].flags = 0x08;
    EXPECT_EQ(engine->zoneSliceCount(address, zone), 4);
    EXPECT_EQ(engine->zoneCurrentSlice(address, zone), 2);
    EXPECT_EQ(engine->zoneMarkedSliceCount(address, zone), 2);
    // With four entries the valid slices are 0 to 3, so -1 and 4 probe just outside both ends and
    // must read as not flagged.
    const struct {
        int32_t slice;
        bool flagged;
    } cases[] = {{-1, false}, {0, false}, {1, true}, {2, true}, {3, false}, {4, false}};
    for (const auto& c : cases)
        EXPECT_EQ(engine->zoneSliceFlag(address, zone, c.slice), c.flagged) << c.slice;
    // The mask asks for all its bits at once. 0x0C is 0x08 | 0x04: slice 2 has both and passes,
    // while slice 1 has only 0x04 and fails, although a test for any common bit would accept it.
    EXPECT_TRUE(engine->zoneSliceHasFlag(address, zone, 2, 0x0C));
    EXPECT_FALSE(engine->zoneSliceHasFlag(address, zone, 1, 0x0C));
    EXPECT_EQ(engine->zoneSliceCount(address, zone + 1), -1);
    EXPECT_EQ(engine->zoneMarkedSliceCount(address + 1, 0), 0);
}

// Slot queries take a bare slot number from 0 to 63 and not an address. An empty slot and a number
// outside that range answer with 0, false or an empty path, so callers need no check of their own.
TEST_F(EngineQueriesTest, RackSlots)
{
    constexpr int32_t kEmptySlot = 20;
    EXPECT_EQ(engine->slotCurrentProgram(kEmptySlot), 0);
    BPath bank;
    engine->slotBankPath(kEmptySlot, bank, true);
    EXPECT_TRUE(bank.isEmpty());
    for (int32_t slot : {-1, 64})
        EXPECT_EQ(engine->slotMidiChannel(slot), 0) << slot;
    engine->rack().midiChannel[kEmptySlot] = 5;
    EXPECT_EQ(engine->slotMidiChannel(kEmptySlot), 5);
    engine->rack().midiChannel[kEmptySlot] = 0;

    ASSERT_NE(engine->rack().createInstrument(21 * 128 + 7), nullptr);
    EXPECT_EQ(engine->slotCurrentProgram(21), 7);
    engine->rack().effectiveMute[21] = true;
    // Both variables start as the opposite of what is expected, so a call that left either one
    // unwritten would fail the test.
    bool silenced = false;
    bool solo = true;
    engine->slotSoloMute(21, silenced, solo);
    EXPECT_TRUE(silenced);
    EXPECT_FALSE(solo);
    engine->rack().effectiveMute[21] = false;
    // silenced is still true from the call before. A slot outside the rack therefore has to write
    // false to the outputs and may not simply return.
    engine->slotSoloMute(64, silenced, solo);
    EXPECT_FALSE(silenced || solo);
}

// Both calls fill a whole array of 128 entries, one per key. Without an instrument all entries are
// 0; with one, a key that has no colour of its own reads 1, so 0 in the colours tells an empty
// slot from an unmarked key.
TEST_F(EngineQueriesTest, SlotKeyColoursAndStates)
{
    constexpr int32_t kSlot = 23;
    uint8_t colours[128];
    int32_t states[128];
    // 99 is not an expected answer for any key, so an entry that the calls skip would show up in
    // the counts of zeros below.
    std::fill(std::begin(colours), std::end(colours), uint8_t(99));
    std::fill(std::begin(states), std::end(states), 99);
    for (int32_t slot : {kSlot, -1, 64}) {
        engine->slotKeyColours(slot, colours);
        engine->slotKeyStates(slot, states);
        EXPECT_EQ(std::count(std::begin(colours), std::end(colours), 0), 128) << "empty slot " << slot;
        EXPECT_EQ(std::count(std::begin(states), std::end(states), 0), 128) << "empty slot " << slot;
    }

    // With colour 0, meaning none chosen, the marks decide: a mapped key reads 13 and a key switch
    // reads 4. Key 24 has both marks and reads 4, so the key switch mark outranks the mapped one.
    // Key 61 keeps its explicit 7.
    BProgram* program = engine->rack().createInstrument(kSlot * 128 + 2);
    ASSERT_NE(program, nullptr);
    BKeyboardUI& keys = program->keyboardUI;
    keys.keyRecord(48)->marks = BKeyRecord::kMapped;
    keys.keyRecord(24)->marks = BKeyRecord::kMapped | BKeyRecord::kKeySwitch;
    for (int32_t key : {48, 24, 60})
        keys.setKeyColour(key, 0);
    keys.setKeyColour(61, 7);
    keys.setKeyColour(62, 20); // an explicit 20 reads like the default one
    engine->slotKeyColours(kSlot, colours);
    const struct {
        int32_t key, colour;
    } expected[] = {{0, 1}, {60, 1}, {48, 13}, {24, 4}, {61, 7}, {62, 1}, {127, 1}};
    for (const auto& e : expected)
        EXPECT_EQ(colours[e.key], e.colour) << "key " << e.key;

    // Pressed states show only while the keyboard has pressed support.
    keys.keyRecord(60)->pressed = 1;
    engine->slotKeyStates(kSlot, states);
    EXPECT_EQ(states[60], 0);
    keys.setPressedSupport(1);
    // The stored value 5 comes back as 1: the state array reports pressed or not pressed, not the
    // value kept in the record. Key 61, set to 0, stays released, which leaves 127 zeros.
    keys.setKeyPressed(60, 5);
    keys.setKeyPressed(61, 0);
    engine->slotKeyStates(kSlot, states);
    EXPECT_EQ(states[60], 1);
    EXPECT_EQ(std::count(std::begin(states), std::end(states), 0), 127);
    keys.setPressedSupport(0);
}

// The name is compared, case included, with the sample's file name without folders and without its
// last extension. The first zone that matches wins. The lookup must do this without touching the
// heap.
TEST_F(EngineQueriesTest, ZoneBySampleNameComparesLeafNamesWithoutAllocating)
{
    constexpr int32_t kAddress = 24 * 128 + 5;
    BProgram* program = engine->rack().createInstrument(kAddress);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->ensureOneGroup());
    const auto file = [](const char* text) {
        BPath path;
        path.setText(text, BPath::kPosix);
        return path;
    };
    BSamplePoolItem piano(file("/lib/Piano C4.wav"));
    BSamplePoolItem lower(file("/lib/other/piano c4.aif"));
    BSamplePoolItem second(file("/lib/other/Piano C4.ogg"));
    BSamplePoolItem dotted(file("/lib/Kick.v2.wav"));
    BSamplePoolItem hidden(file("/lib/.hidden"));
    // Zones are added in array order to an instrument that had none, so a sample's array index is
    // also its zone number in the cases below. The null at index 0 proves that a zone without a
    // sample is skipped.
    BSamplePoolItem* samples[] = {nullptr, &piano, &lower, &second, &dotted, &hidden};
    for (BSamplePoolItem* sample : samples) {
        const int32_t zone = program->addZone(0, nullptr);
        ASSERT_GE(zone, 0);
        program->zone(zone)->sample = sample;
    }

    const struct {
        const char* name;
        int32_t zone;
    } cases[] = {
        {"Piano C4", 1},     // the first match in zone order, not the .ogg one
        {"piano c4", 2},     // case counts
        {"PIANO C4", -1},
        {"Kick.v2", 4},      // only the last extension is cut
        {"Kick", -1},
        {".hidden", 5},      // a leading dot is no extension
        {"Piano C4.wav", -1},
        {"lib", -1},         // folders are not names
        {"", -1},
    };
    // Results go into plain arrays first and are checked after the counter's scope has closed. The
    // test framework may allocate while it checks or reports, and that must not be counted as the
    // lookup's doing.
    int32_t found[std::size(cases)];
    int32_t missing = 0;
    int64_t allocations = -1;
    {
        zt::CountAllocations counter;
        for (size_t i = 0; i < std::size(cases); ++i)
            found[i] = engine->zoneBySampleName(kAddress, cases[i].name);
        // The path without an instrument runs inside the counted scope too, so an early return is
        // held to the same no-allocation rule.
        missing = engine->zoneBySampleName(kAddress + 1, "Piano C4");
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(found[i], cases[i].zone) << '"' << cases[i].name << '"';
    EXPECT_EQ(missing, -1) << "no instrument";
    // The pool items are locals of this test, while the instrument stays in the rack. Clearing the
    // pointers keeps the zones from referring to destroyed samples.
    for (int32_t i = 0; i < program->zoneCount(); ++i)
        program->zone(i)->sample = nullptr;
}

// The fixed grid is reported only in the fixed grid mode; other modes give -1. Loop tuning comes
// in several kinds: 0, 1 and 2 are read here as a number in octaves, and 3 as the plain ratio in
// text form.
TEST_F(EngineQueriesTest, ZoneGridAndLoopTuning)
{
    constexpr int32_t kAddress = 25 * 128 + 1;
    BProgram* program = engine->rack().createInstrument(kAddress);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->ensureOneGroup());
    const int32_t zone = program->addZone(0, nullptr);
    ASSERT_GE(zone, 0);
    BZone& z = *program->zone(zone);

    // Both start at 7 to show that a refused call still writes its outputs: they must come back as
    // 0, so a caller that ignores the -1 does not use an old fraction.
    int32_t numerator = 7;
    int32_t denominator = 7;
    EXPECT_EQ(engine->zoneFixedGrid(kAddress, zone, numerator, denominator), -1);
    EXPECT_EQ(numerator, 0);
    EXPECT_EQ(denominator, 0);
    z.gridMode = BZone::kGridModeFixed;
    z.fixedUnitNum = 3;
    z.fixedUnitDenom = 8;
    EXPECT_EQ(engine->zoneFixedGrid(kAddress, zone, numerator, denominator), 0);
    EXPECT_EQ(numerator, 3);
    EXPECT_EQ(denominator, 8);
    EXPECT_EQ(engine->zoneFixedGrid(kAddress, zone + 1, numerator, denominator), -1) << "missing zone";
    z.gridMode = BZone::kGridModeAuto;
    EXPECT_EQ(engine->zoneFixedGrid(kAddress, zone, numerator, denominator), -1);

    // Without a sample every loop answers the neutral value.
    EXPECT_FLOAT_EQ(engine->zoneLoopTuning(kAddress, zone, 0, 1).asFloat(), 0.5f);
    EXPECT_STREQ(engine->zoneLoopTuning(kAddress, zone, 0, 3).asText(), "0.50");
    // From here on the zone has a sample, and the loop records are read. Loop 2 at ratio 2.0 gives
    // log2 = 1.0 and "2.00", loop 7 at 0.25 gives -2.0 and "0.25", and the untouched loop 0 gives
    // 0.0 and "1.00". A loop or zone that does not exist falls back to 0.5 and "0.50", which is
    // not what an untuned loop answers.
    BSamplePoolItem sample(BPath("tuned.wav"));
    z.sample = &sample;
    z.loops[2].loopTuning = 2.0f;
    z.loops[7].loopTuning = 0.25f;
    const struct {
        int32_t zone, loop, kind;
        float number;
        const char* text;
    } cases[] = {
        {zone, 2, 1, 1.0f, "2.00"}, {zone, 7, 2, -2.0f, "0.25"}, {zone, 0, 0, 0.0f, "1.00"},
        {zone, 8, 1, 0.5f, "0.50"}, {zone, -1, 1, 0.5f, "0.50"}, {zone + 1, 2, 1, 0.5f, "0.50"},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(engine->zoneLoopTuning(kAddress, c.zone, c.loop, c.kind).asFloat(), c.number) << c.loop;
        EXPECT_STREQ(engine->zoneLoopTuning(kAddress, c.zone, c.loop, 3).asText(), c.text) << c.loop;
    }
    z.sample = nullptr;
}

// One slot number covers two tables: 0 to 15 are the internal modulators and 16 to 47 the external
// ones, with 16 subtracted. Slot 47 is therefore external 31, the last one.
TEST_F(EngineQueriesTest, GroupModulatorParametersBySlot)
{
    BProgram* program = engine->rack().createInstrument(25 * 128 + 2);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->ensureOneGroup());
    BGroup& group = *program->group(0);
    BParInternalMod* internal = group.internalModulators.resetSlot(15);
    BParExternalMod* external = group.externalModulators.resetSlot(31);
    ASSERT_NE(internal, nullptr);
    ASSERT_NE(external, nullptr);
    EXPECT_EQ(group.modulatorParameters(15), internal);
    EXPECT_EQ(group.modulatorParameters(47), external);
    // Slots 0 and 16 are valid but hold no parameters; -1 and 48 lie outside both tables. All four
    // read as null, so a caller cannot tell an unused slot from a bad number by the result.
    for (int32_t slot : {-1, 0, 16, 48})
        EXPECT_EQ(group.modulatorParameters(slot), nullptr) << slot;
}

// The flag says how the index is read: true for an instrument address, false for a rack slot,
// whose state is combined from its instruments. The second half checks how an instrument's own
// state is worked out from its zones.
TEST_F(EngineQueriesTest, LoadStatesOfInstrumentsAndSlots)
{
    constexpr int32_t kSlot22 = 22;
    EXPECT_EQ(engine->instrumentLoadState(kSlot22, false), 0) << "empty slot";
    BProgram* first = engine->rack().createInstrument(kSlot22 * 128);
    BProgram* second = engine->rack().createInstrument(kSlot22 * 128 + 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The slot's state is the one its instruments share, or 2 when they differ: 1 and 3 give 2.
    // State 0 does not take part in this, so 0 and 3 give 3, and only 0 with 0 gives 0.
    const struct {
        int32_t a, b, slot;
    } cases[] = {{1, 3, 2}, {3, 1, 2}, {1, 1, 1}, {0, 3, 3}, {0, 0, 0}, {2, 1, 2}, {3, 3, 3}};
    for (const auto& c : cases) {
        first->loadState = c.a;
        second->loadState = c.b;
        EXPECT_EQ(engine->instrumentLoadState(kSlot22, false), c.slot) << c.a << ", " << c.b;
        EXPECT_EQ(engine->instrumentLoadState(kSlot22 * 128 + 1, true), c.b);
    }
    EXPECT_EQ(engine->instrumentLoadState(kSlot22 * 128 + 2, true), 0) << "no instrument";
    EXPECT_EQ(engine->instrumentLoadState(64, false), 0);

    // The recount: zones of purged groups do not count.
    ASSERT_TRUE(first->ensureOneGroup());
    EXPECT_EQ(BEngine::computeLoadState(*first), 1) << "no used sample";
    BSamplePoolItem loaded(BPath("loaded.wav"));
    BSamplePoolItem purged(BPath("purged.wav"));
    // Setting the flag alone is enough to make the sample count as loaded here. The sample called
    // purged keeps its flags as they were, so the two stand for one loaded and one unloaded
    // sample.
    loaded.flags |= BSample::kAudioInMemory;
    const int32_t z0 = first->addZone(0, nullptr);
    const int32_t z1 = first->addZone(0, nullptr);
    ASSERT_GE(z1, 0);
    first->zone(z0)->sample = &loaded;
    first->zone(z1)->sample = &purged;
    // One of two samples in memory gives state 2 and a loaded fraction of 1 / 2. With both zones
    // on the unloaded sample the state becomes 3, and once the group is purged no used sample is
    // left, so it returns to 1.
    EXPECT_EQ(BEngine::computeLoadState(*first), 2);
    EXPECT_FLOAT_EQ(first->loadedFraction, 0.5f);
    first->zone(z0)->sample = &purged;
    EXPECT_EQ(BEngine::computeLoadState(*first), 3);
    first->group(0)->groupPurged = true;
    EXPECT_EQ(BEngine::computeLoadState(*first), 1);
    first->zone(z0)->sample = nullptr;
    first->zone(z1)->sample = nullptr;
}

// The path is put together from the slot's instrument folder and the instrument's name, and the
// last argument decides whether the extension is appended. An address without an instrument gives
// an empty path.
TEST_F(EngineQueriesTest, InstrumentFilePath)
{
    constexpr int32_t kAddress = 23 * 128 + 4;
    BPath path;
    engine->instrumentFilePath(path, kAddress, true);
    EXPECT_TRUE(path.isEmpty()) << "no instrument";
    BProgram* program = engine->rack().createInstrument(kAddress);
    ASSERT_NE(program, nullptr);
    engine->rack().slot(23)->instrumentFolder.setText("/library/keys", BPath::kNativeStyle);
    std::string text;
    // The name as the file's name: only what a file name here cannot hold
    // ("/") or what opens a path inside a container ("<") is replaced. The
    // Save button wrote an instrument loaded from "Strings: Legato.zqi" to
    // a new "Strings_ Legato.zqi" and left the loaded file as it was.
    const struct {
        const char* name;
        const char* leaf;
    } cases[] = {
        {"Piano/Soft", "Piano_Soft"},
        {"Strings: Legato 2?", "Strings: Legato 2?"},
        {"a<b>*\"|\\", "a_b>*\"|\\"},
        {"Fl\u00fcgel \u30d4\u30a2\u30ce", "Fl\u00fcgel \u30d4\u30a2\u30ce"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        program->name = c.name;
        engine->instrumentFilePath(path, kAddress, false);
        // The path is turned back into text before comparing. A slash left in the name would split
        // it into a folder and a file, so "Piano/Soft" must come out as the single element
        // "Piano_Soft".
        ASSERT_TRUE(path.toString(text, BPath::kNativeStyle));
        EXPECT_EQ(text, std::string("/library/keys/") + c.leaf);
        engine->instrumentFilePath(path, kAddress, true);
        ASSERT_TRUE(path.toString(text, BPath::kNativeStyle));
        EXPECT_EQ(text, std::string("/library/keys/") + c.leaf + ".zqi");
    }

    // Banks and multis are named after their files the same way.
    BBank& rack = engine->rack();
    // Colon and question mark are legal in a file name here and must survive. The multi's folder
    // comes from the rack's save settings, while the instruments above took theirs from the slot.
    rack.name = "Live: Set?";
    rack.saveSettings.path.setText("/sets", BPath::kNativeStyle);
    engine->multiFilePath(path, true);
    ASSERT_TRUE(path.toString(text, BPath::kNativeStyle));
    EXPECT_EQ(text, "/sets/Live: Set?.zqm");
    BProgramContainer* bank = rack.slot(22);
    ASSERT_NE(bank, nullptr);
    // The slot is made a bank before its path is asked for. In "Kit: A/B" the slash is replaced
    // and the colon is kept, which gives "Kit: A_B" plus the bank's own extension .zqb.
    bank->setKind(BProgramContainer::kBank);
    bank->name = "Kit: A/B";
    bank->saveSettings.path.setText("/kits", BPath::kNativeStyle);
    engine->slotBankPath(22, path, true);
    ASSERT_TRUE(path.toString(text, BPath::kNativeStyle));
    EXPECT_EQ(text, "/kits/Kit: A_B.zqb");
}

// A live effect object that stands for a surround panner of six outputs.
class SixChannelPanner final : public BEffectBase {
public:
    // Builds the copy with placement new in storage that the caller provides, so cloning itself
    // takes no heap memory. The storage must be large enough and suitably aligned for this type.
    BSoundObj* cloneInto(void* storage) const noexcept override { return new (storage) SixChannelPanner(*this); }
};

// Each group keeps separate routing tables for different channel counts, and the instrument's
// current output channel count picks the one to read. Different values at the same place, 9 for
// two channels and 4 for six, show which table answered.
TEST_F(EngineQueriesTest, GroupOutputRouteByInstrumentChannelCount)
{
    constexpr int32_t kAddress = 24 * 128;
    BProgram* program = engine->rack().createInstrument(kAddress);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->ensureOneGroup());
    BGroupRoutingTables& routing = program->group(0)->routing;
    // The table is written as (5, 1) but queried as (..., 1, 5): set takes the two coordinates in
    // the opposite order to groupOutputRoute.
    ASSERT_TRUE(routing.outRouting_2.set(5, 1, 9));
    ASSERT_TRUE(routing.outRouting_6.set(5, 1, 4));
    const struct {
        int32_t channels, route;
    } cases[] = {{2, 9}, {6, 4}, {1, 0}, {17, 0}, {0, 0}};
    for (const auto& c : cases) {
        // Only the channel count changes between the cases; the tables stay as they are. The
        // counts 1, 17 and 0 find no route and answer 0.
        program->channelCount = c.channels;
        EXPECT_EQ(engine->groupOutputRoute(kAddress, 0, 1, 5), c.route) << c.channels;
    }
    program->channelCount = 2;
    EXPECT_EQ(engine->groupOutputRoute(kAddress, 1, 1, 5), 0) << "no group 1";
    EXPECT_EQ(engine->groupOutputRoute(kAddress, 0, 2, 5), 0) << "two rows";

    // A live surround panner on the insert chain sets the count.
    BParFX* fx = program->insertBus.effectBlocks.resetSlot(3);
    ASSERT_NE(fx, nullptr);
    // The parameter block's type, the live object in the same slot 3 and its channel count are set
    // up together. channelCount still says 2, yet the answer becomes 6 and the route changes from
    // 9 to 4, so the live panner overrides the stored count.
    fx->type = BParFX::kSurroundPanner;
    SixChannelPanner panner;
    panner.outputChannelCount = 6;
    BSoundObjSlot& objectSlot = program->insertBus.effects.primary[3];
    objectSlot.object = &panner;
    objectSlot.live = true;
    EXPECT_EQ(BEngine::instrumentOutputChannelCount(*program), 6);
    EXPECT_EQ(engine->groupOutputRoute(kAddress, 0, 1, 5), 4);
    // The panner is a local object, so the slot must let go of it before the test ends. The live
    // flag is cleared with it so that the slot does not claim an object it no longer has.
    objectSlot.object = nullptr;
    objectSlot.live = false;
}

// Meters reach the engine through collectors registered with the instrument. A reader finds its
// collector by address and all three location numbers, and the effect type must fit the reader as
// well.
TEST_F(EngineQueriesTest, EffectMetersByCollector)
{
    constexpr int32_t kAddress = 25 * 128;
    BProgram* program = engine->rack().createInstrument(kAddress);
    ASSERT_NE(program, nullptr);
    BFXDataCollSendLevels sends;
    sends.address = kAddress;
    sends.location1 = -1;
    sends.location2 = 2;
    sends.location3 = 4;
    sends.effectType = kFXTypeSendLevels;
    const float loud[1] = {1.0f};
    sends.meters[7].update(loud, 1, 1024, 1.0f, true);
    sends.meters[7].update(loud, 1, 1024, 1.0f, true);
    // The list holds a plain pointer to the local collector, which is why it is cleared at the end
    // of the test, before the collector goes out of scope.
    program->meterCollectors.push_back(&sends);

    float surround[16];
    std::fill(std::begin(surround), std::end(surround), 9.0f);
    // The location matches exactly, but the collector belongs to a Send Levels effect, so the
    // surround reader must refuse it with -1 and leave the caller's array alone.
    EXPECT_EQ(engine->readSurroundMeters(kAddress, -1, 2, 4, surround), -1) << "a Send Levels slot";
    EXPECT_EQ(surround[0], 9.0f) << "left untouched";
    float levels[25] = {};
    EXPECT_EQ(engine->readSendLevelsMeters(kAddress, -1, 2, 5, levels), -1) << "another slot";
    EXPECT_EQ(engine->readSendLevelsMeters(kAddress, -1, 2, 4, levels), 0);
    EXPECT_FLOAT_EQ(levels[7], 1.0f) << "a full-scale peak";
    EXPECT_FLOAT_EQ(levels[0], 0.0f);
    EXPECT_EQ(engine->readSendLevelsMeters(kAddress + 1, -1, 2, 4, levels), -1) << "no instrument";
    program->meterCollectors.clear();
}

// The first argument picks the scope: 1 is the whole engine, 2 a rack slot and 3 an instrument
// address. The second asks for a recount, which takes place only if the pool has noted a change;
// without it the stored figure is returned.
TEST_F(EngineQueriesTest, SampleMemoryRecountsOnlyAfterAChange)
{
    constexpr int32_t kSlot26 = 26;
    constexpr int32_t kAddress = kSlot26 * 128 + 3;
    BProgram* program = engine->rack().createInstrument(kAddress);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->ensureOneGroup());
    BSamplePoolItem sample(BPath("memory.wav"));
    ASSERT_EQ(sample.createAudio(1, 16, 44100.0, 1000), 0);
    const int64_t bytes = sample.audio.size();
    // 1000 mono frames of 16 bits need 1000 * 2 = 2000 bytes. The buffer may be larger, so its
    // real size is used as the reference below.
    ASSERT_GE(bytes, 2000);
    const int32_t z0 = program->addZone(0, nullptr);
    const int32_t z1 = program->addZone(0, nullptr);
    ASSERT_GE(z1, 0);
    program->zone(z0)->sample = &sample;
    program->zone(z1)->sample = &sample;
    samplePool().noteChange();

    // This reads the stored figure without asking for a recount, although a change has just been
    // noted. That it differs from the new total, checked below, shows that a plain read does not
    // start a count.
    const int64_t before = engine->sampleMemory(1, false, 0);
    // The recount was asked for with an instrument address, but the slot and engine figures are up
    // to date after it too, as the plain reads that follow show.
    EXPECT_EQ(engine->sampleMemory(3, true, kAddress), bytes) << "a shared sample counts once";
    EXPECT_EQ(program->loadState, 1) << "the recount gives the instrument its load state";
    EXPECT_EQ(engine->sampleMemory(2, false, kSlot26), bytes);
    EXPECT_EQ(engine->sampleMemory(1, false, 0), bytes);
    EXPECT_NE(before, bytes);
    // Without a change a second recount keeps what the first counted.
    program->zone(z1)->sample = nullptr;
    program->zone(z0)->sample = nullptr;
    EXPECT_EQ(engine->sampleMemory(1, true, 0), bytes);
    samplePool().noteChange();
    EXPECT_EQ(engine->sampleMemory(1, true, 0), 0);
    // Slot 64 is past the last slot, -1 is no address and 4 is no known scope. All of them answer
    // 0.
    for (const auto& [kind, index] : {std::pair{2, 64}, {3, -1}, {4, 0}})
        EXPECT_EQ(engine->sampleMemory(kind, false, index), 0) << kind;
}

// A sample that several instruments play is held once: the slot and the
// engine count it once, each instrument counts it as its own.
TEST_F(EngineQueriesTest, SampleMemoryCountsASharedSampleOnceInTheSlotAndTheEngine)
{
    // Slot 5 holds two instruments and slot 9 holds one, all playing the same sample. Adding up
    // instrument figures would give twice the size for slot 5 and three times for the engine; both
    // must report it once.
    constexpr int32_t kBankSlot = 5, kOtherSlot = 9;
    BSamplePoolItem sample(BPath("shared.wav"));
    ASSERT_EQ(sample.createAudio(1, 16, 44100.0, 1000), 0);
    const int64_t bytes = sample.audio.size();
    const int32_t addresses[] = {kBankSlot * 128, kBankSlot * 128 + 1, kOtherSlot * 128};
    for (const int32_t address : addresses) {
        BProgram* program = engine->rack().createInstrument(address);
        ASSERT_NE(program, nullptr);
        ASSERT_TRUE(program->ensureOneGroup());
        const int32_t z = program->addZone(0, nullptr);
        ASSERT_GE(z, 0);
        program->zone(z)->sample = &sample;
    }
    samplePool().noteChange();
    EXPECT_EQ(engine->sampleMemory(1, true, 0), bytes);
    EXPECT_EQ(engine->sampleMemory(2, false, kBankSlot), bytes);
    EXPECT_EQ(engine->sampleMemory(2, false, kOtherSlot), bytes);
    for (const int32_t address : addresses)
        EXPECT_EQ(engine->sampleMemory(3, false, address), bytes) << address;
    // The shared sample is local, so all three instruments have to drop it. Each one has a single
    // zone, at index 0.
    for (const int32_t address : addresses)
        engine->rack().program(address)->zone(0)->sample = nullptr;
}

// The length comes from the zone the group names, if it is still marked; otherwise from the first
// marked zone, and failing that from the first zone. With nothing to measure the answer is 1 ms
// and not 0.
TEST_F(EngineQueriesTest, ReferenceZoneLength)
{
    constexpr int32_t kAddress = 27 * 128;
    BProgram* program = engine->rack().createInstrument(kAddress);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->ensureOneGroup());
    EXPECT_FLOAT_EQ(engine->referenceZoneLengthMs(kAddress, 0), 1.0f) << "no zone";
    BSamplePoolItem short_(BPath("short.wav"));
    BSamplePoolItem long_(BPath("long.wav"));
    // 4800 frames at 48000 Hz last 100 ms, and 88200 frames at 44100 Hz last 2000 ms, so the two
    // zones cannot be mistaken for each other in the results.
    short_.playback.sampleRate = 48000;
    short_.playback.frameCount = 4800;
    long_.playback.sampleRate = 44100;
    long_.playback.frameCount = 88200;
    const int32_t first = program->addZone(0, nullptr);
    const int32_t marked = program->addZone(0, nullptr);
    ASSERT_GE(marked, 0);
    BZone* a = program->zone(first);
    BZone* b = program->zone(marked);
    a->sample = &short_;
    b->sample = &long_;
    a->isReferenceZone = false;
    b->isReferenceZone = false;
    program->group(0)->referenceZoneIdx = -1;
    EXPECT_FLOAT_EQ(engine->referenceZoneLengthMs(kAddress, 0), 100.0f) << "the first zone";
    b->isReferenceZone = true;
    // A negative end counts back from the end of the sample. The zone runs from 4410 to 88200 -
    // 4410 = 83790, which is 79380 frames, or 1800 ms at 44100 Hz.
    b->sampleStart = 4410;
    b->sampleEnd = -4410;
    EXPECT_FLOAT_EQ(engine->referenceZoneLengthMs(kAddress, 0), 1800.0f) << "the first marked zone, start to end";
    // The zone the group names wins while it is marked and still the group's.
    a->isReferenceZone = true;
    program->group(0)->referenceZoneIdx = marked;
    EXPECT_FLOAT_EQ(engine->referenceZoneLengthMs(kAddress, 0), 1800.0f);
    b->isReferenceZone = false;
    EXPECT_FLOAT_EQ(engine->referenceZoneLengthMs(kAddress, 0), 100.0f) << "no longer marked";
    EXPECT_FLOAT_EQ(engine->referenceZoneLengthMs(kAddress, 1), 1.0f) << "no group 1";
    a->sample = nullptr;
    b->sample = nullptr;
}

TEST_F(EngineQueriesTest, GroupStatesModulatorTextsAndSlicedZones)
{
    constexpr int32_t kAddress = 28 * 128 + 5;
    BProgram* program = engine->rack().createInstrument(kAddress);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->ensureOneGroup());
    program->channelCount = 6;
    EXPECT_EQ(engine->slotOutputChannelCount(28), 6);
    EXPECT_EQ(engine->slotOutputChannelCount(29), 0);
    // The rack stores the tempo in thousandths of a beat per minute, so 96500 reads as 96.5. It is
    // set to 120000 afterwards because the rack is shared by the whole engine.
    engine->rack().tempo = 96500;
    EXPECT_FLOAT_EQ(engine->tempo(), 96.5f);
    engine->rack().tempo = 120000;

    BGroup* group = program->group(0);
    // The two mute fields are set to opposite values so that the last argument can be told apart:
    // 1 reads the group's own mute switch, 0 the effective mute that results.
    group->muted = true;
    group->effectiveMute = false;
    group->soloed = true;
    EXPECT_TRUE(engine->groupMuteState(kAddress, 0, 1));
    EXPECT_FALSE(engine->groupMuteState(kAddress, 0, 0));
    EXPECT_TRUE(engine->groupSolo(kAddress, 0));
    EXPECT_FALSE(engine->groupSolo(kAddress, 1));

    BParInternalMod* lfo = group->internalModulators.resetSlot(2);
    ASSERT_NE(lfo, nullptr);
    lfo->type = BParInternalMod::kLFO;
    lfo->name = "Vibrato";
    lfo->targetCount = 1;
    // The last argument of modulatorText is -1 for the modulator's own name and 0 or more for a
    // target's name. Neither is needed by the first check, which expects empty text because the
    // target has no destination yet.
    lfo->targetNames[0] = "Pitch";
    EXPECT_STREQ(engine->modulatorText(kAddress, 0, 2, -1), "") << "no destination yet";
    lfo->targets[0].destination = 6;
    EXPECT_STREQ(engine->modulatorText(kAddress, 0, 2, -1), "Vibrato");
    EXPECT_STREQ(engine->modulatorText(kAddress, 0, 2, 0), "Pitch");
    EXPECT_STREQ(engine->modulatorText(kAddress, 0, 2, 1), "") << "one target";
    EXPECT_STREQ(engine->modulatorText(kAddress, 0, 48, -1), "");

    const int32_t plain = program->addZone(0, nullptr);
    const int32_t sliced = program->addZone(0, nullptr);
    ASSERT_GE(sliced, 0);
    ASSERT_EQ(program->zone(sliced)->resizeSliceList(2, 1000), 0);
    // The vector starts with a foreign entry to show that the list is replaced and not appended
    // to. The return value is the number of zones found, and the zone without slices must be left
    // out.
    std::vector<int32_t> zones = {99};
    EXPECT_EQ(engine->listZonesWithSlices(kAddress, zones), 1);
    EXPECT_EQ(zones, std::vector<int32_t>{sliced});
    EXPECT_NE(plain, sliced);
    EXPECT_EQ(engine->listZonesWithSlices(kAddress + 1, zones), 0);
    EXPECT_TRUE(zones.empty());
}


// Counters and flags that the engine or its slots keep are set by hand and read through the public
// calls. Values on the engine itself are put back after each step, since they do not belong to
// this test's instrument.
TEST_F(EngineQueriesTest, EngineAndSlotStatus)
{
    constexpr int32_t kSlot = 30;
    constexpr int32_t kAddress = kSlot * 128 + 3;
    BProgram* program = engine->rack().createInstrument(kAddress);
    ASSERT_NE(program, nullptr);
    BProgramContainer& container = *engine->rack().slot(kSlot);

    engine->activeVoiceCount = 11;
    program->voiceCount = 4;
    container.voiceCount = 6;
    // A negative index means the whole engine, whatever the flag says. Otherwise the flag chooses
    // between an instrument address and a slot. 8192 is 64 * 128, the first address past the last
    // slot, and gives 0.
    const struct {
        int32_t index;
        bool perAddress;
        int32_t voices;
    } voiceCases[] = {
        {-1, false, 11}, {-5, true, 11}, {kAddress, true, 4}, {kAddress + 1, true, 0}, {8192, true, 0},
        {kSlot, false, 6}, {kSlot + 1, false, 0}, {64, false, 0},
    };
    for (const auto& c : voiceCases)
        EXPECT_EQ(engine->voiceCount(c.index, c.perAddress), c.voices) << c.index << " " << c.perAddress;
    engine->activeVoiceCount = 0;
    program->voiceCount = 0;
    container.voiceCount = 0;

    const float rate = engine->sampleRate;
    engine->sampleRate = 48000.0f;
    engine->hostBufferFrames = 512;
    engine->largestInstrumentLatency = 64;
    // Host buffer and instrument latency are added and divided by the rate: (512 + 64) / 48000 s =
    // 12 ms.
    EXPECT_DOUBLE_EQ(engine->latencyMs(), 12.0);
    engine->sampleRate = 0.0f;
    EXPECT_EQ(engine->latencyMs(), 0.0) << "no rate yet: no division by 0";
    engine->sampleRate = rate;
    engine->hostBufferFrames = 0;
    engine->largestInstrumentLatency = 0;

    // The counter is static and not tied to one engine object, so earlier activity may have left a
    // count. This first call is made only to clear it.
    BEngine::streamRequestCount(true);
    for (int i = 0; i < 3; ++i)
        countDiskStreamRequest();
    EXPECT_EQ(BEngine::streamRequestCount(false), 3);
    EXPECT_EQ(BEngine::streamRequestCount(true), 3) << "the reset answers the count it clears";
    EXPECT_EQ(BEngine::streamRequestCount(false), 0);

    engine->statistics.noteEvents = 17;
    engine->statistics.controllerEvents = 5;
    EXPECT_EQ(engine->eventQueueCount(4), 17);
    EXPECT_EQ(engine->eventQueueCount(5), 5);
    EXPECT_EQ(engine->eventQueueCount(3), 0);
    engine->statistics = BEngineStatistics{};

    EXPECT_FALSE(engine->isOfflineRender());
    EXPECT_EQ(engine->previewPlayPosition(), -1) << "no preview plays";

    engine->outputChannelFlags[127] = 9;
    EXPECT_EQ(engine->outputChannelFlag(127), 9);
    EXPECT_EQ(engine->outputChannelFlag(128), 0);
    EXPECT_EQ(engine->outputChannelFlag(-1), 0);
    engine->outputChannelFlags[127] = 0;

    // Entry 5 holds keys 10 (byte 0) and 11 (byte 2); bytes 1 and 3 are not keys.
    engine->keyStateTables[1][5] = 0xAA07BB03u;
    // Entry 63 covers keys 126 and 127. Only byte 2 is set, so key 127 reads 1 and key 126 stays
    // 0. This value sits in the other table and must not show up in the first read.
    engine->keyStateTables[0][63] = 0x00010000u;
    int32_t keys[128];
    engine->keyStates(keys, 2);
    EXPECT_EQ(keys[10], 3);
    EXPECT_EQ(keys[11], 7);
    EXPECT_EQ(std::count(std::begin(keys), std::end(keys), 0), 126);
    engine->keyStates(keys, 0);
    EXPECT_EQ(keys[126], 0);
    EXPECT_EQ(keys[127], 1);
    EXPECT_EQ(std::count(std::begin(keys), std::end(keys), 0), 127);
    engine->keyStateTables[1][5] = 0;
    engine->keyStateTables[0][63] = 0;

    EXPECT_FALSE(engine->takeSlotActivity(kSlot));
    container.shownActivity = 1;
    EXPECT_TRUE(engine->takeSlotActivity(kSlot));
    EXPECT_FALSE(engine->takeSlotActivity(kSlot)) << "the read clears the flag";
    EXPECT_FALSE(engine->takeSlotActivity(64));
}

// The position is log2(peak) / 9 + 1, limited to 0..1. A peak of 0.5 gives 1 - 1/9 = 8/9, and 2^-9
// = 0.001953125 is the bottom of the scale. Anything below that, and also zero, negative values
// and NaN, reads 0, so a bad sample cannot put the meter off its scale.
TEST(MeterPosition, OfPeaksOverTheNineOctaves)
{
    const struct {
        float peak, position;
    } cases[] = {
        {1.0f, 1.0f}, {2.0f, 1.0f}, {0.5f, 8.0f / 9.0f}, {0.1f, float(std::log2(0.1) / 9.0 + 1.0)},
        {0.001953125f, 0.0f}, {0.0019f, 0.0f}, {0.0f, 0.0f}, {-1.0f, 0.0f}, {NAN, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(meterPositionOfPeak(c.peak), c.position, 0.001f) << c.peak;
}

// Level entries carry the number of the render block they were written in. A meter shows the
// largest peak among entries whose stamp falls within the last display tick; older ones and the
// block in progress are ignored.
TEST_F(EngineQueriesTest, OutputAndSlotMetersReadTheBlocksOfTheLastTick)
{
    // At 48 kHz in blocks of 480 frames a display tick spans four blocks.
    const int32_t blocks = engine->renderBlockCount;
    const float rate = engine->sampleRate;
    engine->sampleRate = 48000.0f;
    // With 700 as the block count and four blocks to a tick, the valid stamps are 696 to 699. The
    // cases test both edges of that window from inside and outside.
    engine->renderBlockCount = 700;
    BLevelHistory& strip = engine->rack().outputs.stripRecords[3];
    strip.framesPerEntry = 480;
    // The render stamps a block before it counts it: 699 is the last one
    // finished, 700 the one being written now.
    const struct {
        uint32_t stamp;
        float level, position;
        const char* what;
    } cases[] = {
        {699, 0.5f, 8.0f / 9.0f, "the last finished block"},
        {696, 0.5f, 8.0f / 9.0f, "the oldest block of the tick"},
        {695, 0.5f, 0.0f, "older than the tick"},
        {700, 0.5f, 0.0f, "the block still being written"},
    };
    for (const auto& c : cases) {
        // The same entry is reused with different stamps, so only the stamp can change the result;
        // the entry's place in the history does not matter.
        strip.entries[4] = {c.level, c.stamp};
        EXPECT_NEAR(engine->outputChannelMeter(3), c.position, 0.001f) << c.what;
    }
    strip.entries[4] = {0.5f, 699};
    strip.entries[9] = {1.0f, 697};
    EXPECT_NEAR(engine->outputChannelMeter(3), 1.0f, 0.001f) << "the largest peak of the tick";
    for (int32_t channel : {-1, 128})
        EXPECT_EQ(engine->outputChannelMeter(channel), 0.0f) << channel;
    strip = BLevelHistory{};

    constexpr int32_t kSlot = 31;
    BProgram* program = engine->rack().createInstrument(kSlot * 128);
    ASSERT_NE(program, nullptr);
    program->channelCount = 2;
    BProgramContainer& container = *engine->rack().slot(kSlot);
    for (BLevelHistory& record : container.stripRecords)
        record.framesPerEntry = 480;
    // Records 0 and 1 belong to the program's two channels and are fresh: 1.0 gives position 1,
    // and 0.25 gives 1 - 2/9 = 7/9. Record 2 is just as fresh but lies beyond the channel count,
    // so it must be ignored.
    container.stripRecords[0].entries[0] = {1.0f, 699};
    container.stripRecords[1].entries[31] = {0.25f, 698};
    container.stripRecords[2].entries[0] = {1.0f, 699};
    // An old value is planted in the third position. Merely skipping the unused channel would
    // leave 0.7 on display, so the update has to write 0 there.
    container.meterPositions[2] = 0.7f;
    EXPECT_EQ(engine->updateSlotMeters(kSlot), 0);
    EXPECT_NEAR(container.meterPositions[0], 1.0f, 0.001f);
    EXPECT_NEAR(container.meterPositions[1], 7.0f / 9.0f, 0.001f);
    EXPECT_EQ(container.meterPositions[2], 0.0f) << "beyond the program's two channels";
    EXPECT_EQ(engine->updateSlotMeters(64), 0);
    engine->renderBlockCount = blocks;
    engine->sampleRate = rate;
}

// Reading the effect meters lets their peaks decay, so two reads in a row need not agree. Bus
// meters work in two steps: updateMeters stores positions in the instrument, and busMeters copies
// out what was stored.
TEST_F(EngineQueriesTest, EffectAndBusMetersHoldTheirPeaks)
{
    const float full[1] = {1.0f};
    const float quarter[1] = {0.25f};
    BPeakMeter& meter = engine->effectMeterRecords[2];
    meter.update(full, 1, 1024, 1.0f, true);
    meter.update(full, 1, 1024, 1.0f, true);
    float values[16];
    engine->effectMeters(values);
    EXPECT_NEAR(values[2], 1.0f, 0.001f) << "a fresh peak";
    EXPECT_EQ(values[0], 0.0f);
    // After one read the peak may have fallen to 0.99, which is a position of about 0.998. The
    // bounds accept anything from there, less a small tolerance, up to full scale.
    engine->effectMeters(values);
    // The peak is held (falling by 0.01 per read), not dropped.
    EXPECT_GE(values[2], float(std::log2(0.99) / 9.0 + 1.0) - 0.001f);
    EXPECT_LE(values[2], 1.0f);
    meter.reset();

    constexpr int32_t kSlot = 32;
    constexpr int32_t kAddress = kSlot * 128;
    BProgram* program = engine->rack().createInstrument(kAddress);
    ASSERT_NE(program, nullptr);
    // Buses 3 and 4 get the same signal on channel 1, but only bus 3 is marked as in use below.
    // The output meter on channel 5 covers the separate path that is read as bus -1.
    for (BPeakMeter* m : {&program->busMeters[3][1], &program->busMeters[4][1], &program->outputMeters[5]}) {
        m->update(quarter, 1, 1024, 1.0f, true);
        m->update(quarter, 1, 1024, 1.0f, true);
    }
    program->buses[3].inUse = 1;
    // An old position on the unused bus: the update must clear it to 0 even though that bus's
    // meter holds a signal.
    program->busMeterValues[4][1] = 0.6f;

    BProgramContainer& container = *engine->rack().slot(kSlot);
    // A raised lock count makes updateMeters pass the slot by. The stored values are then still 0,
    // and busMeters succeeds all the same because it only copies them.
    container.lock.count = 1;
    engine->updateMeters();
    EXPECT_EQ(engine->busMeters(kAddress, 3, values), 0);
    EXPECT_EQ(values[1], 0.0f) << "a locked slot is skipped";
    container.lock.count = 0;

    engine->updateMeters();
    EXPECT_EQ(engine->busMeters(kAddress, 3, values), 0);
    EXPECT_NEAR(values[1], 7.0f / 9.0f, 0.001f);
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_EQ(engine->busMeters(kAddress, 4, values), 0);
    EXPECT_EQ(values[1], 0.0f) << "no voice played into bus 4";
    EXPECT_EQ(engine->busMeters(kAddress, -1, values), 0);
    EXPECT_NEAR(values[5], 7.0f / 9.0f, 0.001f) << "the output channels after the insert chain";

    std::fill(std::begin(values), std::end(values), 9.0f);
    // Buses are numbered 0 to 15, so 16 is refused. As with an address without an instrument, the
    // caller's array is not written.
    EXPECT_EQ(engine->busMeters(kAddress, 16, values), -1);
    EXPECT_EQ(engine->busMeters(kAddress + 1, 0, values), -1) << "no instrument";
    EXPECT_EQ(values[0], 9.0f) << "left untouched";
}

// Both collectors are registered for the same address and location, so only the effect type tells
// them apart. Each reader has to pick its own and return 0 when there is none.
TEST_F(EngineQueriesTest, GainReductionByCollector)
{
    constexpr int32_t kAddress = 33 * 128;
    BProgram* program = engine->rack().createInstrument(kAddress);
    ASSERT_NE(program, nullptr);
    BFXDataCollFBComp compressor;
    BFXDataCollLimiter limiter;
    for (BFXDataCollFromFX* c : {static_cast<BFXDataCollFromFX*>(&compressor), static_cast<BFXDataCollFromFX*>(&limiter)}) {
        c->address = kAddress;
        c->location1 = 0;
        c->location2 = -1;
        c->location3 = 2;
        program->meterCollectors.push_back(c);
    }
    compressor.effectType = kFXTypeFeedbackCompressor;
    compressor.values[0] = 4.5f;
    limiter.effectType = kFXTypeLimiter;
    // The limiter's collector holds two values and an index that says which one is shown. The
    // index is 1, so the reader must return values[1], which is -6.
    limiter.index = 1;
    limiter.values[1] = -6.0f;
    EXPECT_FLOAT_EQ(engine->fbCompGainReduction(kAddress, 0, -1, 2), 4.5f);
    EXPECT_FLOAT_EQ(engine->limiterGainReduction(kAddress, 0, -1, 2), -6.0f) << "the shown half";
    EXPECT_EQ(engine->fbCompGainReduction(kAddress, 0, -1, 3), 0.0f) << "another slot";
    EXPECT_EQ(engine->limiterGainReduction(kAddress + 1, 0, -1, 2), 0.0f) << "no instrument";
    // The object is still a limiter collector in C++ terms, but its effect type now names another
    // effect. The reader goes by that field and finds nothing.
    limiter.effectType = kFXTypeBusCompressor;
    EXPECT_EQ(engine->limiterGainReduction(kAddress, 0, -1, 2), 0.0f) << "not a limiter";
    program->meterCollectors.clear();
}

TEST_F(EngineQueriesTest, ZoneEditorMemoryAndMorphLayers)
{
    constexpr int32_t kSlot = 34;
    constexpr int32_t kAddress = kSlot * 128 + 1;
    BProgram* program = engine->rack().createInstrument(kAddress);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->ensureOneGroup());
    const int32_t zone = program->addZone(0, nullptr);
    ASSERT_GE(zone, 0);
    BZoneEditorState& state = program->zone(zone)->editorState;
    state.selectionStart = 1000;
    state.selectionLength = 250;
    state.editCursor = 77;
    EXPECT_EQ(engine->zoneSelectionStart(kAddress, zone), 1000);
    EXPECT_EQ(engine->zoneSelectionLength(kAddress, zone), 250);
    EXPECT_EQ(engine->zoneEditCursor(kAddress, zone), 77);
    for (const auto& [address, z] : {std::pair{kAddress, zone + 1}, std::pair{kAddress, -1}, std::pair{kAddress + 1, 0}}) {
        EXPECT_EQ(engine->zoneSelectionStart(address, z), 0);
        EXPECT_EQ(engine->zoneSelectionLength(address, z), 0);
        EXPECT_EQ(engine->zoneEditCursor(address, z), 0);
    }

    // Other instruments may already be in the rack, so the checks compare with this starting total
    // and not with fixed numbers.
    const int64_t before = engine->instrumentMemoryTotal();
    BProgram* second = engine->rack().createInstrument(35 * 128);
    ASSERT_NE(second, nullptr);
    program->memoryRecord.bytes[0] = 1'000;
    // Five thousand million does not fit in 32 bits, so the sum has to be kept in 64 bits
    // throughout. The entries of one record are added up: 1,000 + 5,000,000,000 = 5,000,001,000.
    program->memoryRecord.bytes[1] = 5'000'000'000;
    second->memoryRecord.bytes[0] = 123;
    EXPECT_EQ(engine->instrumentMemoryTotal(), before) << "no record active";
    // A record's bytes count only while it is active, so filling it in changed nothing until this
    // line.
    program->memoryRecord.active = 1;
    EXPECT_EQ(engine->instrumentMemoryTotal(), before + 5'000'001'000);
    second->memoryRecord.active = 1;
    EXPECT_EQ(engine->instrumentMemoryTotal(), before + 5'000'001'123);
    program->memoryRecord.active = 0;
    second->memoryRecord.active = 0;

    // The time-stretch voices' memory: what each instrument's processor
    // pool holds, over every instrument of the rack.
    const int64_t idle = engine->timeStretchVoiceMemory();
    ASSERT_NE(second->resourceManager, nullptr);
    // Buffers are allocated first and a voice count is set after that; only then is the memory
    // held by the pool read. releaseAll must bring the engine's total back to where it stood
    // before.
    ASSERT_TRUE(second->resourceManager->allocateBuffers(2));
    ASSERT_GT(second->resourceManager->setVoiceCount(0, 1), 0);
    const int64_t held = second->resourceManager->memoryUsed();
    EXPECT_GT(held, 0);
    EXPECT_EQ(engine->timeStretchVoiceMemory(), idle + held);
    second->resourceManager->releaseAll();
    EXPECT_EQ(engine->timeStretchVoiceMemory(), idle);

    // The ids 4 and 9 differ from the positions 0 and 1, so a lookup that used the id as an index
    // would fail here.
    BDyxMorphGroup soft;
    soft.id = 4;
    soft.name = "Soft";
    soft.members.push_back({});
    BDyxMorphGroup hard;
    hard.id = 9;
    hard.name = "Hard";
    program->morphGroups = {soft, hard};
    BDyxMorphMap map;
    map.id = 2;
    program->morphMaps = {map};
    EXPECT_STREQ(engine->morphGroupName(kAddress, 9), "Hard");
    EXPECT_STREQ(engine->morphGroupName(kAddress, 5), "");
    EXPECT_STREQ(engine->morphGroupName(kAddress + 1, 9), "") << "no instrument";

    // The target starts with three elements although only two are copied, so the call has to
    // replace the contents and cannot just overwrite the front. Changing a copied name afterwards
    // must leave the instrument's own group as it was.
    std::vector<BDyxMorphGroup> layers(3);
    EXPECT_EQ(engine->copyMorphGroups(kAddress, layers), 0);
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].name, "Soft");
    EXPECT_EQ(layers[0].members.size(), 1u);
    EXPECT_EQ(layers[1].id, 9);
    layers[1].name = "changed";
    EXPECT_EQ(program->morphGroups[1].name, "Hard") << "copies";
    std::vector<BDyxMorphMap> maps;
    EXPECT_EQ(engine->copyMorphMaps(kAddress, maps), 0);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].id, 2);
    // No instrument is not treated as an error here: the result is 0 and the vector is emptied, so
    // layers of an instrument asked for earlier do not remain.
    EXPECT_EQ(engine->copyMorphGroups(kAddress + 1, layers), 0);
    EXPECT_TRUE(layers.empty()) << "no instrument: emptied";
}


// A filter whose response falls linearly over the graph's points.
class SlopeFilter final : public BFilterBase {
public:
    // For four points it writes 1.0, 0.75, 0.5 and 0.25. The first and last value are enough for
    // the test to see that the requested number of points reached the filter.
    bool frequencyResponse(int32_t points, float* values) const noexcept override
    {
        for (int32_t i = 0; i < points; ++i)
            values[i] = 1.0f - float(i) / float(points);
        return true;
    }
    BSoundObj* cloneInto(void* storage) const noexcept override { return new (storage) SlopeFilter(*this); }
};

// A filter family without a response operation yet.
class SilentFilter final : public BFilterBase {
public:
    // Only the clone is supplied, so the base class's own frequencyResponse stays in force. The
    // engine is expected to refuse such a filter with -1.
    BSoundObj* cloneInto(void* storage) const noexcept override { return new (storage) SilentFilter(*this); }
};

// A convolution effect with a loaded impulse response.
class FakeConvolution final : public BEffectBase, public BImpulseResponseInfo {
public:
    int32_t impulseChannelCount() const noexcept override { return channels; }
    // Returns a reference to the member, valid only while this object lives. The engine's call
    // copies the path into the caller's variable instead.
    const BPath& impulsePath() const noexcept override { return path; }
    BSoundObj* cloneInto(void* storage) const noexcept override { return new (storage) FakeConvolution(*this); }

    int32_t channels = 0;
    BPath path;
};

// The slot is found from address, group, bus and position; -1 for the group selects the bus chain.
// The object there must be a live filter that can supply a response, or the call returns -1
// without writing any values.
TEST_F(EngineQueriesTest, FilterResponseOfTheSlotsFilter)
{
    constexpr int32_t kAddress = 36 * 128;
    BProgram* program = engine->rack().createInstrument(kAddress);
    ASSERT_NE(program, nullptr);
    SlopeFilter slope;
    SilentFilter silent;
    SixChannelPanner panner;
    BSoundObjSlot& busSlot = program->buses[2].effects.primary[1];
    busSlot.live = true;
    float values[4] = {9.0f, 9.0f, 9.0f, 9.0f};

    busSlot.object = &slope;
    EXPECT_EQ(engine->filterResponse(kAddress, -1, 2, 1, 4, values), 0);
    EXPECT_FLOAT_EQ(values[0], 1.0f);
    EXPECT_FLOAT_EQ(values[3], 0.25f);
    std::fill(std::begin(values), std::end(values), 9.0f);
    const struct {
        BSoundObj* object;
        int32_t address, bus, slot, points;
        const char* why;
    } refused[] = {
        {&slope, kAddress, 2, 1, 0, "no points"},    {&slope, kAddress, 3, 1, 4, "empty bus slot"},
        {&slope, kAddress + 1, 2, 1, 4, "no instrument"}, {&slope, kAddress, 2, 9, 4, "slot outside the chain"},
        {&silent, kAddress, 2, 1, 4, "no response operation"}, {&panner, kAddress, 2, 1, 4, "not a filter"},
    };
    // Each case breaks a single condition. The object is put into bus 2, slot 1 every time, so
    // with the sloping filter the refusal is down to the point count, bus, slot or address named
    // in the case.
    for (const auto& c : refused) {
        busSlot.object = c.object;
        EXPECT_EQ(engine->filterResponse(c.address, -1, c.bus, c.slot, c.points, values), -1) << c.why;
        EXPECT_EQ(values[0], 9.0f) << c.why;
    }
    busSlot.object = nullptr;
    busSlot.live = false;
}

// The chain number selects where the effect lives: 0 is the sends, 1 the insert bus, and from 3 on
// the buses, so chain 18 is bus 18 - 3 = 15, the last one. For an address in the output section
// the address itself picks the strip.
TEST_F(EngineQueriesTest, ConvolutionImpulseResponseByChain)
{
    constexpr int32_t kAddress = 37 * 128;
    BProgram* program = engine->rack().createInstrument(kAddress);
    ASSERT_NE(program, nullptr);
    FakeConvolution reverb;
    // With two input channels, impulse responses of 1 or 2 channels fit and 4 do not. A count of 0
    // is not reported as a mismatch either.
    reverb.inputChannelCount = 2;
    reverb.path = BPath("/irs/hall.wav");
    BSoundObjSlot* slots[] = {&program->sends.primary[4], &program->insertBus.effects.primary[4],
                              &program->buses[15].effects.primary[4],
                              &engine->rack().outputs.strips[1].effectObjects.primary[3]};
    const struct {
        int32_t address, slot, chain;
        BSoundObjSlot* live;
    } chains[] = {
        {kAddress, 4, 0, slots[0]}, {kAddress, 4, 1, slots[1]}, {kAddress, 4, 18, slots[2]},
        {kOutputSectionAddress + 1, 3, 7, slots[3]},
    };
    BPath path;
    for (const auto& c : chains) {
        c.live->object = &reverb;
        c.live->live = true;
        const struct {
            int32_t channels;
            bool mismatch;
        } counts[] = {{0, false}, {1, false}, {2, false}, {4, true}};
        for (const auto& n : counts) {
            reverb.channels = n.channels;
            EXPECT_EQ(engine->convolutionChannelMismatch(c.address, c.slot, c.chain), n.mismatch)
                << c.chain << " " << n.channels;
        }
        engine->convolutionImpulsePath(path, c.address, c.slot, c.chain);
        EXPECT_EQ(path, reverb.path) << c.chain;
        // Chain 2 names no chain; bus chain 19 would be bus 16.
        for (const int32_t chain : {2, 19, -1}) {
            // Output strips are left out of this check because it is about how chain numbers map
            // to an instrument's chains.
            if (c.address >= kOutputSectionAddress)
                continue;
            engine->convolutionImpulsePath(path, c.address, c.slot, chain);
            EXPECT_TRUE(path.isEmpty()) << chain;
            EXPECT_FALSE(engine->convolutionChannelMismatch(c.address, c.slot, chain)) << chain;
        }
        c.live->object = nullptr;
        c.live->live = false;
    }

    SixChannelPanner panner;
    slots[1]->object = &panner;
    slots[1]->live = true;
    // A path from an earlier query must not survive: when the slot holds no convolution effect,
    // the call has to empty the variable and not leave it alone.
    path = BPath("/stale.wav");
    engine->convolutionImpulsePath(path, kAddress, 4, 1);
    EXPECT_TRUE(path.isEmpty()) << "not a convolution effect";
    EXPECT_FALSE(engine->convolutionChannelMismatch(kAddress, 4, 1));
    slots[1]->object = nullptr;
    slots[1]->live = false;
    engine->convolutionImpulsePath(path, kAddress + 1, 4, 1);
    EXPECT_TRUE(path.isEmpty()) << "no instrument";
}


// A surround panner with one source at a fixed display position.
class OneSourcePanner final : public BEffectBase, public BSurroundSourceDisplay {
public:
    // Knows source 0 only. For any other source it returns false and leaves px and py unwritten,
    // which lets the test see whether the engine passes that on to its caller.
    bool sourceDisplayPosition(int32_t source, float& px, float& py) const noexcept override
    {
        if (source != 0)
            return false;
        px = x;
        py = y;
        return true;
    }
    BSoundObj* cloneInto(void* storage) const noexcept override { return new (storage) OneSourcePanner(*this); }

    float x = 0.0f;
    float y = 0.0f;
};

// While a voice of the group is playing, its own copy of the panner is asked before the group's
// object. If no panner answers, the caller's coordinates stay as they were; otherwise both are
// limited to 0..1.
TEST_F(EngineQueriesTest, SurroundSourcePositionPrefersAVoicesOwnPanner)
{
    constexpr int32_t kAddress = 38 * 128;
    BProgram* program = engine->rack().createInstrument(kAddress);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->ensureOneGroup());
    OneSourcePanner groupPanner;
    groupPanner.x = 0.25f;
    groupPanner.y = 0.75f;
    OneSourcePanner voicePanner;
    voicePanner.x = 1.5f; // the panner's own limit is not trusted
    voicePanner.y = 0.5f;
    OneSourcePanner busPanner;
    busPanner.x = 0.125f;
    busPanner.y = 0.0f;
    SixChannelPanner notAPanner;
    BSoundObjSlot& groupSlot = program->group(0)->effectObjects[6];
    BSoundObjSlot& busSlot = program->buses[1].effects.primary[6];

    // -1 lies outside the range a successful call can return, so it shows reliably that nothing
    // was written.
    float x = -1.0f;
    float y = -1.0f;
    engine->surroundSourcePosition(kAddress, 0, -1, 6, 0, x, y);
    EXPECT_EQ(x, -1.0f) << "no panner anywhere: untouched";
    EXPECT_EQ(y, -1.0f);

    groupSlot.object = &groupPanner;
    groupSlot.live = true;
    engine->surroundSourcePosition(kAddress, 0, -1, 6, 0, x, y);
    EXPECT_EQ(x, 0.25f);
    EXPECT_EQ(y, 0.75f);

    // The records are taken from the pool by index and linked by hand, without starting notes.
    // That is allowed only while both are free, which is checked before they are changed.
    ASSERT_GE(engine->voicePool.capacity(), 2);
    BVoice* other = engine->voicePool.record(0);
    BVoice* voice = engine->voicePool.record(1);
    ASSERT_TRUE(other->tail.free && voice->tail.free);
    other->address = kAddress;
    // This voice plays the same instrument but group 1. If the group were not compared, its panner
    // would answer with x = 0.125 instead of the other voice's position.
    other->groupIndex = 1;
    other->effectCopies[6] = &busPanner;
    voice->address = kAddress;
    voice->groupIndex = 0;
    voice->effectCopies[5] = &notAPanner;
    voice->effectCopies[6] = &voicePanner;
    engine->voicePool.linkInUse(other);
    engine->voicePool.linkInUse(voice);
    engine->surroundSourcePosition(kAddress, 0, -1, 6, 0, x, y);
    EXPECT_EQ(x, 1.0f) << "the voice's copy, limited to 0..1";
    EXPECT_EQ(y, 0.5f);
    x = y = -1.0f;
    engine->surroundSourcePosition(kAddress, 0, -1, 6, 1, x, y);
    EXPECT_EQ(x, -1.0f) << "the panner has no source 1";
    engine->surroundSourcePosition(kAddress, 0, -1, 5, 0, x, y);
    EXPECT_EQ(x, -1.0f) << "slot 5 holds no panner";
    // The voices leave the in-use list first and are then set back to -1 and null. The pool keeps
    // its records, so without this they would go on pointing at panners that are destroyed with
    // the test.
    engine->voicePool.unlinkInUse(voice);
    engine->voicePool.unlinkInUse(other);
    for (BVoice* v : {voice, other}) {
        v->address = -1;
        v->groupIndex = -1;
        std::fill(std::begin(v->effectCopies), std::end(v->effectCopies), nullptr);
    }
    groupSlot.object = nullptr;
    groupSlot.live = false;

    busSlot.object = &busPanner;
    busSlot.live = true;
    // Group -1 with bus 1 selects the bus effect. The voices are unlinked by now, so the position
    // comes from the bus slot's own object.
    engine->surroundSourcePosition(kAddress, -1, 1, 6, 0, x, y);
    EXPECT_EQ(x, 0.125f);
    EXPECT_EQ(y, 0.0f);
    x = y = -1.0f;
    for (const int32_t address : {kAddress + 1, kOutputSectionAddress, -1}) {
        engine->surroundSourcePosition(address, -1, 1, 6, 0, x, y);
        EXPECT_EQ(x, -1.0f) << address;
    }
    engine->surroundSourcePosition(kAddress, -1, 1, 8, 0, x, y);
    EXPECT_EQ(x, -1.0f) << "slot outside the chain";
    busSlot.object = nullptr;
    busSlot.live = false;
}

// A sample pool that lists the samples it is given and counts its passes.
class ListedSamples final : public BSampleServices {
public:
    // Visits the listed samples in order and counts the pass, which lets the test tell a fresh
    // count from a cached total. The samples are not owned and must outlive the visits.
    void forEachSample(const std::function<void(const BSample&)>& visit) override
    {
        ++passes;
        for (const BSample* sample : samples)
            visit(*sample);
    }
    std::vector<const BSample*> samples;
    int32_t passes = 0;
};

// The total covers the samples the pool's services list, with or without an instrument that uses
// them. It is cached and counted again only when the pool has noted a change.
TEST_F(EngineQueriesTest, TotalSampleMemoryRecountsResidentSamplesOnlyAfterAChange)
{
    BSamplePoolItem mono(BPath("mono.wav"));
    BSamplePoolItem stereo(BPath("stereo.wav"));
    BSamplePoolItem absent(BPath("absent.wav"));
    ASSERT_EQ(mono.createAudio(1, 16, 44100.0, 1000), 0);
    ASSERT_EQ(stereo.createAudio(2, 24, 48000.0, 500), 0);
    const int64_t monoBytes = mono.audio.size();
    const int64_t stereoBytes = stereo.audio.size();
    ASSERT_GE(monoBytes, 2000);
    // 500 stereo frames of 24 bits need 500 * 2 * 3 = 3000 bytes, the least the buffer can hold.
    ASSERT_GE(stereoBytes, 3000);
    ASSERT_FALSE(absent.audioInMemory());
    ListedSamples listed;
    listed.samples = {&mono, &stereo, &absent};
    samplePool().setServices(&listed);

    samplePool().noteChange();
    EXPECT_EQ(BEngine::totalSampleMemory(), monoBytes + stereoBytes) << "the absent sample adds nothing";
    EXPECT_FALSE(samplePool().samplesChanged.load()) << "the count clears the flag";
    EXPECT_EQ(listed.passes, 1);

    // Audio released without a noted change: the cached total stands.
    {
        // The pool's section is held while the audio is released, so that nothing walking the
        // samples under the same lock sees a half-released one. The lock is dropped before the
        // next count.
        std::lock_guard section(samplePool().section);
        stereo.releaseAudio();
    }
    EXPECT_EQ(BEngine::totalSampleMemory(), monoBytes + stereoBytes);
    EXPECT_EQ(listed.passes, 1) << "no change, no pass over the pool";

    samplePool().noteChange();
    EXPECT_EQ(BEngine::totalSampleMemory(), monoBytes);
    EXPECT_EQ(listed.passes, 2);

    // The default services list no samples.
    samplePool().setServices(nullptr);
    samplePool().noteChange();
    EXPECT_EQ(BEngine::totalSampleMemory(), 0);
}

// The router is read and written only inside engine jobs: with a live audio
// thread both run on it. A fresh engine, since the thread becomes its audio
// thread.
using GroupRouterTest = enginetest::OneEngineTest;

// Checks the refusals first, while no audio thread runs, then reads and writes a level with one
// running and compares thread ids. The fake router records which thread touched it and with which
// arguments.
TEST_F(GroupRouterTest, LevelsGoThroughTheEngineJob)
{
    constexpr int32_t kAddress = 5 * 128 + 1;
    BProgram* program = engine->rack().createInstrument(kAddress);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->ensureOneGroup());
    BGroup& group = *program->group(0);
    FakeOutputRouter router;
    router.levels[1][2] = 0.5f;

    EXPECT_EQ(engine->groupRouterLevel(kAddress, 0, 1, 2), 0.0f) << "no router yet";
    EXPECT_EQ(engine->setOutputRoutingLevel(0.25f, kAddress, 0, 1, 2, 0, 0, false), -1);
    group.outputRouter = &router;
    struct Refused {
        int32_t address, group;
    };
    // Both calls must turn these targets away before they reach a router. The read count and the
    // unchanged level afterwards prove it, since a return value of 0 or -1 alone would not.
    for (const Refused& c : {Refused{kAddress + 1, 0}, {kAddress, 1}, {-1, 0}, {kOutputSectionAddress, 0}}) {
        EXPECT_EQ(engine->groupRouterLevel(c.address, c.group, 1, 2), 0.0f) << c.address << " " << c.group;
        EXPECT_EQ(engine->setOutputRoutingLevel(0.25f, c.address, c.group, 1, 2, 0, 0, false), -1)
            << c.address << " " << c.group;
    }
    EXPECT_EQ(engine->groupRouterLevel(kAddress, -1, 1, 2), 0.0f) << "a negative group names none";
    EXPECT_EQ(router.reads, 0);
    EXPECT_EQ(router.levels[1][2], 0.5f) << "no refused write reached the router";

    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    // A plain variable shared by two threads, which works because of the order: the audio thread
    // writes it before it first raises blocks, and the test reads it only after seeing blocks
    // above 0.
    std::thread::id audioId;
    // Stands in for the audio callback: each round announces a process pass and then runs the
    // queued jobs. It captures locals by reference, so it has to be joined before any of them goes
    // out of scope.
    std::thread audio([&] {
        audioId = std::this_thread::get_id();
        while (!stop.load()) {
            engine->jobQueue().beginProcess();
            engine->jobQueue().runQueued();
            blocks.fetch_add(1);
            std::this_thread::yield();
        }
    });
    // Waits for one complete round, so the queue already has a live audio thread when the first
    // job is posted. Until the join the checks are EXPECT and not ASSERT: leaving the test early
    // would destroy a joinable std::thread, which ends the process.
    while (blocks.load() == 0)
        std::this_thread::yield();
    EXPECT_EQ(engine->groupRouterLevel(kAddress, 0, 1, 2), 0.5f);
    EXPECT_EQ(router.readThread, audioId);
    // The level goes to place [3][0], and the arguments 9, 2 and true are passed on to the router
    // unchanged, as its recorded values show.
    EXPECT_EQ(engine->setOutputRoutingLevel(0.75f, kAddress, 0, 3, 0, 9, 2, true), 0);
    EXPECT_EQ(router.writeThread, audioId);
    EXPECT_EQ(router.levels[3][0], 0.75f);
    EXPECT_EQ(router.lastIndex, 9);
    EXPECT_EQ(router.lastSet, 2);
    EXPECT_TRUE(router.lastNotify);
    EXPECT_EQ(engine->setOutputRoutingLevel(0.75f, kAddress, 0, 4, 0, 0, 0, true), FakeOutputRouter::kRefused)
        << "the router's own refusal comes back";
    stop = true;
    audio.join();
    // The test thread takes the audio thread's place, so that later jobs
    // (the engine's own, when it goes) run at once instead of waiting for it.
    engine->jobQueue().beginProcess();

    // Without a group the instrument's own router takes the write.
    FakeOutputRouter own;
    program->outputRouter = &own;
    // Group -1 means the instrument itself for a write, whereas the read above answers 0 for it.
    // The group's router must not receive the level as well.
    EXPECT_EQ(engine->setOutputRoutingLevel(0.125f, kAddress, -1, 0, 1, 0, 0, false), 0);
    EXPECT_EQ(own.levels[0][1], 0.125f);
    EXPECT_EQ(router.levels[0][1], 0.0f);
    // Both routers are locals, so the group and the instrument have to forget them before the test
    // ends.
    group.outputRouter = nullptr;
    program->outputRouter = nullptr;
}

} // namespace
