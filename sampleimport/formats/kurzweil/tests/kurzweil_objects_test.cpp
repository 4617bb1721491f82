// The objects of Kurzweil file images built from the byte layout: the object
// and segment walks, the zone table of a program and the start of a
// sample's data.

#include "sampleimport/formats/kurzweil/kurzweil_objects.h"
#include "sampleimport/formats/kurzweil/tests/kurzweil_builder.h"
#include "sampleimport/support/tests/byte_array_helpers.h"
#include "sampleimport/writer/wave_map.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace morvex::test {
namespace {

// Builds file images in memory with KurzweilFileBuilder and checks what the Kurzweil reader finds
// in them, taking expected positions from the builder rather than from fixed offsets. The zone
// tests get the shared table from zoneTable(), let fill() run BuildKurzweilZoneTable on an image
// and read the result back through coverage() or single cells. The last tests call the object
// walk, the segment walk and the sample start lookup directly. The table is one static object, so
// a new zoneTable() call wipes what an earlier test or loop pass left in it.
ByteArray kurzweilImage(const KurzweilFileBuilder& builder) { return make(builder.build()); }

// One zone table for the whole test program (12 MB), reset per use.
KurzweilZoneTable& zoneTable()
{
    // Callers share this object: a second zoneTable() call in the same test also clears the table
    // behind the reference taken first, so read a result before asking for the table again.
    static KurzweilZoneTable table;
    table.Reset();
    return table;
}

// The two output flags of a table build. They are not counts: a layer that fills thousands of
// cells still gives cellsWritten 1. They start at 0 because a build for a program without layers
// leaves them as they were.
struct ZoneRun {
    uint8_t cellsWritten = 0;
    uint8_t keysVisited = 0;
};

// Every sample id of 200 .. 299 extracted (a second text in the wave map).
const CWaveMap& extracted()
{
    // The lambda runs once, on first use, so the hundred entries are set a single time and later
    // calls return the same map.
    static const CWaveMap& map = [] () -> const CWaveMap& {
        static CWaveMap m;
        for (int32_t id = 200; id < 300; ++id)
            m.Set(id, u"path", u"name", id, u"");
        return m;
    }();
    return map;
}

// Does not reset the table, so two calls in a row work on the same cells. With the default
// destination a sample has to be in waveMap to be used, which is why the default map holds the ids
// the tests give their samples.
ZoneRun fill(const ByteArray& image, int32_t program, KurzweilZoneTable& table, const CWaveMap& waveMap = extracted(),
    int32_t destination = 198)
{
    ZoneRun run;
    BuildKurzweilZoneTable(image, program, table, waveMap, destination, run.cellsWritten, run.keysVisited);
    return run;
}

// The keys and velocities of a slot that hold `sample`.
struct Coverage {
    // The start values lie outside 0 .. 127, so the first matching cell replaces them. If no cell
    // matches they stay, and cells is 0.
    int lowKey = 999, highKey = -1, lowVelocity = 999, highVelocity = -1, cells = 0;
};
// Scans the 128 x 128 cells of one slot and returns the bounding box of the matches with their
// number. The box alone would not show a hole; comparing cells with the area of the box does.
Coverage coverage(const KurzweilZoneTable& table, int32_t slot, int32_t sample)
{
    Coverage c;
    for (int32_t key = 0; key < 128; ++key)
        for (int32_t v = 0; v < 128; ++v)
            if (table.cell(slot, key, v)[0] == sample) {
                ++c.cells;
                c.lowKey = std::min(c.lowKey, key);
                c.highKey = std::max(c.highKey, key);
                c.lowVelocity = std::min(c.lowVelocity, v);
                c.highVelocity = std::max(c.highVelocity, v);
            }
    return c;
}

TEST(KurzweilObjects, LayersCoverTheirClampedKeysAndVelocities)
{
    struct Case {
        const char* what;
        KurzweilLayerSpec layer;
        int lowKey, highKey, lowVelocity, highVelocity;
    };
    KurzweilLayerSpec wide;
    // Key 5 is below the lowest key a zone can cover, 12, and 200 is above the highest, 127, so
    // this layer ends up on 12 .. 127.
    wide.lowKey = 5;
    wide.highKey = 200;
    KurzweilLayerSpec steps;
    steps.lowKey = 36;
    steps.highKey = 48;
    steps.velocityByte = 2 << 3 | 1; // low 2 x 16, high 127 - 16
    KurzweilLayerSpec explicitRange;
    explicitRange.explicitVelocity = true;
    // The explicit limits are stored as distances from 64 and 127: -64 + 64 = 0 and 0 + 127 = 127,
    // the full velocity range.
    explicitRange.lowVelocityMinus64 = -64;
    explicitRange.highVelocityMinus127 = 0;
    KurzweilLayerSpec beyond = explicitRange;
    // 10 + 64 = 74 is the low velocity expected below.
    beyond.lowVelocityMinus64 = 10;
    beyond.highVelocityMinus127 = 100; // 227: the table ends at 127
    for (const Case& c : { Case { "5 .. 200", wide, 12, 127, 0, 127 }, Case { "byte 6", steps, 36, 48, 32, 111 },
             Case { "0x82 with -64 and 0", explicitRange, 12, 127, 0, 127 },
             Case { "0x82 past 127", beyond, 12, 127, 74, 127 } }) {
        SCOPED_TRACE(c.what);
        KurzweilFileBuilder builder;
        KurzweilLayerSpec layer = c.layer;
        // The layer finds its keymap by id, so this has to equal the id given to builder.keymap;
        // the keymap in turn names sample 200.
        layer.firstKeymap = 1;
        const std::size_t program = builder.program(1, { layer });
        builder.keymap(1, 200, 3, 2, kurzweilEntries(2, 0, 0));
        builder.sample(200, { {} });
        const ByteArray image = kurzweilImage(builder);
        KurzweilZoneTable& table = zoneTable();
        const ZoneRun run = fill(image, builder.data(program), table);
        EXPECT_EQ(run.cellsWritten, 1);
        const Coverage got = coverage(table, 0, 200);
        EXPECT_EQ(got.lowKey, c.lowKey);
        EXPECT_EQ(got.highKey, c.highKey);
        EXPECT_EQ(got.lowVelocity, c.lowVelocity);
        EXPECT_EQ(got.highVelocity, c.highVelocity);
        // A full rectangle without holes: for keys 36 .. 48 and velocities 32 .. 111 this is 13 x
        // 80 = 1040 cells.
        EXPECT_EQ(got.cells, (c.highKey - c.lowKey + 1) * (c.highVelocity - c.lowVelocity + 1));
        // Besides the sample id in [0], a cell holds the position of its layer in [1], of its
        // keymap entry in [2] and of the program data in [5]. [4] is 1 for a zone of the first
        // keymap and 0 for one of the second.
        const int32_t* cell = table.cell(0, c.lowKey, c.lowVelocity);
        EXPECT_EQ(cell[1], builder.layer(program, 0));
        EXPECT_EQ(cell[3], 3);
        EXPECT_EQ(cell[4], 1);
        EXPECT_EQ(cell[5], builder.data(program));
    }
}

TEST(KurzweilObjects, OverlappingKeymapsTakeTheNextFreeSlotUpTo32)
{
    KurzweilFileBuilder builder;
    std::vector<KurzweilLayerSpec> layers(33);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        layers[i].lowKey = 60;
        layers[i].highKey = 72;
        // A separate keymap and sample per layer lets the sample id in a cell tell which layer
        // took the slot.
        layers[i].firstKeymap = static_cast<int>(i) + 1;
    }
    // Keys 20 .. 59 are still free in slot 0, yet the whole layer moves to slot 1 because a part
    // of it overlaps. That slot then holds 72 - 20 + 1 = 53 keys, the others 72 - 60 + 1 = 13.
    layers[1].lowKey = 20; // wider than the first: still overlapping it
    const std::size_t program = builder.program(1, layers);
    for (int i = 0; i < 33; ++i) {
        builder.keymap(i + 1, 200 + i, 3, 2, kurzweilEntries(2, 0, 0));
        builder.sample(200 + i, { {} });
    }
    const ByteArray image = kurzweilImage(builder);
    KurzweilZoneTable& table = zoneTable();
    fill(image, builder.data(program), table);
    for (int32_t slot = 0; slot < 32; ++slot)
        EXPECT_EQ(coverage(table, slot, 200 + slot).cells, (slot == 1 ? 53 : 13) * 128) << slot;
    // 232 is 200 + 32, the sample of the last layer. It must be missing from each of the 32 slots,
    // so it has not replaced an earlier zone either.
    for (int32_t slot = 0; slot < 32; ++slot)
        EXPECT_EQ(coverage(table, slot, 232).cells, 0); // the 33rd is dropped
}

