/*
 * Names modulation codes for the instrument document and writes response curves and tables as
 * ModTable text. GetModName indexes two tables directly by code. For curves, NormalizeModCurve
 * rewrites levels and amount through CMod::SetCurve, and AddCurveModTable writes whatever levels
 * the routing then holds; ModTableValuesText works on a plain array instead.
 */
#include "sampleimport/writer/mod_names.h"

#include "sampleimport/writer/xml_emitter.h"

#include "sampleimport/support/text_helpers.h"

#include <array>
#include <cmath>

namespace morvex {
namespace {

// The position is the target code, so the order must follow ModTargetCode. Codes 5, 8 and 11 share
// "ahdsr_attack": the name does not tell which envelope is meant. The array size must match the
// list, since a missing entry would be a null pointer.
constexpr std::array<const char16_t*, 26> kTargetNames = {
    u"",          u"filterCutoff", u"volume",        u"pan",          u"pitch",         u"ahdsr_attack",
    u"ahdsr_decay", u"ahdsr_release", u"ahdsr_attack", u"ahdsr_decay",  u"ahdsr_release", u"ahdsr_attack",
    u"ahdsr_decay", u"ahdsr_release", u"frequency",    u"intensity",    u"",              u"frequency",
    u"intensity", u"",             u"intensity",     u"intensity",    u"intensity",     u"playPos",
    u"filterQ",   u"filterQ",
};

constexpr std::array<const char16_t*, 17> kSourceNames = {
    u"",       u"velocity", u"midiCC", u"monoAfterTouch", u"pitchBend", u"midiCC",
    u"keyPos", u"lfo",      u"midiCC", u"midiCC",         u"midiCC",    u"midiCC",
    u"midiCC", u"midiCC",   u"midiCC", u"midiCC",         u"polyAfterTouch",
};

} // namespace

std::u16string GetModName(int32_t code, bool isTarget, int32_t& controller)
{
    controller = 0;
    if (code >= 256) {
        controller = code - 256;
        return u"intensity";
    }
    // Must come before the conversion to unsigned, where -1 would turn into a huge index and be
    // named "intensity".
    if (code < 0)
        return {};
    const auto index = static_cast<std::size_t>(code);
    if (isTarget)
        return index < kTargetNames.size() ? kTargetNames[index] : u"intensity";
    if (index >= kSourceNames.size())
        return u"intensity";
    const std::u16string name = kSourceNames[index];
    if (name == u"midiCC")
        controller = code == 2 ? 1 : code == 15 ? 2 : code == 5 ? 10 : 0;
    return name;
}

void NormalizeModCurve(CMod& routing, float& amount)
{
    if (routing.curveValid == 0)
        return;
    int32_t levels[CMod::kCurvePoints];
    int32_t positions[CMod::kCurvePoints];
    CMod::SlopePair slopes[CMod::kCurvePoints];
    routing.GetCurve(levels, positions, slopes);
    // Here `amount` is the caller's value, not routing.amount. A positive amount is flipped too
    // when the second point is 0 at position 0: 40 becomes -40.
    if (!(amount < 0.0f) && !(positions[1] == 0 && levels[1] == 0))
        return;
    for (int32_t& level : levels)
        level = 127 - level;
    amount = -amount;
    routing.SetCurve(levels, positions, slopes);
}

void AddCurveModTable(CTextBuffer& buffer, CMod routing)
{
    // The element is built apart so that "initalValue" can still go into `buffer` ahead of it.
    CTextBuffer element;
    OpenElement(element, u"ModTable", -1, u"", u"0.0", 0);
    int32_t levels[CMod::kCurvePoints];
    int32_t positions[CMod::kCurvePoints];
    routing.GetCurve(levels, positions, nullptr);

    // The first level stands before the element, unscaled.
    AddValue(buffer, u"initalValue", IntToStr(levels[0]));
    // Positions 0, 0, 64, 127, 127, 127 give t0, t64 and t127, with the first point of each run
    // supplying the level.
    for (int i = 0; i < CMod::kCurvePoints; ++i) {
        if (i > 0 && positions[i] == positions[i - 1])
            continue;
        AddValueFloat(element, u"t" + IntToStr(positions[i]), static_cast<float>(levels[i]) * kLevelScale);
    }
    element.Append(u"</ModTable>").Append(kLineEnd);
    buffer.Append(element);
}

std::u16string ModTableValuesText(const double* table)
{
    if (!table)
        return u"</ModTable>" + std::u16string(kLineEnd);
    std::u16string text;
    double last = -3.0;
    // NaN needs its own test because it compares unequal to everything. `last` moves only on a
    // write, so 0, 0, 0.5 gives t0 and t2.
    for (int i = 0; i < 127; ++i) {
        const double value = table[i];
        if (value == last || std::isnan(value))
            continue;
        text += ValuePairText(u"t" + IntToStr(i), CStrDouble(value));
        last = value;
    }
    // Written even when it repeats the last value, so a non-null table must hold 128 entries.
    text += ValuePairText(u"t127", CStrDouble(table[127]));
    text += u"</ModTable>";
    text += kLineEnd;
    return text;
}

} // namespace morvex
