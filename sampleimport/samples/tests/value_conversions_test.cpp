/*
 * These tests pin the numeric conversions, the cutoff table, the preset check and the collection
 * lookup to fixed expected values. Most cases sit at an edge: zero, a clamp, the most negative
 * integer, one byte too few, an empty input or a missing key. The amount-to-cents curve is checked
 * twice, against a short table and against every line that a Python script prints. The tests share
 * no state, and programImage builds the byte images for the preset cases.
 */
#include "sampleimport/samples/preset_check.h"
#include "sampleimport/samples/value_conversions.h"
#include "sampleimport/support/collection.h"

#include <gtest/gtest.h>

#include "testsupport/test_support.h"

#include <cstring>
#include <sstream>
#include <vector>

namespace morvex {
namespace {

TEST(ValueConversions, SmallConversions)
{
    // The result is 1.0 whatever the arguments are, so two unrelated pairs are enough.
    EXPECT_EQ(ToLFODelay(0, 232), 1.0f);
    EXPECT_EQ(ToLFODelay(255, 208), 1.0f);

    const float zero = 0.0f, half = 0.5f, one = 1.0f;
    EXPECT_FLOAT_EQ(FusionTimeToSeconds(zero), 0.001f);
    // The curve is exponential, so the half-way point is no average of the ends: 30000^0.5 is
    // about 173.2, times 0.001 gives 0.1732 s.
    EXPECT_NEAR(FusionTimeToSeconds(half), 0.1732f, 0.0001f);
    EXPECT_FLOAT_EQ(FusionTimeToSeconds(one), 30.0f);

    EXPECT_FLOAT_EQ(ScaleByLevel(2.0f, 0, 127), 2.0f);
    EXPECT_EQ(ScaleByLevel(2.0f, 0, 0), 0.0f);
    EXPECT_EQ(ScaleByLevel(1.0f, 0.9f, 0), 0.0f); // the difference truncates to 0
    EXPECT_FLOAT_EQ(ScaleEmuSegmentTime(1.0f, 100, 0), 100.0f / 127.0f);

    // Only the envelope's named fields change.
    AHDSRValues envelope { 3.0f, 9.0f, 7.0f, 9.0f, 9, 9.0f };
    // The 9s mark the four fields that must be overwritten, while 3 and 7 must survive. An empty
    // array yields the same values that SetDefaultKurzweilEnvelope stores.
    EXPECT_EQ(GetKurzweilNaturalEnvelope(ByteArray(), 0, envelope), 0);
    EXPECT_EQ(envelope.startLevel, 3.0f);
    EXPECT_EQ(envelope.hold, 7.0f);
    EXPECT_EQ(envelope.attack, 0.0f);
    EXPECT_EQ(envelope.decay, 5.0f);
    EXPECT_EQ(envelope.sustain, 127);
    EXPECT_FLOAT_EQ(envelope.release, 0.4f);
}

TEST(ValueConversions, ModAmountToCents)
{
    const std::vector<std::pair<int32_t, int32_t>> cases = {
        { 0, 0 }, { 10, 1 }, { 20, 2 }, { 30, 3 }, { 500, 88 }, { 980, 867 }, { 990, 962 }, { 999, 1048 },
        { 1000, 1200 }, { 5000, 1200 },
        // A negative amount mirrors its magnitude, never reading before the
        // table.
        { -500, -88 }, { -20, -2 }, { -999, -1048 }, { -1000, -1200 }, { INT32_MIN, -1200 },
    };
    for (const auto& [amount, cents] : cases)
        EXPECT_EQ(ModAmountToCents(amount), cents) << amount;

    // Needs python3 on the machine. The script must print 1001 integers in order, one for each
    // amount from 0 to 1000.
    const zt::CommandResult oracle
        = zt::runCommand("python3 '" + (zt::sourceDir() / ZANTREL_TEST_DATA_SUBDIR / "mod_amount_cents.py").string() + "'");
    ASSERT_EQ(oracle.exitCode, 0);
    std::istringstream expected(oracle.output);
    for (int32_t amount = 0; amount <= 1000; ++amount) {
        int32_t cents = -1;
        // Stops at the first missing number, so short output fails here rather than comparing
        // against a leftover value.
        ASSERT_TRUE(expected >> cents);
        EXPECT_EQ(ModAmountToCents(amount), cents) << amount;
    }
}

TEST(ValueConversions, CutoffTable)
{
    SmartArray<int> block;
    int32_t count = 0;
    BuildCutoffTable(block, count);
    ASSERT_EQ(count, 256);
    ASSERT_EQ(block.size(), 256u);
    const std::vector<std::pair<int, int>> entries = {
        { 0, 57 }, { 18, 93 }, { 33, 138 }, { 45, 186 }, { 54, 231 }, { 61, 273 }, { 68, 322 }, { 74, 370 },
        { 79, 415 }, { 80, 425 }, { 81, 430 }, { 82, 445 }, { 83, 455 }, { 84, 466 }, { 89, 521 }, { 96, 611 },
        { 165, 2814 }, { 166, 2876 }, { 167, 2970 }, { 168, 3005 }, { 169, 3071 }, { 255, 20000 },
    };
    for (const auto& [i, hertz] : entries)
        EXPECT_EQ(block[static_cast<uint64_t>(i)], hertz) << i;
    // Strictly rising: two equal neighbours fail as well.
    for (uint64_t i = 1; i < 256; ++i)
        EXPECT_GT(block[i], block[i - 1]) << i;
    // About 2.2 % per entry from 96 on.
    EXPECT_NEAR(block[200] / static_cast<double>(block[199]), 1.022, 0.002);
    EXPECT_EQ(LookupEOSCutoff(167), 2970);

    // Built already: the block is left alone.
    block[5] = -1;
    const int* before = block.data();
    BuildCutoffTable(block, count);
    EXPECT_EQ(block.data(), before);
    EXPECT_EQ(block[5], -1);
    EXPECT_EQ(count, 256);
}

// Builds a zeroed image with four-byte tags at offsets 0, 8 and 16. The size must be at least 20,
// or the last copy runs past the end.
ByteArray programImage(std::size_t size, const char* at8, const char* at16)
{
    ByteArray image;
    image.Allocate(size);
    image.ZeroMem(0, size);
    std::memcpy(image.data(), "CcnK", 4);
    std::memcpy(image.data() + 8, at8, 4);
    std::memcpy(image.data() + 16, at16, 4);
    return image;
}

TEST(ValueConversions, SupportedPresets)
{
    struct Case {
        std::size_t size;
        const char* at8;
        const char* at16;
        bool accepted;
    };
    // Rejected rows differ from an accepted one in a single respect, such as 1999 bytes against
    // 2000.
    const Case cases[] = {
        { 2000, "FPCh", "VsSS", true }, { 2000, "FPCh", "VsSr", true }, { 4096, "FPCh", "LM42", true },
        { 1999, "FPCh", "VsSS", false }, { 2000, "FPCh", "VsSX", false }, { 2000, "FxCk", "VsSS", false },
        { 2000, "FBCh", "LM42", false },
    };
    for (const Case& c : cases) {
        const ByteArray image = programImage(c.size, c.at8, c.at16);
        EXPECT_EQ(IsSupportedPreset(image, kProgramFileType), c.accepted) << c.size << " " << c.at8 << " " << c.at16;
        EXPECT_EQ(CheckSourceFile(image, kProgramFileType), c.accepted);
        EXPECT_EQ(IsHALionProgram(image, kProgramFileType), c.accepted);
    }
    ByteArray bad = programImage(2000, "FPCh", "VsSS");
    // Breaks the leading tag, which the table above leaves intact.
    bad[0] = 'X';
    EXPECT_FALSE(IsSupportedPreset(bad, 251));

    // Other types: anything not empty passes; nothing passes empty.
    ByteArray one;
    one.Allocate(1);
    for (int32_t type : { 0, 250, 252, 300 })
        EXPECT_TRUE(IsSupportedPreset(one, type)) << type;
    for (int32_t type : { 0, 251, 252 })
        EXPECT_FALSE(IsSupportedPreset(ByteArray(), type)) << type;
}

TEST(ValueConversions, CollectionGet)
{
    CCollection collection;
    const std::u16string sentinel = kNotThere;
    // Add takes the value first and the key second. With a repeated key the lookup returns the
    // first value added.
    collection.Add(u"first", u"key");
    collection.Add(u"second", u"key");
    // Values that merely begin like the sentinel, or extend it, must still count as found.
    collection.Add(sentinel.substr(0, 6), u"prefix");
    collection.Add(sentinel + u"!", u"longer");
    collection.Add(u"", u"empty");

    std::u16string value = u"stale";
    EXPECT_FALSE(CollectionGet(&collection, u"missing", value));
    // A miss empties the output instead of leaving the old text.
    EXPECT_EQ(value, u"");
    EXPECT_FALSE(CollectionGet(&collection, u"KEY", value)); // case-sensitive
    EXPECT_FALSE(CollectionGet(nullptr, u"key", value));

    const std::vector<std::pair<std::u16string, std::u16string>> present = {
        { u"key", u"first" }, { u"prefix", sentinel.substr(0, 6) }, { u"longer", sentinel + u"!" }, { u"empty", u"" },
    };
    for (const auto& [key, expected] : present) {
        value = u"stale";
        EXPECT_TRUE(FindInCollection(&collection, key, value));
        EXPECT_EQ(value, expected);
    }
}

} // namespace
} // namespace morvex
