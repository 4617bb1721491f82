// The slice MIDI file export: a Standard MIDI file (format 0, one track, 960
// ticks per quarter note) with one note per slice of a zone, each starting
// at its slice's time, so that the file played into the instrument triggers
// the slices in the rhythm of the sample.

#include "slice_midi_export.h"

#include "engine/midi/midi_variable_length.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/replacing_file.h"
#include "engine/samples/sample_file_checks.h"
#include "engine/samples/slice_markers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr uint16_t kTicksPerQuarter = 960;
// The name event's length is one byte.
constexpr size_t kMaxNameBytes = 255;

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

void putDelta(std::vector<uint8_t>& out, int64_t ticks)
{
    uint8_t bytes[4];
    const int32_t n = encodeVariableLength(bytes, uint32_t(std::clamp<int64_t>(ticks, 0, UINT32_MAX)));
    // A value too large for four bytes is written as a single 0.
    if (n == 0)
        out.push_back(0);
    else
        out.insert(out.end(), bytes, bytes + n);
}

} // namespace

double BZone::exportSlicesAsMidiFile(const BPath& path, const std::string& name, const std::vector<uint16_t>& keys,
                                     int32_t numerator, int32_t denominator, float gapMs, double tempo) const
{
    const BSliceList* list = sliceList();
    if (!list || list->count() <= 0 || !sample || sample->playback.sampleRate <= 0 || numerator <= 0 ||
        denominator <= 0)
        return 0.0;
    const double rate = sample->playback.sampleRate;

    // The tempo of the tempo event: the caller's, the one stored with the
    // sample file, or the zone played as one bar of the signature.
    double eventTempo = tempo;
    if (!(eventTempo > 0.0)) {
        SliceInfo info;
        if (readSampleMarkers(sample->path, info) != SampleMarkerKind::kNone && info.tempoValid && info.tempo > 0.0) {
            eventTempo = info.tempo;
        } else {
            const double zoneMs =
                double(int64_t(sample->playback.frameCount) + sampleEnd - sampleStart) * 1000.0 / rate;
            eventTempo = zoneMs > 0.0 ? 60000.0 / zoneMs * (4.0 / denominator * numerator) : 120.0;
        }
    }
    const uint32_t microsPerQuarter = uint32_t(std::clamp(60000000.0 / eventTempo, 0.0, 16777215.0));
    const double zoneTempo = tempoBpm();
    const double timingTempo = zoneTempo > 0.0 ? zoneTempo : eventTempo;
    const double ticksPerMs = 0.016 * timingTempo;
    const int64_t gap = int64_t(double(gapMs) * ticksPerMs + 0.5);

    const BSliceEntry* markers = list->entries();
    const int32_t n = list->count();
    auto markerTick = [&](int32_t index) {
        const int32_t i = std::clamp(index, 0, n - 1);
        return int64_t(double(markers[i].value) / rate * 1000.0 * ticksPerMs);
    };

    std::vector<uint8_t> track;
    const std::string text = name.substr(0, std::min(name.size(), kMaxNameBytes));
    track.insert(track.end(), {0x00, 0xFF, 0x03, uint8_t(text.size())});
    track.insert(track.end(), text.begin(), text.end());
    track.insert(track.end(), {0x00, 0xFF, 0x51, 0x03, uint8_t(microsPerQuarter >> 16), uint8_t(microsPerQuarter >> 8),
                               uint8_t(microsPerQuarter)});
    const auto log2Denominator = uint8_t(int32_t(float(std::log(float(denominator))) * 1.442695f));
    track.insert(track.end(), {0x00, 0xFF, 0x58, 0x04, uint8_t(numerator), log2Denominator, 0x18, 0x08});

    int64_t onDelta = 0;
    int64_t lastOffDelta = 0;
    for (int32_t s = 0; s + 1 < n; ++s) {
        const int64_t start = s == 0 ? 0 : markerTick(s);
        const int64_t distance = markerTick(s + 1) - start;
        // The note ends the gap before the next marker, or one tick after its
        // start when the slice is shorter than that.
        const int64_t endGap = distance - gap < 1 ? distance - 1 : gap;
        const uint8_t key = uint8_t(size_t(s) < keys.size() ? keys[size_t(s)] & 0xFF : 60);
        putDelta(track, onDelta);
        track.insert(track.end(), {0x90, key, 0x7F});
        lastOffDelta = distance - endGap;
        putDelta(track, lastOffDelta);
        track.insert(track.end(), {0x80, key, 0x00});
        onDelta = endGap;
    }
    putDelta(track, n > 1 ? lastOffDelta : 0);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});

    std::vector<uint8_t> file{'M', 'T', 'h', 'd'};
    put32(file, 6);
    file.insert(file.end(), {0x00, 0x00, 0x00, 0x01, uint8_t(kTicksPerQuarter >> 8), uint8_t(kTicksPerQuarter)});
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    put32(file, uint32_t(track.size()));
    file.insert(file.end(), track.begin(), track.end());

    // Written whole or not at all.
    BReplacingFile out;
    if (!out.open(path) || !out.write(file.data(), uint32_t(file.size())) || !out.commit(true))
        return 0.0;
    return timingTempo;
}

double BEngine::exportSlicesAsMidi(int32_t address, int32_t zoneIndex, const BPath& path, const std::string& name,
                                   const SliceMidiExportSettings& settings)
{
    BProgram* program = instrumentAt(address);
    const BZone* zone = program ? program->zone(zoneIndex) : nullptr;
    if (!zone || !zone->sliceList() || zone->sliceList()->count() <= 0)
        return 0.0;
    return zone->exportSlicesAsMidiFile(BPath(path), std::string(name), settings.keys, settings.numerator,
                                        settings.denominator, settings.gapMs, settings.tempo);
}
