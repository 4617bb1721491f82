/*
 * Fixes how a VersionNumber is read from text, unpacked from one integer, printed and compared.
 * The parse and comparison tests are tables whose rows state each expected result, so together
 * they spell out the accepted grammar and the ordering. A version with a build and one without are
 * told apart by hasBuild, yet they can still compare as equal.
 */
#include "varave/gp/version_number.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qv::commons::VersionNumber;

struct VersionParseCase {
    const char* text;
    uint32_t major, minor, patch, build;
    // Needed beside the number because getBuild returns 0 for a missing build as well.
    bool hasBuild;
};

TEST(VersionNumber, FromStringReadsWhatTheGrammarMatches)
{
    const VersionParseCase cases[] = {
        {"5.6.8.24", 5, 6, 8, 24, true},
        {"5.6.8", 5, 6, 8, 0, false},
        {"5_6-8", 5, 6, 8, 0, false},
        {"5/6 8", 5, 6, 8, 0, false},
        {"abc", 0, 0, 0, 0, false},
        {"", 0, 0, 0, 0, false},
        {"5.6.8 (R24)", 5, 6, 8, 24, true},
        {"5.6.8 (C24)", 5, 6, 8, 24, true},
        {"5.6.8.1 (R24)", 5, 6, 8, 1, true},
        {"  5.6", 5, 6, 0, 0, false},
        {"\t5", 5, 0, 0, 0, false},
        // The reading stops quietly at the first text it cannot match.
        {"5.6beta.7", 5, 6, 0, 0, false},
        {"5..6", 5, 0, 0, 0, false},
        {"5.6.8 (X24)", 5, 6, 8, 0, false},
        {"5.6.8 (R24", 5, 6, 8, 24, true},
        {"5.6.8-(R24)", 5, 6, 8, 24, true},
        {"1.2.3.4.5.6", 1, 2, 3, 4, true},
        {"+5.6", 0, 0, 0, 0, false},
        // Numbers must fit in 32 bits; one that does not ends the reading.
        {"4294967295.1", 4294967295u, 1, 0, 0, false},
        {"4294967296.1", 0, 0, 0, 0, false},
        {"5.4294967296.1", 5, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const VersionNumber v = VersionNumber::fromString(c.text);
        EXPECT_EQ(v.getMajor(), c.major);
        EXPECT_EQ(v.getMinor(), c.minor);
        EXPECT_EQ(v.getPatch(), c.patch);
        EXPECT_EQ(v.getBuild(), c.build);
        EXPECT_EQ(v.hasBuild(), c.hasBuild);
    }
}

TEST(VersionNumber, PackedFormAndText)
{
    // The packed number is major times 10000000 plus minor times 100000 plus patch: 10700014 is 1,
    // then 7, with 14 left over.
    const VersionNumber packed(10700014);
    EXPECT_EQ(VersionNumber::toString(packed, 3), "1.7.14");
    EXPECT_FALSE(packed.hasBuild());
    // Here 2030000 is below 10000000, so major is 0; it holds 20 times 100000, and the remaining
    // 30000 is the patch.
    EXPECT_EQ(VersionNumber::toString(VersionNumber(2030000), 3), "0.20.30000");

    const VersionNumber v(5, 6, 8, 24);
    EXPECT_EQ(VersionNumber::toString(v, 1), "5");
    EXPECT_EQ(VersionNumber::toString(v, 2), "5.6");
    EXPECT_EQ(VersionNumber::toString(v, 3), "5.6.8");
    EXPECT_EQ(VersionNumber::toString(v, 4), "5.6.8.24");
    // The number of parts is held to the range 1 to 4, so 0 prints like 1 and 9 prints like 4.
    EXPECT_EQ(VersionNumber::toString(v, 0), "5");
    EXPECT_EQ(VersionNumber::toString(v, 9), "5.6.8.24");
    EXPECT_EQ(VersionNumber::toString(VersionNumber::fromString(VersionNumber::toString(v, 4)), 4), "5.6.8.24");
}

TEST(VersionNumber, IsZeroLooksAtAllFourParts)
{
    EXPECT_TRUE(VersionNumber().isZero());
    EXPECT_TRUE(VersionNumber::fromString("abc").isZero());
    EXPECT_TRUE(VersionNumber(0, 0, 0, 0).isZero());
    EXPECT_FALSE(VersionNumber(0, 0, 0, 1).isZero());
    EXPECT_FALSE(VersionNumber(0, 0, 1).isZero());
}

// One row per pair: the six operators as a..b, in the order == != < > <= >=.
struct CompareCase {
    VersionNumber a, b;
    bool eq, ne, lt, gt, le, ge;
};

TEST(VersionNumber, ComparisonsTreatAMissingBuildAsTheSameRelease)
{
    const VersionNumber v568(5, 6, 8), v568b23(5, 6, 8, 23), v568b24(5, 6, 8, 24);
    const CompareCase cases[] = {
        // With and without a build: equal, and neither is smaller.
        {v568, v568b24, true, false, false, false, true, true},
        {v568b24, v568, true, false, false, false, true, true},
        {v568b23, v568b24, false, true, true, false, true, false},
        {v568b24, v568b23, false, true, false, true, false, true},
        {v568b24, v568b24, true, false, false, false, true, true},
        {VersionNumber(5, 6, 9), VersionNumber(5, 6, 8, 99), false, true, false, true, false, true},
        {VersionNumber(5, 7, 0), VersionNumber(5, 6, 9), false, true, false, true, false, true},
        {VersionNumber(4, 99, 99), VersionNumber(5, 0, 0), false, true, true, false, true, false},
        // Parts compare as unsigned numbers.
        {VersionNumber(0x80000000u, 0, 0), VersionNumber(1, 0, 0), false, true, false, true, false, true},
        {VersionNumber(5, 6, 8, 0), v568, true, false, false, false, true, true},
    };
    for (const auto& c : cases) {
        // The "+b" mark shows which side carries a build, a difference that decides the result
        // even when the build is 0.
        SCOPED_TRACE(VersionNumber::toString(c.a, 4) + (c.a.hasBuild() ? "+b" : "") + " vs " +
                     VersionNumber::toString(c.b, 4) + (c.b.hasBuild() ? "+b" : ""));
        // Each operator is checked by itself, so one that contradicts its opposite is caught.
        EXPECT_EQ(c.a == c.b, c.eq);
        EXPECT_EQ(c.a != c.b, c.ne);
        EXPECT_EQ(c.a < c.b, c.lt);
        EXPECT_EQ(c.a > c.b, c.gt);
        EXPECT_EQ(c.a <= c.b, c.le);
        EXPECT_EQ(c.a >= c.b, c.ge);
    }
}

} // namespace
