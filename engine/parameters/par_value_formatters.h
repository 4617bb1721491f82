#pragma once
// The value formatters and parsers of the engine parameters. A formatter
// writes the display text of a physical value, without its unit, into a
// buffer of kParTextSize bytes; a parser reads a physical value from text
// the user typed. The descriptor table (par_descriptor.h) names one of each
// for every described tag.
//
// Reading a number: the text goes through normalizeNumberText (white space
// dropped, A-Z lowered, "," made "."), then the leading decimal number is
// read as atof reads it; a text without a number reads as 0, which the
// parser then scales like any other number. Keywords ("-inf", "off", "mono",
// "slow", ...) are compared with the text exactly as typed, case included,
// unless a parser says it tests the normalised text. Parsers limit their
// result only where they say so: the setter clamps to the parameter's range.
//
// Threads: formatters write only into the buffer they are given and may run
// on any thread. Parsers allocate (the normalised text) and run off the
// audio thread. The recorded engine sample rate is an atomic.

#include <cstddef>
#include <cstdint>
#include <string>

// The size of every formatter's buffer.
constexpr std::size_t kParTextSize = 512;

using BParFormatter = void (*)(float, char*);
using BParParser = float (*)(const char*);

// The number in a typed text, read from its normalised form.
float parNumber(const char* text);

// Auto range: with a = |v|, a >= 1000 prints "%5.1fk" of v * 0.001,
// 1 <= a < 1000 "%5.1f", a < 1 "%5.2f" (-1500 gives " -1.5k").
void fmtAutoRange(float v, char* text) noexcept;
// The same rule deciding on v itself (-1500 gives "-1500.00").
void fmtAutoRangeUnsigned(float v, char* text) noexcept;

void fmtPercent(float v, char* text) noexcept;        // "%3.1f" of 100v
void fmtValue(float v, char* text) noexcept;          // "%3.1f" of v
void fmtDecibel(float v, char* text) noexcept;        // "-inf" below 1e-9, else "%3.1f" of 6 * log2(v)
// "center" for |v| < 0.0075, else "%d R" or "%d L" of the rounded
// percentage; values beyond -1..1 (NaN too) are limited as clampBi does.
void fmtPan(float v, char* text) noexcept;
void fmtPercentOff(float v, char* text) noexcept;     // "off" below 0, else "%3.1f" of 100v
// A load that fmtPercentOff wrote, as the panels show it: its number with
// "%" after it, or the "off" that stands for nothing measured yet alone.
std::string percentOffFigure(const std::string& shown);
void fmtSpread(float v, char* text) noexcept;         // "mono" below -0.999, else "%3.1f" of 100v
void fmtBits(float v, char* text) noexcept;           // b = max(16v, 1): "off" above 15, else "%5.1f"
// f = max(r * v, 50) with r the recorded engine rate: "off" when f / r >
// 0.99, else auto range of f.
void fmtSampleRate(float v, char* text) noexcept;
void fmtRatio(float v, char* text) noexcept;          // "1:%4.1f" of 1/v
void fmtSemitones(float v, char* text) noexcept;      // "%3.1f" of 12v
void fmtTune(float v, char* text) noexcept;           // "%3.2f" of 12v
void fmtShift3x2(float v, char* text) noexcept;       // "%3.1f" of 80v
void fmtGain3x2(float v, char* text) noexcept;        // "%3.1f" of clamp01(v) * 60 - 30
void fmtAngle(float v, char* text) noexcept;          // "%5.1f" of 180v
void fmtPhase(float v, char* text) noexcept;          // "%5.0f" of 360v
void fmtColour(float v, char* text) noexcept;         // "%5.1f" of 20v
void fmtBreak(float v, char* text) noexcept;          // "%5.1f" of 300v
// "%d" of 100v truncated toward zero, v limited as clampBi does.
void fmtCurve(float v, char* text) noexcept;
void fmtEnvelopeOrder(float v, char* text) noexcept;  // 8..512 through "%3.0f"
void fmtEnvelopeFactor(float v, char* text) noexcept; // 25..400 through "%3.0f"
void fmtSlowFast(float v, char* text) noexcept;       // "fast" above 0.5, else "slow"

