/*
 * Keeps, for each parameter tag, how its engine value is normalised, converted back, shown, parsed
 * and reset, and answers lookups by tag. Small constexpr helpers fill the rows of kRows; two
 * builders then spread these rows at compile time into arrays indexed by tag, one of records and
 * one of names. A lookup is therefore a range check and an index, with no search and no start-up
 * step to wait for. parameterResetPosition goes through describedParameter, while labels and names
 * are read straight from the arrays, so a tag can have a label without having conversions.
 */
#include "engine/parameters/par_descriptor.h"

#include "engine/parameters/effect_value_conversions.h"
#include "engine/parameters/filter_value_conversions.h"

namespace {

// One line of the source list. The name sits beside the record, not inside it, because the two end
// up in different arrays: buildDescriptorTable copies the record and buildNames the name, both to
// the index given by the tag.
struct Row {
    BParTag tag;
    const char* name; // null: the parameter has no name in files
    BParDescriptor record;
};

// Used as the unit text of angle and phase rows. A hex escape takes in every hex digit that
// follows it, so text added behind it that starts with 0 to 9 or a to f has to go into a separate
// adjoining literal.
constexpr const char* kInfinity = "\xE2\x88\x9E"; // U+221E

// The base that the other helpers end in. Only the addresses of the mappers, formatter and parser
// are stored, so those functions need not be constexpr for the table to be built at compile time.
// The default is an engine value in the parameter's own scale, such as 500 for the delay time,
// because parameterResetPosition sends it through toNormalised.
constexpr BParDescriptor rec(const char* label, BParMapper toNormalised, BParMapper toPhysical, BParFormatter formatter,
                             BParParser parser, const char* unit, bool bipolar, int32_t destination, float defaultValue)
{
    // The braces fill the record by position, so this order has to follow the members of
    // BParDescriptor. The two mappers share one type, as do label and unit; swapping either pair
    // would still compile and give wrong conversions or texts.
    return {label, toNormalised, toPhysical, formatter, parser, unit, static_cast<uint8_t>(bipolar ? 1 : 0), destination,
            defaultValue};
}

// An engine value that is already normalised, shown by its own formatter.
constexpr BParDescriptor ident(const char* label, BParFormatter formatter, BParParser parser, const char* unit,
                               bool bipolar, int32_t destination, float defaultValue)
{
    // Both directions use the same mapper, so the default is written directly on the normalised
    // scale, as the 0.4 of the cutoff row. A row that needs its own toPhysical, such as tags 76
    // and 185 to 187, calls rec with parIdentity for the first direction only.
    return rec(label, parIdentity, parIdentity, formatter, parser, unit, bipolar, destination, defaultValue);
}

// The common sets: percent, plain value, the three gain ranges, pan, CPU load.
constexpr BParDescriptor P(const char* label, const char* unit, bool bipolar, int32_t destination, float defaultValue)
{
    // Row 61, for example, becomes rec("Morph", parIdentity, parIdentity, fmtPercent,
    // parsePercent, "%", false, 55, 1.0f). Percent rows whose engine scale is not the normalised
    // one, such as the stretch speed of tag 4, use rec with their own mappers and the same
    // formatter and parser.
    return ident(label, fmtPercent, parsePercent, unit, bipolar, destination, defaultValue);
}
// Used for the on switches, tags 15, 243 and 314.
constexpr BParDescriptor V(const char* label, float defaultValue)
{
    // The fixed false and 0 make such a row unipolar and without a modulation destination; a
    // modulated plain value has to call ident, as the cutoff row does.
    return ident(label, fmtValue, parseValue, "", false, 0, defaultValue);
}
// The gain helpers differ in their mapper pair and share the decibel formatter and parser. The
// default is the engine's gain value, not a decibel figure, since it is what toNormalised
// receives.
constexpr BParDescriptor G1(const char* label, int32_t destination, float defaultValue)
{
    // Both mappers have to belong to the same range: a value normalised over one range and
    // converted back over another would not return to where it started.
    return rec(label, normGainUnit, physGainUnit, fmtDecibel, parseDecibel, "dB", false, destination, defaultValue);
}
// The range used by the volumes, the send and side-chain levels and the aux sends. The destination
// is passed in because some of these rows drive a modulation target, such as 97 for the first send
// level, and others pass 0.
constexpr BParDescriptor G4(const char* label, int32_t destination, float defaultValue)
{
    return rec(label, normGain4, physGain4, fmtDecibel, parseDecibel, "dB", false, destination, defaultValue);
}
// Takes no destination, so a row built with it cannot name a modulation target; one that needs a
// target has to call rec with the same mappers.
constexpr BParDescriptor G16(const char* label, float defaultValue)
{
    // The 0 in front of the default is the fixed destination.
    return rec(label, normGain16, physGain16, fmtDecibel, parseDecibel, "dB", false, 0, defaultValue);
}
// Fixes the bipolar flag and a default of 0 in engine terms. The flag matters beyond display:
// parameterResetPosition uses it to shift the normalised default from a scale around 0 to one that
// starts at 0.
constexpr BParDescriptor PAN(const char* label, int32_t destination)
{
    return rec(label, normBipolar, physBipolar, fmtPan, parsePan, "", true, destination, 0.0f);
}
// Meant for readouts of load: the four rows that use it, tags 11, 17, 247 and 307, have a null
// name, so describedParameterName returns null for them while getParameterLabel still gives a
// text.
constexpr BParDescriptor CPU(const char* label)
{
    // Destination 0 keeps the readout out of modulation, and the default of 1.0 is on the
    // normalised scale because ident maps it.
    return ident(label, fmtPercentOff, parsePercentOff, "%", false, 0, 1.0f);
}
// Times and sizes shown by auto range.
constexpr BParDescriptor AR(const char* label, BParMapper toNormalised, BParMapper toPhysical, BParParser parser,
                            const char* unit, bool bipolar, int32_t destination, float defaultValue)
{
    // Only the formatter is fixed. The parser stays an argument because the rows divide between
    // parseKiloTime, used for times, and parseKilo, used for frequencies, levels and sizes. The
    // grain length, tag 5, calls rec instead, since it has another formatter.
    return rec(label, toNormalised, toPhysical, fmtAutoRange, parser, unit, bipolar, destination, defaultValue);
}

// The tag alone decides where a row lands, so gaps are allowed and the ascending order serves the
// reader. A tag must appear once: with a duplicate the later row would silently replace the
// earlier. Labels and destinations may repeat: tags 204, 212 and 213 all drive destination 97, and
// 213 to 220 repeat 204 to 211 without names. A new modulator, source or effect tag also needs a
// range in kRanges of module_class_parameters.cpp, or isParameterOfModuleClass returns false for
// it with every class.
constexpr Row kRows[] = {
    // Source modes.
    {2, "smooth", P("Smooth", "%", false, 0, 1.0f)},
    {3, "formant", rec("Formant", normBipolar, physBipolar, fmtSemitones, parseSemitones, "st.", true, 11, 0.0f)},
    {4, "speed", rec("Speed", normStretchSpeed, physStretchSpeed, fmtPercent, parsePercent, "%", true, 14, 1.0f)},
    {5, "grain_length",
     rec("Grain", normGrainSize, physGrainSize, fmtAutoRangeUnsigned, parseKiloTyped, "ms", false, 12, 6.0f)},
    {6, "slice_attack", AR("Sl.Atk", normSliceAttack, physSliceAttack, parseKiloTime, "ms", false, 0, 3.0f)},
    {7, "slice_release", AR("Sl.Rls", normSliceRelease, physSliceRelease, parseKiloTime, "ms", false, 0, 12.5f)},
    {8, "transient_size", AR("Tr.Size", normTransientSize, physTransientSize, parseKilo, "samples", false, 0, 2048.0f)},
    {9, "tm_envelope_order", ident("Env.Order", fmtEnvelopeOrder, parseEnvelopeOrder, "", false, 0, 0.25f)},
    {10, "tm_envelope_factor", ident("Frm.Shift", fmtEnvelopeFactor, parseEnvelopeFactor, "%", true, 0, 0.0f)},
    {11, nullptr, CPU("CPU Usage (SRC)")},

    // Insert-effect slot.
    {15, "insert_effect_on", V("On", 0.0f)},
    {16, "insert_effect_output_gain", G16("Output", 1.0f)},
    {17, nullptr, CPU("CPU Usage (FX)")},

    // Filters.
    {20, "cutoff", ident("Cutoff", fmtValue, parseValue, "Hz", false, 24, 0.4f)},
    {21, "resonance", P("Reso", "%", false, 25, 0.0f)},
    {22, "filter_ingain", ident("Gain", fmtFilterGain, parseFilterGain, "dB", false, 0, 0.0f)},
    {24, "filter_shiftB", ident("Shift 2", fmtShift3x2, parseShift3x2, "st.", false, 42, 0.0f)},
    {25, "filter_shiftC", ident("Shift 3", fmtShift3x2, parseShift3x2, "st.", false, 42, 0.0f)},
    {26, "filter_resB", P("Reso 2", "%", false, 25, 0.0f)},
    {27, "filter_resC", P("Reso 3", "%", false, 25, 0.0f)},
    {28, "filter_typeA", ident("Type 1", fmtValue, parseValue, "l-b-h", false, 43, 0.0f)},
    {29, "filter_typeB", ident("Type 2", fmtValue, parseValue, "l-b-h", false, 43, 0.0f)},
    {30, "filter_typeC", ident("Type 3", fmtValue, parseValue, "l-b-h", false, 43, 0.0f)},
    {31, "filter_bypA", P("Amt 1", "%", false, 44, 0.0f)},
    {32, "filter_bypB", P("Amt 2", "%", false, 44, 0.0f)},
    {33, "filter_bypC", P("Amt 3", "%", false, 44, 0.0f)},
    {34, "filter_gain", ident("Gain", fmtGain3x2, parseValue, "%", false, 0, 0.5f)},
    {37, "multi_svf_bw", ident("B.Width", fmtFilterBandwidth, parseFilterBandwidth, "Oct", false, 26, 0.5f)},
    {40, "talk", P("Talk", "%", false, 27, 0.5f)},
    {41, "sharp", P("Sharp", "%", false, 29, 0.5f)},
    {42, "frm_size", P("Size", "%", false, 28, 0.5f)},
    {45, "freq1", AR("Freq 1", normEqFreq, physEqFreq, parseKilo, "Hz", false, 31, 250.0f)},
    {46, "bw1", AR("Bandw 1", normEqBandwidth, physEqBandwidth, parseKilo, "oct.", false, 32, 0.5f)},
    {47, "gain1", AR("Gain 1", normEqGain, physEqGain, parseKilo, "dB", true, 33, 0.0f)},
    {48, "freq2", AR("Freq 2", normEqFreq, physEqFreq, parseKilo, "Hz", false, 34, 1450.0f)},
    {49, "bw2", AR("Bandw 2", normEqBandwidth, physEqBandwidth, parseKilo, "oct.", false, 35, 0.5f)},
    {50, "gain2", AR("Gain 2", normEqGain, physEqGain, parseKilo, "dB", true, 36, 0.0f)},
    {51, "freq3", AR("Freq 3", normEqFreq, physEqFreq, parseKilo, "Hz", false, 37, 7500.0f)},
    {52, "bw3", AR("Bandw 3", normEqBandwidth, physEqBandwidth, parseKilo, "oct.", false, 38, 0.5f)},
    {53, "gain3", AR("Gain 3", normEqGain, physEqGain, parseKilo, "dB", true, 39, 0.0f)},
    {56, "cutoffLP", ident("Cutoff LP", fmtCutoffLp, parseCutoffLp, "Hz", false, 47, 1.0f)},
    {57, "cutoffHP", ident("Cutoff HP", fmtCutoffHp, parseCutoffHp, "Hz", false, 48, 0.0f)},

    // Insert effects.
    {61, "morph", P("Morph", "%", false, 55, 1.0f)},
    {62, "dry", P("Amount", "%", false, 56, 1.0f)},
    {65, "drive", P("Drive", "%", false, 52, 0.25f)},
    {66, "damping", P("Damping", "%", false, 0, 0.0f)},
    {69, "sk_tone", P("Tone", "%", false, 59, 0.37f)},
    {70, "sk_drive", P("Drive", "%", false, 60, 0.79f)},
    {71, "sk_bass", P("Bass", "%", false, 0, 0.5f)},
    {72, "sk_bright", P("Bright", "%", false, 0, 0.5f)},
    {73, "sk_clean", P("Clean", "%", false, 0, 0.0f)},
    {76, "rt_speed", rec("Speed", parIdentity, physSlowFast, fmtSlowFast, parseSlowFast, "", false, 0, 0.0f)},
    {77, "rt_balance", P("Balance", "%", false, 0, 0.5f)},
    {78, "rt_accel_hi", P("Accel Trbl", "%", false, 0, 0.3f)},
    {79, "rt_accel_lo", P("Accel Bass", "%", false, 0, 0.2f)},
    {80, "rt_distance", P("Distance", "%", false, 0, 0.3f)},
    {81, "rt_mix", G1("Wet", 0, 1.0f)},
    {84, "tw_volume", P("Volume", "%", false, 0, 0.75f)},
    {85, "tw_treble", P("Treble", "%", false, 0, 0.3f)},
    {86, "tw_mid", P("Mid", "%", false, 0, 0.5f)},
    {87, "tw_bass", P("Bass", "%", false, 0, 0.4f)},
    {90, "jp_prevolume", P("PreAmp", "%", false, 0, 0.5f)},
    {91, "jp_master", P("Master", "%", false, 0, 0.5f)},
    {92, "jp_presence", P("Presence", "%", false, 0, 0.5f)},
    {93, "jp_treble", P("Treble", "%", false, 0, 0.5f)},
    {94, "jp_mid", P("Mid", "%", false, 0, 0.5f)},
    {95, "jp_bass", P("Bass", "%", false, 0, 0.5f)},
    {98, "v5_pregainrhythm", P("Rhythm", "%", false, 0, 0.5f)},
    {99, "v5_pregainlead", P("Lead", "%", false, 0, 0.5f)},
    {100, "v5_bass", P("Bass", "%", false, 0, 0.5f)},
    {101, "v5_mid", P("Mid", "%", false, 0, 0.5f)},
    {102, "v5_treble", P("Treble", "%", false, 0, 0.5f)},
    {103, "v5_postgain", P("Post Gain", "%", false, 0, 0.5f)},
    {104, "v5_resonance", P("Reso", "%", false, 0, 0.5f)},
    {105, "v5_presence", P("Presence", "%", false, 0, 0.5f)},
    {108, "ac_normalvolume", P("Norm Vol", "%", false, 0, 0.5f)},
    {109, "ac_brilliantvolume", P("Brill Vol", "%", false, 0, 0.5f)},
    {110, "ac_bass", P("Bass", "%", false, 0, 0.5f)},
    {111, "ac_treble", P("Treble", "%", false, 0, 0.5f)},
    {112, "ac_tonecut", P("Tone Cut", "%", false, 0, 0.5f)},
    {113, "ac_tremolospeed", P("Trem Sp", "%", false, 0, 0.5f)},
    {114, "ac_tremolodepth", P("Trem Dpt", "%", false, 0, 0.5f)},
    {117, "hs_prenormal", P("Norm Pre", "%", false, 0, 0.5f)},
    {118, "hs_preoverdrive", P("Ovrd Pre", "%", false, 0, 0.5f)},
    {119, "hs_master", P("Master", "%", false, 0, 0.5f)},
    {120, "hs_presence", P("Presence", "%", false, 0, 0.5f)},
    {121, "hs_depth", P("Depth", "%", false, 0, 0.5f)},
    {122, "hs_treble", P("Treble", "%", false, 0, 0.5f)},
    {123, "hs_mid", P("Mid", "%", false, 0, 0.5f)},
    {124, "hs_bass", P("Bass", "%", false, 0, 0.5f)},
    {127, "cb_size", P("Size", "%", false, 0, 0.75f)},
    {128, "cb_air", P("Air", "%", false, 0, 0.3f)},
    {129, "cb_treble", rec("Treble", normBipolar, physBipolar, fmtPercent, parsePercent, "%", true, 0, 0.0f)},
    {130, "cb_bass", rec("Bass", normBipolar, physBipolar, fmtPercent, parsePercent, "%", true, 0, 0.0f)},
    {133, "bits", ident("Bits", fmtBits, parseBits, "bits", false, 86, 0.5f)},
    {134, "frequency", ident("S.Rate", fmtSampleRate, parseSampleRate, "Hz", false, 87, 0.1f)},
    {135, "noiseLevel", G1("Noise", 88, 0.0f)},
    {136, "noiseColor", P("N.Color", "", false, 0, 0.2f)},
    {139, "stereo", ident("Spread", fmtSpread, parseSpread, "%", true, 80, 0.0f)},
    {140, "stereo_pan", PAN("Pan", 3)},
    {143, "shape", P("Satur", "", true, 83, 0.0f)},
    {146, "comp_attack", AR("Attack", normCompAttack, physCompAttack, parseKiloTime, "ms", false, 0, 50.0f)},
    {147, "comp_decay", AR("Release", normCompRelease, physCompRelease, parseKiloTime, "ms", false, 0, 300.0f)},
    {148, "threshold", AR("Thresh", normCompThreshold, physCompThreshold, parseKilo, "dB", false, 0, -24.0f)},
    {149, "ratio", rec("Ratio", normCompRatio, physCompRatio, fmtRatio, parseRatio, "", false, 0, 0.25f)},
    {152, "tape_gain", ident("Gain", fmtTapeGain, parseTapeGain, "dB", false, 75, 0.0f)},
    {153, "tape_warmth", ident("Warmth", fmtTapeWarmth, parseTapeWarmth, "dB", false, 76, 0.5f)},
    {154, "tape_rolloff", ident("HF Rolloff", fmtTapeRolloff, parseTapeRolloff, "Hz", false, 77, 1.0f)},
    {157, "trans_atk", ident("Attack", fmtTransientAttack, parseTransientAttack, "%", false, 0, 0.5f)},
    {158, "trans_sus", ident("Sustain", fmtTransientSustain, parseTransientSustain, "%", false, 0, 0.5f)},
    {159, "trans_gain", ident("Input", fmtTransientInput, parseTransientInput, "dB", false, 0, 0.5f)},
    {162, "fbcomp_ingain", ident("Input", fmtFbCompInput, parseFbCompInput, "dB", false, 0, 0.34f)},
    {163, "fbcomp_makeupgain", ident("Makeup", fmtFbCompMakeup, parseFbCompMakeup, "dB", false, 0, 0.84f)},
    {164, "fbcomp_atk", ident("Attack", fmtFbCompAttack, parseFbCompAttack, "ms", false, 0, 0.398757f)},
    {165, "fbcomp_rel", ident("Release", fmtFbCompRelease, parseFbCompRelease, "ms", false, 0, 0.130435f)},
    {166, "fbcomp_ratio", ident("Ratio", fmtFbCompRatio, parseFbCompRatio, "", false, 0, 0.157895f)},
    {167, "fbcomp_mix", ident("Mix", fmtFbCompMix, parseFbCompMix, "%", false, 0, 1.0f)},
    {168, "fbcomp_zorazid_macro", P("Amount", "%", false, 0, 0.0f)},
    {171, "sslgeq_lf_gain", ident("LF Gain", fmtGEqLfGain, parseGEqLfGain, "dB", false, 63, 0.5f)},
    {172, "sslgeq_lf_freq", ident("LF Frq", fmtGEqLfFreq, parseGEqLfFreq, "Hz", false, 64, 0.5f)},
    {173, "sslgeq_lmf_gain", ident("LMF Gain", fmtGEqLmfGain, parseGEqLmfGain, "dB", false, 65, 0.5f)},
    {174, "sslgeq_lmf_freq", ident("LMF Frq", fmtGEqLmfFreq, parseGEqLmfFreq, "Hz", false, 66, 0.5f)},
    {175, "sslgeq_lmf_q", ident("LMF Q", fmtGEqLmfQ, parseGEqLmfQ, "", false, 67, 0.5f)},
    {176, "sslgeq_hmf_gain", ident("HMF Gain", fmtGEqHmfGain, parseGEqHmfGain, "dB", false, 68, 0.5f)},
    {177, "sslgeq_hmf_freq", ident("HMF Frq", fmtGEqHmfFreq, parseGEqHmfFreq, "Hz", false, 69, 0.5f)},
    {178, "sslgeq_hmf_q", ident("HMF Q", fmtGEqHmfQ, parseGEqHmfQ, "", false, 70, 0.5f)},
    {179, "sslgeq_hf_gain", ident("HF Gain", fmtGEqHfGain, parseGEqHfGain, "dB", false, 71, 0.5f)},
    {180, "sslgeq_hf_freq", ident("HF Frq", fmtGEqHfFreq, parseGEqHfFreq, "Hz", false, 72, 0.5f)},
    {183, "sgbcomp_threshold", ident("Threshold", fmtBusCompThreshold, parseBusCompThreshold, "dB", false, 0, 0.5f)},
    {184, "sgbcomp_makeup", ident("Makeup", fmtBusCompMakeup, parseBusCompMakeup, "dB", false, 0, 0.2f)},
    {185, "sgbcomp_attack",
     rec("Attack", parIdentity, physBusCompStep, fmtBusCompAttack, parseBusCompAttack, "ms", false, 0, 0.5f)},
    {186, "sgbcomp_release",
     rec("Release", parIdentity, physBusCompStep, fmtBusCompRelease, parseBusCompRelease, "ms", false, 0, 0.5f)},
    {187, "sgbcomp_ratio",
     rec("Ratio", parIdentity, physBusCompStep, fmtBusCompRatio, parseBusCompRatio, "", false, 0, 0.5f)},
    {188, "sgbcomp_mix", P("Mix", "%", false, 0, 1.0f)},
    {191, "lim_in_gain", AR("In Gain", normLimiterInGain, physLimiterInGain, parseKilo, "dB", true, 0, 0.0f)},
    {192, "lim_release", AR("Release", normLimiterRelease, physLimiterRelease, parseKiloTime, "ms", false, 0, 20.0f)},
    {195, "sp_offset_distance", P("Dist", "%", false, 91, 0.0f)},
    {196, "sp_offset_azimuth", ident("Angle", fmtAngle, parseAngle, kInfinity, true, 92, 0.0f)},
    {197, "sp_offset_x", P("X Shift", "%", true, 93, 0.0f)},
    {198, "sp_offset_y", P("Y Shift", "%", true, 94, 0.0f)},
    {199, "sp_lfe_volume", AR("LFE", normPannerLfe, physPannerLfe, parseKilo, "dB", true, 0, 0.0f)},
    {200, "sp_size", rec("Size", normPannerSize, physPannerSize, fmtPercent, parsePercent, "%", false, 0, 1.0f)},
    {201, "sp_divergence", P("Diverg", "%", false, 0, 0.75f)},

    // Send levels to the send effects and the side-chain buses.
    {204, "sendlevel_0", G4("Level 1", 97, 1.0f)},
    {205, "sendlevel_1", G4("Level 2", 98, 1.0f)},
    {206, "sendlevel_2", G4("Level 3", 99, 1.0f)},
    {207, "sendlevel_3", G4("Level 4", 100, 1.0f)},
    {208, "sendlevel_4", G4("Level 5", 101, 1.0f)},
    {209, "sendlevel_5", G4("Level 6", 102, 1.0f)},
    {210, "sendlevel_6", G4("Level 7", 103, 1.0f)},
    {211, "sendlevel_7", G4("Level 8", 104, 1.0f)},
    {212, "sendlevel_0_and_1", G4("Send Reverb", 97, 1.0f)},
    {213, nullptr, G4("Level 1", 97, 1.0f)},
    {214, nullptr, G4("Level 2", 98, 1.0f)},
    {215, nullptr, G4("Level 3", 99, 1.0f)},
    {216, nullptr, G4("Level 4", 100, 1.0f)},
    {217, nullptr, G4("Level 5", 101, 1.0f)},
    {218, nullptr, G4("Level 6", 102, 1.0f)},
    {219, nullptr, G4("Level 7", 103, 1.0f)},
    {220, nullptr, G4("Level 8", 104, 1.0f)},
    {221, "sclevel_bus00", G4("SC Level 1", 105, 1.0f)},
    {222, "sclevel_bus01", G4("SC Level 2", 106, 1.0f)},
    {223, "sclevel_bus02", G4("SC Level 3", 107, 1.0f)},
    {224, "sclevel_bus03", G4("SC Level 4", 108, 1.0f)},
    {225, "sclevel_bus04", G4("SC Level 5", 109, 1.0f)},
    {226, "sclevel_bus05", G4("SC Level 6", 110, 1.0f)},
    {227, "sclevel_bus06", G4("SC Level 7", 111, 1.0f)},
    {228, "sclevel_bus07", G4("SC Level 8", 112, 1.0f)},
    {229, "sclevel_bus08", G4("SC Level 9", 113, 1.0f)},
    {230, "sclevel_bus09", G4("SC Level 10", 114, 1.0f)},
    {231, "sclevel_bus10", G4("SC Level 11", 115, 1.0f)},
    {232, "sclevel_bus11", G4("SC Level 12", 116, 1.0f)},
    {233, "sclevel_bus12", G4("SC Level 13", 117, 1.0f)},
    {234, "sclevel_bus13", G4("SC Level 14", 118, 1.0f)},
    {235, "sclevel_bus14", G4("SC Level 15", 119, 1.0f)},
    {236, "sclevel_bus15", G4("SC Level 16", 120, 1.0f)},
    {237, "sclevel_pgm", G4("SC Level PGM", 121, 1.0f)},
    {238, nullptr, G4("SC Level PGM", 0, 1.0f)},

    // Send-effect slot.
    {243, "send_effect_on", V("On", 0.0f)},
    {244, "send_effect_output_gain", G16("Return", 1.0f)},
    {245, "send_effect_output_gain_12", G4("Return", 0, 1.0f)},
    {246, "send_effect_dry_level", G16("Dry", 1.0f)},
    {247, nullptr, CPU("CPU Usage (FX)")},

    // Send effects.
    {250, "ch_depth", P("Depth", "%", false, 0, 0.75f)},
    {251, "ch_speed", AR("Speed", normModSpeedHz, physModSpeedHz, parseKilo, "Hz", false, 0, 0.85f)},
    {252, "ch_phase", ident("Phase", fmtPhase90, parsePhase90, kInfinity, false, 0, 0.85f)},
    {255, "fl_depth", P("Depth", "%", false, 0, 0.5f)},
    {256, "fl_speed", AR("Speed", normModSpeedHz, physModSpeedHz, parseKilo, "Hz", false, 0, 0.5f)},
    {257, "fl_phase", ident("Phase", fmtPhase90, parsePhase90, kInfinity, false, 0, 0.25f)},
    {258, "fl_feedback", P("Feedb", "%", false, 0, 0.5f)},
    {259, "fl_color", rec("Colour", normFlangerColour, physFlangerColour, fmtColour, parseColour, "", false, 0, 1.5f)},
    {262, "ph_depth", P("Depth", "%", false, 0, 0.5f)},
    {263, "ph_speed", AR("Speed", normModSpeedHz, physModSpeedHz, parseKilo, "Hz", false, 0, 0.6f)},
    {264, "ph_phase", ident("Phase", fmtPhase90, parsePhase90, "deg.", false, 0, 0.5f)},
    {265, "ph_feedback", P("Feedb", "%", false, 0, 0.25f)},
    {268, "gn_gain", G16("Gain", 1.0f)},
    {269, "volume_12", G4("Gain", 0, 1.0f)},
    {272, "rv_predelay", AR("Pre Dly", normReverbPredelay, physReverbPredelay, parseKiloTime, "ms", false, 0, 25.0f)},
    {273, "rv_size", P("Size", "%", false, 0, 0.75f)},
    {274, "rv_colour", P("Colour", "", false, 0, 0.5f)},
    {275, "rv_stereo", P("Stereo", "%", false, 0, 0.8f)},
    {276, "rv_damping", P("Damping", "%", false, 0, 0.5f)},
    {279, "dl_time", AR("Time", normDelayTime, physDelayTime, parseKiloTime, "ms", false, 0, 500.0f)},
    {280, "dl_damping", P("Damping", "%", false, 0, 0.2f)},
    {281, "dl_pan", P("Pan", "%", false, 0, 0.2f)},
    {282, "dl_feedback", P("Feedb", "%", false, 0, 0.4f)},
    {285, "irc_predelay", AR("Pre Dly", normConvPredelay, physConvPredelay, parseKiloTime, "ms", false, 0, 0.0f)},
    {286, "irc_length_ratio_er", rec("IR Size", normIrSize, physIrSize, fmtPercent, parsePercent, "%", false, 0, 1.0f)},
    {287, "irc_freq_lowpass_er", AR("LowPass", normCutoffHz, physCutoffHz, parseKilo, "Hz", false, 0, 20000.0f)},
    {288, "irc_freq_highpass_er", AR("HighPass", normCutoffHz, physCutoffHz, parseKilo, "Hz", false, 0, 20.0f)},
    {289, "irc_length_ratio_lr", rec("IR Size", normIrSize, physIrSize, fmtPercent, parsePercent, "%", false, 0, 1.0f)},
    {290, "irc_freq_lowpass_lr", AR("LowPass", normCutoffHz, physCutoffHz, parseKilo, "Hz", false, 0, 20000.0f)},
    {291, "irc_freq_highpass_lr", AR("HighPass", normCutoffHz, physCutoffHz, parseKilo, "Hz", false, 0, 20.0f)},

    // Group amplifier, script, bus, instrument.
    {294, "volume", G4("Volume", 2, 0.5f)},
    {295, "pan", PAN("Pan", 3)},
    {296, "tune", rec("Tune", normTune, physTune, fmtTune, parseSemitones, "st.", true, 6, 0.0f)},
    {298, "dynamic_param", P("Param", "", false, 0, 0.0f)},
    {301, "bus_volume", G4("Volume", 0, 1.0f)},
    {302, "bus_pan", PAN("Pan", 0)},
    {305, "container_volume", G4("Volume", 2, 0.5f)},
    {306, "container_pan", PAN("Pan", 3)},
    {307, nullptr, CPU("CPU Usage")},
    {308, "container_aux_level_0", G4("Aux Send 1", 2, 0.0f)},
    {309, "container_aux_level_1", G4("Aux Send 2", 2, 0.0f)},
    {310, "container_aux_level_2", G4("Aux Send 3", 2, 0.0f)},
    {311, "container_aux_level_3", G4("Aux Send 4", 2, 0.0f)},

    // Modulators.
    {314, "intmod_on", V("On", 0.0f)},
    {316, "atk_curve", rec("Curve", normBipolar, physBipolar, fmtCurve, parsePercent, "", true, 0, -0.332f)},
    {317, "attack", AR("Attack", normEnvAttack, physEnvAttack, parseKiloTime, "ms", false, 168, 1.0f)},
    {318, "hold", AR("Hold", normEnvAttack, physEnvAttack, parseKiloTime, "ms", false, 169, 0.0f)},
    {319, "decay", AR("Decay", normEnvDecay, physEnvDecay, parseKiloTime, "ms", false, 170, 750.0f)},
    {320, "sustain", rec("Sustain", normCubeRoot, physCube, fmtDecibel, parseDecibel, "dB", false, 173, 0.25f)},
    {321, "release", AR("Release", normEnvDecay, physEnvDecay, parseKiloTime, "ms", false, 171, 1050.0f)},
    {324, "decay1", AR("Decay 1", normEnvDecay, physEnvDecay, parseKiloTime, "ms", false, 175, 250.0f)},
    {325, "break", rec("Break", normBipolar, physBipolar, fmtBreak, parseBreak, "%", true, 178, -1.0f)},
    {326, "decay2", AR("Decay 2", normEnvDecay, physEnvDecay, parseKiloTime, "ms", false, 176, 750.0f)},
    {329, "glide_coef", AR("Speed", normGlideSpeed, physGlideSpeed, parseKilo, "", false, 0, 250.0f)},
    {332, "lfo_delay", AR("Fade in", normLfoFadeIn, physLfoFadeIn, parseKiloTime, "ms", false, 0, 0.0f)},
    {333, "lfo_start_phase", ident("Phase", fmtPhase, parsePhase, kInfinity, false, 164, 0.0f)},
    {334, "lfo_sine", P("Sine", "%", true, 0, 0.0f)},
    {335, "lfo_rect", P("Rect", "%", true, 0, 0.0f)},
    {336, "lfo_tri", P("Tri", "%", true, 0, 0.0f)},
    {337, "lfo_saw", P("Saw", "%", true, 0, 0.0f)},
    {338, "lfo_rand", P("Rand", "%", true, 0, 0.0f)},
    {341, "envf_attack", AR("Attack", normFollowerAttack, physFollowerAttack, parseKiloTime, "ms", false, 0, 25.0f)},
    {342, "envf_release", AR("Decay", normFollowerDecay, physFollowerDecay, parseKiloTime, "ms", false, 0, 750.0f)},
    {343, "envf_gain_boost", AR("Gain", normFollowerGain, physFollowerGain, parseKilo, "dB", false, 0, 0.0f)},
    {344, "envf_adaption", AR("Adapt", normFollowerAdapt, physFollowerAdapt, parseKilo, "dB", false, 0, -12.0f)},
    {347, "intmod_frequency", AR("Freq", normLfoFrequency, physLfoFrequency, parseKilo, "Hz", false, 19, 1.0f)},
    {348, "intmod_pulsewidth",
     rec("Pulsew", normPulseWidth, physPulseWidth, fmtPercent, parsePercent, "%", true, 20, 0.5f)},
    {352, "mod_target_intensity",
     rec("Intensity", normSquareRoot, physSquare, fmtPercent, parsePercent, "%", false, 0, 1.0f)},
    {355, "intmod_intensity",
     rec("Intensity", normSignedCubeRoot, physCube, fmtPercent, parsePercent, "%", true, 18, 1.0f)},
    {356, "extmod_intensity",
     rec("Intensity", normSignedCubeRoot, physCube, fmtPercent, parsePercent, "%", true, 18, 1.0f)},

    // Placeholders.
    {358, nullptr, P("--dummy--", "", true, 0, 0.0f)},
    {359, nullptr, P("--dummy--", "", false, 0, 0.0f)},
    {362, nullptr, rec("L.Tune", nullptr, nullptr, nullptr, nullptr, "st.", true, 0, 0.0f)},
};

// Turns the sparse row list into a dense array, trading some empty entries for direct indexing. It
// runs in constant evaluation, as constinit on BParDescriptorTable demands, so a mistake it can
// detect stops the build rather than the program.
constexpr std::array<BParDescriptor, kParDescriptorCount> buildDescriptorTable()
{
    // The braces matter: tags without a row, such as 0, 1 or 12 to 14, are never assigned below
    // and keep this value-initialised state.
    std::array<BParDescriptor, kParDescriptorCount> table{};
    // A row whose tag lies outside the array breaks the build, because constant evaluation does
    // not permit an out-of-bounds access. kParDescriptorCount therefore has to be greater than
    // 362, the highest tag listed.
    for (const Row& row : kRows)
        table[static_cast<std::size_t>(row.tag)] = row.record;
    return table;
}

// Uses the same rows as buildDescriptorTable, so a name and its record cannot drift apart when a
// tag is renumbered: both move with the row.
constexpr std::array<const char*, kParDescriptorCount> buildNames()
{
    // Starts all names as null, so a tag without a row looks the same to a caller as a row whose
    // name is null.
    std::array<const char*, kParDescriptorCount> names{};
    // Goes through the rows in the same order as the other builder, so the record and the name at
    // one index come from the same row.
    for (const Row& row : kRows)
        names[static_cast<std::size_t>(row.tag)] = row.name;
    return names;
}

// Constant and private to this file; describedParameterName is its one reader. The texts are
// string literals, so the pointers handed out stay valid for the whole run.
constexpr std::array<const char*, kParDescriptorCount> kParNames = buildNames();

} // namespace

