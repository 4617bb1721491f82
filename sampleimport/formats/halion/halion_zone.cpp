#include "sampleimport/formats/halion/halion_zone.h"

#include "sampleimport/formats/halion/halion_chunks.h"
#include "sampleimport/samples/zone_routings.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/writer/mod_codes.h"

#include <algorithm>

namespace morvex {
namespace {

constexpr int32_t kHALionEntries = 12;
constexpr int32_t kHALionFirstBlock = 22;
constexpr int64_t kHALionCrossfadeBytes = 28;
// Version 0 keeps its matrix and parameter blocks at fixed places.
constexpr int64_t kHALionOldEntries[kHALionEntries] = { 512, 524, 536, 548, 560, 572, 980, 992, 1004, 1016, 1028,
    1040 };
constexpr int64_t kHALionOldBlocks[kHALionEntries] = { 732, 736, 740, 744, 948, 952, 956, 960, 964, 968, 972, 976 };

bool halionFits(const ByteArray& bytes, int64_t at, int64_t count)
{
    return at >= 0 && count >= 0 && static_cast<uint64_t>(at) <= bytes.size()
        && static_cast<uint64_t>(count) <= bytes.size() - static_cast<uint64_t>(at);
}
// Reads that stay quiet outside the bytes (a truncated chunk reads as 0).
int32_t halionInt(const ByteArray& bytes, int64_t at) { return halionFits(bytes, at, 4) ? GetFourMotorola(bytes, at) : 0; }
float halionFloat(const ByteArray& bytes, int64_t at) { return halionFits(bytes, at, 4) ? GetFloatMotorola(bytes, at) : 0.0f; }
int32_t halionByte(const ByteArray& bytes, int64_t at) { return halionFits(bytes, at, 1) ? bytes.data()[at] : 0; }
int32_t halionLevel(const ByteArray& bytes, int64_t at)
{
    const int32_t v = halionFits(bytes, at, 2) ? GetTwoMotorolaSigned(bytes, at) : 0;
    return v == 0 ? 0 : RoundToInt(static_cast<float>(v + 32768) * 0.0038758507f);
}

} // namespace

int32_t SetHALionMods(CZantrelStruct& zone, const ByteArray& bytes, int32_t version, int64_t chunk)
{
    version = std::clamp(version, 0, 2);
    int64_t entries[kHALionEntries];
    int64_t blocks[kHALionEntries];
    if (version >= 1) {
        const int64_t matrix = GetHALionSection(bytes, chunk, version, 3);
        const int64_t parameters = GetHALionSection(bytes, chunk, version, 4);
        for (int32_t i = 0; i < kHALionEntries; ++i) {
            entries[i] = matrix + 12 * i;
            blocks[i] = parameters + 12 * i;
        }
    } else {
        for (int32_t i = 0; i < kHALionEntries; ++i) {
            entries[i] = chunk + kHALionOldEntries[i];
            blocks[i] = chunk + kHALionOldBlocks[i];
        }
    }
    const int64_t slots = blocks[0];
    const int64_t crossfades = version >= 1 ? GetHALionSection(bytes, chunk, version, 8) : 0;
    const int32_t crossfadeCount = version >= 1 ? halionInt(bytes, crossfades) : 0;

    for (int32_t i = 0; i < kHALionEntries; ++i) {
        // 1. The depth of the entry's parameter block, when switched on.
        const int32_t s = halionInt(bytes, entries[i]);
        const int32_t block = halionInt(bytes, entries[i] + 4);
        const int32_t t = halionInt(bytes, entries[i] + 8);
        int32_t g = 0;
        if (block >= kHALionFirstBlock && block < kHALionFirstBlock + kHALionEntries) {
            const int64_t b = blocks[block - kHALionFirstBlock];
            const float depth = halionFloat(bytes, b);
            const float onOff = halionFloat(bytes, b + 8);
            g = FloatToInt((depth - 0.5f) * 2000.0f) * FloatToInt(static_cast<float>(FloatToInt(onOff * 100.0f)) * 0.01f);
        }

        // 2. The source's modulator slot: a controller and a curve value.
        int32_t e = 0;
        int32_t controller = 0;
        const int32_t slot = version >= 1 ? HALionSourceSlot(s) : -1;
        if (slot >= 0 && slot < 12) {
            int64_t curve = -1;
            if (version == 2 && slot < 4) {
                controller = halionInt(bytes, slots + 144 + 16 * slot);
                curve = slots + 148 + 16 * slot;
            } else if (slot >= 4) {
                curve = slots + (version == 2 ? 160 : 112) + 12 * slot;
                if (slot >= 10)
                    controller = 1;
            }
            if (curve >= 0)
                e = FloatToInt(halionFloat(bytes, curve) * 200.0f) - 100;
            if (g < 0 && e > 0)
                e += version == 2 ? 2 * FloatToInt(static_cast<float>(g) * 0.1f) : 2 * g;
        }

        // 3. The routing.
        if (s <= 0 || t <= 0 || g == 0)
            continue;
        CMod m = MakeZoneRouting(MapModTarget(t, kHALionCode), MapModSource(s, kHALionCode), kScale1000, g);

        // 4. A crossfade entry of the slot gives the response curve and
        // moves the routing to the slot's controller.
        if (e < 0 && crossfadeCount > 0) {
            const int64_t count = std::min<int64_t>(crossfadeCount, int64_t(bytes.size()) / kHALionCrossfadeBytes);
            for (int64_t k = 0; k < count; ++k) {
                const int64_t x = crossfades + 4 + kHALionCrossfadeBytes * k;
                if (halionByte(bytes, x + 3) != 1 || !IsHALionSourceSlot(halionByte(bytes, x + 1), s))
                    continue;
                int32_t positions[CMod::kCurvePoints] = { 0, 0, 0, 0, 0, 127 };
                int32_t levels[CMod::kCurvePoints] = {};
                for (int32_t p = 0; p < 4; ++p) {
                    positions[p + 1] = std::min(halionByte(bytes, x + 8 + 3 * p), 127);
                    levels[p + 1] = halionLevel(bytes, x + 9 + 3 * p);
                }
                levels[0] = levels[1];
                levels[5] = levels[4];
                CMod::SlopePair shapes[CMod::kCurvePoints] = {};
                shapes[1][0] = halionFloat(bytes, x + 20);
                shapes[3][0] = halionFloat(bytes, x + 24);
                SetModCurve(m, levels, positions, shapes);
                m.hasBreakpoints = 1;
                m.breakpoints = { positions[2], positions[3], positions[2] - positions[1], positions[4] - positions[3] };
            }
            if (controller == 1)
                m.source = kSourceModWheel;
            else if (controller > 1 && controller <= 127)
                m.source = kSourceControllerBase + controller;
        }
        // 5. Routings without a source or target code are dropped here.
        zone.MergeMod(m);
    }
    return 2;
}

} // namespace morvex
