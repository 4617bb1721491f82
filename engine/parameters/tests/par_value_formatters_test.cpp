/*
 * Checks the text shown for a value, the value read from typed text, and the conversions beneath
 * both. Formatters and parsers are first tested alone against fixed tables, then conversions are
 * run in both directions to show that one undoes the other. Two pieces of shared state matter: the
 * recorded sample rate, which scales the lo-fi rate, and the display banks, which are set up
 * before use and remember the last value converted. Out-of-range values, NaN, unknown kinds and
 * unmatched labels have defined results, and these are tested too.
 */
#include "engine/parameters/effect_display_banks.h"
#include "engine/parameters/effect_value_conversions.h"
#include "engine/parameters/filter_value_conversions.h"
#include "engine/parameters/par_value_formatters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Runs a formatter on a local buffer of kParTextSize characters, the size formatters write into.
// The return value is a std::string copy, so nothing points at the buffer once it is gone.
std::string show(BParFormatter formatter, float v)
{
    char text[kParTextSize];
    formatter(v, text);
    return text;
}

// The rows pin down scale, rounding and limits. The envelope order is 512 times the value but at
// least 8, so 0.25 shows 128 and 0 shows 8. fmtAutoRange goes by magnitude and shortens -1500 to
// -1.5k, while the unsigned variant prints it in full with two decimals.
TEST(ParValueFormatters, TextsOfValues)
{
    // NaN has to end at a definite text: the pan shows its left end, the curve -100 and the bus
    // compressor's release its first step.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        BParFormatter formatter;
        float v;
        // Compared character for character, so leading blanks count: " 30.0" and "30.0" are
        // different results.
        const char* expected;
    } cases[] = {
        {"gain 1", fmtDecibel, 1.0f, "0.0"},
        {"gain 2: 6 dB per doubling", fmtDecibel, 2.0f, "6.0"},
        {"gain 0", fmtDecibel, 0.0f, "-inf"},
        {"pan near centre", fmtPan, 0.005f, "center"},
        {"pan right", fmtPan, 0.5f, "50 R"},
        {"pan left", fmtPan, -0.25f, "25 L"},
        {"pan beyond the range", fmtPan, 7.0f, "100 R"},
        {"pan NaN", fmtPan, nan, "100 L"},
        {"auto range by magnitude", fmtAutoRange, -1500.0f, " -1.5k"},
        {"auto range middle", fmtAutoRange, 12.5f, " 12.5"},
        {"auto range small", fmtAutoRange, 0.25f, " 0.25"},
        {"auto range unsigned", fmtAutoRangeUnsigned, -1500.0f, "-1500.00"},
        {"auto range unsigned kilo", fmtAutoRangeUnsigned, 2500.0f, "  2.5k"},
        {"ratio", fmtRatio, 0.25f, "1: 4.0"},
        {"bits", fmtBits, 0.5f, "  8.0"},
        {"bits at the top", fmtBits, 0.95f, "off"},
        {"percent", fmtPercent, 0.5f, "50.0"},
        {"value", fmtValue, 0.4f, "0.4"},
        {"cpu off", fmtPercentOff, -1.0f, "off"},
        {"cpu", fmtPercentOff, 0.125f, "12.5"},
        {"spread mono", fmtSpread, -1.0f, "mono"},
        {"semitones", fmtSemitones, 0.5f, "6.0"},
        {"tune", fmtTune, 0.0f, "0.00"},
        {"shift", fmtShift3x2, 0.5f, "40.0"},
        {"3x2 gain clamps", fmtGain3x2, 2.0f, "30.0"},
        {"angle", fmtAngle, -0.5f, "-90.0"},
        {"phase", fmtPhase, 0.25f, "   90"},
        {"colour", fmtColour, 1.5f, " 30.0"},
        {"break", fmtBreak, -1.0f, "-300.0"},
        {"curve to the whole percent", fmtCurve, -0.332f, "-33"},
        {"curve a hair below a typed 20 %", fmtCurve, 20.0f * 0.01f, "20"},
        {"curve a hair above a typed -10 %", fmtCurve, -10.0f * 0.01f, "-10"},
        {"curve NaN", fmtCurve, nan, "-100"},
        {"envelope order low", fmtEnvelopeOrder, 0.0f, "  8"},
        {"envelope order", fmtEnvelopeOrder, 0.25f, "128"},
        {"envelope factor", fmtEnvelopeFactor, -1.0f, " 25"},
        {"envelope factor top", fmtEnvelopeFactor, 2.0f, "400"},
        {"slow", fmtSlowFast, 0.5f, "slow"},
        {"fast", fmtSlowFast, 1.0f, "fast"},
        {"feedback compressor attack", fmtFbCompAttack, 0.39875662f, " 20.0"},
        {"feedback compressor input", fmtFbCompInput, 0.0f, "-10.0"},
        {"feedback compressor ratio", fmtFbCompRatio, 1.0f, " 20.0"},
        {"equaliser high frequency", fmtGEqHfFreq, 1.0f, " 22.0k"},
        {"equaliser high gain", fmtGEqHfGain, 0.5f, " 0.00"},
        {"bus compressor threshold", fmtBusCompThreshold, 0.0f, "-20.0"},
        {"tape roll-off", fmtTapeRolloff, 1.0f, " 20.0k"},
        {"transient input", fmtTransientInput, 0.0f, "-24.0"},
        {"filter gain", fmtFilterGain, 0.5f, "6.0"},
        {"filter bandwidth", fmtFilterBandwidth, 1.0f, "5.3"},
        {"phase 90", fmtPhase90, 0.5f, " 45.0"},
        {"ratio step 4 shows 5", fmtBusCompRatio, 0.8f, "5"},
        {"an old sixth-step value plays and shows step 3", fmtBusCompRatio, 0.6667f, "4"},
        {"attack first step", fmtBusCompAttack, 0.0f, "0.1"},
        {"release auto", fmtBusCompRelease, 1.0f, "Auto"},
        {"release NaN", fmtBusCompRelease, nan, "100"},
    };
    // The formatter type is the same for every row, so a new formatter needs just a row and no
    // code.
    for (const auto& c : cases)
        EXPECT_EQ(show(c.formatter, c.v), c.expected) << c.what;
}

