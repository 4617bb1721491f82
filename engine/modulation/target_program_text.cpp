/*
 * Builds a target's program by joining text fragments. generateTargetProgramText looks up the
 * modulator in the group, reduces it to a BTargetProgramSource and hands that, with one target, to
 * appendTargetProgramText. There the expression grows from the inside out: $signal, the table
 * lookup, the scale, the inversion, the smoothing, and last the $out formula chosen by the
 * destination's number. The inSet functions sort those numbers, so moving a number between sets
 * can change both the signal's mapping and the formula.
 */
#include "engine/modulation/target_program_text.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/modulation/shaping_curve.h"
#include "engine/serialisation/blocks/mod_target.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace {

constexpr int32_t kKeyPosition = 6;

bool within(int32_t d, int32_t low, int32_t high) noexcept { return d >= low && d <= high; }

bool oneOf(int32_t d, std::initializer_list<int32_t> set) noexcept
{
    for (const int32_t e : set)
        if (d == e)
            return true;
    return false;
}

// The destinations that move around their value (added to it).
bool inSetA(int32_t d) noexcept
{
    return oneOf(d, { 3, 6, 7, 8, 11, 12, 14, 19, 20, 33, 36, 39, 80, 83, 92, 93, 94, 160, 178 });
}

// With inSetA this decides `unscaled` below, and so how the signal is mapped and inverted. The
// choice of the $out formula does not ask this set.
bool inSetB(int32_t d) noexcept
{
    return within(d, 24, 29) || oneOf(d, { 31, 32, 34, 35, 37, 38, 47, 48, 86, 87 }) || within(d, 63, 72)
        || within(d, 125, 156);
}

// The destinations the modulation scales (volume, sends, envelope times).
bool inSetP(int32_t d, uint8_t flags) noexcept
{
    // Flag 0x04 takes destination 18 out of this set and gives it a formula of its own.
    return oneOf(d, { 2, 56, 173, 175, 176 }) || within(d, 97, 121) || within(d, 168, 171) || within(d, 180, 187)
        || (d == 18 && !(flags & 0x04));
}

// Appends printf's "%.9g" of the value in the C locale.
void appendG9(std::string& text, double value)
{
    char buffer[64];
    // Nine significant digits are enough for a float to be read back bit for bit.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 9);
    text.append(buffer, result.ptr);
}

std::string g9(double value)
{
    std::string text;
    appendG9(text, value);
    return text;
}

// One table line, "  $c[i] := value\n".
void appendTableLine(std::string& text, int32_t index, float value)
{
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, index);
    text += "  $c[";
    text.append(buffer, result.ptr);
    text += "] := ";
    appendG9(text, value);
    text += '\n';
}

bool shaped(const BModTarget& target) noexcept
{
    // In table mode a missing or inactive table means unshaped; the curve is not tried instead.
    if (target.tableMode)
        return target.table && target.table->active;
    return target.curve && target.curve->active;
}

// Call only when shaped() holds: the table or curve is read here without a null test.
void appendTable(std::string& text, const BModTarget& target)
{
    text += "  make_table($c)\n";
    float cache[2] = { -1000.0f, 1.0f };
    // Declared outside the loop because the extra entry after it repeats the last value, that of
    // entry 127.
    float value = 0.0f;
    for (int32_t i = 0; i < BModTable::kSteps; ++i) {
        // The factor is about 1/127: entry 0 samples the curve at 0, entry 64 near 0.504 and entry
        // 127 at about 1.
        value = target.tableMode ? target.table->values[i]
                                 : evaluateCurvedSegmentCurve(*target.curve, float(i) * 0.007874016f, cache);
        appendTableLine(text, i, value);
    }
    // Entry 128 only serves the interpolation just below 1.0.
    appendTableLine(text, BModTable::kSteps, value);
}

} // namespace

