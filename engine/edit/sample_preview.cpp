// The preview player's volume: the gain the audition voices play at, and
// the preference that keeps it (hundredths of a decibel of attenuation, 6 dB
// per halving).

#include "engine/base/preferences.h"
#include "engine/model/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

int32_t BEngine::setPreviewVolume(float gain)
{
    previewGain = gain;
    const double attenuation = gain > 0.0f ? -600.0 * std::log2(double(gain)) : 0.0;
    // Truncated toward zero; a silent gain keeps the quietest value an int holds.
    gPreferences.previewVolume =
        gain > 0.0f ? int32_t(std::clamp(std::trunc(attenuation), double(INT32_MIN), double(INT32_MAX))) : INT32_MAX;
    return gPreferences.previewVolume;
}