TEST(KurzweilObjects, KeymapsWithoutUsableSamplesWriteNothing)
{
    struct Case {
        const char* what;
        int keymapSample;
        int layout;
        bool sampleObject;
    };
    // Id 201 is in the wave map of extracted(), so its case shows that an extracted sample still
    // needs its object in the image. The entries are built with 200 throughout, which must not
    // step in for an unusable keymap id.
    for (const Case& c : { Case { "id 150", 150, 3, true }, Case { "id 0, layout 9", 0, 9, true },
             Case { "id 1000", 1000, 3, true }, Case { "no sample object", 201, 3, false } }) {
        SCOPED_TRACE(c.what);
        KurzweilFileBuilder builder;
        KurzweilLayerSpec layer;
        layer.firstKeymap = 7;
        const std::size_t program = builder.program(1, { layer });
        builder.keymap(7, c.keymapSample, c.layout, 4, kurzweilEntries(4, 0, 200));
        // Id 150 gets an object of its own, so a missing object cannot be why it is refused. For
        // ids 0 and 1000 the object is sample 200, the one named in the entries.
        if (c.sampleObject)
            builder.sample(c.keymapSample > 0 && c.keymapSample < 1000 ? c.keymapSample : 200, { {} });
        const ByteArray image = kurzweilImage(builder);
        KurzweilZoneTable& table = zoneTable();
        const ZoneRun run = fill(image, builder.data(program), table);
        EXPECT_EQ(run.cellsWritten, 0);
        // -1 marks a free cell. Checking the raw values covers all fields of all slots, so a cell
        // filled in part would show too.
        EXPECT_TRUE(std::all_of(table.values().begin(), table.values().end(), [](int32_t v) { return v == -1; }));
    }
}