// Auto range (by magnitude) of the effect cores' display values.
void fmtFbCompInput(float v, char* text) noexcept;
void fmtFbCompMakeup(float v, char* text) noexcept;
void fmtFbCompAttack(float v, char* text) noexcept;
void fmtFbCompRelease(float v, char* text) noexcept;
void fmtFbCompRatio(float v, char* text) noexcept;
void fmtFbCompMix(float v, char* text) noexcept;
void fmtCutoffLp(float v, char* text) noexcept;       // filterDisplayMapLP mode 1
void fmtCutoffHp(float v, char* text) noexcept;       // filterDisplayMapDJExtRange mode 0
void fmtBusCompThreshold(float v, char* text) noexcept;
void fmtBusCompMakeup(float v, char* text) noexcept;
void fmtBusCompAttack(float v, char* text) noexcept;  // the step labels (effect_value_conversions.h)
void fmtBusCompRelease(float v, char* text) noexcept;
void fmtBusCompRatio(float v, char* text) noexcept;
void fmtTapeGain(float v, char* text) noexcept;
void fmtTapeWarmth(float v, char* text) noexcept;
void fmtTapeRolloff(float v, char* text) noexcept;
void fmtTransientAttack(float v, char* text) noexcept;
void fmtTransientSustain(float v, char* text) noexcept;
void fmtTransientInput(float v, char* text) noexcept;
void fmtGEqLfGain(float v, char* text) noexcept;
void fmtGEqLfFreq(float v, char* text) noexcept;
void fmtGEqLmfGain(float v, char* text) noexcept;
void fmtGEqLmfFreq(float v, char* text) noexcept;
void fmtGEqLmfQ(float v, char* text) noexcept;
void fmtGEqHmfGain(float v, char* text) noexcept;
void fmtGEqHmfFreq(float v, char* text) noexcept;
void fmtGEqHmfQ(float v, char* text) noexcept;
void fmtGEqHfGain(float v, char* text) noexcept;
void fmtGEqHfFreq(float v, char* text) noexcept;

float parsePercent(const char* text);      // number * 0.01
float parseValue(const char* text);        // number
// A normalised text ending in "k" (or "khz") gives the number before it * 1000.
float parseKilo(const char* text);
// As parseKilo, for the knobs that show milliseconds: a number followed by
// "s" alone is in seconds ("1 s" gives 1000), "ms" keeps it as it is. The
// caller's text is never changed.
float parseKiloTime(const char* text);
// As parseKilo, but the "k" is looked for at the end of the text as typed;
// seconds are read as parseKiloTime reads them.
float parseKiloTyped(const char* text);
// "-inf" gives 0, else 2^(number / 6) (computed in double).
float parseDecibel(const char* text);
// On the normalised text: "c..." gives 0; a leading "l" or "r" (else the
// last character) names the side; "l" gives number * -0.01, otherwise
// number * 0.01 ("50 L", "L50" and "-50" all give -0.5).
float parsePan(const char* text);
float parsePercentOff(const char* text);   // "off" gives 0, else number * 0.01
float parseSpread(const char* text);       // "mono" gives -1, else number * 0.01
float parseBits(const char* text);         // "off" gives 1 (shown "off"), else number * 0.0625
// On the normalised text: "off" gives 1 (the full rate, shown "off"), two or more characters ending in
// "k" (or "khz") give number * 1000 / r, else number / r (r the recorded rate).
float parseSampleRate(const char* text);
// A leading "1:" is dropped (at most 126 characters are kept); a text or rest
// beginning with "-" gives 1; else 1 / number.
float parseRatio(const char* text);
float parseSemitones(const char* text);    // number * 0.083333336
float parseShift3x2(const char* text);     // number * 0.0125
float parseAngle(const char* text);        // number * 0.0055555557
float parsePhase(const char* text);        // number * 0.0027777778
float parseColour(const char* text);       // number * 0.05
float parseBreak(const char* text);        // number * 0.0033333334
float parseEnvelopeOrder(const char* text);  // inverts fmtEnvelopeOrder, 0..1
float parseEnvelopeFactor(const char* text); // 25, 100, 400 give -1, 0, 1
float parseSlowFast(const char* text);     // "slow" 0, "fast" 1, anything else -1

// parseKilo (parseKiloTime for the attack and release), then the effect
// core's stored value.
float parseFbCompInput(const char* text);
float parseFbCompMakeup(const char* text);
float parseFbCompAttack(const char* text);
float parseFbCompRelease(const char* text);
float parseFbCompRatio(const char* text);
float parseFbCompMix(const char* text);
float parseCutoffLp(const char* text);     // filterStoredMapLP mode 1
float parseCutoffHp(const char* text);     // filterStoredMapDJExtRange mode 0
float parseBusCompThreshold(const char* text);
float parseBusCompMakeup(const char* text);
float parseBusCompAttack(const char* text); // the step labels, as typed
float parseBusCompRelease(const char* text);
float parseBusCompRatio(const char* text);
float parseTapeGain(const char* text);
float parseTapeWarmth(const char* text);
float parseTapeRolloff(const char* text);
float parseTransientAttack(const char* text);
float parseTransientSustain(const char* text);
float parseTransientInput(const char* text);
float parseGEqLfGain(const char* text);
float parseGEqLfFreq(const char* text);
float parseGEqLmfGain(const char* text);
float parseGEqLmfFreq(const char* text);
float parseGEqLmfQ(const char* text);
float parseGEqHmfGain(const char* text);
float parseGEqHmfFreq(const char* text);
float parseGEqHmfQ(const char* text);
float parseGEqHfGain(const char* text);
float parseGEqHfFreq(const char* text);

// The engine sample rate the lo-fi rate members divide by: 44100 until a
// positive, finite rate is recorded. The parameter getter and the value
// display record the engine's rate before they use them. Any thread.
void recordParameterSampleRate(float rate) noexcept;
float recordedParameterSampleRate() noexcept;
