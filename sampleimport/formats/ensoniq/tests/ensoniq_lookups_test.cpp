// Lookups on Ensoniq instrument images built from the layout: the rate
// table, layers in patch selects, key ranges, the layer of a wave sample,
// source layers and filter values.

#include "sampleimport/formats/ensoniq/ensoniq_lookups.h"
#include "sampleimport/formats/ensoniq/tests/ensoniq_builder.h"
#include "sampleimport/support/tests/byte_array_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace morvex::test {
namespace {

// The index runs from 0 to 100, and values outside are held to the ends: -3 reads like 0 and 101
// like 100. Entries 0 to 98 follow 625 / (100 - index), so index 50 gives 625 / 50 = 12.5 and
// index 98 gives 312.5, stored as 312. The last two break the formula, which would give 625 at 99
// and divide by zero at 100, so the loop below stops before 99.
TEST(EnsoniqLookups, TheRateTableEndsWith441And48)
{
    struct Case {
        int32_t index;
        float kHz;
    };
    for (const Case& c : { Case { 100 - 0, 48.0f }, Case { 100 - 1, 44.1f }, Case { 100 - 52, 12.0f }, Case { 0, 6.25f },
             Case { 1, 6.31f }, Case { 2, 6.38f }, Case { 50, 12.5f }, Case { 98, 312.0f }, Case { -3, 6.25f },
             Case { 101, 48.0f } })
        EXPECT_FLOAT_EQ(LookupEmuFloat(c.index), c.kHz) << c.index;
    // The rounded values of 625 / (100 - index), within 1 %.
    for (int32_t i = 0; i < 99; ++i)
        EXPECT_NEAR(LookupEmuFloat(i), 625.0 / (100 - i), 0.01 * 625.0 / (100 - i)) << i;
}

// A shared instrument for several tests. Layer 0 plays wave 1 on keys 10 to 20 and wave 2 on 21 to
// 30, while layer 1 plays wave 3 on 40 to 50. The gaps between the runs matter, since the key
// range test searches across them. Header byte 170 is the root key and 182 the fine tuning.
EnsoniqInstrumentBuilder twoLayers()
{
    EnsoniqInstrumentBuilder builder;
    EnsoniqLayerSpec first;
    first.number = 0;
    first.play(1, 10, 20).play(2, 21, 30);
    EnsoniqLayerSpec second;
    second.number = 1;
    second.play(3, 40, 50);
    builder.layer(first);
    builder.layer(second);
    builder.wave({ 1, 0, { { 170, 48 }, { 182, 0 } }, EnsoniqBytes(100, 1) });
    builder.wave({ 2, 0, { { 170, 50 } }, EnsoniqBytes(50, 2) });
    builder.wave({ 3, 0, {}, EnsoniqBytes(50, 3) });
    builder.wave({ 4, 0, {}, EnsoniqBytes(10, 4) }); // no key plays it
    return builder;
}

// Layer pointers are four bytes wide from 612 on. Eight of them fill the space up to 644, where
// the wave-sample pointers begin.
int32_t layerPosition(const ByteArray& image, int32_t layer) { return EnsoniqPointer(image, 612 + 4 * layer); }

// Bit n of a select's mask stands for layer n, and the same bit must be set in the layer mask.
// Select 1 with mask 0x03 plays layers 0 and 1, select 2 with mask 0x02 plays layer 1 alone, and
// select 3 with mask 0 plays nothing. Layer 2 has no record here, and layer 8 and select 4 lie
// past the last valid index, so these answer false too.
TEST(EnsoniqLookups, ALayerPlaysWhenItsNumberAndBothMasksAgree)
{
    EnsoniqInstrumentBuilder builder = twoLayers();
    builder.selectMasks = { 0x01, 0x03, 0x02, 0 };
    builder.layerMask = 0x03;
    struct Case {
        int32_t layer, select;
        bool used;
    };
    const ByteArray image = make(builder.image());
    for (const Case& c : { Case { 0, 0, true }, Case { 1, 0, false }, Case { 0, 1, true }, Case { 1, 1, true },
             Case { 1, 2, true }, Case { 0, 3, false }, Case { 2, 1, false }, Case { 8, 0, false }, Case { 0, 4, false } }) {
        int32_t position = 0;
        EXPECT_EQ(IsEnsoniqLayerUsed(image, position, c.layer, c.select), c.used) << c.layer << " " << c.select;
    }
    // On success the lookup also hands back where the layer record starts, which for layer 1 is
    // 1792.
    int32_t position = 0;
    EXPECT_TRUE(IsEnsoniqLayerUsed(image, position, 1, 1));
    EXPECT_EQ(position, 512 + 1024 + 256);

    // The second mask, and a number field that names another layer.
    builder.layerMask = 0x01;
    // Select 1 still lists layer 1 in its own mask, so the refusal comes from the layer mask
    // having lost bit 1.
    EXPECT_FALSE(IsEnsoniqLayerUsed(make(builder.image()), position, 1, 1));
    EnsoniqInstrumentBuilder other;
    EnsoniqLayerSpec wrong;
    wrong.number = 2;
    // The record sits in slot 2 but calls itself layer 3, so the slot number alone is not enough
    // for a layer to count as used.
    wrong.numberField = 3;
    other.layer(wrong);
    EXPECT_FALSE(IsEnsoniqLayerUsed(make(other.image()), position, 2, 0));
}

// The key argument goes in as the place to start searching and comes back as the first key of the
// run found. A caller therefore walks a layer by setting it to high + 1 after a success and
// stopping at the first false.
TEST(EnsoniqLookups, KeyRangesRunOverKeysOfOneWaveSample)
{
    const ByteArray image = make(twoLayers().image());
    const int32_t layer = layerPosition(image, 0);
    int32_t key = 0;
    int32_t high = 0;
    int32_t root = 0;
    // Starting at 9 shows that the call really writes the fine tuning, as the expected value is 0.
    int32_t fine = 9;
    ASSERT_TRUE(GetEnsoniqKeyRange(image, layer, key, high, root, fine));
    EXPECT_EQ(key, 10);
    EXPECT_EQ(high, 20);
    EXPECT_EQ(root, 48);
    EXPECT_EQ(fine, 0);
    key = high + 1;
    ASSERT_TRUE(GetEnsoniqKeyRange(image, layer, key, high, root, fine));
    EXPECT_EQ(key, 21);
    EXPECT_EQ(high, 30);
    EXPECT_EQ(root, 50);
    key = high + 1;
    EXPECT_FALSE(GetEnsoniqKeyRange(image, layer, key, high, root, fine));
    // The key table covers keys 0 to 87, so 88 is the first start value past its end.
    key = 88;
    EXPECT_FALSE(GetEnsoniqKeyRange(image, layer, key, high, root, fine));
    key = 0;
    EXPECT_FALSE(GetEnsoniqKeyRange(image, 512, key, high, root, fine)); // no layer there
    // A key table naming a wave sample without a header is passed over.
    ByteArray cut = make(Bytes(image.data(), image.data() + layerPosition(image, 1) + 224));
    // The cut image still holds layer 0 and its key table, because they lie before layer 1. The
    // wave records it names are gone, so no run can be reported.
    key = 0;
    EXPECT_FALSE(GetEnsoniqKeyRange(cut, layer, key, high, root, fine));
}

TEST(EnsoniqLookups, AKeyModeTableSetsRootFineTuneAndTheRun)
{
    // Keys 30 .. 35 play wave 1 through key-mode table 2: entry byte
    // 2 (k - 30) + 1 (the run's step, and +50 cents), the next byte 0.
    struct Case {
        int fineByte;
        int32_t root, fine;
    };
    // The bytes are signed, so -128 is stored as 0x80. With byte 0 the 50 cents come from the odd
    // table entry alone. Byte 127 expects 48 cents at root 59, which is 148 cents at root 60 with
    // 100 of them carried into the root. Rows 65 and 66 sit on either side of that carry.
    for (const Case& c : { Case { 65, 60, 0 }, Case { 66, 59, 1 }, Case { 0, 60, 50 }, Case { -128, 60, -49 },
             Case { 127, 59, 48 } }) {
        EnsoniqInstrumentBuilder builder;
        EnsoniqLayerSpec layer;
        layer.keyMode = 2;
        layer.play(1, 30, 35);
        builder.layer(layer);
        builder.wave({ 1, 0, { { 170, 9 }, { 182, static_cast<uint8_t>(c.fineByte) } }, EnsoniqBytes(20, 0) });
        EnsoniqBytes entries(2 * 88 + 2, 0);
        // Half the entry byte grows by one with the key, so the root stays the same along the run:
        // key 30 gives 21 + 30 - 0 + 9 = 60 and key 31 gives 21 + 31 - 1 + 9 = 60. Filling the
        // table up to key 40 shows that the run ends at 35 because the wave sample stops there,
        // not because the table does.
        for (int k = 30; k <= 40; ++k)
            entries[2 * static_cast<std::size_t>(k)] = static_cast<uint8_t>(2 * (k - 30) + 1);
        builder.keyModeTable(2, entries);
        const ByteArray image = make(builder.image());
        int32_t key = 0;
        int32_t high = 0;
        int32_t root = 0;
        int32_t fine = 0;
        ASSERT_TRUE(GetEnsoniqKeyRange(image, layerPosition(image, 0), key, high, root, fine)) << c.fineByte;
        EXPECT_EQ(key, 30);
        EXPECT_EQ(high, 35);
        // 21 + 30 - 0 + 9; a sum of 100 or more moves the root down.
        EXPECT_EQ(root, c.root) << c.fineByte;
        EXPECT_EQ(fine, c.fine) << c.fineByte;
    }
}

TEST(EnsoniqLookups, TheLayerOfAWaveSampleIsTheFirstThatNamesIt)
{
    EnsoniqInstrumentBuilder builder = twoLayers();
    // Select 0 lists layer 1 alone, so waves 1 and 2 are found in layer 0 but reported as not
    // enabled.
    builder.selectMasks = { 0x02, 0, 0, 0 };
    const ByteArray image = make(builder.image());
    struct Case {
        int32_t wave, layer;
        bool enabled;
    };
    // Two failures look different: wave 4 exists but no key plays it, which gives 8, one past the
    // last layer, while wave 5 has no record and gives 0.
    for (const Case& c : { Case { 1, 0, false }, Case { 2, 0, false }, Case { 3, 1, true }, Case { 4, 8, false },
             Case { 5, 0, false } }) {
        // Presetting the flag to the opposite of the expected value catches a path that returns
        // without writing it.
        bool enabled = !c.enabled;
        EXPECT_EQ(GetEnsoniqLayerOfWave(image, c.wave, enabled), c.layer) << c.wave;
        EXPECT_EQ(enabled, c.enabled) << c.wave;
    }
}

// Waves 2 and 3 borrow the data of wave 1, which layer 0 plays. A layer counts as the source when
// it plays the owner of the data or when its value at + 46 equals that of the owner's layer.
TEST(EnsoniqLookups, ASourceLayerPlaysTheDataOfAnotherWaveSample)
{
    EnsoniqInstrumentBuilder builder;
    EnsoniqLayerSpec a;
    a.number = 0;
    a.field46 = 7;
    a.play(1, 0, 10);
    EnsoniqLayerSpec b;
    b.number = 1;
    b.field46 = 7;
    b.play(2, 20, 30);
    EnsoniqLayerSpec c;
    c.number = 2;
    c.field46 = 8;
    c.play(3, 40, 50);
    builder.layer(a);
    builder.layer(b);
    builder.layer(c);
    builder.wave({ 1, 0, {}, {} });
    builder.wave({ 2, 1, {}, {} }); // plays wave 1's data
    builder.wave({ 3, 1, {}, {} });
    const ByteArray image = make(builder.image());
    const auto wave = [&](int32_t w) { return EnsoniqPointer(image, 644 + 4 * w); };
    EXPECT_FALSE(IsEnsoniqSourceLayer(image, layerPosition(image, 0), wave(1)));  // plays its own
    EXPECT_TRUE(IsEnsoniqSourceLayer(image, layerPosition(image, 0), wave(2)));   // the layer of wave 1
    EXPECT_TRUE(IsEnsoniqSourceLayer(image, layerPosition(image, 1), wave(2)));   // equal values at + 46
    EXPECT_FALSE(IsEnsoniqSourceLayer(image, layerPosition(image, 2), wave(3)));  // 8 against 7
    // A position that holds no layer record answers true for a wave that borrows its data.
    EXPECT_TRUE(IsEnsoniqSourceLayer(image, 512, wave(3)));
}

// Mode 1 passes its two amounts through and holds the level to 127, so 200 comes back as 127.
// Modes 2 and 3 report mode 0 and add the bytes at 192 and 194 for the second amount: -20 - 120 =
// -140 is held at -127, and 100 + 100 = 200 at 127.
TEST(EnsoniqLookups, FilterValuesDependOnTheFilterMode)
{
    struct Case {
        const char* what;
        std::map<int, uint8_t> header;
        int32_t level, mode, first, second;
    };
    const auto s = [](int v) { return static_cast<uint8_t>(v); };
    for (const Case& c :
        { Case { "mode 1", { { 186, 1 }, { 190, 200 }, { 198, s(-5) }, { 194, 9 } }, 127, 1, -5, 9 },
            Case { "mode 2, b below a", { { 186, 2 }, { 188, 100 }, { 190, 50 }, { 196, 40 }, { 198, 10 }, { 192, s(-20) }, { 194, s(-120) } },
                39, 0, 37, -127 },
            Case { "mode 3, b above a", { { 186, 3 }, { 188, 20 }, { 190, 90 }, { 196, 0 }, { 198, 0 }, { 192, 100 }, { 194, 100 } },
                20, 0, 0, 127 } }) {
        EnsoniqInstrumentBuilder builder;
        builder.wave({ 1, 0, c.header, {} });
        const ByteArray image = make(builder.image());
        int32_t level = -1, mode = -1, first = -1, second = -1;
        // The pointer at 648 is that of wave 1, 644 + 4 x 1, and a result of 2 means success.
        EXPECT_EQ(GetEnsoniqFilterValues(image, EnsoniqPointer(image, 648), level, mode, first, second), 2);
        EXPECT_EQ(level, c.level) << c.what;
        EXPECT_EQ(mode, c.mode) << c.what;
        EXPECT_EQ(first, c.first) << c.what;
        EXPECT_EQ(second, c.second) << c.what;
    }
}

} // namespace
} // namespace morvex::test