TEST(KurzweilObjects, PerKeyEntriesShareTheFirstEntryOfTheirRun)
{
    // Layout 7: the sample id at entry offset 1, entries of 4 bytes. Entries
    // 0 .. 59 name 201, 60 .. 127 name 202; transposition -12 + 12.
    KurzweilBytes entries(128 * 4, 0);
    // The other bytes of an entry stay 0, so entries naming the same sample are equal byte for
    // byte and form one run.
    for (std::size_t e = 0; e < 128; ++e)
        kurzweilPut(entries, e * 4 + 1, e < 60 ? 201 : 202, 2);
    KurzweilFileBuilder builder;
    KurzweilLayerSpec layer;
    layer.lowKey = 50;
    layer.highKey = 80;
    layer.firstKeymap = 3;
    // The two transpositions add up to 0, so they must not shift the choice of the entry.
    layer.transposeA = -12;
    layer.transposeB = 12;
    const std::size_t program = builder.program(1, { layer });
    // Keymap sample id 0 leaves the choice of the sample to the entries.
    const std::size_t keymap = builder.keymap(3, 0, 7, 4, entries);
    builder.sample(201, { {} });
    builder.sample(202, { {} });
    const ByteArray image = kurzweilImage(builder);
    KurzweilZoneTable& table = zoneTable();
    fill(image, builder.data(program), table);

    // The entries begin 28 bytes into the keymap's data; cell field [2] is compared with positions
    // counted from there.
    const int32_t entryTable = builder.data(keymap) + 28;
    // Key m uses entry m - 12: keys 50 .. 71 name 201, 72 .. 80 name 202.
    EXPECT_EQ(coverage(table, 0, 201).highKey, 71);
    EXPECT_EQ(coverage(table, 0, 202).lowKey, 72);
    // The first key's run starts at key 12 (entry 0, equal to entry 38);
    // key 72 starts the second run at its own entry, 60.
    EXPECT_EQ(table.cell(0, 50, 0)[2], entryTable + 0 * 4);
    EXPECT_EQ(table.cell(0, 71, 64)[2], entryTable + 0 * 4);
    // Entry 60 at 4 bytes an entry lies 240 bytes into the table. Key 80 uses entry 68 but reports
    // this same position, since the run began here.
    EXPECT_EQ(table.cell(0, 72, 127)[2], entryTable + 60 * 4);
    EXPECT_EQ(table.cell(0, 80, 5)[2], entryTable + 60 * 4);
}

