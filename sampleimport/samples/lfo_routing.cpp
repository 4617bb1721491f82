#include "sampleimport/samples/lfo_routing.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/mod_codes.h"

#include <array>

namespace morvex {
namespace {

constexpr const char* kModule = "TargetParams";

struct NoteValue {
    int32_t numerator;
    int32_t denominator;
    uint8_t triplet;
};

constexpr std::array<NoteValue, 34> kExsRates = { {
    { 1, 128, 0 }, { 1, 64, 0 }, { 1, 64, 1 }, { 1, 32, 0 }, { 1, 32, 1 }, { 3, 64, 0 }, { 4, 64, 0 },
    { 1, 12, 0 },  { 3, 32, 0 }, { 1, 8, 0 },  { 1, 6, 0 },  { 3, 16, 0 }, { 1, 4, 0 },  { 1, 3, 1 },
    { 3, 8, 0 },   { 1, 2, 0 },  { 2, 3, 0 },  { 3, 4, 0 },  { 4, 4, 0 },  { 4, 3, 0 },  { 3, 2, 0 },
    { 4, 2, 0 },   { 6, 2, 0 },  { 8, 2, 0 },  { 10, 2, 0 }, { 12, 2, 0 }, { 16, 2, 0 }, { 20, 2, 0 },
    { 24, 2, 0 },  { 32, 2, 0 }, { 40, 2, 0 }, { 48, 2, 0 }, { 56, 2, 0 }, { 64, 2, 0 },
} };
constexpr std::array<NoteValue, 16> kNNXTRates = { {
    { 16, 4, 0 }, { 12, 4, 0 }, { 8, 4, 0 }, { 7, 4, 0 }, { 6, 4, 0 }, { 5, 4, 0 }, { 4, 4, 0 }, { 3, 4, 0 },
    { 2, 4, 0 },  { 3, 8, 0 },  { 1, 4, 0 }, { 3, 16, 0 }, { 1, 8, 0 }, { 1, 8, 1 }, { 1, 16, 0 }, { 1, 32, 0 },
} };
constexpr std::array<NoteValue, 13> kHALionRates = { {
    { 1, 32, 0 }, { 1, 16, 1 }, { 1, 16, 0 }, { 1, 8, 1 }, { 3, 32, 0 }, { 1, 8, 0 }, { 1, 4, 1 },
    { 3, 16, 0 }, { 1, 4, 0 },  { 1, 2, 1 },  { 3, 8, 0 }, { 1, 2, 0 },  { 3, 4, 0 },
} };

template <std::size_t N>
NoteValue lookUp(const std::array<NoteValue, N>& table, int32_t index, NoteValue beyond)
{
    return index >= 0 && static_cast<std::size_t>(index) < N ? table[static_cast<std::size_t>(index)] : beyond;
}

// MachFive gains and their decibels. The third gain lies below the second;
// the table is walked in stored order.
constexpr std::array<double, 55> kMachFiveGains = {
    0.0,    0.00099, 0.0009, 0.005524, 0.00984, 0.0175, 0.02209, 0.0312, 0.0556, 0.0883, 0.0992,
    0.111,  0.125,   0.1403, 0.1574,   0.1767,  0.1984, 0.2227,  0.25,   0.28,   0.314,  0.353,
    0.3968, 0.4454,  0.5,    0.56,     0.629,   0.707,  0.793,   0.8908, 1.0,    1.05,   1.122,
    1.18,   1.259,   1.334,  1.414,    1.498,   1.5873, 1.681,   1.781,  1.88,   1.999,  2.11,
    2.244,  2.378,   2.51,   2.66,     2.82,    2.99,   3.174,   3.36,   3.56,   3.775,  3.999,
};
constexpr std::array<double, 55> machFiveDecibels()
{
    std::array<double, 55> db {};
    constexpr std::array<double, 10> head = { -96, -60, -48, -45, -40, -35, -33, -30, -25, -21 };
    for (std::size_t i = 0; i < head.size(); ++i)
        db[i] = head[i];
    for (std::size_t i = 10; i <= 30; ++i)
        db[i] = -20.0 + static_cast<double>(i - 10);
    for (std::size_t i = 31; i < db.size(); ++i)
        db[i] = 0.5 * static_cast<double>(i - 30);
    return db;
}
constexpr std::array<double, 55> kMachFiveDecibels = machFiveDecibels();

// Moves one low edge down by its fade; cuts the fade at 0.
void extendLow(int32_t& low, int32_t& fade)
{
    if (fade == 0)
        return;
    const int32_t old = low;
    low = old - fade;
    if (low < 0) {
        fade = old;
        low = 0;
    }
}
// Moves one high edge up by its fade; cuts the fade at 127.
void extendHigh(int32_t& high, int32_t& fade)
{
    if (fade == 0)
        return;
    const int32_t old = high;
    high = old + fade;
    if (high > 127) {
        high = 127;
        fade = 127 - old;
    }
}

} // namespace

LfoSettings* ZoneLfo(CZantrelStruct& zone, int32_t index)
{
    switch (index) {
    case 0: return &zone.lfo1;
    case 1: return &zone.lfo2;
    case 2: return &zone.lfo3;
    default: return nullptr;
    }
}

int32_t LFOTypes(int32_t index, int32_t formatCode)
{
    if (index < 0 || index > 11)
        AssertFailed(kModule, "LFOTypes", __LINE__);
    static constexpr std::array<int32_t, 9> kAkai = { 0, 1, 3, 6, 7, 2, 8, 9, 10 };
    static constexpr std::array<int32_t, 4> kAkaiOld = { 1, 2, 3, 10 };
    static constexpr std::array<int32_t, 6> kNNXT = { 1, 11, 12, 3, 10, 7 };
    const auto pick = [index](const auto& table) {
        const auto position = static_cast<uint32_t>(index);
        if (position < table.size())
            return table[position];
        AssertFailed(kModule, "LFOTypes", __LINE__);
        return 1;
    };
    switch (formatCode) {
    case 112: case 208: case 232: return pick(kAkai);
    case 207: case 240: return pick(kAkaiOld);
    case 278: return pick(kNNXT);
    default: return index;
    }
}

int32_t SetSyncedLFORate(CZantrelStruct& zone, int32_t rateIndex, int32_t lfoIndex, int32_t formatCode)
{
    NoteValue value { 0, 0, 0 };
    switch (formatCode) {
    case 225: value = lookUp(kExsRates, rateIndex, { 0, 0, 0 }); break;
    case 278: value = lookUp(kNNXTRates, rateIndex, { 1, 4, 0 }); break;
    case 251: value = lookUp(kHALionRates, rateIndex, { 4, 4, 0 }); break;
    default: break;
    }
    if (LfoSettings* lfo = ZoneLfo(zone, lfoIndex)) {
        lfo->tempoSync = 1;
        lfo->syncNumerator = value.numerator;
        lfo->syncNoteValue = value.denominator;
        lfo->syncTriplet = value.triplet;
    }
    return value.denominator;
}

void AssignLFO(CZantrelStruct& zone, int32_t& source, int32_t purpose)
{
    static constexpr std::array<int32_t, 3> kSources = { kSourceLfo1, kSourceLfo2, kSourceLfo3 };
    if (purpose > 0) {
        for (int32_t i = 0; i < 3; ++i) {
            LfoSettings& lfo = *ZoneLfo(zone, i);
            if (lfo.on != 0 && LfoPurpose(lfo) == purpose) {
                source = kSources[static_cast<std::size_t>(i)];
                return;
            }
        }
    }
    for (int32_t i = 0; i < 3; ++i) {
        LfoSettings& lfo = *ZoneLfo(zone, i);
        if (lfo.on == 0) {
            lfo.on = 1;
            LfoPurpose(lfo) = purpose;
            source = kSources[static_cast<std::size_t>(i)];
            return;
        }
    }
}

void SetupMachFiveLfo(CZantrelStruct& zone, const ByteArray& bytes, int32_t offset, int32_t lfoNumber)
{
    if (lfoNumber != 1 && lfoNumber != 2)
        return;
    LfoSettings& lfo = lfoNumber == 1 ? zone.lfo1 : zone.lfo2;
    const int64_t base = offset;
    const int32_t shape = GetFourMotorola(bytes, base + 4);
    const float rate = GetFloatMotorola(bytes, base + 8);
    const float delay = GetFloatMotorola(bytes, base + 12);
    const int32_t mode = GetFourMotorola(bytes, base + 20);
    static constexpr std::array<int32_t, 7> kWaveforms = { 0, 1, 3, 3, 11, 12, 6 };
    if (shape >= 0 && shape < static_cast<int32_t>(kWaveforms.size()))
        lfo.waveform = kWaveforms[static_cast<std::size_t>(shape)];
    lfo.frequency = rate;
    lfo.delay = delay;
    if (mode >= 0 && mode <= 3) {
        lfo.retrigger = (mode & 2) != 0 ? 1 : 0;
        LfoModeFlag(lfo) = mode & 1;
    }
}

float MachFiveGainToDb(float gain, int32_t direction)
{
    const auto count = static_cast<int32_t>(kMachFiveGains.size());
    switch (direction) {
    case 0: return static_cast<float>(InterpolateTable(kMachFiveGains.data(), count, kMachFiveDecibels.data(), gain));
    case 1: return static_cast<float>(InterpolateTable(kMachFiveDecibels.data(), count, kMachFiveGains.data(), gain));
    default: return 0.0f;
    }
}

void AddSimpleMod(CZantrelStruct& zone, int32_t source, int32_t target, int32_t amount)
{
    if (source == 0 || target == 0 || amount == 0)
        return;
    CMod routing;
    routing.source = source;
    routing.target = target;
    routing.amountMin = -127;
    routing.amountSpan = 255;
    routing.amount = amount;
    zone.MergeMod(routing);
}

void ExtendRangesByFades(CZantrelStruct& zone)
{
    extendLow(zone.sample.lowKey, zone.fadeLowKey);
    extendLow(zone.sample.lowVelocity, zone.fadeLowVelo);
    extendHigh(zone.sample.highKey, zone.fadeHighKey);
    extendHigh(zone.sample.highVelocity, zone.fadeHighVelo);
}

bool GetSettingDouble(const CCollection& settings, const std::u16string& name, double& value)
{
    const std::u16string text = settings.Lookup(name);
    if (text == kNotThere) {
        value = 0.0;
        return false;
    }
    value = ValDouble(text);
    return true;
}

bool GetSettingFloat(const CCollection& settings, const std::u16string& name, float& value)
{
    double number = 0.0;
    const bool found = GetSettingDouble(settings, name, number);
    value = static_cast<float>(number);
    return found;
}

bool GetSettingInt(const CCollection& settings, const std::u16string& name, int32_t& value)
{
    double number = 0.0;
    const bool found = GetSettingDouble(settings, name, number);
    value = DoubleToInt(number);
    return found;
}

} // namespace morvex
