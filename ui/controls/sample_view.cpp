/*
 * Finds the zone and sample that an instrument address stands for and answers the wave-view
 * controls' questions about them. lookUpSampleView() walks engine, program, zone and sample in
 * that order, and the state records how far it got; pointers past that step stay null. The
 * SampleView methods read through those pointers and give a neutral value where one is null, so a
 * partial view can still be asked.
 */
#include "ui/controls/sample_view.h"

#include "engine/model/engine.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/voices/voice_start.h"

#include <algorithm>
#include <cmath>

namespace {


int32_t saturate(double value) noexcept
{
    // std::clamp lets NaN through, and converting NaN to an integer is undefined, so it is caught
    // first.
    if (std::isnan(value))
        return 0;
    return int32_t(std::clamp(value, double(INT32_MIN), double(INT32_MAX)));
}

} // namespace

int32_t SampleView::zoom() const noexcept { return zone ? std::max(zone->editorState.zoomScaleX, 1) : 1; }

int32_t SampleView::frames() const noexcept { return sample ? std::max(sample->playback.frameCount, 0) : 0; }

int32_t SampleView::channels() const noexcept { return sample ? std::max(sample->playback.channelCount, 0) : 0; }

double SampleView::rate() const noexcept { return sample ? double(sample->playback.sampleRate) : 0.0; }

int32_t pendingStartModRange(const BZone& zone) noexcept
{
    // The pending range is negative only while the stored one is too: the
    // voices' rule then derives it.
    return zone.sampleStartModRangeWork >= 0 ? zone.sampleStartModRangeWork : zoneStartModRange(zone);
}

int32_t SampleView::kind() const noexcept { return zone ? zone->editorState.curEditorTab : 0; }

int32_t SampleView::selectedLoop() const noexcept
{
    const int32_t index = zone ? zone->editorState.selectedLoopIdx : -1;
    return index >= 0 && index < kEditedLoops ? index : -1;
}

const BLoop* SampleView::loop(int32_t index) const noexcept
{
    return zone && index >= 0 && index < kEditedLoops ? &zone->loops[index] : nullptr;
}

const BLoop* SampleView::activeSelectedLoop() const noexcept
{
    // With no loop selected the index is -1, for which loop() gives null.
    const BLoop* selected = loop(selectedLoop());
    return selected && isActiveLoop(*selected) ? selected : nullptr;
}

bool SampleView::seamView() const noexcept
{
    return program && program->editor.loopSeamView && activeSelectedLoop() != nullptr;
}

bool SampleView::inGridMode() const noexcept { return zone && zone->gridMode != 0; }

SampleView lookUpSampleView(BEngine* engine, int32_t address)
{
    SampleView view;
    view.engine = engine;
    view.address = address;
    if (!engine || address < 0 || address > kHighestInstrumentAddress || !engine->hasInstrument(address))
        return view;
    view.program = engine->rack().program(address);
    if (!view.program)
        return view;
    // From here each state is set before its step is tried, so an early return leaves the right
    // one behind.
    view.state = SampleViewState::kNoZone;
    view.zoneIndex = view.program->editor.masterZoneIdx;
    view.zone = view.zoneIndex >= 0 ? view.program->zone(view.zoneIndex) : nullptr;
    if (!view.zone) {
        // An index that names no zone is not passed on.
        view.zoneIndex = -1;
        return view;
    }
    view.state = SampleViewState::kNoSample;
    view.sample = view.zone->sample;
    if (view.sample)
        view.state = SampleViewState::kReady;
    return view;
}

SampleView lookUpSampleView(const SampleViewBinding& binding)
{
    return lookUpSampleView(binding.currentEngine(), binding.currentAddress());
}

// One shot, mode 1, is neither active nor free.
bool isActiveLoop(const BLoop& loop) noexcept { return loop.mode > 2; }

bool isFreeLoop(const BLoop& loop) noexcept { return loop.mode == BLoop::kModeOff || loop.mode == 2; }

// At zoom 300, frame 1000 gives 3.33 and so pixel 3. A zoom below 1 counts as 1, which rules out
// division by zero.
int32_t pixelOfFrame(int64_t frame, int32_t zoom) noexcept
{
    return saturate(double(frame) / double(std::max(zoom, 1)));
}

// Gives the first frame of a pixel: at zoom 300, pixel 3 is frame 900, so frame 1000 does not
// survive the round trip.
int32_t frameOfPixel(int32_t x, int32_t zoom) noexcept { return saturate(double(x) * double(zoom)); }
