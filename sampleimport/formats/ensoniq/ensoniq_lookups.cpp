/*
 * Answers questions about an Ensoniq instrument image by following its packed pointers to layers,
 * wave headers and key-mode tables. The functions share no state: they work on the image passed in
 * and hand results back through reference parameters. GetEnsoniqKeyRange returns one run of keys
 * per call, so a caller walks a layer by starting again one key above the last highKey until it
 * gets false. IsEnsoniqSourceLayer relies on GetEnsoniqLayerOfWave to find the layer that plays a
 * copied wave's source.
 */
#include "sampleimport/formats/ensoniq/ensoniq_lookups.h"

#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/numeric_helpers.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace morvex {
namespace {

// Values rise up to entry 98 (312) and then fall back to 44.1 and 48, so the table cannot be
// searched as a sorted one.
constexpr std::array<double, 101> kEnsoniqRates = {
    6.25, 6.31, 6.38, 6.44, 6.51, 6.58, 6.65, 6.72, 6.79, 6.87,
    6.94, 7.02, 7.1, 7.18, 7.27, 7.35, 7.4, 7.5, 7.6, 7.7,
    7.8, 7.9, 8, 8.1, 8.2, 8.3, 8.4, 8.6, 8.7, 8.8,
    8.9, 9.1, 9.2, 9.3, 9.5, 9.6, 9.8, 9.9, 10.1, 10.2,
    10.4, 10.6, 10.8, 11, 11.2, 11.4, 11.6, 11.8, 12, 12.3,
    12.5, 12.8, 13, 13.3, 13.6, 13.9, 14.2, 14.5, 14.9, 15.2,
    15.6, 16, 16.4, 16.9, 17.4, 17.9, 18.4, 18.9, 19.5, 20.2,
    20.8, 21.6, 22.3, 23.1, 24, 25, 26, 27.2, 28.4, 29.8,
    31.3, 32.9, 34.7, 36.8, 39.1, 41.7, 44.6, 48.1, 52.1, 56.8,
    62.5, 69.4, 78.1, 89.3, 104, 125, 156, 208, 312, 44.1,
    48,
};

// 99 / 127 in single precision, the fine-tune scale of the wave headers.
constexpr float kEnsoniqFineScale = 0.7795275f;

// Compares the count with the bytes left after the position instead of adding the two, so a large
// position cannot overflow. A negative count turns into a huge unsigned one and gives false.
bool ensoniqInside(const ByteArray& image, int64_t position, int64_t count)
{
    return position >= 0 && static_cast<uint64_t>(position) <= image.size()
        && static_cast<uint64_t>(count) <= image.size() - static_cast<uint64_t>(position);
}

// Reads without a bounds check; the caller has to prove the range first, with ensoniqInside or an
// equal test.
uint8_t ensoniqByte(const ByteArray& image, int64_t position) { return image.data()[position]; }
int32_t ensoniqLevel(const ByteArray& image, int64_t position) { return MinInt(ensoniqByte(image, position), 127); }
int32_t ensoniqSigned(const ByteArray& image, int64_t position) { return SignedByte(ensoniqByte(image, position)); }

// The key table's byte of `key`, or -1 when it lies outside the image.
int32_t ensoniqKeyWave(const ByteArray& image, int64_t layer, int32_t key)
{
    const int64_t at = layer + 48 + 2 * int64_t { key };
    return ensoniqInside(image, at, 1) ? ensoniqByte(image, at) : -1;
}

// A filter offset: `first` reduced to 127 - level when both exceed 127
// together, plus `second`, clamped to -127 .. 127.
int32_t ensoniqFilterOffset(int32_t first, int32_t level, int32_t second)
{
    // With first 100, level 60 and second -20: 160 exceeds 127, so first becomes 67 and the result
    // is 47.
    if (first + level > 127)
        first = 127 - level;
    return ClampInt(first + second, -127, 127);
}

} // namespace

// A stored pointer of 0 comes out as exactly 512, which is why the callers treat positions up to
// kEnsoniqHeaderBytes as an empty entry.
int32_t EnsoniqPointer(const ByteArray& image, int64_t at) { return GetPacked20(image, at) + kEnsoniqHeaderBytes; }