// constinit has the table filled before any dynamic initialiser runs, so other static objects may
// read it while they are being constructed. It does not make the table const: entries can still be
// assigned at run time, and the functions below read them without a lock, so a write must not
// overlap with such reads.
constinit std::array<BParDescriptor, kParDescriptorCount> BParDescriptorTable = buildDescriptorTable();

// Gives the record only when it can be used for converting. Null covers two cases, a tag outside
// the table and an entry that hasConversions rejects, so a caller needs one test before using the
// mappers. The pointer refers to the table itself, not to a copy: it stays valid for the whole run
// and shows later changes to the entry.
const BParDescriptor* describedParameter(BParTag tag) noexcept
{
    // The test for negative tags has to come before the cast below, where -1 would turn into a
    // huge unsigned index.
    if (tag < 0 || tag >= kParDescriptorCount)
        return nullptr;
    const BParDescriptor& d = BParDescriptorTable[static_cast<std::size_t>(tag)];
    // Guards entries such as tag 362, whose row has a label and a unit but null for both mappers,
    // the formatter and the parser.
    return d.hasConversions() ? &d : nullptr;
}

// Reads the label without asking for conversions, so it can answer for entries that
// describedParameter turns down. Labels are not unique: tags 146, 157, 164, 185, 317 and 341 all
// give "Attack", so a label cannot serve to find a parameter.
const char* getParameterLabel(BParTag tag) noexcept
{
    // The limit is the last dummy tag, not the table size: 358 and 359 still give their
    // placeholder text, while 362 gives null although its row has a label.
    if (tag < 0 || tag > 359)
        return nullptr;
    // A tag in a numbering gap passes the check and gets the label of an entry that no row has
    // filled.
    return BParDescriptorTable[static_cast<std::size_t>(tag)].label;
}