TEST(KurzweilObjects, VelocityZonesUseTheirOwnTablesUnlessAllPointAtTheFirst)
{
    // Eight tables of 128 two-byte entries; zone k's table names 200 + k.
    KurzweilBytes tables;
    for (int k = 0; k < 8; ++k) {
        const KurzweilBytes one = kurzweilEntries(2, 0, 200 + k);
        tables.insert(tables.end(), one.begin(), one.end());
    }
    std::array<int, 8> zoned {};
    // An offset counts from its own two-byte field, so a later field needs 2 less to reach the
    // same place. Zone 3 holds 16 - 6 + 768 = 778, which leads to the fourth table, 768 bytes
    // after the first.
    for (int k = 0; k < 8; ++k)
        zoned[static_cast<std::size_t>(k)] = 16 - 2 * k + 256 * k; // zone k at E0 + 256 k

    for (const bool oneTable : { true, false }) {
        SCOPED_TRACE(oneTable ? "16, 14, ..., 2" : "eight tables");
        KurzweilFileBuilder builder;
        KurzweilLayerSpec layer;
        layer.lowKey = 60;
        layer.highKey = 60;
        layer.explicitVelocity = true;
        // Stored as -44 and -77, which give velocities 20 and 50 again.
        layer.lowVelocityMinus64 = 20 - 64;
        layer.highVelocityMinus127 = 50 - 127;
        layer.firstKeymap = 2;
        const std::size_t program = builder.program(1, { layer });
        const std::size_t keymap = oneTable ? builder.keymap(2, 0, 3, 2, tables)
                                            : builder.keymap(2, 0, 3, 2, tables, zoned);
        // All eight samples exist in both passes, so a zone that read the wrong table would show a
        // wrong id instead of an empty cell.
        for (int k = 0; k < 8; ++k)
            builder.sample(200 + k, { {} });
        const ByteArray image = kurzweilImage(builder);
        KurzweilZoneTable& table = zoneTable();
        fill(image, builder.data(program), table);
        std::set<std::pair<int32_t, int32_t>> seen; // (velocity, sample)
        for (int32_t v = 0; v < 128; ++v)
            if (!table.isFree(0, 60, v))
                seen.emplace(v, table.cell(0, 60, v)[0]);
        ASSERT_EQ(seen.size(), 31u); // velocities 20 .. 50
        EXPECT_EQ(seen.begin()->first, 20);
        EXPECT_EQ(seen.rbegin()->first, 50);
        // With separate tables a zone spans 16 velocities: 20 gives 201, 32 gives 202 and 48 gives
        // 203. With one table the velocity plays no part.
        for (const auto& [v, sample] : seen)
            EXPECT_EQ(sample, oneTable ? 200 : 200 + v / 16) << v;
        // Every entry of a table is equal: the run of key 60 starts at entry 0.
        const int32_t zone3 = builder.data(keymap) + 28 + (oneTable ? 0 : 3 * 256);
        // Velocity 48 is the first of zone 3, so its entry lies 3 x 256 bytes after the first
        // table, or in the first table when the zones share it.
        EXPECT_EQ(table.cell(0, 60, 48)[2], zone3);
    }
}

