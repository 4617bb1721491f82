#include "sampleimport/formats/sf2/sf2_zone.h"

#include "sampleimport/samples/lfo_routing.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/samples/zone_routings.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/mod_codes.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace morvex {
namespace {

constexpr int32_t kSoundFontCode = 206;

constexpr float kCentibelScale = 0.13229166f; // 127 / 960

float toTime(int32_t timecents) { return ToTime(timecents, kSoundFontCode); }

// A pitch routing in cents, the unit the writer reads a pitch amount in
// (amount / 1200 octaves); the standard's generators span ±12000 cents.
void addPitchMod(CZantrelStruct& zone, int32_t source, int32_t cents)
{
    if (cents != 0)
        zone.MergeMod(MakeZoneRouting(kTargetPitch, source, kScale12000, cents));
}

} // namespace

int32_t SoundFontSustainLevel(int32_t centibels)
{
    const double attenuation = ClampInt(centibels, 0, 1000);
    return static_cast<int32_t>(std::lround(127.0 * std::pow(10.0, -attenuation / 200.0)));
}

int32_t SetSoundFontMods(CZantrelStruct& zone, const SoundFontGenerators& g)
{
    addPitchMod(zone, kSourceLfo2, g[5]);
    addPitchMod(zone, kSourceLfo1, g[6]);
    addPitchMod(zone, kSourceFilterEnvelope, g[7]);
    AddSimpleMod(zone, kSourceLfo2, kTargetFilterCutoff, FloatToInt(static_cast<float>(g[10]) * kIntensityPerCent));
    AddSimpleMod(zone, kSourceLfo2, kTargetVolume, FloatToInt(static_cast<float>(g[13]) * kCentibelScale));
    AddSimpleMod(zone, kSourceModWheel, kTargetLfo1Depth, 6);
    return 2;
}

int32_t GetSoundFontParams(CZantrelStruct& zone, const SoundFontBank& bank, const SoundFontZoneTable& table,
                           const CWaveMap& waveMap, const SoundFontRectangle& rect)
{
    SoundFontGenerators g {};
    GetSoundFontGenerators(bank, table.cell(rect.layer, rect.lowKey, rect.lowVelocity), g);
    const int32_t sampleId = g[kGenSampleId] & 0xFFFF;

    zone.sampleFile = waveMap.Get(sampleId, CWaveMap::kName);
    if (zone.sampleFile.empty() || !FileExists(zone.sampleFile))
        return 1;

    CWAVFileInfo& s = zone.sample;
    int32_t type = GetFileTypeCode(zone.sampleFile);
    ReadWAVFileInfo(zone.sampleFile, s, type);
    const bool stereo = s.channels == 2;
    s.name = waveMap.Get(sampleId, CWaveMap::kName2);
    if (stereo) {
        s.csoIndex = sampleId;
        s.csoIndex2 = ValInt(waveMap.Get(sampleId, CWaveMap::kPath));
    } else {
        s.csoIndex = waveMap.GetValue(sampleId);
        s.csoIndex2 = -1;
    }

    s.lowKey = rect.lowKey;
    s.highKey = rect.highKey;
    s.highVelocity = rect.highVelocity;
    s.lowVelocity = rect.lowVelocity == 1 ? 0 : rect.lowVelocity;

    const bool looped = g[54] == 1 || g[54] == 3;
    s.loopFlag = looped ? 1 : 0;
    s.loopCount = looped ? 1 : 0;
    s.loopMode = looped ? 2 : 0;

    CWAVFileInfo header;
    GetSoundFontSampleInfo(bank.image(), sampleId, header);
    CWAVFileInfo offsets;
    GetSoundFontAddressOffsets(g, offsets);
    const int32_t end = header.sampleEnd;
    auto add = [](int32_t a, int32_t b) { return static_cast<int32_t>(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX)); };
    s.sampleStart = ClampInt(add(header.sampleStart, offsets.sampleStart), 0, end);
    s.sampleEnd = ClampInt(add(header.sampleEnd, offsets.sampleEnd), 0, end);
    s.loopStart = ClampInt(add(header.loopStart, offsets.loopStart), 0, end);
    s.loopEnd = ClampInt(add(header.loopEnd, offsets.loopEnd), header.loopStart, end);

    s.rootKey = g[58] >= 0 ? g[58] : header.rootKey;
    s.sampleRate = header.sampleRate;
    s.coarseTune = g[51];
    s.fineTune = g[52] + header.fineTune;

    if (g[56] == 0)
        zone.keyTracking = 0;
    zone.pan = stereo ? 0 : FloatToInt(static_cast<float>(g[17]) * 0.254f);
    zone.zoneVolume = -(static_cast<float>(g[48]) * 0.06666667f);
    zone.velToVolume = 64;

    if (g[8] != 13500) {
        zone.filterOn = 1;
        if (g[11] != 0) {
            zone.filterEnvOn = 1;
            zone.filterEnvIntensity = FloatToInt(static_cast<float>(g[11]) * kIntensityPerCent);
        }
        zone.velToFilter = 30;
        zone.filterCutoff = FloatToInt(440.0f * std::pow(2.0f, static_cast<float>(g[8] - 6900) * 0.00083333335f));
        zone.filterResonance = FloatToInt(static_cast<float>(g[9]) * kCentibelScale);
    }
    // The modulation envelope drives the cutoff and, through its routing
    // (SetSoundFontMods), the pitch: a zone whose filter is off but whose
    // pitch follows the envelope needs its stages too, else the routing
    // runs the model's default envelope, which holds its full level while
    // the key is down and detunes the zone for as long.
    if (zone.filterOn || g[7] != 0) {
        zone.filterAttack = toTime(g[26]);
        zone.filterDecay = toTime(g[28]);
        zone.filterSustain = 127 - FloatToInt(static_cast<float>(g[29]) * 0.127f);
        zone.filterRelease = toTime(g[30]);
    }
    // Finalize keeps whole milliseconds, and the writer leaves out a filter
    // envelope that is then left without an attack, at full sustain and with
    // a release: one that stands at its full level while the key is down.
    // Such a modulation envelope (the standard's defaults for its attack,
    // decay and sustain) still opens the cutoff by its whole amount for as
    // long as the key is held, so an attack shorter than a millisecond is
    // written as one millisecond and the envelope reaches the cutoff.
    if (zone.filterEnvOn && zone.filterSustain == 127 && zone.filterAttack < 0.001f)
        zone.filterAttack = 0.001f;

    zone.ampAttack = toTime(g[34]);
    zone.ampHold = toTime(g[35]);
    zone.ampDecay = toTime(g[36]);
    zone.ampSustain = SoundFontSustainLevel(g[37]);
    zone.ampRelease = toTime(g[38]) * 0.5f;

    SetSoundFontMods(zone, g);
    zone.Finalize();
    return 2;
}

int32_t AddSoundFontSample(CSampler& writer, const SoundFontBank& bank, const SoundFontZoneTable& table,
                           const CWaveMap& waveMap, const SoundFontRectangle& rectangle)
{
    auto zone = std::make_unique<CZantrelStruct>();
    if (GetSoundFontParams(*zone, bank, table, waveMap, rectangle) != 2)
        return 1;
    return writer.AddSample(*zone);
}

} // namespace morvex