float LookupEmuFloat(const int32_t& index)
{
    return static_cast<float>(kEnsoniqRates[static_cast<std::size_t>(ClampInt(index, 0, 100))]);
}

bool IsEnsoniqLayerUsed(const ByteArray& image, int32_t& layerPosition, const int32_t& layer,
    const int32_t& select)
{
    if (layer < 0 || layer >= kEnsoniqLayers || select < 0 || select > 3)
        return false;
    // Written before the remaining tests, so the caller's variable changes even when the answer is
    // false.
    layerPosition = EnsoniqPointer(image, 612 + 4 * layer);
    if (layerPosition <= kEnsoniqHeaderBytes || !ensoniqInside(image, layerPosition, kEnsoniqLayerBytes))
        return false;
    // The division truncates: 1792 to 1855 all name layer 3.
    if ((GetTwoMotorolaSigned(image, layerPosition + 4) - 1600) / 64 != layer)
        return false;
    // Select 2 reads the mask at 560, and layer 3 tests its bit 3 (value 8).
    if (!((image[556 + 2 * static_cast<uint64_t>(select)] >> layer) & 1))
        return false;
    return (image[564] >> layer) & 1;
}

int32_t GetEnsoniqLayerOfWave(const ByteArray& image, const int32_t& wave, bool& enabled)
{
    // Cleared first so that both early and late returns leave it defined.
    enabled = false;
    if (GetPacked20(image, 644 + 4 * int64_t { wave }) == 0)
        return 0;
    for (int32_t n = 0; n < kEnsoniqLayers; ++n) {
        const int32_t layer = EnsoniqPointer(image, 612 + 4 * n);
        if (layer <= kEnsoniqHeaderBytes)
            continue;
        // Layers are searched in rising order, so a wave named by several layers belongs to the
        // lowest. Key bytes outside the image read as -1 and match no wave number.
        for (int32_t key = 0; key < kEnsoniqKeys; ++key) {
            if (ensoniqKeyWave(image, layer, key) == wave) {
                enabled = (image[556] >> n) & 1;
                return n;
            }
        }
    }
    return kEnsoniqLayers;
}

bool IsEnsoniqSourceLayer(const ByteArray& image, int32_t layerPosition, int32_t headerPosition)
{
    if (!ensoniqInside(image, headerPosition, 35))
        return false;
    const int32_t source = ensoniqByte(image, headerPosition + 34);
    if (source == 0)
        return false;
    if (layerPosition <= kEnsoniqHeaderBytes || headerPosition <= kEnsoniqHeaderBytes)
        return true;
    bool enabled = false;
    const int32_t sourceLayer = EnsoniqPointer(image, 612 + 4 * GetEnsoniqLayerOfWave(image, source, enabled));
    if (layerPosition == sourceLayer)
        return true;
    return GetTwoMotorolaSigned(image, layerPosition + 46) == GetTwoMotorolaSigned(image, sourceLayer + 46);
}

