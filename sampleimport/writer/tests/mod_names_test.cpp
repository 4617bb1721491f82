/*
 * Checks how routing codes become names and how a six-point curve or a 128-step table becomes
 * ModTable text. Curves are first normalized together with their amount, then written as one entry
 * per distinct position. Expected text is compared exactly, including number format and line ends.
 */
#include "sampleimport/writer/mod_names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvex {
namespace {

// Puts name and value in unescaped, so callers pass text that is already valid in an attribute.
std::u16string pair(const std::u16string& name, const std::u16string& value)
{
    return u"<V name=\"" + name + u"\" value=\"" + value + u"\"/>\r\n";
}

TEST(ModNames, SourceAndTargetNames)
{
    struct Case {
        int32_t code;
        bool isTarget;
        const char16_t* name;
        int32_t controller;
    };
    // The same code can differ by direction: 17 is intensity as a source and frequency as a
    // target. From 256 up the remainder is the controller, so 300 gives 300 - 256 = 44, while -300
    // gives no name and controller 0.
    const Case cases[] = {
        { 256, false, u"intensity", 0 },  { 300, false, u"intensity", 44 }, { 300, true, u"intensity", 44 },
        { 26, true, u"intensity", 0 },    { 17, false, u"intensity", 0 },   { 0, true, u"", 0 },
        { 0, false, u"", 0 },             { 4, false, u"pitchBend", 0 },    { 2, false, u"midiCC", 1 },
        { 15, false, u"midiCC", 2 },      { 5, false, u"midiCC", 10 },      { 9, false, u"midiCC", 0 },
        { 16, false, u"polyAfterTouch", 0 }, { 7, false, u"lfo", 0 },       { 1, true, u"filterCutoff", 0 },
        { 11, true, u"ahdsr_attack", 0 }, { 13, true, u"ahdsr_release", 0 }, { 16, true, u"", 0 },
        { 17, true, u"frequency", 0 },    { 23, true, u"playPos", 0 },      { 25, true, u"filterQ", 0 },
        { -1, false, u"", 0 },            { -300, true, u"", 0 },
    };
    for (const Case& c : cases) {
        int32_t controller = -9;
        EXPECT_EQ(GetModName(c.code, c.isTarget, controller), c.name) << c.code << (c.isTarget ? " target" : " source");
        EXPECT_EQ(controller, c.controller) << c.code;
    }
}

// Going through SetCurve is what puts the curve in use; filling curveLevels alone does not.
CMod curveRouting(const int32_t (&levels)[6], const int32_t (&positions)[6])
{
    CMod m;
    m.SetCurve(levels, positions, nullptr);
    return m;
}

TEST(ModNames, NormalizeCurve)
{
    const CMod base = curveRouting({ 0, 30, 60, 90, 100, 127 }, { 0, 10, 20, 30, 40, 127 });
    CMod kept = base;
    float amount = 0.5f;
    NormalizeModCurve(kept, amount);
    EXPECT_EQ(amount, 0.5f);
    EXPECT_EQ(kept.curveLevels, base.curveLevels);

    // A negative amount turns positive and each level becomes 127 minus itself, so 30 becomes 97
    // and the routing's effect is kept.
    CMod inverted = base;
    amount = -0.5f;
    NormalizeModCurve(inverted, amount);
    EXPECT_EQ(amount, 0.5f);
    EXPECT_EQ(inverted.curveLevels, (std::array<int32_t, 6>{ 127, 97, 67, 37, 27, 0 }));

    // The first two points share position 0, with levels 10 and 0, and here a positive amount
    // comes back negative.
    CMod secondAtZero = curveRouting({ 10, 0, 60, 90, 100, 127 }, { 0, 0, 20, 30, 40, 127 });
    amount = 0.25f;
    NormalizeModCurve(secondAtZero, amount);
    EXPECT_EQ(amount, -0.25f);

    CMod unused;
    unused.curveLevels = base.curveLevels;
    amount = -0.5f;
    NormalizeModCurve(unused, amount);
    EXPECT_EQ(amount, -0.5f) << "a curve not in use";
    EXPECT_EQ(unused.curveLevels, base.curveLevels);
}

TEST(ModNames, CurveModTable)
{
    // Six points at position 5 collapse into one entry, 64 / 127 = 0.503937, added after the text
    // already in the buffer.
    CTextBuffer buffer;
    buffer.Append(u"before\r\n");
    AddCurveModTable(buffer, curveRouting({ 64, 64, 64, 64, 64, 64 }, { 5, 5, 5, 5, 5, 5 }));
    EXPECT_EQ(buffer.Text(), u"before\r\n" + pair(u"initalValue", u"64") + u"<ModTable version=\"0.0\">\r\n"
                                 + pair(u"t5", u"0.503937") + u"</ModTable>\r\n");

    // Of the two points at position 10 the first wins, so level 32 is not written. A zero level is
    // written as a bare 0, unlike the 0.000000 of ModTableValuesText.
    CTextBuffer full;
    AddCurveModTable(full, curveRouting({ 0, 0, 32, 127, 127, 0 }, { 0, 10, 10, 64, 100, 127 }));
    EXPECT_EQ(full.Text(), pair(u"initalValue", u"0") + u"<ModTable version=\"0.0\">\r\n" + pair(u"t0", u"0")
                               + pair(u"t10", u"0") + pair(u"t64", u"1.000000") + pair(u"t100", u"1.000000")
                               + pair(u"t127", u"0") + u"</ModTable>\r\n");
}

TEST(ModNames, TableValuesText)
{
    // A run of equal values needs just its first entry, but step 127 is written even when it
    // repeats the last value.
    double ones[128];
    std::fill(std::begin(ones), std::end(ones), 1.0);
    EXPECT_EQ(ModTableValuesText(ones), pair(u"t0", u"1.000000") + pair(u"t127", u"1.000000") + u"</ModTable>\r\n");

    // The negative and NaN steps are left out, so the text starts at t1. Step 3 equals the last
    // written value, 0, and adds nothing; t4 brings the change to 0.25.
    double table[128] = {};
    table[0] = -3.0;
    table[1] = 0.0;
    table[2] = std::numeric_limits<double>::quiet_NaN();
    table[3] = 0.0;
    table[4] = 0.25;
    for (int i = 5; i < 128; ++i)
        table[i] = 0.25;
    EXPECT_EQ(ModTableValuesText(table), pair(u"t1", u"0.000000") + pair(u"t4", u"0.250000")
                                             + pair(u"t127", u"0.250000") + u"</ModTable>\r\n");
}

} // namespace
} // namespace morvex
