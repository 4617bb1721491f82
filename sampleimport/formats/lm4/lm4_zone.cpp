#include "sampleimport/formats/lm4/lm4_zone.h"

#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace morvex {
namespace {

// A linear pad gain in whole decibels on the kit's coarse scale: unity and
// silence count as 0, gains below unity as -3 / g and above it as 3 × g,
// held to -96 .. 12.
int32_t lm4GainLevel(double gain)
{
    if (gain == 0.0 || gain == 1.0)
        return 0;
    const double level = gain < 1.0 ? -3.0 / gain : 3.0 * gain;
    return static_cast<int32_t>(std::trunc(std::clamp(level, -96.0, 12.0)));
}

} // namespace

int32_t GetLM4Params(CZantrelStruct& zone, const StringVector& fields, const CWaveMap& waveMap)
{
    if (fields.size() != kLM4PadFields)
        return 1;
    const auto n = [&](size_t i) { return ValInt(fields[i]); };

    // 1, 2. The pad's sample, matched on the extracted file's name alone.
    int32_t index = -1;
    for (int32_t i = 0; i < waveMap.GetLen() && index < 0; ++i)
        if (GetFileNamePart(waveMap.Get(i, CWaveMap::kName)) == fields[5] && !fields[5].empty())
            index = i;
    if (index < 0)
        return 1;
    CWAVFileInfo& s = zone.sample;
    zone.sampleFile = waveMap.Get(index, CWaveMap::kName);
    int32_t type = -1;
    ReadWAVFileInfo(zone.sampleFile, s, type);
    s.csoIndex = index;
    s.name = StripExtension(zone.sampleFile);

    // 3, 4, 5. Start, root, keys and velocities.
    s.sampleStart = n(1);
    s.rootKey = n(3);
    s.lowKey = n(8);
    s.highKey = n(9);
    if (static_cast<int64_t>(s.lowKey) + s.highKey == 0)
        s.lowKey = s.highKey = s.rootKey;
    const int32_t lowVelocity = n(6), highVelocity = n(7);
    if (static_cast<int64_t>(lowVelocity) + highVelocity == 0) {
        s.lowVelocity = 0;
        s.highVelocity = 127;
    } else {
        s.lowVelocity = lowVelocity < 4 ? 0 : lowVelocity;
        s.highVelocity = highVelocity;
    }

    // 6. Volume and pan from the two channel gains.
    const double left = ValDouble(fields[10]), right = ValDouble(fields[11]);
    if ((left == 1.0 && right == 1.0) || (left == 0.0 && right == 0.0)) {
        zone.zoneVolume = 0.0f;
        zone.pan = 0;
    } else {
        const int32_t L = lm4GainLevel(left), R = lm4GainLevel(right);
        zone.zoneVolume = static_cast<float>(L + static_cast<int32_t>(std::trunc((L - R) * 0.5)));
        if (L > 0 && R > 0)
            zone.pan = static_cast<int32_t>(std::trunc((L - R) / 12.0 * 127.0));
        else if (L <= 0 && R <= 0)
            zone.pan = static_cast<int32_t>(std::trunc((L - R) / 96.0 * 127.0));
    }

    // 7. Exclusive group and its voice limit.
    if (n(12) > 0) {
        zone.exclusiveClass = n(12);
        zone.maxVoices = n(13);
        if (zone.maxVoices == 1)
            zone.monoMode = 1;
    }

    // 8, 9.
    zone.ampEnvIntensity = 127;
    zone.ampRelease = 10.0f;
    zone.Finalize();
    return 2;
}

int32_t AddLM4Sample(CSampler& writer, const StringVector& fields, const CWaveMap& waveMap)
{
    auto zone = std::make_unique<CZantrelStruct>();
    if (GetLM4Params(*zone, fields, waveMap) != 2)
        return 1;
    return writer.AddSample(*zone);
}

} // namespace morvex