// On false, none of the reference parameters has been changed.
bool GetEnsoniqKeyRange(const ByteArray& image, const int32_t& layerPosition, int32_t& key, int32_t& highKey,
    int32_t& rootKey, int32_t& fineTune)
{
    if (key >= kEnsoniqKeys)
        return false;
    const int64_t layer = layerPosition;
    if (layer <= kEnsoniqHeaderBytes || !ensoniqInside(image, layer, 48 + 2 * kEnsoniqKeys))
        return false;
    int32_t found = -1;
    int32_t wave = 0;
    int64_t header = 0;
    // Key bytes of 0 and waves whose header does not fit are passed over, so the returned key can
    // lie well above the one asked for.
    for (int32_t k = std::max(key, 0); k < kEnsoniqKeys && found < 0; ++k) {
        wave = ensoniqKeyWave(image, layer, k);
        if (wave == 0)
            continue;
        header = EnsoniqPointer(image, 644 + 4 * int64_t { wave });
        if (header + kEnsoniqWaveHeaderBytes < static_cast<int64_t>(image.size()))
            found = k;
    }
    if (found < 0)
        return false;

    const int32_t fine = FloatToInt(static_cast<float>(ensoniqSigned(image, header + 182)) * kEnsoniqFineScale);
    const int32_t mode = ensoniqByte(image, layer + 44);
    if (mode < 2) {
        key = found;
        fineTune = fine;
        rootKey = ensoniqByte(image, header + 170);
        // If keys 10 to 12 name the same wave and key 13 another, a search from 10 gives highKey
        // 12.
        int32_t high = found;
        while (high + 1 < kEnsoniqKeys && ensoniqKeyWave(image, layer, high + 1) == wave)
            ++high;
        highKey = high;
        return true;
    }

    const int64_t table = EnsoniqPointer(image, 572 + 4 * int64_t { mode });
    // The table's entries of every key, and the one before the first.
    if (table <= kEnsoniqHeaderBytes || !ensoniqInside(image, table + 32, 2 * kEnsoniqKeys + 4))
        return false;
    // For key 87 the byte lies at table + 208 and the word at + 209 and + 210, all within the 180
    // bytes checked from table + 32.
    const auto entryByte = [&](int32_t k) -> int32_t { return ensoniqByte(image, table + 34 + 2 * int64_t { k }); };
    const auto entryWord = [&](int32_t k) -> int32_t { return GetTwoIntel(image, table + 35 + 2 * int64_t { k }); };
    const int64_t e = table + 34 + 2 * int64_t { found };
    // Key 0 of the table counts as note 21. Key 39 with entry byte 120 and header root 60 gives 21
    // + 39 - 60 + 60 = 60; entry byte 122 gives 59, so the key sounds a semitone higher.
    int32_t root = 21 + found - entryByte(found) / 2 + ensoniqByte(image, header + 170);
    // The entry adds its six fine bits and 50 cents for its low bit to the header's fine tune. A
    // sum of 130 lowers the root by one and leaves 30 cents.
    const int32_t v = FloatToInt(static_cast<float>((GetTwoIntel(image, e + 1) >> 2) & 63) * kEnsoniqFineScale)
        + 50 * (entryByte(found) & 1) + fine;
    // The factor is the single-precision 0.01 (0.0099999998): 100 gives 0.
    if (std::abs(v) >= 100)
        root -= static_cast<int32_t>(static_cast<double>(v) * static_cast<double>(0.01f));
    int32_t high = found;
    for (int32_t k = found + 1; k < kEnsoniqKeys; ++k) {
        // One root key and fine tune must suit the whole run, so the table's semitone has to climb
        // by exactly one per key with equal fine bits. Entry bytes 120, 122, 124, 124 end the run
        // at the third key.
        if (ensoniqKeyWave(image, layer, k) != wave || (entryByte(k) >> 1) != (entryByte(k - 1) >> 1) + 1
            || (entryWord(k) & 0x1FC) != (entryWord(k - 1) & 0x1FC))
            break;
        high = k;
    }
    key = found;
    highKey = high;
    rootKey = root;
    fineTune = v % 100;
    return true;
}

int32_t GetEnsoniqFilterValues(const ByteArray& image, const int32_t& headerPosition, int32_t& level,
    int32_t& modeFlag, int32_t& firstOffset, int32_t& secondOffset)
{
    const int64_t w = headerPosition;
    // 199 bytes reach just to the last byte read, the one at 198.
    if (!ensoniqInside(image, w, 199)) {
        level = 0;
        modeFlag = 1;
        firstOffset = 0;
        secondOffset = 0;
        return 2;
    }
    if (ensoniqByte(image, w + 186) < 2) {
        modeFlag = 1;
        level = ensoniqLevel(image, w + 190);
        firstOffset = ensoniqSigned(image, w + 198);
        secondOffset = ensoniqSigned(image, w + 194);
        return 2;
    }
    modeFlag = 0;
    const int32_t a = ensoniqLevel(image, w + 188);
    const int32_t b = ensoniqLevel(image, w + 190);
    // The factor is 1 / 127: a = 100 and b = 64 give about 50. The offsets below still use the
    // unscaled a.
    level = b < a ? FloatToInt(static_cast<float>(a) * 0.007874016f * static_cast<float>(b)) : a;
    firstOffset = ensoniqFilterOffset(ensoniqSigned(image, w + 196), a, ensoniqSigned(image, w + 198));
    secondOffset = ensoniqFilterOffset(ensoniqSigned(image, w + 192), a, ensoniqSigned(image, w + 194));
    return 2;
}

} // namespace morvex