// Works out where a control stands at the parameter's default, as a position counted from 0 for
// unipolar and bipolar parameters alike. The result is not clamped here, so its range depends on
// the mapper and on a default that lies within the mapper's range.
float parameterResetPosition(BParTag tag) noexcept
{
    // The lookup also protects the call below, which uses toNormalised without a test of its own.
    const BParDescriptor* d = describedParameter(tag);
    // An unknown tag gives 0, which a caller cannot tell from a real reset position of 0; where
    // the difference matters, describedParameter has to be asked first.
    if (!d)
        return 0.0f;
    // For the delay time, tag 279, this is normDelayTime(500.0f). The default is read from the
    // table at each call, so a changed entry takes effect at once.
    const float n = d->toNormalised(d->defaultValue);
    // A bipolar value is normalised to -1 to 1, which this maps to 0 to 1: -1 gives 0, 0 gives the
    // middle 0.5 and 1 gives 1. Without the step, a centred pan would reset to the left end.
    return d->bipolar ? (n + 1.0f) * 0.5f : n;
}

// Gives the name a parameter has in files, as opposed to its label: tag 204 gives "sendlevel_0"
// here and "Level 1" from getParameterLabel.
const char* describedParameterName(BParTag tag) noexcept
{
    // Uses the full table size, unlike getParameterLabel, so tag 362 gets past this check; its
    // result is still null because its row has no name.
    if (tag < 0 || tag >= kParDescriptorCount)
        return nullptr;
    // Null here means either a tag without a row or a row without a name, such as 213, so callers
    // have to test the result before using it as text.
    return kParNames[static_cast<std::size_t>(tag)];
}
