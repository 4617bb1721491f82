/*
 * Writes a group's filter section, turning a cutoff in Hz into a position from 0 to 1.
 * AddGroupFilter normalises type and poles, FilterTypeCode turns them into a code, and CutoffIndex
 * walks FilterCutoffCurve with that code until the target frequency is reached. Nothing is kept
 * between calls.
 */
#include "sampleimport/writer/group_filter.h"

#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/xml_emitter.h"
#include "sampleimport/writer/zantrel_struct.h"

namespace morvex {

float ExpSeries(float x)
{
    if (x > -0.0001f && x < 0.0001f)
        return 1.0f;
    const float x2 = x * x;
    const float x3 = x2 * x;
    const float x4 = x3 * x;
    const float x5 = x4 * x;
    const float x6 = x5 * x;
    const float x7 = x6 * x;
    const float x8 = x7 * x;
    return 1.0f + x + x2 / 2.0f + x3 / 6.0f + x4 / 24.0f + x5 / 120.0f + x6 / 720.0f + x7 / 5040.0f
        + x8 / 40320.0f;
}

float FilterCutoffCurve(float x, int32_t rate, int32_t shape)
{
    static constexpr float kFactors[] = {0.99f, 0.82f, 0.82f, 0.99f, 0.92f, 0.99f, 0.82f, 0.82f, 0.82f, 0.99f};
    const float factor = shape >= 0 && shape <= 9 ? kFactors[shape] : kFactors[3];
    const float c = ExpSeries(x * 6.15f);
    // The scale fits the truncated series: at x = 1 it gives about 389.68, and 388.68 *
    // 0.0025728317 is about 1. A true exponential, about 469 there, would reach the clamp before x
    // = 1.
    const float v = ClampFloat((c - 1.0f) * 0.0025728317f, 0.0f, 1.0f);
    const float rateScale = 44100.0f / (static_cast<float>(rate) * 0.998004f);
    return (v + 0.002f) * rateScale * factor * 1.5707964f;
}

int32_t FilterTypeCode(int32_t type, int32_t poles)
{
    struct Row {
        int32_t type;
        int32_t poles;
        int32_t code;
    };
    static constexpr Row kCodes[] = {{0, 1, 0}, {1, 1, 1}, {2, 2, 2}, {0, 2, 3}, {1, 2, 4},
                                     {0, 4, 5}, {1, 4, 6}, {2, 4, 7}, {3, 4, 8}, {0, 6, 9}};
    for (const Row& row : kCodes)
        if (row.type == type && row.poles == poles)
            return row.code;
    // A pair without a row, such as type 3 with 2 poles, gets the code of type 0 with 2 poles.
    return 3;
}

int32_t CutoffIndex(int32_t cutoff, int32_t type, int32_t rate, int32_t code)
{
    int32_t target = cutoff;
    // A high pass at 4000 Hz therefore searches for 1000 Hz.
    if (type == 1)
        target = FloatToInt(static_cast<float>(target) * 0.25f);
    // The rate cancels against the division in FilterCutoffCurve, so a nonzero rate affects the
    // frequency only through rounding.
    const float k = static_cast<float>(rate) * 0.31787404f;
    for (int32_t i = 0; i <= 1000; ++i) {
        const float x = static_cast<float>(i) * 0.001f;
        const float f = FilterCutoffCurve(x, rate, code) * k;
        // A rate of 0 gives not-a-number, which never reaches the target.
        if (static_cast<double>(f) >= static_cast<double>(target))
            return i;
    }
    return -1;
}

void AddGroupFilter(CZantrel&, CTextBuffer& body, const CZantrelStruct& zone)
{
    int32_t poles = zone.filterPoles;
    // Counts of 3, 5, 7 and anything above 8 become 2; the rest, 1 included, stay as they are.
    if (poles > 8 || (poles > 1 && poles % 2 == 1))
        poles = 2;
    if (zone.filterOn == 0) {
        body.Append(u"<GroupInsertFX />").Append(kLineEnd);
        return;
    }
    static constexpr const char16_t* kTypeNames[] = {u"lp", u"hp", u"bp", u"br"};
    // The fallback to 0 also keeps the index into kTypeNames in range.
    const int32_t type = zone.filterType >= 0 && zone.filterType <= 3 ? zone.filterType : 0;

    CTextBuffer section;
    section.Append(u"<GroupInsertFX>").Append(kLineEnd);
    OpenElement(section, u"Z2_Effect", 0, u"", u"0.50", kElementNamed);
    AddValue(section, u"routersOpen", u"yes");
    AddValue(section, u"classID", u"0");
    AddValue(section, u"bypass", u"no");
    AddValue(section, u"outLevel", u"1");
    AddValue(section, u"outLevelDry", u"1");
    AddValue(section, u"sendFXOutPartition", u"-1");
    section.Append(u"<Filter type=\"" + std::u16string(kTypeNames[type]) + IntToStr(poles)
                   + u"pole\" version=\"0.80\">")
        .Append(kLineEnd);

    const int32_t index =
        CutoffIndex(zone.filterCutoff, type, zone.sample.sampleRate, FilterTypeCode(type, poles));
    // This stays "1" when CutoffIndex returns -1, that is, when the cutoff lies above the top of
    // the curve. Index 250 gives 0.25.
    std::u16string cutoff = u"1";
    if (index == 0)
        cutoff = u"0";
    else if (index > 0)
        cutoff = CStrDouble(static_cast<double>(static_cast<float>(index) * 0.001f));
    AddValue(section, u"cutoff", cutoff);

    // The factor is 1/127, so a resonance of 127 becomes 1 and 64 about 0.504.
    const float resonance = static_cast<float>(zone.filterResonance) * 0.007874016f;
    AddValue(section, u"resonance", resonance == 0.0f ? std::u16string(u"0") : CStrFloat(resonance));
    section.Append(u"</Filter>").Append(kLineEnd);
    section.Append(u"</Z2_Effect>").Append(kLineEnd);
    section.Append(u"</GroupInsertFX>").Append(kLineEnd);
    body.Append(section);
}

} // namespace morvex
