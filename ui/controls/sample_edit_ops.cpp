/*
 * Passes the sample editor's reads and edits on to the engine, and holds the pointer through which
 * controls find their operations object. Most operations forward their arguments unchanged to one
 * engine call; the peak read adds a channel limit of its own, and the MIDI export packs its
 * arguments into a settings record. A control gets here through sampleEditOpsOr, which prefers the
 * control's own pointer, so a control without one can edit nothing until installSampleEditOps has
 * run. A single static instance serves every caller of engineSampleEditOps and keeps a scratch
 * buffer between calls.
 */
#include "ui/controls/sample_edit_ops.h"

#include "engine/edit/slice_midi_export.h"
#include "engine/edit/zone_display_caches.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"

#include <algorithm>
#include <cstddef>

namespace {

class EngineSampleEditOps final : public SampleEditOps {
public:
    int32_t computeDisplayPeaks(BEngine& engine, BWaveformOverviewRequest& request, int32_t channelCapacity) override
    {
        const BProgram* program = engine.rack().program(request.address);
        const BZone* zone = program ? program->zone(request.zone) : nullptr;
        // An unknown program or zone ends here with −1 as well, and so does a request without
        // columns, before any buffer size is computed from it.
        if (!zone || !zone->sample || request.columns <= 0)
            return -1;
        const int32_t channels = std::max(zone->sample->playback.channelCount, 0);
        const int32_t capacity = std::max(channelCapacity, 0);
        // With room for every channel the engine writes straight into the caller's buffer. Both
        // counts were raised to at least 0 above, so no negative factor can turn into a huge
        // size_t in the products below.
        if (channels <= capacity)
            return engine.readWaveformOverview(request);
        // The engine answers every channel of the sample: those the caller
        // has no room for go to a buffer of our own and stop there.
        float* into = request.pairs;
        // Two floats, minimum and maximum, per channel and column. With 6 channels, room for 2 and
        // 100 columns, overflow_ holds 1200 floats and kept is 400; as the pairs lie channel by
        // channel, those first 400 are exactly channels 0 and 1.
        const std::size_t kept = std::size_t(capacity) * std::size_t(request.columns) * 2;
        overflow_.resize(std::size_t(channels) * std::size_t(request.columns) * 2);
        request.pairs = overflow_.data();
        const int32_t result = engine.readWaveformOverview(request);
        // The caller's pointer is put back on failure too; otherwise the request would keep
        // pointing into overflow_, whose storage a later resize may move.
        request.pairs = into;
        if (result == 0 && into)
            std::copy_n(overflow_.begin(), kept, into);
        // Cut to the channels that were copied, so that a caller looping over channelsDone stays
        // inside its own buffer.
        request.channelsDone = std::min(request.channelsDone, capacity);
        return result;
    }
    void computeDensityImage(BEngine& engine, int32_t address, int32_t zone, int32_t width, int32_t height,
                             const float** image) override
    {
        engine.readWaveformDensity(address, zone, width, height, image);
    }
    int32_t setLoopStart(BEngine& engine, int32_t address, int32_t zone, int32_t loop, int32_t frame, bool forward,
                         bool snap, bool live) override
    {
        return engine.setLoopStart(address, zone, loop, frame, forward, snap, live);
    }
    int32_t setLoopLength(BEngine& engine, int32_t address, int32_t zone, int32_t loop, int32_t length, bool forward,
                          bool snap, bool live) override
    {
        // The engine call is named for the end but is given the length, counted from the loop's
        // start, not an end frame.
        return engine.setLoopEnd(address, zone, loop, length, forward, snap, live);
    }
    int32_t setLoopMode(BEngine& engine, int32_t address, int32_t zone, int32_t loop, int32_t mode) override
    {
        return engine.setLoopMode(address, zone, loop, mode);
    }
    int32_t resetLoop(BEngine& engine, int32_t address, int32_t zone, int32_t loop) override
    {
        return engine.resetLoop(address, zone, loop);
    }
    int32_t setSampleStart(BEngine& engine, int32_t address, int32_t zone, int32_t frame, bool live,
                           bool snap) override
    {
        return engine.setSampleStart(address, zone, frame, live, snap);
    }
    int32_t setSampleEnd(BEngine& engine, int32_t address, int32_t zone, int32_t offset, bool live,
                         bool snap) override
    {
        return engine.setSampleEnd(address, zone, offset, live, snap);
    }
    void setSampleSelectionStart(BEngine& engine, int32_t address, int32_t zone, int32_t frame, bool snap) override
    {
        engine.setSampleSelectionStart(address, zone, frame, snap);
    }
    void setSampleSelectionLength(BEngine& engine, int32_t address, int32_t zone, int32_t length, bool snap) override
    {
        engine.setSampleSelectionLength(address, zone, length, snap);
    }
    void setSampleEditCursor(BEngine& engine, int32_t address, int32_t zone, int32_t frame, bool snap) override
    {
        engine.setSampleEditCursor(address, zone, frame, snap);
    }
    void addSlice(BEngine& engine, int32_t address, int32_t zone, int32_t frame) override
    {
        engine.addSliceAt(address, zone, frame);
    }
    void removeSlice(BEngine& engine, int32_t address, int32_t zone, int32_t slice) override
    {
        engine.removeSlice(address, zone, slice);
    }
    void moveSlice(BEngine& engine, int32_t address, int32_t zone, int32_t slice, int32_t frame, bool live) override
    {
        engine.moveSlice(address, zone, slice, frame, live);
    }
    void selectSlices(BEngine& engine, int32_t address, int32_t zone, int32_t slice, int32_t mode) override
    {
        engine.selectSlices(address, zone, slice, mode);
    }
    void toggleSliceFlag(BEngine& engine, int32_t address, int32_t zone, int32_t slice) override
    {
        engine.toggleUserSlice(address, zone, slice);
    }
    bool exportSlicesAsMidi(BEngine& engine, int32_t address, int32_t zone, const BPath& path, const std::string& name,
                            const std::vector<uint16_t>& keys, int32_t numerator, int32_t denominator,
                            double tempo) override
    {
        SliceMidiExportSettings settings;
        settings.keys = keys;
        settings.numerator = numerator;
        settings.denominator = denominator;
        settings.tempo = tempo;
        // The engine answers with a double: a result above 0 counts as written, 0 or less as
        // failed.
        return engine.exportSlicesAsMidi(address, zone, path, name, settings) > 0.0;
    }
    void instrumentChanged(BEngine& engine, int32_t address, int32_t kind, int32_t a, int32_t b) override
    {
        engine.instrumentChanged(address, kind, a, b);
    }
    // lockSlot and releaseSlot belong together: a caller that locks a slot has to reach the
    // release on every path.
    void lockSlot(BEngine& engine, int32_t slot) override { engine.lock(slot); }
    void releaseSlot(BEngine& engine, int32_t slot) override { engine.releaseInstrument(slot); }
    void waitUntilIdle(BEngine& engine) override { engine.waitUntilIdle(true); }

private:
    // Kept as a member so that repeated peak reads can reuse its storage. It is shared by all
    // users of the instance, which works because calls come from one thread and do not overlap.
    std::vector<float> overflow_;
};

// Not owned: the installed object has to outlive its use by the controls, or be replaced by null
// first.
SampleEditOps* gInstalled = nullptr;

} // namespace

SampleEditOps& engineSampleEditOps() noexcept
{
    // Built on the first call and alive until the program ends, so its address can be installed
    // without anyone owning it.
    static EngineSampleEditOps ops;
    return ops;
}

void installSampleEditOps(SampleEditOps* ops) noexcept { gInstalled = ops; }

SampleEditOps* installedSampleEditOps() noexcept { return gInstalled; }
