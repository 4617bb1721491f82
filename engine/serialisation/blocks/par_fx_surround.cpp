#include "engine/serialisation/blocks/par_fx_surround.h"

#include <algorithm>
#include <cmath>

void BParFXSurroundPanner::reset()
{
    *this = BParFXSurroundPanner();
    fillSpeakerSetup(speakers, kDefaultSpeakerSetup);
    fillSpeakerSetup(sources, kDefaultSourceSetup);
}

void BParFXSurroundPanner::finishRead(uint16_t, SER::ReadContext&)
{
    applySpeakerPreset(speakers, presetSpeakerSetup);
}

void BParFXSurroundPanner::placeSourcesFor(int32_t channels) noexcept
{
    if (sources.count > 0 || channels <= 0)
        return;
    const int32_t n = std::min(channels, SurroundPointList::kCapacity);
    if (n == 1) {
        sources.points[0] = {0.5f, 0.2f, 0};
    } else if (n == 2) {
        sources.points[0] = {0.2f, 0.2f, 0};
        sources.points[1] = {0.8f, 0.2f, 0};
    } else {
        // The circle through (0.2, 0.2) around the centre, the first source
        // at angle pi / 4, each next one 2 pi / n further on.
        const double radius = std::sqrt(0.18);
        const double pi = std::acos(-1.0);
        double angle = pi / 4.0;
        for (int32_t i = 0; i < n; ++i) {
            const double x = std::clamp(0.5 - std::sin(angle) * radius, 0.0, 1.0);
            const double y = std::clamp(0.5 - std::cos(angle) * radius, 0.0, 1.0);
            sources.points[i] = {float(x), float(y), 0};
            angle -= 2.0 * pi / double(n);
        }
    }
    sources.count = n;
}