TEST(ParValueFormatters, ParsersOfTypedTexts)
{
    const struct {
        const char* what;
        BParParser parser;
        const char* text;
        // For the feedback compressor's release this is computed by the same parser from "1000",
        // so that row tests that a second equals 1000 ms, whatever stored value results.
        float expected;
    } cases[] = {
        {"decibel", parseDecibel, "-6", 0.5f},
        {"decibel keyword", parseDecibel, "-inf", 0.0f},
        {"decibel empty text reads 0 dB", parseDecibel, "", 1.0f},
        {"pan centre, any case", parsePan, "Center", 0.0f},
        {"pan c...", parsePan, "c", 0.0f},
        {"pan side after", parsePan, "50 L", -0.5f},
        {"pan side before", parsePan, "L50", -0.5f},
        {"pan signed", parsePan, "-50", -0.5f},
        {"pan right", parsePan, "r 25", 0.25f},
        {"kilo, comma and capital K", parseKilo, "2,5 K", 2500.0f},
        {"kilo without k", parseKilo, "12.5", 12.5f},
        {"kilo with the hertz a frequency knob shows", parseKilo, "1.5 kHz", 1500.0f},
        {"hertz alone", parseKilo, "150 Hz", 150.0f},
        {"kilo time", parseKiloTime, "1k", 1000.0f},
        {"seconds typed into a time knob shown in ms", parseKiloTime, "1 s", 1000.0f},
        {"seconds with a comma", parseKiloTime, "0,25s", 250.0f},
        {"milliseconds stay milliseconds", parseKiloTime, "750 ms", 750.0f},
        {"milliseconds in capitals", parseKiloTime, "20 MS", 20.0f},
        {"feedback compressor release in seconds", parseFbCompRelease, "1 s", parseFbCompRelease("1000")},
        {"kilo typed looks at the typed text", parseKiloTyped, "2K", 2.0f},
        {"kilo typed", parseKiloTyped, "2k", 2000.0f},
        {"slow fast is case-sensitive", parseSlowFast, "Fast", -1.0f},
        {"fast", parseSlowFast, "fast", 1.0f},
        {"slow", parseSlowFast, "slow", 0.0f},
        {"ratio", parseRatio, "1:4", 0.25f},
        {"ratio plain", parseRatio, "4", 0.25f},
        {"ratio negative", parseRatio, "1:-3", 1.0f},
        {"percent", parsePercent, " 50 ", 0.5f},
        {"percent off", parsePercentOff, "off", 0.0f},
        {"spread mono", parseSpread, "mono", -1.0f},
        {"bits", parseBits, "8", 0.5f},
        {"bits off is the top, as shown", parseBits, "off", 1.0f},
        {"envelope factor low", parseEnvelopeFactor, "25", -1.0f},
        {"envelope factor below the range", parseEnvelopeFactor, "3", -1.0f},
        {"envelope factor middle", parseEnvelopeFactor, "100", 0.0f},
        {"envelope factor high", parseEnvelopeFactor, "400", 1.0f},
        {"envelope order below 8", parseEnvelopeOrder, "7", 0.0f},
        {"envelope order", parseEnvelopeOrder, "128", 0.25f},
        {"envelope order top", parseEnvelopeOrder, "9999", 1.0f},
        {"semitones", parseSemitones, "12", 1.0f},
        {"feedback compressor attack", parseFbCompAttack, "20", 0.39875662f},
        {"equaliser high frequency", parseGEqHfFreq, "22k", 1.0f},
        {"equaliser log record at 0", parseGEqLfFreq, "0", 0.0f},
        {"bus compressor makeup", parseBusCompMakeup, "20", 1.0f},
        {"release label Auto", parseBusCompRelease, "Auto", 1.0f},
        {"release label auto", parseBusCompRelease, "auto", -1.0f},
        {"ratio label 4 plays step 3", parseBusCompRatio, "4", 0.6f},
        {"attack label", parseBusCompAttack, "0.1", 0.0f},
        {"tape warmth", parseTapeWarmth, "3", 1.0f},
        {"transient input below 0", parseTransientInput, "-24", 0.0f},
        {"filter gain", parseFilterGain, "6", 0.5f},
        {"filter bandwidth", parseFilterBandwidth, "5.333333", 1.0f},
        {"phase 90", parsePhase90, "45", 0.5f},
        {"text without a number", parsePercent, "abc", 0.0f},
    };
    // The tolerance covers float rounding and shortened decimals such as 5.333333 for 16/3, yet is
    // far smaller than any step between labels.
    for (const auto& c : cases)
        EXPECT_NEAR(c.parser(c.text), c.expected, 1e-5f) << c.what;
}

