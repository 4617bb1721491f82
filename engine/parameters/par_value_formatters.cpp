/*
 * Turns parameter values into display text and typed text back into values, as pairs of plain
 * functions whose signatures fit the descriptor table's formatter and parser entries. Formatters
 * scale the value and print through a few bounded helpers; the effect and filter ones first
 * convert it with that core's display function. Parsers take the way back: they match keywords,
 * normalise the text, read its leading number, apply a "k" or seconds suffix and undo the scaling.
 * A formatter and its parser must keep the same scale and the same index or mode, or a shown value
 * typed back would land elsewhere. The only shared state is the recorded sample rate, used by the
 * sample rate pair.
 */
#include "engine/parameters/par_value_formatters.h"

#include "engine/text/bstring.h"
#include "engine/parameters/effect_display_banks.h"
#include "engine/parameters/effect_value_conversions.h"
#include "engine/parameters/filter_value_conversions.h"
#include "engine/parameters/par_value_mappers.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Relaxed order is enough for its loads and stores, because the number stands alone and announces
// no other data. It stays positive and finite, which the divisions by it rely on.
std::atomic<float> gRecordedSampleRate{44100.0f};

// atof of the normalised text: the leading number, 0 without one.
double readNumber(const std::string& normalised) { return std::atof(normalised.c_str()); }

// A normalised text that ends in "k", or in "khz" as a frequency knob shows
// its kilohertz ("1.5k" beside "Hz").
bool endsWithK(const std::string& s)
{
    // Tested before the single "k", since "1.5khz" ends in "z". A plain "hz" ending matches
    // neither test, so "440hz" stays unscaled.
    if (s.size() >= 3 && s.compare(s.size() - 3, 3, "khz") == 0)
        return true;
    return !s.empty() && s.back() == 'k';
}

// A normalised time text in seconds: the number followed by "s" alone
// ("1s", "0.25s"), not "ms" nor a word that ends in "s".
bool endsWithSeconds(const std::string& s)
{
    // The character before the "s" decides: "1s" and "1.s" pass, "20ms" fails on its "m". The cast
    // is needed because isdigit is undefined for negative char values, which bytes of UTF-8 text
    // can be.
    return s.size() >= 2 && s.back() == 's' && (std::isdigit(static_cast<unsigned char>(s[s.size() - 2])) ||
                                                 s[s.size() - 2] == '.');
}

// A null text matches no keyword, so callers may test before they look at the text.
bool isKeyword(const char* text, const char* keyword) { return text && std::strcmp(text, keyword) == 0; }

// The format must take exactly one double. Output is cut to kParTextSize and always terminated, so
// the buffer has to be that large whatever the text's length.
void printNumber(char* text, const char* format, float value) noexcept
{
    std::snprintf(text, kParTextSize, format, static_cast<double>(value));
}

void printWord(char* text, const char* word) noexcept { std::snprintf(text, kParTextSize, "%s", word); }

// NaN fails both comparisons and comes out as lo, so the result is always inside the range.
float limit(float v, float lo, float hi) noexcept { return v > hi ? hi : (v >= lo ? v : lo); }

} // namespace

// Not noexcept, like the parsers built on it: the normalised string may have to allocate.
float parNumber(const char* text) { return static_cast<float>(readNumber(normalizeNumberText(text))); }

void recordParameterSampleRate(float rate) noexcept
{
    // Zero, negative, infinite and NaN rates are ignored and the previous rate stays in force.
    if (rate > 0.0f && std::isfinite(rate))
        gRecordedSampleRate.store(rate, std::memory_order_relaxed);
}

