/*
 * Builds one zone from a sound header, the sample entry it refers to and the parameter record.
 * GetASRXParams first follows the references to a rewritten sample and gives up early if that
 * fails, then fills the zone's fields, and near the end calls GetASRXModulations, which adjusts
 * values set just before. Where asrxStep meets an LFO source, it hands the routing to
 * AddASRXLFORouting. The zone is the state they share, so the order of these calls matters.
 */
#include "sampleimport/formats/asrx/asrx_params.h"

#include "sampleimport/samples/envelope_reduction.h"
#include "sampleimport/samples/lfo_routing.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/mod_codes.h"
#include "sampleimport/writer/sample_paths.h"

#include <algorithm>
#include <vector>

namespace morvex {
namespace {

constexpr int32_t kAiffType = 199;
// The ASR-X time list of the envelope and LFO tables.
constexpr int32_t kAsrxTimeKind = 1;
// 1/127 and, below it, 127/99: the second stretches a value of 0 to 99 over 0 to 127, so 50
// becomes about 64.1.
constexpr float kPerStep127 = 0.007874016f;
constexpr float kPerStep99 = 1.2828283f;

// A view of the bytes from one position on, so offsets can be written as the layout gives them. It
// keeps a reference, so the byte array must outlive it. u8 and s8 give 0 outside the array; s16
// makes no such test itself.
class SoundBytes {
public:
    SoundBytes(const ByteArray& bytes, int64_t sound) : bytes_(bytes), sound_(sound) {}
    int32_t u8(int32_t at) const
    {
        const int64_t i = sound_ + at;
        return i >= 0 && static_cast<uint64_t>(i) < bytes_.size() ? bytes_.data()[i] : 0;
    }
    int32_t s8(int32_t at) const { return SignedByte(static_cast<uint8_t>(u8(at))); }
    int32_t s16(int32_t at) const { return GetTwoMotorolaSigned(bytes_, sound_ + at); }

private:
    const ByteArray& bytes_;
    int64_t sound_;
};

int32_t asrxLfoWaveform(int32_t shape)
{
    static constexpr int32_t kWaveforms[] = { 1, 0, 0, 13, 5, 2, 3 };
    return shape >= 0 && shape <= 6 ? kWaveforms[shape] : 1;
}

// The members of one of the model's envelopes.
struct AsrxEnvelopeFields {
    // References into the zone, so that setAsrxEnvelope can fill the volume, filter or pitch
    // fields with the same code; the struct must not outlive the zone.
    float& attack;
    float& decay;
    int32_t& sustain;
    float& release;
    int32_t& flex;
};

// The envelope block at `block` both as AHDSR values and as its six points
// (0, L1 .. L4, 0 after T1 .. T5; sustain at point 4), the flexible form
// marked in use.
void setAsrxEnvelope(CZantrelStruct& zone, const ByteArray& bytes, int64_t block, int32_t index,
    AsrxEnvelopeFields fields)
{
    AHDSRValues ahdsr;
    ConvertASRXEnvelope(bytes, static_cast<int32_t>(block), ahdsr);
    fields.attack = ahdsr.attack;
    fields.decay = ahdsr.decay;
    fields.sustain = ahdsr.sustain;
    fields.release = ahdsr.release;
    fields.flex = 1;
    const SoundBytes at(bytes, block);
    std::vector<float> times { 0.0f };
    std::vector<int32_t> levels { 0 };
    // Times sit at bytes 5, 7, 9, 11 and 13 of the block and levels at 6, 8, 10 and 12. The fifth
    // level is not read but set to 0, so the envelope ends at zero.
    for (int32_t n = 0; n < 5; ++n) {
        // Time bytes index a 100-entry list: ToTime holds them to it.
        times.push_back(ToTime(at.u8(5 + 2 * n), kAsrxTimeKind));
        levels.push_back(n < 4 ? at.u8(6 + 2 * n) : 0);
    }
    CEnv points;
    points.SetPoints(times, levels);
    points.loopIndex = 4;
    zone.SetEnvelope(points, index);
}

int32_t truncate(float value) { return FloatToInt(value); }

CMod routing(int32_t source, int32_t target, int32_t low, int32_t span, int32_t amount)
{
    CMod m;
    m.source = source;
    m.target = target;
    m.amountMin = low;
    m.amountSpan = span;
    m.amount = amount;
    return m;
}

// Searches by the number stored in the record, because a record's position need not equal its
// number. The first match wins; -1 means none.
int32_t sampleNameEntry(const ByteArray& bytes, int64_t names, int32_t count, int32_t number)
{
    for (int32_t j = 0; j < count; ++j)
        if (GetTwoMotorolaSigned(bytes, names + int64_t{ kASRXSampleNameBytes } * j) == number)
            return j;
    return -1;
}

// One routing step of the sound: `code` mapped, `amount`, to `target`. An
// LFO source gives the LFO's routings instead; with `velocity`, a source
// that maps to velocity adds to that value instead of routing.
void asrxStep(CZantrelStruct& zone, const ByteArray& bytes, int64_t sound, int32_t code, int32_t amount,
    int32_t target, int32_t* velocity = nullptr)
{
    int32_t second = 0;
    const int32_t primary = TranslateModSource(code, kASRXType, second);
    if (primary == kSourceLfo1) {
        AddASRXLFORouting(zone, bytes, target, amount, sound);
        return;
    }
    for (const int32_t source : { primary, second }) {
        if (source == 0)
            continue;
        // Calls add up within the limit: amounts 100 and 50 on the same value give 127, not 150.
        if (velocity != nullptr && source == kSourceVelocity)
            *velocity = ClampInt(*velocity + amount, -127, 127);
        else
            AddModRouting(zone, source, target, amount);
    }
}

} // namespace

void AddASRXLFORouting(CZantrelStruct& zone, const ByteArray& bytes, int32_t target, int32_t amount, int64_t sound)
{
    if (amount == 0)
        return;
    const SoundBytes at(bytes, sound);
    const bool pitch = target == kTargetPitch;
    // The span counts both ends: -1200 to 1200 is 2401 values, -127 to 127 is 255.
    const int32_t low = pitch ? -1200 : -127;
    const int32_t span = pitch ? 2401 : 255;
    const float scale = pitch ? 1.0f : 0.5f;
    // depth x 1/127 x amount x scale, in that order.
    const auto scaled = [&](int32_t depth) {
        // Depth 64 with amount 100 gives 64 / 127 x 100, about 50.4, for pitch and half that,
        // about 25.2, for other targets.
        return truncate(static_cast<float>(depth) * kPerStep127 * static_cast<float>(amount) * scale);
    };

    const int32_t depth = at.u8(169);
    if (depth != 0) {
        CMod m = routing(kSourceLfo1, target, low, span, scaled(depth));
        m.amount2Min = low;
        m.amount2Span = span;
        zone.MergeMod(m);
        if (target == kTargetFilterCutoff)
            zone.filterOn = 1;
    }
    // Adds the part of the depth that a controller steers: the routing has the LFO as first source
    // and the controller as second, with the same amount for both. It does not depend on the fixed
    // depth above being set.
    const int32_t depthAmount = at.s8(174);
    if (depthAmount != 0) {
        int32_t second = 0;
        const int32_t primary = TranslateModSource(at.u8(173), kASRXType, second);
        for (const int32_t controller : { primary, second }) {
            if (controller == 0)
                continue;
            CMod m = routing(kSourceLfo1, target, low, span, scaled(depthAmount));
            m.source2 = controller;
            m.amount2Min = low;
            m.amount2Span = span;
            m.amount2 = m.amount;
            zone.MergeMod(m);
            if (target == kTargetFilterCutoff)
                zone.filterOn = 1;
        }
    }
}

int32_t GetASRXModulations(CZantrelStruct& zone, const ByteArray& bytes, int64_t sound)
{
    const SoundBytes at(bytes, sound);
    if (at.s8(48) != 0) {
        zone.pitchEnvIntensity = at.s8(48);
        zone.pitchEnvOn = 1;
    }
    asrxStep(zone, bytes, sound, at.u8(51), at.s8(52), kTargetPitch);
    for (const int32_t amount : { at.s8(62), at.s8(71) }) {
        if (amount == 0)
            continue;
        zone.MergeMod(routing(kSourceKeyPosition, kTargetFilterCutoff, -127, 255, amount));
        zone.filterOn = 1;
    }
    for (const auto& [code, amount] : { std::pair { at.u8(60), at.s8(61) }, std::pair { at.u8(69), at.s8(70) } }) {
        asrxStep(zone, bytes, sound, code, amount, kTargetFilterCutoff, &zone.velToFilter);
        if (amount != 0) {
            zone.filterOn = 1;
            zone.filterEnvOn = 1;
        }
    }
    // Velocity amounts here add to the velToVolume that GetASRXParams derived from byte 158, so
    // that assignment must come first.
    asrxStep(zone, bytes, sound, at.u8(88), at.s8(89), kTargetVolume, &zone.velToVolume);
    asrxStep(zone, bytes, sound, at.u8(90), at.s8(91), kTargetPan);
    asrxStep(zone, bytes, sound, at.u8(175), at.s8(176), kTargetLfoFrequency);
    // The factor is 12.5 per step, so a byte of 8 gives 100 and 96 gives 1200, the end of the
    // pitch range in AddASRXLFORouting.
    AddASRXLFORouting(zone, bytes, kTargetPitch, truncate(static_cast<float>(at.s8(49)) * 0.125f * 100.0f), sound);

    // Velocity shortens the attacks of the amplitude, filter and pitch
    // envelopes (targets 5, 8 and 11).
    const int32_t attacks[][2] = { { 159, kTargetEnvAttackBase }, { 139, kTargetEnvAttackBase + 3 },
        { 119, kTargetEnvAttackBase + 6 } };
    // Each byte is number 15 of its envelope block: 144 + 15, 124 + 15 and 104 + 15. The amount is
    // negated, so 50 gives about -64.
    for (const auto& [byte, target] : attacks)
        AddModRouting(zone, kSourceVelocity, target, -truncate(static_cast<float>(at.u8(byte)) * kPerStep99));
    if (at.u8(139) != 0) {
        zone.filterOn = 1;
        zone.filterEnvOn = 1;
    }
    if (at.u8(119) != 0)
        zone.pitchEnvOn = 1;

    // Byte 83 acts as a switch and 85 as the amount; either being 0 leaves the play position
    // alone.
    if (at.u8(85) != 0 && at.u8(83) != 0) {
        int32_t second = 0;
        const int32_t primary = TranslateModSource(at.u8(84), kASRXType, second);
        AddModRouting(zone, primary, kTargetPlayPosition, at.u8(85));
        AddModRouting(zone, second, kTargetPlayPosition, at.u8(85));
    }
    return 2;
}

// Follows a chain of references: sample id in the sound header, sample entry with that id, name
// number, name record, path, wave map entry. A break anywhere returns 1 with sampleFile empty and
// the rest of the zone unfilled, and ASRXToEXS then drops the zone.
int32_t GetASRXParams(CZantrelStruct& zone, const ByteArray& bytes, const CWaveMap& waveMap, int64_t parameters,
    int64_t sound, int64_t sampleEntries, const std::u16string& rootFolder, int32_t sampleCount, int32_t nameCount,
    int32_t lowKey, int32_t highKey, int32_t layer)
{
    zone.sampleFile.clear();
    const SoundBytes at(bytes, sound);
    // The top bit is masked off, so a stored 0x8005 looks for sample id 5.
    const int32_t sampleId = at.s16(76) & 0x7FFF;
    const int64_t names = sampleEntries + int64_t{ kASRXSampleEntryBytes } * sampleCount;

    int64_t entry = -1;
    for (int32_t i = 0; i < sampleCount && entry < 0; ++i) {
        const int64_t e = sampleEntries + int64_t{ kASRXSampleEntryBytes } * i;
        if (GetTwoMotorolaSigned(bytes, e + 32) == sampleId)
            entry = e;
    }
    if (entry < 0)
        return 1;
    int32_t number = GetTwoMotorolaSigned(bytes, entry + 30);
    if (number == -1)
        number = sampleId;
    const int32_t name = sampleNameEntry(bytes, names, nameCount, number);
    if (name < 0)
        return 1;
    const std::u16string text
        = TrimControlChars(GetStringFromByteArray(bytes, names + int64_t{ kASRXSampleNameBytes } * name + 4, 50));
    const std::u16string sep = GetPathSeparator(rootFolder);
    // ResolveRelativePath is given a file as its base, as in ASRXToEXS, so a file name follows the
    // SOUNDS folder. The result has to equal the path entered in the wave map, character for
    // character.
    const std::u16string resolved
        = ResolveRelativePath(rootFolder + sep + u"SOUNDS" + sep + u"MyControl.txt", text);
    int32_t waveIndex = -1;
    for (int32_t e = 0; e < waveMap.GetLen() && waveIndex < 0; ++e)
        if (!resolved.empty() && waveMap.Get(e, CWaveMap::kPath) == resolved)
            waveIndex = e;
    if (waveIndex < 0 || waveMap.Get(waveIndex, CWaveMap::kName).empty())
        return 1;
    zone.sampleFile = waveMap.Get(waveIndex, CWaveMap::kName);

    CWAVFileInfo& s = zone.sample;
    int32_t type = kAiffType;
    // Comes before the assignments below, so that loop points, root key and rate end up with the
    // values of the sample entry and not those of the sample file.
    ReadWAVFileInfo(zone.sampleFile, s, type);
    s.csoIndex = name;

    switch (bytes[static_cast<uint64_t>(entry + 37)]) {
    case 0:
        s.loopCount = 0;
        s.loopMode = 0;
        break;
    case 1:
        s.loopCount = 0;
        s.loopMode = 7;
        zone.reverse = 1;
        break;
    case 2:
    case 4:
    case 5:
        s.loopCount = 1;
        s.loopMode = 2;
        break;
    case 3:
        s.loopCount = 1;
        s.loopMode = 6;
        break;
    default:
        break;
    }
    // Sixteenths of a frame; the loop end's low four bits are its fraction.
    const uint32_t loopEnd = static_cast<uint32_t>(GetFourMotorola(bytes, entry + 48));
    // The cast to unsigned comes before the division, so positions with the top bit set stay
    // positive. A loop end of 0x12345 gives frame 0x1234 and a rest of 5, hence spare5 = 80 and
    // loopTuning = -10.
    s.sampleStart = static_cast<int32_t>(static_cast<uint32_t>(GetFourMotorola(bytes, entry + 40)) / 16);
    s.loopStart = static_cast<int32_t>(static_cast<uint32_t>(GetFourMotorola(bytes, entry + 44)) / 16);
    s.loopEnd = static_cast<int32_t>(loopEnd / 16);
    s.spare5 = static_cast<int32_t>(loopEnd & 15) * 16;
    s.loopTuning = -2 * static_cast<int32_t>(loopEnd & 15);
    const int32_t frameBytes = s.channels * (s.bitsPerSample / 8);
    // Index of the last frame: 4000 bytes of 16-bit stereo give 4000 / 2 / 2 - 1 = 999. The guard
    // avoids dividing by zero with no channels or fewer than 8 bits.
    s.sampleEnd = frameBytes > 0 ? s.dataBytes / s.channels / (s.bitsPerSample / 8) - 1 : 0;
    SampleRateExtractASRX(GetFourMotorola(bytes, entry + 36) & 0xFFFF, s.rootKey, s.sampleRate);

    s.lowKey = lowKey;
    s.highKey = highKey;
    s.lowVelocity = at.u8(18);
    s.highVelocity = at.u8(17);
    zone.fadeLowVelo = zone.fadeHighVelo = zone.fadeLowKey = zone.fadeHighKey = 0;
    s.coarseTune = at.s8(23);
    s.fineTune = at.s8(24);
    zone.zoneVolume = static_cast<float>(at.s8(21));
    zone.pan = truncate(static_cast<float>(at.s8(22)) * 2.015873f);
    zone.keyTrackingPercent = truncate(static_cast<float>(at.s8(50)) * 12.5f);
    zone.keyTracking = zone.keyTrackingPercent != 0 ? 1 : 0;
    zone.releaseTrigger = at.u8(14) == 128 ? 1 : 0;
    zone.spareTime = static_cast<float>(at.s16(20));
    // Layers 0 to 3 split 0 to 127 into four equal ranges: layer 2 gets 64 to 95. A negative layer
    // adds no range.
    if (layer >= 0)
        zone.AddListEntry(70, 32 * layer, 32 * layer + 31);
    const SoundBytes record(bytes, parameters);
    zone.bendUp = static_cast<float>(record.s8(26));
    zone.bendDown = static_cast<float>(record.s8(25));

    setAsrxEnvelope(zone, bytes, sound + 144, CZantrelStruct::kVolumeEnv,
        { zone.ampAttack, zone.ampDecay, zone.ampSustain, zone.ampRelease, zone.ampFlex });
    setAsrxEnvelope(zone, bytes, sound + 124, CZantrelStruct::kFilterEnv,
        { zone.filterAttack, zone.filterDecay, zone.filterSustain, zone.filterRelease, zone.filterFlex });
    setAsrxEnvelope(zone, bytes, sound + 104, CZantrelStruct::kPitchEnv,
        { zone.pitchAttack, zone.pitchDecay, zone.pitchSustain, zone.pitchRelease, zone.pitchFlex });

    zone.velToVolume = truncate(static_cast<float>(at.u8(158)) * kPerStep99);
    zone.ampEnvIntensity = 127;
    zone.filterOn = 1;
    zone.filterPoles = 2;
    zone.filterCutoff = ScaleToCutoffTable(at.u8(57), 99);
    zone.filterResonance = at.u8(58);
    zone.filter2Cutoff = ScaleToCutoffTable(at.u8(66), 99);
    zone.filter2Resonance = at.u8(67);
    zone.filterEnvOn = 1;
    zone.filterEnvIntensity = at.u8(59);
    // GetASRXModulations turns this on again when the pitch envelope is used, so the reset has to
    // stay before that call.
    zone.pitchEnvOn = 0;
    zone.pitchEnvIntensity = 127;
    zone.glideOn = at.u8(26) != 0 ? 1 : 0;
    zone.glideTime = static_cast<float>(at.u8(27)) * kPerStep127 * 10.0f;
    zone.glideMode = 1;
    zone.monoMode = at.u8(25);
    if (at.u8(25) != 0)
        zone.maxVoices = 1;
    zone.exclusiveClass = at.u8(28) - 1;

    zone.lfo1.on = 1;
    zone.lfo1.waveform = asrxLfoWaveform(at.u8(168));
    zone.lfo1.delay = static_cast<float>(at.u8(169));
    zone.lfo1.frequency = ToLFOTime(truncate(static_cast<float>(at.u8(170)) * 0.66f), kAsrxTimeKind);
    zone.lfo1.retrigger = at.u8(177);
    // The second LFO takes nothing from the file; these are fixed values.
    zone.lfo2.frequency = 3.0f;
    zone.lfo2.delay = 0.0f;
    zone.lfo2.waveform = 0;
    zone.lfo2.extra1 = 0;
    zone.lfo2.on = 1;

    GetASRXModulations(zone, bytes, sound);
    zone.Finalize();
    return 2;
}

} // namespace morvex