// Works on the process-wide sample rate, so the order matters: the default is tested first, then
// refused rates, then a real one, and the default is put back at the end.
TEST(ParValueFormatters, CutoffMapsAndTheRecordedSampleRate)
{
    // The cutoff display maps invert the stored maps (MIDI pitch + 20 over
    // 159.817 on the 20-cent table).
    for (float hz : {30.0f, 440.0f, 1000.0f, 12000.0f}) {
        const float n = filterStoredMapLP(1, hz);
        // Dividing by hz makes the tolerance relative: 0.1 % allows 0.03 Hz at 30 Hz and 12 Hz at
        // 12000 Hz. A fixed tolerance would be too loose at one end or too tight at the other.
        EXPECT_NEAR(filterDisplayMapLP(1, n) / hz, 1.0f, 1e-3f) << hz;
        EXPECT_NEAR(filterDisplayMapDJExtRange(0, filterStoredMapDJExtRange(0, hz)) / hz, 1.0f, 1e-3f) << hz;
    }
    // 440 Hz is MIDI pitch 69, so the stored value is 89 / 159.817, about 0.557.
    EXPECT_NEAR(filterStoredMapLP(1, 440.0f), (69.0f + 20.0f) / 159.817f, 1e-5f);
    // Type 0 has no low-pass display map here, and -1 marks that instead of a frequency.
    EXPECT_EQ(filterDisplayMapLP(0, 0.5f), -1.0f);
    EXPECT_NEAR(filterDisplayMapSV1(0, 0.0f), 25.96f, 0.01f);
    // The parser must use the same stored map as the filter, so "1k" has to land where 1000 Hz
    // does.
    EXPECT_NEAR(parseCutoffLp("1k"), filterStoredMapLP(1, 1000.0f), 1e-6f);

    // The lo-fi rate divides by the recorded engine rate: 44100 until one is
    // recorded, and only a usable rate is taken.
    EXPECT_EQ(recordedParameterSampleRate(), 44100.0f);
    char text[kParTextSize];
    // 0.25 of 44100 is 11025 Hz, shown as 11.0k. At 1 nothing is reduced, and the text is "off"
    // rather than a rate.
    fmtSampleRate(0.25f, text);
    EXPECT_STREQ(text, " 11.0k");
    fmtSampleRate(1.0f, text);
    EXPECT_STREQ(text, "off");
    // Zero would make the parser divide by zero, and NaN would spread into every result, so both
    // calls must leave the earlier rate in place.
    recordParameterSampleRate(0.0f);
    recordParameterSampleRate(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(recordedParameterSampleRate(), 44100.0f);
    // With 48000 recorded, "24k" reads as 24000 / 48000 = 0.5. The same text would give about
    // 0.544 at the default rate, so this shows that the parser uses the recorded one.
    recordParameterSampleRate(48000.0f);
    EXPECT_NEAR(parseSampleRate("24k"), 0.5f, 1e-6f);
    EXPECT_NEAR(parseSampleRate("12000"), 0.25f, 1e-6f);
    EXPECT_NEAR(parseSampleRate("12 kHz"), 0.25f, 1e-6f);
    EXPECT_EQ(parseSampleRate("OFF"), 1.0f); // the full rate, tested on the normalised text
    // A suffix without digits counts as 0 and not as a thousand.
    EXPECT_NEAR(parseSampleRate("k"), 0.0f, 1e-6f);
    // The rate outlives this test. Leaving 48000 behind would break the first expectation above if
    // the tests were repeated in the same process.
    recordParameterSampleRate(44100.0f);
}

// Three things must agree on the step: the index, the quantised value and the label.
TEST(EffectValueConversions, BusCompressorStepsFollowTheCore)
{
    // The core plays step floor(5v + 0.5); the quantiser stores k/5 of the
    // step it plays and the labels name that step.
    const struct {
        float v;
        // Steps run from 0 to 5, and values outside 0 to 1 are held at the ends: 5 * 3 + 0.5 would
        // be step 15 but counts as 5, and -1 counts as 0.
        int32_t step;
    } cases[] = {{-1.0f, 0}, {0.0f, 0}, {0.09f, 0}, {0.1f, 1}, {0.5f, 3}, {0.6667f, 3}, {0.75f, 4}, {0.8f, 4},
                 {0.95f, 5}, {1.0f, 5}, {3.0f, 5}};
    for (const auto& c : cases) {
        // Around the first boundary, 0.09 gives floor(0.95) = 0 and 0.1 gives floor(1.0) = 1.
        EXPECT_EQ(busCompStepIndex(c.v), c.step) << c.v;
        EXPECT_FLOAT_EQ(busCompStep(c.v), static_cast<float>(c.step) / 5.0f) << c.v;
        // Quantising twice must change nothing: 0.6667 is step 3, stored as 0.6, and 0.6 is step 3
        // again. Otherwise a saved value could drift to another step when reloaded.
        EXPECT_EQ(busCompStepIndex(busCompStep(c.v)), c.step) << c.v;
    }
    // Every label parses back to a value that shows the same label.
    for (BParFormatter format : {fmtBusCompAttack, fmtBusCompRelease, fmtBusCompRatio}) {
        // This can hold only if the six labels of a control all differ, since a shared label could
        // parse back to just one of its steps.
        for (int k = 0; k < 6; ++k) {
            const std::string label = show(format, static_cast<float>(k) / 5.0f);
            // Picks the parser that belongs to the formatter by comparing function pointers. The
            // last branch takes everything else, so a fourth formatter in the list above would
            // need a branch of its own.
            const float back = format == fmtBusCompAttack    ? busCompAttackParse(label.c_str())
                               : format == fmtBusCompRelease ? busCompReleaseParse(label.c_str())
                                                             : busCompRatioParse(label.c_str());
            EXPECT_FLOAT_EQ(back, static_cast<float>(k) / 5.0f) << label;
        }
    }
}

// Later expectations read what earlier calls left in the banks, so the statements cannot be
// reordered freely.
TEST(EffectValueConversions, DisplayBanksAndCoreConversions)
{
    // Fills the banks whose minima, splines and recorded values are read below, so it comes before
    // all of them.
    initEffectDisplayBanks();
    // Ranges: the bus compressor's threshold and make-up, the equaliser's
    // logarithmic frequencies and its single-precision minima.
    EXPECT_FLOAT_EQ(busCompDisplayValue(0, 0.0f), -20.0f);
    EXPECT_FLOAT_EQ(busCompDisplayValue(1, 1.0f), 20.0f);
    // On a logarithmic scale the middle is the geometric mean of the ends: the square root of 1500
    // * 22000 is about 5745 Hz, not the arithmetic 11750.
    EXPECT_NEAR(geqDisplayValue(1, 0.5f), std::sqrt(1500.0f * 22000.0f), 0.5f);
    // The minimum is a float widened to double. The plain double 199.96 is a slightly different
    // number, so an exact comparison needs the cast from 199.96f.
    EXPECT_EQ(eqDisplayBank(7).minimum, static_cast<double>(199.96f));
    EXPECT_EQ(eqDisplayBank(5).minimum, static_cast<double>(0.7f));
    // Unknown kinds, above the range or negative, are answered with -1 in both directions.
    EXPECT_EQ(busCompDisplayValue(11, 0.5f), -1.0f);
    EXPECT_EQ(geqStoredValue(-1, 0.5f), -1.0f);

    // Each conversion records the value it handled.
    geqStoredValue(9, 10.0f);
    // What is recorded is the stored position in both directions: converting 10 to its stored form
    // leaves the result 0.75 here, and the display call below leaves its input 0.25.
    EXPECT_DOUBLE_EQ(eqDisplayBank(9).value, 0.75);
    busCompDisplayValue(0, 0.25f);
    EXPECT_DOUBLE_EQ(busCompDisplayBank(0).value, 0.25);
    // The banks carry the cores' splines, which the display does not use.
    EXPECT_TRUE(busCompDisplayBank(0).useSpline);
    EXPECT_NEAR(busCompDisplayBank(0).spline(1.0), 18.6, 1e-12);
    // At 0.5 the spline gives 6820, while the display conversion of the same kind gave about 5745
    // above. The two curves must not be swapped.
    EXPECT_NEAR(eqDisplayBank(1).spline(0.5), 6820.0, 1e-9);

    const struct {
        const char* what;
        float (*display)(int32_t, float) noexcept;
        float (*stored)(int32_t, float) noexcept;
        // Kinds 0 up to this number, exclusive, are run through the round trip.
        int32_t kinds;
    } families[] = {{"feedback compressor", fbCompDisplayValue, fbCompStoredValue, 6},
                    {"transient designer", transientDisplayValue, transientStoredValue, 3},
                    {"tape", tapeDisplayValue, tapeStoredValue, 3}};
    for (const auto& f : families) {
        // The inner step of 0.125 is exact in binary, so v takes nine values and reaches 1.0
        // precisely; a step such as 0.1 would accumulate error and could miss the end.
        for (int32_t kind = 0; kind < f.kinds; ++kind)
            for (float v = 0.0f; v <= 1.0f; v += 0.125f)
                EXPECT_NEAR(f.stored(kind, f.display(kind, v)), v, 2e-6f) << f.what << " kind " << kind;
        // 7 is not a kind of any of the three families, so both directions must refuse it.
        EXPECT_EQ(f.display(7, 0.5f), -1.0f) << f.what;
        EXPECT_EQ(f.stored(7, 0.5f), -1.0f) << f.what;
    }
    // The feedback compressor's kinds have a gap: 7 is refused, yet 9 converts both ways. A plain
    // upper bound on the kind would therefore be wrong.
    EXPECT_NEAR(fbCompStoredValue(9, fbCompDisplayValue(9, 0.5f)), 0.5f, 1e-6f);
}

} // namespace
