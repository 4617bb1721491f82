#include "sampleimport/formats/sfz/sfz_envelope_steps.h"

#include "sampleimport/formats/sfz/sfz_modulation.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/eq_band.h"
#include "sampleimport/writer/mod_codes.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <algorithm>

namespace morvex {

namespace {

// A level opcode (percent) as 0..127.
int32_t level(const SFZOpcodeReader& r, const std::u16string& name) { return SFZPercent(r.text(name), 0); }

int32_t intensityFromCents(int32_t cents)
{
    return ClampInt(FloatToInt(static_cast<float>(cents) * kIntensityPerCent), -127, 127);
}

// Where one of the zone's three envelopes keeps its values.
struct EnvelopeFields {
    // The fixed envelope's opcodes: "ampeg", "fileg", "pitcheg".
    const char16_t* opcodes;
    int32_t index;
    int32_t CZantrelStruct::*retrigger;
    int32_t CZantrelStruct::*flexible;
    float CZantrelStruct::*delay;
    int32_t CZantrelStruct::*start;
    float CZantrelStruct::*attack;
    float CZantrelStruct::*hold;
    float CZantrelStruct::*decay;
    int32_t CZantrelStruct::*sustain;
    float CZantrelStruct::*release;
};

constexpr EnvelopeFields kAmplitude { u"ampeg", CZantrelStruct::kVolumeEnv, &CZantrelStruct::ampRetrigger,
    &CZantrelStruct::ampFlex, &CZantrelStruct::ampDelay, &CZantrelStruct::ampStartLevel,
    &CZantrelStruct::ampAttack, &CZantrelStruct::ampHold, &CZantrelStruct::ampDecay,
    &CZantrelStruct::ampSustain, &CZantrelStruct::ampRelease };
constexpr EnvelopeFields kFilter { u"fileg", CZantrelStruct::kFilterEnv, &CZantrelStruct::filterRetrigger,
    &CZantrelStruct::filterFlex, &CZantrelStruct::filterDelay, &CZantrelStruct::filterStartLevel,
    &CZantrelStruct::filterAttack, &CZantrelStruct::filterHold, &CZantrelStruct::filterDecay,
    &CZantrelStruct::filterSustain, &CZantrelStruct::filterRelease };
constexpr EnvelopeFields kPitch { u"pitcheg", CZantrelStruct::kPitchEnv, &CZantrelStruct::pitchRetrigger,
    &CZantrelStruct::pitchFlex, &CZantrelStruct::pitchDelay, &CZantrelStruct::pitchStartLevel,
    &CZantrelStruct::pitchAttack, &CZantrelStruct::pitchHold, &CZantrelStruct::pitchDecay,
    &CZantrelStruct::pitchSustain, &CZantrelStruct::pitchRelease };

// The flexible envelope `flexPrefix` when `flexed` (the zone then uses its
// points), else the fixed envelope's delay, start, attack, hold, decay,
// sustain and release.
void envelope(CZantrelStruct& zone, const SFZOpcodeLists& lists, bool flexed,
    const std::u16string& flexPrefix, const EnvelopeFields& f)
{
    if (flexed) {
        zone.*f.retrigger = 1;
        GetSFZFlexEnvelope(zone, lists, flexPrefix, f.index);
        zone.*f.flexible = 1;
        return;
    }
    const SFZOpcodeReader r(lists, zone);
    const std::u16string opcodes = f.opcodes;
    zone.*f.delay = r.real(opcodes + u"_delay");
    zone.*f.start = level(r, opcodes + u"_start");
    zone.*f.attack = r.real(opcodes + u"_attack");
    zone.*f.hold = r.real(opcodes + u"_hold");
    zone.*f.decay = r.real(opcodes + u"_decay");
    zone.*f.sustain = level(r, opcodes + u"_sustain");
    zone.*f.release = r.real(opcodes + u"_release");
}

void filter(CZantrelStruct& zone, const SFZOpcodeLists& lists)
{
    const SFZOpcodeReader r(lists, zone);
    struct Type {
        const char16_t* name;
        int32_t poles;
        int32_t type;
    };
    static constexpr Type kTypes[] = {
        { u"lpf_1p", 1, 0 },
        { u"hpf_1p", 1, 1 },
        { u"lpf_2p", 2, 0 },
        { u"hpf_2p", 2, 1 },
        { u"bpf_2p", 2, 2 },
        { u"brf_2p", 2, 3 },
    };
    const std::u16string type = r.text(u"fil_type");
    zone.filterPoles = 2;
    zone.filterType = 0;
    for (const Type& t : kTypes) {
        if (type == t.name) {
            zone.filterPoles = t.poles;
            zone.filterType = t.type;
        }
    }
    zone.filterCutoff = r.integer(u"cutoff");
    zone.filterOn = 1;
    zone.filterResonance = r.integer(u"resonance");
    zone.velToFilter = SFZPercent(r.text(u"fil_veltrack"), -127);
}

void filterEnvelope(CZantrelStruct& zone, const SFZOpcodeLists& lists, const FlexEnvLFOStruct& flex)
{
    envelope(zone, lists, flex.egFilter, flex.egFilterPrefix, kFilter);
    const SFZOpcodeReader r(lists, zone);
    const int32_t depth = r.integer(flex.egFilter ? flex.egFilterPrefix + u"_cutoff" : u"fileg_depth");
    zone.filterEnvIntensity = intensityFromCents(depth);
    zone.filterEnvOn = zone.filterEnvIntensity != 0 ? 1 : 0;
    // A region without filter opcodes gives no filter.
    if (zone.filterCutoff == 20000 && zone.filterPoles == 2 && zone.filterType == 0
        && zone.filterResonance == 0 && !flex.egFilter && zone.filterEnvIntensity == 0)
        zone.filterOn = 0;
}

// The fixed LFO `kind` ("pitchlfo") into `lfo`, unless a numbered LFO
// replaces it.
void lfo(CZantrelStruct& zone, const SFZOpcodeLists& lists, bool flexed, const std::u16string& prefix,
    int32_t index, LfoSettings& settings, const std::u16string& kind)
{
    if (flexed) {
        GetSFZLFOParams(zone, lists, prefix, index);
        return;
    }
    const SFZOpcodeReader r(lists, zone);
    settings.waveform = 1;
    settings.delay = r.real(kind + u"_delay");
    settings.fadeIn = r.real(kind + u"_fade");
    settings.frequency = r.real(kind + u"_freq");
}

void pitchEnvelope(CZantrelStruct& zone, const SFZOpcodeLists& lists, const FlexEnvLFOStruct& flex)
{
    envelope(zone, lists, flex.egPitch, flex.egPitchPrefix, kPitch);
    const SFZOpcodeReader r(lists, zone);
    const int32_t depth = r.integer(flex.egPitch ? flex.egPitchPrefix + u"_pitch" : u"pitcheg_depth");
    zone.pitchEnvIntensity = ClampInt(depth, -127, 127);
    zone.pitchEnvOn = zone.pitchEnvIntensity != 0 ? 1 : 0;
}

void equaliser(CZantrelStruct& zone, const SFZOpcodeLists& lists)
{
    const SFZOpcodeReader r(lists, zone);
    for (int32_t band = 0; band < CZantrelStruct::kBands; ++band) {
        const std::u16string name = u"eq" + IntToStr(band + 1);
        const float gain = r.real(name + u"_gain");
        if (gain == 0.0f)
            continue;
        zone.SetEQOn(band, 1);
        C_EQ eq;
        eq.SetGain(gain);
        eq.SetBandwidth(r.real(name + u"_bw"));
        eq.SetFrequency(r.real(name + u"_freq"));
        zone.SetEQ(eq, band);
    }
}

} // namespace

int32_t SFZPercent(const std::u16string& text, int32_t lowest)
{
    return DoubleToInt(std::clamp(ValDouble(text) * 1.27, static_cast<double>(lowest), 127.0));
}

void TranslateSFZEnvelopes(CZantrelStruct& zone, const SFZOpcodeLists& lists, const FlexEnvLFOStruct& flex)
{
    if (!flex.egAmp)
        zone.ampEnvIntensity = 127;
    envelope(zone, lists, flex.egAmp, flex.egAmpPrefix, kAmplitude);
    zone.velToVolume = SFZPercent(GetSFZOpcodeValue(lists, u"amp_veltrack", zone), -127);
    filter(zone, lists);
    filterEnvelope(zone, lists, flex);
    zone.glideOn = 0;
    zone.glideTime = 0.0f;
    zone.glideMode = 0;
    lfo(zone, lists, flex.lfoPitch, flex.lfoPitchPrefix, 0, zone.lfo1, u"pitchlfo");
    lfo(zone, lists, flex.lfoAmp, flex.lfoAmpPrefix, 1, zone.lfo2, u"amplfo");
    lfo(zone, lists, flex.lfoFilter, flex.lfoFilterPrefix, 2, zone.lfo3, u"fillfo");
    pitchEnvelope(zone, lists, flex);
    equaliser(zone, lists);
}

} // namespace morvex
