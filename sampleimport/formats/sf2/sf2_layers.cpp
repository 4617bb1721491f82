#include "sampleimport/formats/sf2/sf2_layers.h"

#include "sampleimport/support/byte_order.h"

#include <algorithm>
#include <cstring>

namespace morvex {
namespace {

// The first generator of the list with operator `op`, or -1.
int64_t findGenerator(const SoundFontBank& bank, const SoundFontZoneSpan& span, int32_t op)
{
    for (int64_t p = span.position; p + kGeneratorSize <= span.position + span.bytes; p += kGeneratorSize)
        if (bank.generatorOperator(p) == op)
            return p;
    return -1;
}

void rangeOf(const SoundFontBank& bank, int64_t generator, int32_t& low, int32_t& high)
{
    low = 0;
    high = 127;
    if (generator < 0)
        return;
    const ByteArray& image = bank.image();
    low = std::min<int32_t>(image[static_cast<uint64_t>(generator + 2)], 127);
    high = std::min<int32_t>(image[static_cast<uint64_t>(generator + 3)], 127);
}

bool rectangleFree(const SoundFontZoneTable& table, int32_t layer, int32_t lowKey, int32_t highKey,
                   int32_t lowVelocity, int32_t highVelocity)
{
    for (int32_t key = lowKey; key <= highKey; ++key)
        for (int32_t velocity = lowVelocity; velocity <= highVelocity; ++velocity)
            if (table.taken(layer, key, velocity))
                return false;
    return true;
}

} // namespace

SoundFontZoneTable::SoundFontZoneTable() : values_(std::size_t(kLayerSize) * kLayers, -1) {}

void SoundFontZoneTable::Reset()
{
    std::fill(values_.begin(), values_.begin() + std::ptrdiff_t(kLayerSize) * layersUsed_, -1);
    layersUsed_ = 0;
}

void SoundFontZoneTable::CopyFrom(const SoundFontZoneTable& other)
{
    Reset();
    std::memcpy(values_.data(), other.values_.data(), sizeof(int32_t) * std::size_t(kLayerSize) * other.layersUsed_);
    layersUsed_ = other.layersUsed_;
}

namespace {

// Calls `visit`(zone, global zone, sample) for every zone of instrument
// `instrument` that plays a sample of the bank held in "smpl": the first zone
// is the global one when its last generator is not sampleID; any later zone
// without a trailing sampleID, and a sample outside the bank or in ROM, are
// passed over.
template <class Visit>
void forEachSampleZone(const SoundFontBank& bank, int32_t instrument, Visit&& visit)
{
    int32_t bag = 0;
    int32_t end = 0;
    bank.instrumentBags(instrument, bag, end);
    SoundFontZoneSpan global;
    for (int32_t z = bag; z < end; ++z) {
        const SoundFontZoneSpan span = bank.instrumentZone(z);
        if (span.bytes <= 0)
            continue;
        const int64_t last = span.position + span.bytes - kGeneratorSize;
        if (bank.generatorOperator(last) != kGenSampleId) {
            // Only the first zone may be global; any other zone without a
            // sample would play sample 0.
            if (z == bag)
                global = span;
            continue;
        }
        const int32_t sample = bank.generatorAmount(last) & 0xFFFF;
        if (sample >= bank.sampleCount() || (bank.sampleType(sample) & kSampleTypeRom) != 0)
            continue;
        visit(span, global, sample);
    }
}

} // namespace

void MapSoundFontZones(const SoundFontBank& bank, SoundFontZoneTable& table, const SoundFontZoneLimits& limits,
                       int32_t first, int32_t second)
{
    const int32_t instrument = bank.generatorAmount(limits.instrumentGenerator) & 0xFFFF;
    forEachSampleZone(bank, instrument, [&](const SoundFontZoneSpan& span, const SoundFontZoneSpan& global, int32_t) {
        int32_t lowKey = 0;
        int32_t highKey = 127;
        int32_t lowVelocity = 0;
        int32_t highVelocity = 127;
        rangeOf(bank, findGenerator(bank, span, kGenKeyRange), lowKey, highKey);
        rangeOf(bank, findGenerator(bank, span, kGenVelRange), lowVelocity, highVelocity);
        lowKey = std::max(lowKey, limits.lowKey);
        highKey = std::min(highKey, limits.highKey);
        lowVelocity = std::max(lowVelocity, limits.lowVelocity);
        highVelocity = std::min(highVelocity, limits.highVelocity);
        if (lowKey > highKey || lowVelocity > highVelocity)
            return;

        for (int32_t layer = 0; layer < SoundFontZoneTable::kLayers; ++layer) {
            if (!rectangleFree(table, layer, lowKey, highKey, lowVelocity, highVelocity))
                continue;
            table.markUsed(layer);
            const int32_t values[SoundFontZoneTable::kValues] = {
                first, static_cast<int32_t>(span.position), static_cast<int32_t>(global.position), global.bytes,
                span.bytes, second
            };
            for (int32_t key = lowKey; key <= highKey; ++key)
                for (int32_t velocity = lowVelocity; velocity <= highVelocity; ++velocity)
                    std::memcpy(&table.at(layer, key, velocity, 0), values, sizeof values);
            break;
        }
    });
}

void MarkUnloopedSoundFontSamples(const SoundFontBank& bank, int32_t instrument, ByteArray& unlooped)
{
    forEachSampleZone(bank, instrument, [&](const SoundFontZoneSpan& span, const SoundFontZoneSpan&, int32_t sample) {
        // sampleModes is an instrument-level generator: the zone's own value,
        // else its instrument's global zone's, else 0.
        const int32_t cell[SoundFontZoneTable::kValues] = { 0, static_cast<int32_t>(span.position), 0, 0,
                                                           span.bytes, 0 };
        SoundFontGenerators g {};
        GetSoundFontGenerators(bank, cell, g);
        if (g[kGenSampleModes] != 1 && g[kGenSampleModes] != 3 && uint64_t(sample) < unlooped.size())
            unlooped.data()[sample] = 1;
    });
}

} // namespace morvex
