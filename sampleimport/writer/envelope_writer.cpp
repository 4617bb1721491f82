#include "sampleimport/writer/envelope_writer.h"

#include "sampleimport/writer/mod_codes.h"
#include "sampleimport/writer/mod_names.h"
#include "sampleimport/writer/xml_emitter.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvex {
namespace {

constexpr const char* kEnvelopeWriterSource = "CZantrel";

// The point lists brought into the document's form (rules a to e).
void normalizePoints(std::vector<float>& times, std::vector<int32_t>& levels, int32_t& loop, int32_t& end)
{
    const std::size_t n = levels.size();
    if (n < 2) {
        // Nothing to move: a lone point is written as it is.
        if (n == 1 && levels[0] > 0)
            AssertFailed(kEnvelopeWriterSource, "CZantrel::AddEnvelope", __LINE__);
        return;
    }
    const int32_t first = levels.front();
    const int32_t last = levels.back();
    const auto timesOnePlaceOn = [&] {
        std::rotate(times.rbegin(), times.rbegin() + 1, times.rend());
        times.front() = 0.0f;
    };
    const auto levelsOnePlaceBack = [&] { std::copy(levels.begin() + 1, levels.end(), levels.begin()); };

    if (first > 0 && last == 0) {
        timesOnePlaceOn();
    } else if (last > 0 && first == 0) {
        levelsOnePlaceBack();
        levels.back() = 0;
        times.back() = 0.0f;
        --end;
        --loop;
    } else if (last > 0 && first > 0 && first != last) {
        timesOnePlaceOn();
        levels.push_back(levels.back());
        times.push_back(0.0f);
        ++end;
        ++loop;
    } else if (last > 0 && first > 0) {
        AssertFailed(kEnvelopeWriterSource, "CZantrel::AddEnvelope", __LINE__);
    } else {
        levelsOnePlaceBack();
        levels.push_back(0);
        times.push_back(0.0f);
        --end;
        --loop;
    }
}

} // namespace

void AddEnvelope(CTextBuffer& buffer, const CEnv& env, int32_t role, const EnvelopeCurves& curves)
{
    std::vector<float> times;
    std::vector<int32_t> levels;
    std::vector<float> extra;
    env.GetPoints(times, levels, extra);
    int32_t loop = env.loopIndex;
    int32_t end = env.endIndex;

    AddValue(buffer, u"name", u"envelope (flex.)");
    OpenElement(buffer, u"Envelope", 0, u"ostrel", u"0.90", kElementTyped);
    normalizePoints(times, levels, loop, end);

    const bool pitchOrFilter = role == kEnvelopeRolePitch || role == kEnvelopeRoleFilter;
    const double attack = pitchOrFilter ? 1.0 - curves.attackCurve : curves.attackCurve;
    const double decay = pitchOrFilter ? 1.0 - curves.decayCurve : curves.decayCurve;
    const double release = 1.0 - curves.releaseCurve;

    CTextBuffer values;
    AddValue(values, u"releaseEnd", IntToStr(end));
    AddValue(values, u"loopStart", IntToStr(loop - 1));
    AddValue(values, u"loopEnd", IntToStr(loop));
    for (std::size_t i = 0; i < times.size(); ++i) {
        const std::u16string index = IntToStr(static_cast<int32_t>(i));
        if (times[i] < 0.0f)
            AssertFailed(kEnvelopeWriterSource, "CZantrel::AddEnvelope", __LINE__);
        AddValue(values, u"time" + index, CStrFloat(std::max(times[i], 0.0f) * 1000.0f));
        AddValue(values, u"level" + index, CStrFloat(static_cast<float>(levels[i]) * kLevelScale));
        const double slope = i == 0 ? attack : static_cast<int64_t>(i) > loop ? release : decay;
        AddValue(values, u"slope" + index, CStrDouble(slope));
    }
    buffer.Append(values);
}

void AddLFOFrequency(CTextBuffer& buffer, const CZantrelStruct& zone, int32_t selector)
{
    const LfoSettings* lfo = selector == kSourceLfo1   ? &zone.lfo1
                             : selector == kSourceLfo2 ? &zone.lfo2
                             : selector == kSourceLfo3 ? &zone.lfo3
                                                       : nullptr;
    if (!lfo) {
        AssertFailed(kEnvelopeWriterSource, "CZantrel::AddLFOFrequency", __LINE__);
        AddValueFloat(buffer, u"frequency", 0.0f);
        return;
    }
    if (lfo->tempoSync == 1) {
        int32_t syncCode = 0;
        std::u16string noteValue;
        LfoNoteValue(lfo->syncNoteValue, lfo->syncTriplet, syncCode, noteValue);
        AddValue(buffer, u"frequency", IntToStr(syncCode));
        AddValue(buffer, u"noteValue_frequency", noteValue);
        return;
    }
    if (!(lfo->frequency > 0.0f))
        AssertFailed(kEnvelopeWriterSource, "CZantrel::AddLFOFrequency", __LINE__);
    AddValueFloat(buffer, u"frequency", lfo->frequency);
}

void LfoNoteValue(int32_t division, int32_t triplet, int32_t& syncCode, std::u16string& noteValue)
{
    syncCode = 0;
    noteValue.clear();
    struct Rate {
        int32_t code;
        const char16_t* text;
    };
    Rate rate{};
    if (triplet == 0) {
        switch (division) {
        case 1: rate = { 1, u"4" }; break;
        case 2: rate = { 2, u"2" }; break;
        case 8: rate = { 8, u"0.5" }; break;
        case 16: rate = { 21, u"0.25" }; break;
        case 32: rate = { 41, u"0.125" }; break;
        case 64: rate = { 83, u"0.0625" }; break;
        case 256: rate = { 333, u"0.015625" }; break;
        default: rate = { 4, u"1" }; break;
        }
    } else if (triplet == 1) {
        switch (division) {
        case 1: rate = { 2, u"2.66666" }; break;
        case 2: rate = { 4, u"1.33333" }; break;
        case 8: rate = { 16, u"0.3333" }; break;
        case 16: rate = { 31, u"0.166666" }; break;
        case 32: rate = { 62, u"0.083333" }; break;
        case 64: rate = { 125, u"0.0416666" }; break;
        default: rate = { 6, u"0.66666" }; break;
        }
    } else {
        return;
    }
    syncCode = rate.code;
    noteValue = rate.text;
}

double CentsToRatio(double value, int32_t ratioFlag)
{
    if (ratioFlag == 0)
        return value * 0.08333333333333333;
    constexpr float kLn2 = 0.6931472f;
    const double ratio = std::pow(2.718282, static_cast<double>(kLn2) * value * 0.01 / 12.0);
    return std::clamp(ratio, 0.125, 8.0);
}

} // namespace morvex
