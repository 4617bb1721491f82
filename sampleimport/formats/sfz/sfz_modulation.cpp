#include "sampleimport/formats/sfz/sfz_modulation.h"

#include "sampleimport/samples/lfo_routing.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/support/text_lists.h"
#include "sampleimport/writer/mod_codes.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <algorithm>

namespace morvex {

namespace {

bool allDigits(std::u16string_view text)
{
    return !text.empty()
        && std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// A routing of amount x within lowest .. lowest + span - 1.
void merge(CZantrelStruct& zone, int32_t target, int32_t source, int32_t lowest, int32_t span, int32_t amount)
{
    CMod routing;
    routing.target = target;
    routing.source = source;
    routing.amountMin = lowest;
    routing.amountSpan = span;
    routing.amount = amount;
    zone.MergeMod(routing);
}

// The symmetric range -x .. x.
void mergeRange(CZantrelStruct& zone, int32_t target, int32_t source, int32_t range, int32_t amount)
{
    merge(zone, target, source, -range, 2 * range + 1, amount);
}

// The first "<name>N" opcode (pattern lookup): its value and controller
// number, when it names a MIDI controller.
bool controllerOpcode(const SFZOpcodeLists& lists, const std::u16string& name, CZantrelStruct& zone,
    int32_t& amount, int32_t& controller)
{
    bool found = false;
    const std::u16string text = GetSFZOpcodeValueEx(lists, name, zone, found);
    if (!found)
        return false;
    const std::size_t bar = text.rfind(u'|');
    if (bar == std::u16string::npos)
        return false;
    controller = ValInt(text.substr(bar + 1));
    if (controller < 0 || controller > 127)
        return false;
    amount = ValInt(text.substr(0, bar));
    return true;
}

// Routings from a "<name>N" controller opcode, even for an amount of 0.
void mergeController(CZantrelStruct& zone, const SFZOpcodeLists& lists, const std::u16string& name,
    int32_t target, int32_t lowest, int32_t span)
{
    int32_t amount = 0;
    int32_t controller = 0;
    if (controllerOpcode(lists, name, zone, amount, controller))
        merge(zone, target, kSourceControllerBase + controller, lowest, span, amount);
}

// Routings from an opcode with an integer amount, when it is not 0.
void mergeNonZero(CZantrelStruct& zone, const SFZOpcodeLists& lists, const std::u16string& name,
    int32_t target, int32_t source, int32_t range)
{
    const int32_t amount = SFZOpcodeReader(lists, zone).integer(name);
    if (amount != 0)
        mergeRange(zone, target, source, range, amount);
}

int32_t lfoWaveform(int32_t sfzWave)
{
    static constexpr int32_t kCodes[] = { 1, 0, 10, 3, 10, 10, 11, 12 };
    return sfzWave >= 0 && sfzWave < 8 ? kCodes[sfzWave] : 1;
}

} // namespace

void GetSFZFlexRoutings(
    const SFZOpcodeLists& lists, std::vector<std::u16string>& routings, FlexEnvLFOStruct& flex)
{
    routings.assign(kSFZLfoCount, std::u16string());
    for (std::size_t i = 0; i < lists.names.size(); ++i) {
        const std::u16string& name = lists.names[i];
        const std::size_t underscore = name.find(u'_');
        if (underscore == std::u16string::npos)
            continue;
        const std::u16string prefix = name.substr(0, underscore);
        const std::u16string target = name.substr(underscore + 1);
        if (name.starts_with(u"eg")) {
            if (target == u"cutoff" || target == u"cutoff2") {
                flex.egFilter = true;
                flex.egFilterPrefix = prefix;
            } else if (target == u"pitch") {
                flex.egPitch = true;
                flex.egPitchPrefix = prefix;
            } else if (target == u"volume" || target == u"amplitude") {
                flex.egAmp = true;
                flex.egAmpPrefix = prefix;
            }
            continue;
        }
        if (!name.starts_with(u"lfo"))
            continue;
        // Only the 128 LFO numbers have a routing text.
        const std::u16string number = prefix.substr(3);
        if (!allDigits(number) || number.size() > 3 || ValInt(number) >= kSFZLfoCount)
            continue;
        int32_t code = 0;
        if (target == u"cutoff" || target == u"cutoff2") {
            code = kTargetFilterCutoff;
            flex.lfoFilter = true;
            flex.lfoFilterPrefix = prefix;
        } else if (target == u"resonance" || target == u"resonance2") {
            code = kTargetFilterResonance;
            flex.lfoResonance = true;
            flex.lfoFilterPrefix = prefix;
        } else if (target == u"pitch") {
            code = kTargetPitch;
            flex.lfoPitch = true;
            flex.lfoPitchPrefix = prefix;
        } else if (target == u"volume" || target == u"amplitude") {
            code = kTargetVolume;
            flex.lfoAmp = true;
            flex.lfoAmpPrefix = prefix;
        } else if (target == u"pan") {
            code = kTargetPan;
            flex.lfoPan = true;
            flex.lfoAmpPrefix = prefix;
        } else {
            continue;
        }
        std::u16string& text = routings[static_cast<std::size_t>(ValInt(number))];
        if (!text.empty())
            text += u"|";
        text += IntToStr(code) + u"|" + lists.values[i];
    }
}

void GetSFZLFOParams(
    CZantrelStruct& zone, const SFZOpcodeLists& lists, const std::u16string& prefix, int32_t index)
{
    LfoSettings* lfo = ZoneLfo(zone, index);
    if (lfo == nullptr)
        return;
    const SFZOpcodeReader sfz(lists, zone);
    const int32_t wave = sfz.integer(prefix + u"_wave");
    lfo->frequency = sfz.real(prefix + u"_freq");
    lfo->delay = sfz.real(prefix + u"_delay");
    lfo->fadeIn = sfz.real(prefix + u"_fade");
    lfo->waveform = lfoWaveform(wave);
    // The phase, which SFZ LFOs do not give.
    lfo->extra1 = 0;
}

void GetSFZFlexEnvelope(
    CZantrelStruct& zone, const SFZOpcodeLists& lists, const std::u16string& prefix, int32_t index)
{
    constexpr int32_t kLastPoint = 31;
    const SFZOpcodeReader sfz(lists, zone);
    const int32_t sustain = sfz.integer(prefix + u"_sustain");
    int32_t last = kLastPoint;
    for (int32_t i = sustain; i <= kLastPoint; ++i) {
        if (StringVectorFindLower(lists.names, prefix + u"_time" + IntToStr(i)) < 0) {
            last = i - 1;
            break;
        }
    }
    std::vector<float> times;
    std::vector<int32_t> levels;
    for (int32_t j = 0; j <= last; ++j) {
        times.push_back(sfz.real(prefix + u"_time" + IntToStr(j)));
        const float level = sfz.real(prefix + u"_level" + IntToStr(j)) * 127.0f;
        levels.push_back(ClampInt(FloatToInt(level), 0, 127));
    }
    CEnv envelope;
    envelope.SetPoints(times, levels);
    // The sustain point is where the envelope holds while the key is down.
    envelope.loopIndex = std::clamp(sustain, 0, std::max(envelope.endIndex, 0));
    zone.SetEnvelope(envelope, index);
}

int32_t GetSFZModulations(CZantrelStruct& zone, const SFZOpcodeLists& lists,
    const std::vector<std::u16string>& routings, const FlexEnvLFOStruct& flex)
{
    if (flex.lfoAmp || flex.lfoFilter || flex.lfoResonance || flex.lfoPitch || flex.lfoPan) {
        for (const std::u16string& text : routings) {
            if (text.empty())
                continue;
            std::vector<std::u16string> pieces;
            SplitStr(text, u"|", pieces);
            for (std::size_t p = 0; p + 1 < pieces.size(); p += 2) {
                const int32_t target = ValInt(pieces[p]);
                const int32_t amount = ValInt(pieces[p + 1]);
                if (target == kTargetFilterCutoff || target == kTargetFilterResonance) {
                    zone.lfo3.on = 1;
                    merge(zone, target, kSourceLfo3, -100, 201, amount);
                } else if (target == kTargetVolume || target == kTargetPan) {
                    zone.lfo2.on = 1;
                    merge(zone, target, kSourceLfo2, -100, 201, amount);
                } else if (target == kTargetPitch) {
                    zone.lfo1.on = 1;
                    merge(zone, target, kSourceLfo1, -2400, 4801, amount);
                }
            }
        }
    }

    mergeNonZero(zone, lists, u"fil_keytrack", kTargetFilterCutoff, kSourceKeyPosition, 1200);
    mergeNonZero(zone, lists, u"fil_random", kTargetFilterCutoff, kSourceRandom, 9600);
    mergeNonZero(zone, lists, u"cutoff_chanaft", kTargetFilterCutoff, kSourceChannelPressure, 9600);
    mergeNonZero(zone, lists, u"cutoff_polyaft", kTargetFilterCutoff, kSourcePolyPressure, 9600);
    mergeController(zone, lists, u"cutoff_ccN", kTargetFilterCutoff, -9600, 19201);
    mergeController(zone, lists, u"gain_ccN", kTargetVolume, -144, 193);

    // The LFO depth and rate modulations are the LFOs' own opcodes
    // (pitchlfo_depthcc1 and the like).
    struct LfoKind {
        const char16_t* prefix;
        int32_t depthTarget;
        int32_t rateTarget;
    };
    static constexpr LfoKind kKinds[] = {
        { u"pitchlfo", kTargetLfo1Depth, kTargetLfoFrequency },
        { u"amplfo", kTargetLfo2Depth, kTargetLfo2Rate },
        { u"fillfo", kTargetLfo3Depth, kTargetLfo3Rate },
    };
    for (const LfoKind& kind : kKinds) {
        const std::u16string prefix = kind.prefix;
        mergeController(zone, lists, prefix + u"_depthccN", kind.depthTarget, -1200, 2401);
        mergeController(zone, lists, prefix + u"_freqccN", kind.rateTarget, -200, 401);
        mergeNonZero(zone, lists, prefix + u"_depthchanaft", kind.depthTarget, kSourceChannelPressure, 1200);
        mergeNonZero(zone, lists, prefix + u"_depthpolyaft", kind.depthTarget, kSourcePolyPressure, 1200);
        mergeNonZero(zone, lists, prefix + u"_freqchanaft", kind.rateTarget, kSourceChannelPressure, 200);
        mergeNonZero(zone, lists, prefix + u"_freqpolyaft", kind.rateTarget, kSourcePolyPressure, 200);
    }
    return 2;
}

} // namespace morvex