void appendTargetProgramText(std::string& text, const BModTarget& target, const BTargetProgramSource& source)
{
    const int32_t d = target.destination;
    const bool table = shaped(target);
    const int32_t smoothing = target.smoothing;
    const bool envelope = source.internal && source.type == BParInternalMod::kEnvelope;
    const bool pitchStyleEnvelope = envelope && source.envelopeKind == 2;

    if (table)
        text.reserve(text.size() + 4096); // 129 table lines
    text += "on init\n";
    if (table)
        appendTable(text, target);
    text += "end on\n\n";
    // -1.0e6 marks $b as empty. The modulate text tests for $b < -1.0e5 and then takes the current
    // value at once, so a new note does not glide from the value of the last one.
    text += smoothing != 0 ? "on note\n  $b := -1.0e6\nend on\n\n" : "on note\n  has_tail(0)\nend on\n\n";

    // The smoothing time in control periods of 32 frames.
    const double periods = std::abs(smoothing) * 0.001 * source.sampleRate / 32.0;
    // A linear ramp of fewer than one step would divide by its 0 steps.
    const int32_t rampSteps = std::max(1, int32_t(periods * 0.25 + 0.5));
    // The constant is ln 100, so 1% of a jump remains after the smoothing time. 100 ms at 44100 Hz
    // is 137.8 periods, which gives a factor of about 0.0329.
    const double factor = periods > 0.0 ? 1.0 - std::exp(-4.605170185988092 / periods) : 1.0;

    std::string scale;
    if (oneOf(d, { 31, 32, 34, 35, 37, 38 }))
        scale = " * 0.5";
    else if (oneOf(d, { 33, 36, 39 }))
        scale = " * 0.666666666666667";
    // Replaces a scale chosen above rather than multiplying it.
    if (pitchStyleEnvelope)
        scale = d == 6 || d == 11 ? " * 9.0" : " * 3.0";
    // An empty name leaves bare parentheses, as in ftable($c, ($signal)), so the signal goes in
    // unmapped.
    const std::string range = pitchStyleEnvelope && source.envelopeFlag ? "" : "frange_uni";
    const bool unscaled = !inSetA(d) && !inSetB(d);

    std::string signal = "$signal";
    if (table) {
        // Tested before `bipolar` because this signal has a mapping of its own: 0.0 reads the
        // table at 60/127 and 1.0 at 72/127.
        if (!source.internal && source.source == kKeyPosition)
            signal = "frange_bi(ftable($c, (($signal * 12.0) + 60.0) / 127.0))";
        else if (source.bipolar)
            signal = unscaled ? "ftable($c, " + range + "($signal))" : "frange_bi(ftable($c, " + range + "($signal)))";
        else
            signal = "ftable($c, $signal)";
    }
    // Appended outside the table call, so the scale changes the looked-up value and not the
    // position read.
    signal += scale;

    std::string modified;
    if (!unscaled)
        modified = "fcinv_neg(" + signal + ")";
    else if (!source.bipolar || table)
        modified = "fcinv_flip(" + signal + ")";
    else
        modified = range + "(fcinv_neg(" + signal + "))";

    text += "on modulate\n";
    if (smoothing > 0) {
        // Each run after the first moves $b by the fixed share `factor` of the remaining distance.
        // Once the distance is below 1.0e-5, $b stays put and the tail is dropped.
        text += "  if($b < -1.0e5)\n    $b := " + modified + "\n  else\n    $a := (" + modified
            + ") - $b\n    if(fabs($a) < 1.0e-5)\n      has_tail(0)\n    else\n      $b := $b + $a * " + g9(factor)
            + "\n      has_tail(1)\n    end if\n\n  end if\n\n";
        // The text above has to embed the raw expression first; from here on the $out formulas
        // read the smoothed $b in its place.
        modified = "$b";
    } else if (smoothing < 0) {
        // A linear ramp: $d is the distance divided by the step count, and $a counts the steps
        // down. A smoothing of -100 at 44100 Hz gives 34 steps. A value that moves during a ramp
        // leaves $d as it is until $a runs out or $b comes within 1.0e-5 of it.
        text += "  if($b < -1.0e5)\n    $b := " + modified + "\n    $a := 0.0\n    $d := 0.0\n  end if\n\n"
                "  if(fabs((" + modified + ") - $b) >= 1.0e-5)\n    if($a < 1.0)\n      $a := "
            + std::to_string(rampSteps) + ".0\n      $d := ((" + modified
            + ") - $b) / $a\n    end if\n    $a := $a - 1.0\n    has_tail(1)\n  else\n    $d := 0.0\n"
              "    $a := 0.0\n    has_tail(0)\n  end if\n\n  $b := $b + $d\n\n";
        modified = "$b";
    }

    if (!inSetP(d, target.flags)) {
        if (d == 18 && (target.flags & 0x04))
            text += "    $out := 1.0 - (1.0 - $in) * ...\n            (1.0 -  " + modified + " * $intensity)\n";
        else if (d == 178)
            text += "    $out := $in * " + modified + " * $intensity\n";
        else if (inSetA(d))
            text += "    $out := $in + " + modified + " * $intensity\n";
        else if (within(d, 125, 156))
            text += "    $out := $in * " + modified + " * $intensity\n";
        else if (within(d, 190, 197))
            text += "    $out := fcubic(1.0 - (1.0 - ...\n         " + modified + ") * $intensity)\n";
        else
            text += "    $out := $in + " + modified + " * $intensity\n";
    } else {
        std::string in = "$in";
        std::string out;
        // `out` and `shape` hold a function name or nothing; where they are empty, the parentheses
        // in the formulas below only group.
        std::string shape;
        if (!source.internal && source.sourceFlag && (within(d, 168, 171) || d == 175 || d == 176)) {
            shape = "fcubic";
            const bool attack = d == 168 || d == 169;
            in = attack ? "fconv_u2n_env_a($in)" : "fconv_u2n_env_d($in)";
            out = attack ? "fconv_n2u_env_a" : "fconv_n2u_env_d";
        }
        bool direct = false;
        if (d == 2 || within(d, 97, 121)) {
            if (!source.internal && within(source.source, 6, 12))
                shape = "fcubic";
            direct = envelope && (source.envelopeKind == 0 || source.envelopeKind == 1) && source.envelopeFlag;
        }
        // Without a shape, a modulated value of 0.25 at $intensity 0.5 multiplies $in by 0.125 in
        // the direct form and by 1 - 0.75 * 0.5 = 0.625 in the other. At $intensity 0 the direct
        // form gives 0, while the other leaves $in unchanged.
        if (direct)
            text += "    $out := " + out + "(" + in + " * " + shape + "(" + modified + ") * $intensity)\n";
        else
            text += "    $out := " + out + "(" + in + " * " + shape + "(1.0 - (1.0 - ...\n         " + modified
                + ") * $intensity))\n";
    }
    text += "end on\n\n";
}

