/*
 * Turns one pad layer, or one sample mapped on its own, into a zone and hands it to the sampler
 * writer. The wave map must be filled beforehand, since both cases take the path of the written
 * sample file from it: a single sample by index, a layer by its name. Keys and velocities come
 * from the caller's reference, the sample's description from the file, and a layer's sound
 * settings from the pad and layer records. A zone reaches the writer only when its parameters were
 * accepted.
 */
#include "sampleimport/formats/mpc/mpc_zone.h"

#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/text_helpers.h"

#include <memory>

namespace morvex {
namespace {

// Level 0 .. 100 to decibels.
constexpr double kMPCLevelIn[] = { 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100 };
constexpr double kMPCLevelDb[] = { -96, -70, -55, -45, -35, -25, -16, -8, -4, -2, 0 };
// The file-type code the sample reader is given for a layer's ".wav".
constexpr int32_t kMPCWavType = 198;

bool mpcZoneFits(const ByteArray& bytes, int64_t at, int64_t count)
{
    // Comparing with the bytes that remain avoids forming at + count, which could overflow. With
    // 10 bytes, 3 from position 8 do not fit because 2 remain.
    return at >= 0 && at <= static_cast<int64_t>(bytes.size()) && count <= static_cast<int64_t>(bytes.size()) - at;
}

int32_t mpcZoneByte(const ByteArray& bytes, int64_t at) { return mpcZoneFits(bytes, at, 1) ? bytes.data()[at] : 0; }

int32_t mpcZoneTrunc127(int32_t value) { return FloatToInt(static_cast<float>(value) * 1.27f); }

// The fixed values of a sample mapped on its own.
void mpcZoneSingleDefaults(CZantrelStruct& zone)
{
    // A single sample has no layer record to supply these, so they are all set here: filter, glide
    // and pitch envelope off, amplitude at full sustain.
    zone.fadeLowVelo = zone.fadeHighVelo = zone.fadeLowKey = zone.fadeHighKey = 0;
    zone.reverse = 0;
    zone.bendUp = zone.bendDown = 2.0f;
    zone.ampEnvIntensity = 127;
    zone.ampAttack = 0.0f;
    zone.ampDecay = 1.0f;
    zone.ampSustain = 127;
    zone.ampRelease = 2.0f;
    zone.velToVolume = 70;
    zone.filterOn = 0;
    zone.filterCutoff = 20000;
    zone.filterResonance = 0;
    zone.filterPoles = 2;
    zone.filterEnvOn = 0;
    zone.filterEnvIntensity = 0;
    zone.filterAttack = zone.filterDecay = zone.filterRelease = 0.0f;
    zone.filterSustain = 127;
    zone.glideOn = 0;
    zone.glideTime = 0.0f;
    zone.glideMode = 0;
    for (LfoSettings* lfo : { &zone.lfo1, &zone.lfo2 }) {
        lfo->waveform = 0;
        lfo->delay = 0.0f;
        lfo->frequency = 3.0f;
    }
    zone.pitchEnvOn = 0;
    zone.pitchEnvIntensity = 0;
    zone.pitchAttack = zone.pitchDecay = zone.pitchRelease = 0.0f;
    zone.pitchSustain = 127;
}

} // namespace

// Gives 1 when a record does not fit in the bytes or a layer's sample is not found, and 2
// otherwise. A layer without a name also gives 2, with the zone untouched.
int32_t GetMPCParams(CZantrelStruct& zone, const ByteArray& bytes, const CWaveMap& waveMap, const MPCZoneRef& ref)
{
    const int64_t P = ref.padPos, L = ref.layerPos;
    CWAVFileInfo& s = zone.sample;
    if (ref.singleSample != 0) {
        if (!mpcZoneFits(bytes, P, 2))
            return 1;
        // 1, 2. The sample by its wave-map index, the whole of it.
        const int32_t index = mpcZoneByte(bytes, P + 1);
        zone.sampleFile = waveMap.Get(index, CWaveMap::kName);
        int32_t type = -1;
        ReadWAVFileInfo(zone.sampleFile, s, type);
        s.csoIndex = waveMap.GetValue(index);
        s.sampleStart = 0;
        // Counts 16-bit words, then frames: 176,400 bytes in stereo are 88,200 words and 44,100
        // frames. A channel count of 0 is treated as 1 to avoid dividing by zero.
        s.sampleEnd = FloatToInt(static_cast<float>(s.dataBytes) * 0.5f) / (s.channels > 0 ? s.channels : 1);
        s.loopStart = 0;
        // A loop end of 0 is taken as not set and becomes the last frame.
        if (s.loopEnd == 0)
            s.loopEnd = s.sampleEnd - 1;
        // 3, 4. One key, no tracking, fixed values.
        s.rootKey = s.lowKey = ref.keyLow;
        s.highKey = ref.keyHigh;
        s.lowVelocity = ref.velocityLow;
        s.highVelocity = ref.velocityHigh;
        zone.keyTracking = 0;
        mpcZoneSingleDefaults(zone);
        return 2;
    }

    if (!mpcZoneFits(bytes, P, kMPCPadBytesRead) || !mpcZoneFits(bytes, L, kMPCLayerBytesRead)
        || !mpcZoneFits(bytes, 21, 1))
        return 1;
    const auto p = [&](int64_t n) { return mpcZoneByte(bytes, P + n); };

    // 1, 2. The layer's name among the wave map's sample names.
    if (mpcZoneByte(bytes, L) == 0)
        return 2;
    const std::u16string name = TrimControlChars(GetStringFromByteArray(bytes, L, 16));
    if (name.empty())
        return 2;
    int32_t entry = -1;
    for (int32_t i = 0; i < waveMap.GetLen() && entry < 0; ++i)
        if (waveMap.Get(i, CWaveMap::kName2) == name)
            entry = i;
    if (entry < 0)
        return 1;
    // The path is empty for a sample that was skipped during extraction, and the file can be
    // absent when its write failed.
    const std::u16string path = waveMap.Get(entry, CWaveMap::kName);
    if (path.empty() || !FileExists(path))
        return 1;

    // 3. The file's description, keys and velocities.
    int32_t type = kMPCWavType;
    ReadWAVFileInfo(path, s, type);
    zone.sampleFile = path;
    s.csoIndex = entry;
    s.lowKey = ref.keyLow;
    s.highKey = ref.keyHigh;
    s.lowVelocity = ref.velocityLow;
    s.highVelocity = ref.velocityHigh;

    // 4 .. 8. Tracking, one-shot, level, pan, bend, tuning, voice mode, group.
    zone.keyTracking = 0;
    zone.keyTrackingPercent = 0;
    // Swaps 0 and 1: a stored 1 gives 0, a stored 0 gives 1.
    zone.oneShot = AbsInt(mpcZoneByte(bytes, L + 22) - 1);
    // Pad and layer levels are added before the clamp: 80 + 30 is held at 100, which is 0 dB,
    // while a sum of 90 gives -2 dB.
    zone.zoneVolume = static_cast<float>(
        InterpolateTable(kMPCLevelIn, 11, kMPCLevelDb, ClampInt(p(143) + mpcZoneByte(bytes, L + 17), 0, 100)));
    // 50 is the centre: 0, 50 and 100 become -127, 0 and 127.
    zone.pan = FloatToInt(static_cast<float>(SignedByte(static_cast<uint8_t>(p(144))) - 50) * 2.54f);
    zone.bendUp = zone.bendDown = 2.0f;
    // Layer and pad tuning add up: 1,000 + 230 cents give 12 semitones and 30 cents. The remainder
    // keeps the sign of the sum.
    const int32_t cents = GetTwoIntelSigned(bytes, L + 20) + GetTwoIntelSigned(bytes, P + 96);
    s.coarseTune = FloatToInt(static_cast<float>(cents) * 0.01f);
    s.fineTune = cents % 100;
    // A mode the caller has already set wins over the program's byte.
    if (zone.monoMode == 0)
        zone.monoMode = AbsInt(mpcZoneByte(bytes, 21) - 1);
    zone.exclusiveClass = p(99);

    // 9, 10. Amplitude.
    zone.ampEnvIntensity = 127;
    zone.ampSustain = 127;
    zone.ampAttack = ToTime(p(102), kMPCProgramFileCode);
    // Byte 104 decides which stage the time in byte 103 belongs to: the release when it is 1,
    // otherwise the decay. The other stage gets a fixed value.
    if (p(104) == 1) {
        zone.ampDecay = 0.25f;
        zone.ampRelease = ToTime(p(103), kMPCProgramFileCode);
    } else {
        zone.ampDecay = ToTime(p(103), kMPCProgramFileCode);
        zone.ampRelease = 20.0f;
    }
    zone.velToVolume = mpcZoneTrunc127(p(107));

    // 11. Filter.
    if (p(113) == 0 || p(114) > 99) {
        // A cutoff value of 100 or more switches the filter off just as a 0 in byte 113 does.
        zone.filterOn = 0;
        zone.filterCutoff = 20000;
    } else {
        zone.filterOn = 1;
        zone.filterCutoff = CutoffToHz(p(114), 100);
        zone.filterResonance = mpcZoneTrunc127(p(115));
        zone.filterPoles = 2;
        // Values outside 1 to 4 leave the filter type as the zone already had it.
        switch (p(17)) {
        case 1:
        case 4: zone.filterType = 0; break;
        case 2: zone.filterType = 2; break;
        case 3: zone.filterType = 1; break;
        default: break;
        }
        zone.velToFilter = mpcZoneTrunc127(p(119));
    }

    // 12. LFO: its rate value also picks the waveform.
    const int32_t rate = GetTwoIntelSigned(bytes, P + 130);
    zone.lfo1.frequency = ToLFOTime(rate, kMPCProgramFileCode);
    zone.lfo1.delay = ToLFOTime(GetTwoIntelSigned(bytes, P + 132), kMPCProgramFileCode);
    static constexpr int32_t kWaves[] = { 1, 0, 2, 12, 6 };
    // The rate is signed, so both bounds are needed before it can index the table: 3 picks 12,
    // while -1 or 5 falls back to 1.
    zone.lfo1.waveform = rate >= 0 && rate < 5 ? kWaves[rate] : 1;
    return 2;
}

int32_t AddMPCSample(CSampler& writer, const ByteArray& bytes, const CWaveMap& waveMap, const MPCZoneRef& ref)
{
    // On the heap: the model is large (its routing and table arrays).
    auto zone = std::make_unique<CZantrelStruct>();
    // The zone is new on each call, so no setting carries over from the layer before.
    if (GetMPCParams(*zone, bytes, waveMap, ref) != 2)
        return 1;
    return writer.AddSample(*zone);
}

} // namespace morvex