TEST(KurzweilObjects, AStereoFirstKeymapKeepsTheSecondAway)
{
    for (const bool stereo : { true, false }) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        KurzweilFileBuilder builder;
        KurzweilLayerSpec layer;
        // Both keymaps belong to one layer and cover the same keys, so a second zone can only go
        // to slot 1.
        layer.firstKeymap = 1;
        layer.secondKeymap = true;
        layer.secondKeymapId = 2;
        const std::size_t program = builder.program(1, { layer });
        builder.keymap(1, 210, 3, 2, kurzweilEntries(2, 0, 0));
        builder.keymap(2, 211, 3, 2, kurzweilEntries(2, 0, 0));
        if (stereo)
            builder.sample(210, { {}, {} });
        else
            builder.sample(210, { {} });
        builder.sample(211, { {} });
        const ByteArray image = kurzweilImage(builder);
        KurzweilZoneTable& table = zoneTable();
        fill(image, builder.data(program), table);
        // The default layer reaches keys 12 .. 127, 116 keys, at all 128 velocities.
        EXPECT_EQ(coverage(table, 0, 210).cells, 116 * 128);
        const int32_t* second = table.cell(1, 60, 64);
        EXPECT_EQ(second[0], stereo ? -1 : 211);
        if (!stereo) {
            EXPECT_EQ(second[4], 0);
        }
    }
}

TEST(KurzweilObjects, SamplesMustHaveBeenExtractedUnlessTheTargetIsGig)
{
    KurzweilFileBuilder builder;
    KurzweilLayerSpec layer;
    layer.firstKeymap = 1;
    const std::size_t program = builder.program(1, { layer });
    builder.keymap(1, 250, 3, 2, kurzweilEntries(2, 0, 0));
    builder.sample(250, { {} });
    const ByteArray image = kurzweilImage(builder);
    const CWaveMap empty;
    KurzweilZoneTable& table = zoneTable();
    ZoneRun run = fill(image, builder.data(program), table, empty, 198);
    EXPECT_EQ(run.cellsWritten, 0);
    // The flag is set although no cell was written: the keys were gone through before the sample
    // was refused.
    EXPECT_EQ(run.keysVisited, 1);
    // The GIG target takes the sample without an entry in the wave map. The table needs no reset
    // in between, since the first run left it empty.
    run = fill(image, builder.data(program), table, empty, kKurzweilGigTarget);
    EXPECT_EQ(run.cellsWritten, 1);

    // A program without layers leaves the table and both flags alone.
    KurzweilFileBuilder none;
    const std::size_t nothing = none.program(1, {});
    KurzweilZoneTable& untouched = zoneTable();
    ZoneRun flags;
    // 7 is neither 0 nor 1, so it shows that the call does not even clear the flag. A caller has
    // to set both flags beforehand.
    flags.cellsWritten = 7;
    BuildKurzweilZoneTable(kurzweilImage(none), none.data(nothing), untouched, extracted(), 198, flags.cellsWritten,
        flags.keysVisited);
    EXPECT_EQ(flags.cellsWritten, 7);
    EXPECT_EQ(flags.keysVisited, 0);
}

