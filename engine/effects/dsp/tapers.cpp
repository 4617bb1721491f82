/*
 * Holds four taper curves and reads between their points by linear interpolation.
 */
#include "engine/effects/dsp/tapers.h"

namespace QV::DSP {

const TaperTable kTaperT12 = { 0.0f, 0.0034239f, 0.0074457f, 0.0171739f, 0.0371739f, 0.0543478f, 0.2086957f,
    0.4815217f, 0.7282609f, 0.9902174f, 1.0f };
const TaperTable kTaperT13 = { 0.0f, 0.0195429f, 0.0412571f, 0.1101714f, 0.1942857f, 0.2777143f, 0.376f,
    0.5211428f, 0.7508571f, 0.9622857f, 1.0f };
const TaperTable kTaperT14 = { 0.0f, 0.013202f, 0.0347783f, 0.0886699f, 0.1517241f, 0.2128079f, 0.2827586f,
    0.4009852f, 0.6729064f, 0.8896552f, 1.0f };
const TaperTable kTaperT15 = { 0.0f, 0.016942f, 0.033884f, 0.083176f, 0.112202f, 0.153109f, 0.20893f,
    0.298538f, 0.501187f, 0.822243f, 1.0f };

float taperLookup(const TaperTable& table, float position, float scale) noexcept
{
    // NaN has to be caught before the index is formed, since it fails both comparisons and
    // converting it to an integer is undefined.
    const float x = scale * position;
    if (!(x == x))
        return table[0];
    // Held inside the table: a position outside 0 .. 1 would otherwise
    // index before its first point.
    const int32_t i = x <= 0.0f ? 0 : x >= 9.0f ? 9 : static_cast<int32_t>(x);
    // For kTaperT12, position 0.65 gives x = 6.5, i = 6 and about 0.3451. Position 1.1 keeps i = 9
    // with a weight of 2, giving about 1.0098.
    return table[i] + (x - static_cast<float>(i)) * (table[i + 1] - table[i]);
}

} // namespace QV::DSP