std::string generateTargetProgramText(const BGroup& group, int32_t slot, int32_t targetIndex, bool bipolar)
{
    BTargetProgramSource source;
    source.bipolar = bipolar;
    // Without an engine, or with a rate of 0, the default rate of BTargetProgramSource stays in
    // force.
    if (const BEngine* engine = group.engine(); engine && engine->sampleRate > 0.0f)
        source.sampleRate = engine->sampleRate;
    const BParModBase* block = nullptr;
    if (slot >= 0 && slot < BGroup::kInternalModulators) {
        const BParInternalMod* internal = group.internalModulators.slot(slot);
        if (internal) {
            source.type = internal->type;
            source.envelopeKind = internal->envelope.type;
            source.envelopeFlag = internal->simulateDfdVolumeMod;
        }
        block = internal;
    } else if (slot >= BGroup::kInternalModulators && slot < BGroup::kModulators) {
        // External slots count on from the internal ones: with 16 internal slots, slot 20 is
        // external modulator 4.
        const BParExternalMod* external = group.externalModulators.slot(slot - BGroup::kInternalModulators);
        if (external) {
            source.internal = false;
            source.source = external->source;
            source.sourceFlag = external->simulateEnvTimeMod;
        }
        block = external;
    }
    // `block` is null for a slot number outside both ranges and for an empty slot. The index is
    // tested here because `targets` is read with it right after.
    if (!block || targetIndex < 0 || targetIndex >= BParModBase::kMaxTargets)
        return std::string();
    std::string text;
    appendTargetProgramText(text, block->targets[targetIndex], source);
    return text;
}