TEST(KurzweilObjects, WalksFindObjectsBySegmentTypeAndId)
{
    KurzweilFileBuilder builder;
    KurzweilLayerSpec layer;
    layer.firstKeymap = 200;
    // Program, keymap and sample share id 200 on purpose, so a walk that compared ids without
    // types would return the wrong object.
    const std::size_t program = builder.program(200, { layer });
    const std::size_t keymap = builder.keymap(200, 0, 3, 2, {});
    const std::size_t sample = builder.sample(200, { {} });
    const std::size_t high = builder.sample(1000 - 1, { {} });
    const ByteArray image = kurzweilImage(builder);

    EXPECT_EQ(FindKurzweilObject(image, kKurzweilProgramObject, 200, 0), builder.object(program));
    EXPECT_EQ(FindKurzweilObject(image, kKurzweilKeymapObject, 200, 0), builder.object(keymap));
    // The short form finds the sample, not the program that shares its id.
    EXPECT_EQ(FindKurzweilObject(image, 200), builder.object(sample));
    EXPECT_EQ(FindKurzweilObject(image, 999), builder.object(high));
    // 0 means that nothing was found; the segment walk below reports it the same way.
    EXPECT_EQ(FindKurzweilObject(image, 201), 0);
    EXPECT_EQ(KurzweilObjectData(image, builder.object(sample)), builder.data(sample));

    // An object whose length does not move the walk on ends it.
    ByteArray stuck = kurzweilImage(builder);
    // Clears the four length bytes at the start of the keymap object, which lies between the
    // program and the samples.
    for (uint64_t i = 0; i < 4; ++i)
        stuck[static_cast<uint64_t>(builder.object(keymap)) + i] = 0;
    EXPECT_EQ(FindKurzweilObject(stuck, 200), 0);
    // The keymap itself is still found, because an object is compared before its length is used to
    // step on.
    EXPECT_EQ(FindKurzweilObject(stuck, kKurzweilKeymapObject, 200, 0), builder.object(keymap));

    const int32_t layerAt = builder.layer(program, 0);
    // The walk looks behind the segment it is given: from the layer, tag 9 gives 0 and not the
    // layer itself.
    EXPECT_EQ(NextSegment(image, builder.data(program), 9), layerAt);
    EXPECT_EQ(NextSegment(image, layerAt, 64), builder.parameters(program, 0));
    EXPECT_EQ(NextSegment(image, layerAt, 9), 0); // the run ends with tag 0
    ByteArray odd = kurzweilImage(builder);
    // Replaces the layer's tag with one the walk does not step over. The parameters still follow,
    // but they can no longer be reached.
    odd[static_cast<uint64_t>(layerAt)] = 77;
    EXPECT_EQ(NextSegment(odd, layerAt, 64), 0);
}

TEST(KurzweilObjects, ASamplesDataStartsAfterTheHeaderEndBelowIt)
{
    KurzweilFileBuilder one;
    one.sample(200, { { 60, 0, 10, 100, 0 } });
    // With a single header in the file the answer is 0, even though 500 lies above its end address
    // 100.
    EXPECT_EQ(GetKurzweilSampleStart(kurzweilImage(one), 500), 0);

    KurzweilFileBuilder builder;
    builder.sample(200, { { 60, 0, 10, 100, 0 }, { 60, 0, 300, 120, 0 } }); // ends 100 and 300
    builder.sample(201, { { 60, 0, 500, 200, 0 } });                       // ends 500
    const ByteArray image = kurzweilImage(builder);
    struct Case {
        int32_t address, start;
    };
    // The result is the highest end address strictly below the given one, plus 1: for 300 the end
    // 300 itself does not count, so 100 + 1 = 101. With no end below it the address comes back
    // unchanged, and a negative one becomes 0.
    for (const Case& c : { Case { 250, 101 }, Case { 300, 101 }, Case { 301, 301 }, Case { 100, 100 },
             Case { 50, 50 }, Case { 9999, 501 }, Case { -5, 0 } })
        EXPECT_EQ(GetKurzweilSampleStart(image, c.address), c.start) << c.address;
}

} // namespace
} // namespace morvex::test