float recordedParameterSampleRate() noexcept { return gRecordedSampleRate.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------
// Formatters

void fmtAutoRange(float v, char* text) noexcept
{
    // The magnitude picks the format, so a negative value gets the same precision as its positive
    // twin: 440 prints "440.0", -0.25 prints "-0.25". The "k" it appends is what parseKilo reads
    // back.
    const float a = std::fabs(v);
    if (a >= 1000.0f)
        printNumber(text, "%5.1fk", v * 0.001f);
    else if (a >= 1.0f)
        printNumber(text, "%5.1f", v);
    else
        printNumber(text, "%5.2f", v);
}

void fmtAutoRangeUnsigned(float v, char* text) noexcept { formatAutoRange(text, kParTextSize, v); }

void fmtPercent(float v, char* text) noexcept { printNumber(text, "%3.1f", v * 100.0f); }
void fmtValue(float v, char* text) noexcept { printNumber(text, "%3.1f", v); }

void fmtDecibel(float v, char* text) noexcept
{
    // Catches zero and negative values too, for which the logarithm has no finite result. Above
    // it, doubling adds 6: 0.5 prints "-6.0" and 2 prints "6.0".
    if (v < 1e-9f)
        printWord(text, "-inf");
    else
        printNumber(text, "%3.1f", 6.0f * std::log2(v));
}

void fmtPan(float v, char* text) noexcept
{
    // Limited first: the integer conversion below is defined only for
    // values that fit.
    v = clampBi(v);
    // The centre zone ends where rounding already gives 1: 0.0075 becomes 0.75 + 0.5, cut to "1
    // R". So "0 R" and "0 L" never appear.
    if (std::fabs(v) < 0.0075f)
        printWord(text, "center");
    else if (v >= 0.0f)
        std::snprintf(text, kParTextSize, "%d R", static_cast<int>(100.0f * v + 0.5f));
    else
        std::snprintf(text, kParTextSize, "%d L", static_cast<int>(0.5f - 100.0f * v));
}

void fmtPercentOff(float v, char* text) noexcept
{
    if (v < 0.0f)
        printWord(text, "off");
    else
        printNumber(text, "%3.1f", v * 100.0f);
}

std::string percentOffFigure(const std::string& shown)
{
    // The comparison is exact and relies on the word fmtPercentOff prints: "37.5" becomes "37.5%",
    // "off" stays bare.
    return shown == "off" ? shown : shown + "%";
}

void fmtSpread(float v, char* text) noexcept
{
    // The small margin lets a value that rounding left just above -1 still show the word;
    // parseSpread returns exactly -1 for it.
    if (v < -0.999f)
        printWord(text, "mono");
    else
        printNumber(text, "%3.1f", v * 100.0f);
}

void fmtBits(float v, char* text) noexcept
{
    // The value is a fraction of 16 bits: 0.5 prints "  8.0", and anything above 0.9375 exceeds 15
    // and prints "off". The floor of 1 also replaces NaN, as fmax returns its other argument.
    const float b = std::fmax(16.0f * v, 1.0f);
    if (b > 15.0f)
        printWord(text, "off");
    else
        printNumber(text, "%5.1f", b);
}

void fmtSampleRate(float v, char* text) noexcept
{
    // Loaded once, so the product and the ratio below use the same rate even if another thread
    // records a new one in between.
    const float r = recordedParameterSampleRate();
    const float f = std::fmax(r * v, 50.0f);
    // With a rate of 48000, 0.25 gives 12000 and prints " 12.0k", while 1 gives a ratio of 1 and
    // prints "off".
    if (f / r > 0.99f)
        printWord(text, "off");
    else
        fmtAutoRange(f, text);
}

// The width of 4 pads short numbers, so 0.25 prints "1: 4.0". parseRatio copes with the space
// because normalising drops it.
void fmtRatio(float v, char* text) noexcept { printNumber(text, "1:%4.1f", 1.0f / v); }
void fmtSemitones(float v, char* text) noexcept { printNumber(text, "%3.1f", v * 12.0f); }
void fmtTune(float v, char* text) noexcept { printNumber(text, "%3.2f", v * 12.0f); }
void fmtShift3x2(float v, char* text) noexcept { printNumber(text, "%3.1f", v * 80.0f); }
// Maps 0, 0.5 and 1 to -30, 0 and 30; input outside 0..1 shows the nearer end.
void fmtGain3x2(float v, char* text) noexcept { printNumber(text, "%3.1f", clamp01(v) * 60.0f - 30.0f); }
void fmtAngle(float v, char* text) noexcept { printNumber(text, "%5.1f", v * 180.0f); }
void fmtPhase(float v, char* text) noexcept { printNumber(text, "%5.0f", v * 360.0f); }
void fmtColour(float v, char* text) noexcept { printNumber(text, "%5.1f", v * 20.0f); }
void fmtBreak(float v, char* text) noexcept { printNumber(text, "%5.1f", v * 300.0f); }

void fmtCurve(float v, char* text) noexcept
{
    // Limited first, as in fmtPan. Rounded to the nearest percent: a typed
    // percent is read as the number times 0.01 and lands a hair below or
    // above it, which a cut toward zero would show one percent short.
    std::snprintf(text, kParTextSize, "%d", static_cast<int>(std::lround(clampBi(v) * 100.0f)));
}

void fmtEnvelopeOrder(float v, char* text) noexcept
{
    // Two straight lines that meet at 128 for v = 0.25: 512 * 0.25 and 480 * 0.25 + 8. The lower
    // one starts at 8 instead of 0. parseEnvelopeOrder splits at the same point, so a change here
    // needs the matching change there.
    const float o = v >= 0.25f ? 512.0f * v : 480.0f * v + 8.0f;
    printNumber(text, "%3.0f", limit(o, 8.0f, 512.0f));
}

void fmtEnvelopeFactor(float v, char* text) noexcept
{
    // Both slopes meet at 100 for v = 0: the upper half climbs 300 to 400, the lower half falls 75
    // to 25.
    const float f = v >= 0.0f ? 300.0f * v + 100.0f : 75.0f * v + 100.0f;
    printNumber(text, "%3.0f", limit(f, 25.0f, 400.0f));
}

void fmtSlowFast(float v, char* text) noexcept { printWord(text, v > 0.5f ? "fast" : "slow"); }

// The first argument selects the core's parameter. The parser of the same name must pass the same
// index to fbCompStoredValue.
void fmtFbCompInput(float v, char* text) noexcept { fmtAutoRange(fbCompDisplayValue(0, v), text); }
void fmtFbCompMakeup(float v, char* text) noexcept { fmtAutoRange(fbCompDisplayValue(1, v), text); }
void fmtFbCompAttack(float v, char* text) noexcept { fmtAutoRange(fbCompDisplayValue(2, v), text); }
void fmtFbCompRelease(float v, char* text) noexcept { fmtAutoRange(fbCompDisplayValue(3, v), text); }
void fmtFbCompRatio(float v, char* text) noexcept { fmtAutoRange(fbCompDisplayValue(4, v), text); }
void fmtFbCompMix(float v, char* text) noexcept { fmtAutoRange(fbCompDisplayValue(5, v), text); }

// The mode argument, 1 here and 0 for the high pass, has to match the one parseCutoffLp and
// parseCutoffHp pass to the inverse map.
void fmtCutoffLp(float v, char* text) noexcept { fmtAutoRange(filterDisplayMapLP(1, v), text); }
void fmtCutoffHp(float v, char* text) noexcept { fmtAutoRange(filterDisplayMapDJExtRange(0, v), text); }

void fmtBusCompThreshold(float v, char* text) noexcept { fmtAutoRange(busCompDisplayValue(0, v), text); }
void fmtBusCompMakeup(float v, char* text) noexcept { fmtAutoRange(busCompDisplayValue(1, v), text); }
// The label functions write the buffer themselves and are not told its size, unlike the helpers
// above.
void fmtBusCompAttack(float v, char* text) noexcept { busCompAttackLabel(v, text); }
void fmtBusCompRelease(float v, char* text) noexcept { busCompReleaseLabel(v, text); }
void fmtBusCompRatio(float v, char* text) noexcept { busCompRatioLabel(v, text); }

void fmtTapeGain(float v, char* text) noexcept { fmtAutoRange(tapeDisplayValue(0, v), text); }
void fmtTapeWarmth(float v, char* text) noexcept { fmtAutoRange(tapeDisplayValue(1, v), text); }
void fmtTapeRolloff(float v, char* text) noexcept { fmtAutoRange(tapeDisplayValue(2, v), text); }

void fmtTransientAttack(float v, char* text) noexcept { fmtAutoRange(transientDisplayValue(0, v), text); }
void fmtTransientSustain(float v, char* text) noexcept { fmtAutoRange(transientDisplayValue(1, v), text); }
void fmtTransientInput(float v, char* text) noexcept { fmtAutoRange(transientDisplayValue(2, v), text); }

// The equaliser's bank records by band: HF 0, 1; HMF 3, 4, 5; LMF 6, 7, 8;
// LF 9, 10.
#define ZT_GEQ_MEMBERS(Band, index)                                                              \
    void fmtGEq##Band(float v, char* text) noexcept { fmtAutoRange(geqDisplayValue(index, v), text); } \
    float parseGEq##Band(const char* text) { return geqStoredValue(index, parseKilo(text)); }

// Each line defines a formatter and its parser from one index, so the two cannot drift apart. The
// parser expands "k" before converting: "2.5k" reaches geqStoredValue as 2500.
ZT_GEQ_MEMBERS(HfGain, 0)
ZT_GEQ_MEMBERS(HfFreq, 1)
ZT_GEQ_MEMBERS(HmfGain, 3)
ZT_GEQ_MEMBERS(HmfFreq, 4)
ZT_GEQ_MEMBERS(HmfQ, 5)
ZT_GEQ_MEMBERS(LmfGain, 6)
ZT_GEQ_MEMBERS(LmfFreq, 7)
ZT_GEQ_MEMBERS(LmfQ, 8)
ZT_GEQ_MEMBERS(LfGain, 9)
ZT_GEQ_MEMBERS(LfFreq, 10)

#undef ZT_GEQ_MEMBERS

// ---------------------------------------------------------------------------
// Parsers

float parsePercent(const char* text) { return parNumber(text) * 0.01f; }
float parseValue(const char* text) { return parNumber(text); }

// The number read stops at the suffix, which then only decides the factor: "1,5 kHz" normalises to
// "1.5khz", reads 1.5 and gives 1500.
float parseKilo(const char* text)
{
    const std::string t = normalizeNumberText(text);
    const float number = static_cast<float>(readNumber(t));
    return endsWithK(t) ? number * 1000.0f : number;
}

float parseKiloTime(const char* text)
{
    const std::string t = normalizeNumberText(text);
    const float number = static_cast<float>(readNumber(t));
    // Both suffixes scale by 1000, "k" as a count and "s" as seconds to milliseconds: "0.25 s"
    // gives 250, "20 ms" stays 20.
    return endsWithK(t) || endsWithSeconds(t) ? number * 1000.0f : number;
}

float parseKiloTyped(const char* text)
{
    const std::string t = normalizeNumberText(text);
    const float number = static_cast<float>(readNumber(t));
    // The null and empty tests must come first, as the index would otherwise lie before the text.
    // Looking at the typed text means "2k" gives 2000 but "2K" gives 2.
    const bool kilo = text && *text && text[std::strlen(text) - 1] == 'k';
    return kilo || endsWithSeconds(t) ? number * 1000.0f : number;
}

float parseDecibel(const char* text)
{
    if (isKeyword(text, "-inf"))
        return 0.0f;
    // The factor is ln 2 / 6, the inverse of fmtDecibel's 6 * log2: "-6" gives 0.5 and "6" gives
    // 2.
    return static_cast<float>(std::exp(readNumber(normalizeNumberText(text)) * 0.11552453009332421));
}

float parsePan(const char* text)
{
    std::string t = normalizeNumberText(text);
    // One letter is enough, so "c" and "center" in either case both give the middle.
    if (!t.empty() && t.front() == 'c')
        return 0.0f;
    char side = 0;
    if (!t.empty() && (t.front() == 'l' || t.front() == 'r')) {
        side = t.front();
        // A leading side letter has to go, or the number read would stop at once and give 0. A
        // trailing one may stay: "50l" still reads as 50.
        t.erase(0, 1);
    } else if (!t.empty()) {
        // May be a digit when no side was typed. The number's own sign then decides: "-50" ends in
        // "0", takes the positive factor and gives -0.5.
        side = t.back();
    }
    const float number = static_cast<float>(readNumber(t));
    return side == 'l' ? number * -0.01f : number * 0.01f;
}

float parsePercentOff(const char* text) { return isKeyword(text, "off") ? 0.0f : parNumber(text) * 0.01f; }
float parseSpread(const char* text) { return isKeyword(text, "mono") ? -1.0f : parNumber(text) * 0.01f; }
// "off" is what the knob shows at the top of its range (no reduction): the
// word reads back as that end.
float parseBits(const char* text) { return isKeyword(text, "off") ? 1.0f : parNumber(text) * 0.0625f; }

float parseSampleRate(const char* text)
{
    const std::string t = normalizeNumberText(text);
    // The full rate, which the knob shows as "off".
    if (t == "off")
        return 1.0f;
    // Divides by the same recorded rate fmtSampleRate multiplies by: at 48000, "12k" gives 12000 /
    // 48000 = 0.25.
    const float r = recordedParameterSampleRate();
    const float number = static_cast<float>(readNumber(t));
    if (t.size() >= 2 && endsWithK(t))
        return number * 1000.0f / r;
    return number / r;
}

float parseRatio(const char* text)
{
    // A null text becomes an empty one. The prefix is removed before the number is read, since
    // "1:4" would otherwise read as 1; with it gone the result is 1 / 4 = 0.25.
    std::string rest = text ? text : "";
    if (rest.size() >= 2 && rest[0] == '1' && rest[1] == ':')
        rest = rest.substr(2, 126);
    if (!rest.empty() && rest.front() == '-')
        return 1.0f;
    return 1.0f / parNumber(rest.c_str());
}

// The constants in this group are the reciprocals of the matching formatters' scales: 1/12, 1/80,
// 1/180, 1/360, 1/20 and 1/300. "90" as an angle gives 0.5.
float parseSemitones(const char* text) { return parNumber(text) * 0.083333336f; }
float parseShift3x2(const char* text) { return parNumber(text) * 0.0125f; }
float parseAngle(const char* text) { return parNumber(text) * 0.0055555557f; }
float parsePhase(const char* text) { return parNumber(text) * 0.0027777778f; }
float parseColour(const char* text) { return parNumber(text) * 0.05f; }
float parseBreak(const char* text) { return parNumber(text) * 0.0033333334f; }

float parseEnvelopeOrder(const char* text)
{
    float o = parNumber(text);
    // Written as a negation so that NaN also takes this exit. Text without a number reads as 0 and
    // ends here too.
    if (!(o >= 8.0f))
        return 0.0f;
    o = std::fmin(o, 512.0f);
    // Undoes fmtEnvelopeOrder's two lines: "256" gives 0.5 by the upper one, "68" gives 60 / 480 =
    // 0.125 by the lower one.
    return clamp01(o >= 128.0f ? o / 512.0f : (o - 8.0f) * 0.0020833334f);
}

float parseEnvelopeFactor(const char* text)
{
    // Limited before the split at 100, which keeps the result within about -1..1: "250" gives 150
    // / 300 = 0.5, "50" gives -50 / 75, about -0.667, and "0" counts as 25.
    const float f = limit(parNumber(text), 25.0f, 400.0f);
    return f >= 100.0f ? (f - 100.0f) * 0.0033333334f : (f - 100.0f) * 0.013333334f;
}

float parseSlowFast(const char* text)
{
    if (isKeyword(text, "slow"))
        return 0.0f;
    // -1 lies outside the two switch positions, so a caller can tell an unknown word from "slow".
    return isKeyword(text, "fast") ? 1.0f : -1.0f;
}

float parseFbCompInput(const char* text) { return fbCompStoredValue(0, parseKilo(text)); }
float parseFbCompMakeup(const char* text) { return fbCompStoredValue(1, parseKilo(text)); }
// Attack and release read times, so "0.1 s" reaches the core as 100; the other parameters of this
// group do not treat "s" as a unit.
float parseFbCompAttack(const char* text) { return fbCompStoredValue(2, parseKiloTime(text)); }
float parseFbCompRelease(const char* text) { return fbCompStoredValue(3, parseKiloTime(text)); }
float parseFbCompRatio(const char* text) { return fbCompStoredValue(4, parseKilo(text)); }
float parseFbCompMix(const char* text) { return fbCompStoredValue(5, parseKilo(text)); }

float parseCutoffLp(const char* text) { return filterStoredMapLP(1, parseKilo(text)); }
float parseCutoffHp(const char* text) { return filterStoredMapDJExtRange(0, parseKilo(text)); }

float parseBusCompThreshold(const char* text) { return busCompStoredValue(0, parseKilo(text)); }
float parseBusCompMakeup(const char* text) { return busCompStoredValue(1, parseKilo(text)); }
// The three stepped parameters get the typed text directly, without normalising or "k" scaling,
// because the core matches it itself.
float parseBusCompAttack(const char* text) { return busCompAttackParse(text); }
float parseBusCompRelease(const char* text) { return busCompReleaseParse(text); }
float parseBusCompRatio(const char* text) { return busCompRatioParse(text); }

// Indices 0 to 2 mirror the tape formatters, and the transient parsers below mirror theirs in the
// same way.
float parseTapeGain(const char* text) { return tapeStoredValue(0, parseKilo(text)); }
float parseTapeWarmth(const char* text) { return tapeStoredValue(1, parseKilo(text)); }
float parseTapeRolloff(const char* text) { return tapeStoredValue(2, parseKilo(text)); }

float parseTransientAttack(const char* text) { return transientStoredValue(0, parseKilo(text)); }
float parseTransientSustain(const char* text) { return transientStoredValue(1, parseKilo(text)); }
float parseTransientInput(const char* text) { return transientStoredValue(2, parseKilo(text)); }
