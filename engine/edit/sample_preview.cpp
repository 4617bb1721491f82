// The sample preview: the browser's preview of a sample file (played in
// time with the engine's tempo when the file is a sliced loop with a
// tempo), the wave editor's audition of a part of a zone's sample, the stop
// and the preview volume. The GUI thread prepares the engine's preview zone
// and request while no preview voice plays (state 0 or 1) and writes the
// state last; the audio thread starts the voice (BEngine::updatePreview).

#include "sample_preview.h"

#include "engine/settings/preferences.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/patchio/foreign_import.h"
#include "engine/samples/playback_state.h"
#include "engine/samples/sample_file_checks.h"
#include "engine/samples/sample_pool.h"
#include "engine/samples/slice_markers.h"
#include "engine/samples/slice_table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

// A file on disk (or in a monolith) streams with this preload (frames'
// worth of bytes the pool keeps in memory).
constexpr int32_t kPreviewStreamPreload = 61'440;
// The beat machine's slice fades for the preview: 2.25 ms.
constexpr double kPreviewSliceFadeSeconds = 0.00225;
constexpr double kMaxPreviewSpeed = 8.0;

bool previewBusy(const BEngine& engine) noexcept
{
    return engine.lockCount() > 0 || engine.previewRunState.load(std::memory_order_acquire) >= BPreviewRequest::kPlaying;
}

// The sample's slice positions as the beat machine reads them: inside the
// sample, rising, without repeats, from 0, ending at the length.
bool storePreviewSlices(BSliceList& list, const std::vector<SliceMarker>& markers, int32_t length)
{
    std::vector<int32_t> positions{0};
    for (const SliceMarker& m : markers)
        if (m.frame > positions.back() && m.frame < length)
            positions.push_back(m.frame);
    positions.push_back(length);
    if (list.resizeList(int32_t(positions.size()), length) != 0 || !list.entries())
        return false;
    BSliceEntry* e = list.entries();
    for (size_t i = 0; i < positions.size(); ++i)
        e[i] = BSliceEntry{positions[i], float(positions[i]), 1};
    return true;
}

} // namespace

BPreviewLoopFit fitPreviewLoop(double lengthMs, int32_t beatCount, double loopTempo, double engineTempo) noexcept
{
    const double d = lengthMs;
    const double t = engineTempo;
    const double tempoUsed = t < 0.1 ? 120.0 : t;
    int32_t n = std::max(beatCount, 0);
    // The loop's own tempo: as stored, else from its beats and length.
    const double own = loopTempo > 0.0 ? loopTempo : (d > 0.0 ? double(n) * 60'000.0 / d : 0.0);
    if (t > 0.0 && own > 0.0) {
        const double ratio = own / t;
        if (ratio > 1.5)
            n /= 2;
        else if (ratio < 2.0 / 3.0)
            n *= 2;
    }
    BPreviewLoopFit fit;
    double first = double(n);
    if (d >= 1e-9)
        first = std::clamp(d * 0.001 / ((60.0 / tempoUsed) * double(std::max(n, 1))), 0.0, kMaxPreviewSpeed);
    if (t >= 1e-9 && first > 0.0) {
        const double lengthUsed = d < 0.1 ? 120.0 : d;
        fit.beats = std::max(1, int32_t(std::trunc(0.001 * lengthUsed * t / (60.0 * first) + 0.5)));
    }
    fit.speed = double(fit.beats);
    if (d >= 1e-9)
        fit.speed =
            std::clamp(d * 0.001 / ((60.0 / tempoUsed) * double(std::max(fit.beats, 1))), 0.0, kMaxPreviewSpeed);
    return fit;
}

bool BEngine::isPreviewFree() const noexcept
{
    const int32_t state = previewRunState.load(std::memory_order_acquire);
    return lockCount() == 0 && (state == BPreviewRequest::kIdle || state == BPreviewRequest::kFinished);
}

void BEngine::stopSamplePreview()
{
    int32_t state = previewRunState.load(std::memory_order_acquire);
    // A playing preview is asked to stop; the audio thread fades its voice
    // and the preview ends (1) when the voice is freed.
    if (state == BPreviewRequest::kPlaying) {
        previewRunState.compare_exchange_strong(state, BPreviewRequest::kStop, std::memory_order_acq_rel);
        return;
    }
    if (state == BPreviewRequest::kFinished && previewZone.sample) {
        previewZone.detachSample();
        previewRunState.store(BPreviewRequest::kIdle, std::memory_order_release);
    }
}

int32_t BEngine::previewFile(const BPath& item)
{
    if (previewBusy(*this))
        return BSamplePool::kLoaded;
    releaseAuditionAtEnd = false;
    if (previewRunState.load(std::memory_order_acquire) == BPreviewRequest::kFinished)
        stopSamplePreview();
    // The voices' stream buffers are sized by the first load: before one,
    // the preview's voice would find none and never start.
    if (blockBuffers.size() == 0)
        updateVoiceCapacity(1, true, false);
    // A sample listed inside another sampler's file plays from the file the
    // import library writes of it, read whole into memory before that file
    // goes again.
    std::optional<ForeignSampleFile> extracted;
    if (item.kind() == BPath::kImplementation) {
        extracted.emplace(item);
        if (extracted->sample().isEmpty())
            return BSamplePool::kCorrupt;
    }
    const BPath& path = extracted ? extracted->sample() : item;
    const bool wholeInMemory = extracted && extracted->written();
    BPreviewRequest& p = previewRequest;
    p.startFrame = 0;
    p.endOffset = 0;
    p.loops = nullptr;
    p.loopIndex = BPreviewRequest::kNoLoop;
    p.auditionedZone = nullptr;

    SliceInfo markers;
    const bool sliced = readSampleMarkers(path, markers) != SampleMarkerKind::kNone && markers.markersValid &&
                        !markers.markers.empty() && markers.tempoValid;
    const int kind = path.kind();
    const int32_t preload = !sliced && !wholeInMemory && (kind == BPath::kOrdinary || kind == BPath::kInMonolith)
                                ? kPreviewStreamPreload
                                : 0;
    PlaybackState request(preload, 0);
    int32_t error = BSamplePool::kLoaded;
    if (!samplePool().acquireSample(previewZone, path, &request, false, nullptr, error, nullptr) || !previewZone.sample)
        return error != BSamplePool::kLoaded ? error : BSamplePool::kCorrupt;
    previewZone.rootKey = 60;
    previewZone.zoneTune = 1.0f;
    BSample& sample = *previewZone.sample;
    if (!sliced) {
        auditionPending = 1;
        previewRunState.store(BPreviewRequest::kStartNow, std::memory_order_release);
        return BSamplePool::kLoaded;
    }

    // A sliced loop plays through the beat machine in time with the tempo.
    const int32_t frames = sample.playback.frameCount;
    const double rate = sample.playback.sampleRate;
    previewZone.resizeSliceList(0, frames);
    if (!previewZone.sliceList() || !storePreviewSlices(*previewZone.sliceList(), markers.markers, frames) ||
        !storePreviewSlices(auditionMarkers.list, markers.markers, frames))
        return BSamplePool::kNoMemory;
    p.sampleRate = float(rate);
    const double lengthMs = rate > 0.0 ? double(frames) / rate * 1000.0 : 0.0;
    const BPreviewLoopFit fit = fitPreviewLoop(lengthMs, markers.beats, markers.tempo, double(tempo()));
    BSlice& player = auditionSlice;
    player.setSampleRate(sampleRate);
    player.setSpeed(fit.speed);
    const int32_t fade = int32_t(std::lround(double(sampleRate) * kPreviewSliceFadeSeconds));
    player.sliceAttack = fade;
    player.sliceRelease = fade;
    player.sourceData = &auditionMarkers;
    player.previewLength = 0.0;
    if (sampleRate > 0.0f)
        player.previewLength = double(frames) / double(sampleRate) * double(previewZone.zoneTune);
    player.start(0.0);
    auditionPending = 1;
    previewRunState.store(BPreviewRequest::kStartOnBeat, std::memory_order_release);
    return BSamplePool::kLoaded;
}

int32_t BEngine::auditionZone(int32_t address, int32_t zoneIndex, int32_t index, int32_t kind)
{
    if (previewBusy(*this))
        return kAuditionRefused;
    releaseAuditionAtEnd = false;
    BProgram* program = rack().program(address);
    BZone* zone = program ? program->zone(zoneIndex) : nullptr;
    if (!zone || !zone->sample)
        return kAuditionRefused;
    if (previewRunState.load(std::memory_order_acquire) == BPreviewRequest::kFinished)
        stopSamplePreview();
    BPreviewRequest& p = previewRequest;
    p.loops = nullptr;
    p.loopIndex = BPreviewRequest::kNoLoop;
    p.startFrame = 0;
    p.endOffset = 0;

    const BSample& source = *zone->sample;
    const int32_t length = source.playback.frameCount;
    const BZoneEditorState& editor = zone->editorState;
    const BSliceList* slices = zone->sliceList();
    const int32_t sliceCount = slices && slices->entries() ? slices->count() : 0;
    // Slice `index` as [start, end); false for the last slice or beyond.
    auto sliceRange = [&](int32_t& start, int32_t& end) noexcept {
        if (index < 0 || index + 1 >= sliceCount)
            return false;
        start = slices->entries()[index].position;
        end = slices->entries()[index + 1].position;
        return true;
    };
    // The preview loop plays [start, end) endlessly.
    auto loopPreview = [&](int32_t start, int32_t end) noexcept {
        for (BLoop& loop : auditionLoops)
            loop.reset();
        BLoop& loop = auditionLoops[0];
        loop.loopStart = loop.workingStart = start;
        loop.loopLength = loop.workingLength = std::max(end - start, 4);
        loop.mode = BLoop::kModeUntilEnd;
        loop.loopCount = 0;
        loop.loopTuning = 1.0f;
        p.loops = auditionLoops;
        p.loopIndex = 0;
        p.startFrame = start;
    };
    const bool hasSelection = editor.selectionLength > 0;
    int32_t start = 0;
    int32_t end = 0;
    switch (kind) {
    case kAuditionWhole:
        p.startFrame = zone->sampleStartWork;
        p.endOffset = zone->sampleEndWork;
        if (index >= 0) {
            if (index >= BPreviewRequest::kNoLoop)
                return kAuditionRefused;
            p.startFrame = zone->loops[index].workingStart;
            p.loops = zone->loops;
            p.loopIndex = index;
        }
        break;
    case kAuditionLoop:
        if (index < 0 || index >= BPreviewRequest::kNoLoop)
            return kAuditionRefused;
        p.startFrame = zone->loops[index].workingStart;
        p.endOffset = std::min(zone->loops[index].workingStart + zone->loops[index].workingLength - length, 0);
        break;
    case kAuditionSlice:
        if (!sliceRange(start, end))
            return std::max(sliceCount - 2, 0);
        p.startFrame = start;
        p.endOffset = std::min(end - length, 0);
        break;
    case kAuditionSliceLoop:
        if (!sliceRange(start, end))
            return std::max(sliceCount - 2, 0);
        loopPreview(start, end);
        break;
    case kAuditionSelection:
    case kAuditionSelectionToEnd:
        if (hasSelection) {
            p.startFrame = editor.selectionStart;
            p.endOffset = std::min(editor.selectionStart + editor.selectionLength - length, 0);
        } else {
            p.startFrame = editor.editCursor;
        }
        break;
    case kAuditionSelectionLoop:
        if (!hasSelection)
            return kAuditionSelectionLoop;
        loopPreview(editor.selectionStart, editor.selectionStart + editor.selectionLength);
        break;
    default:
        return kAuditionRefused;
    }

    // The preview plays the zone's own sample object when that is held in
    // memory (or is a purged zone's not marked for reload); a streamed
    // sample is opened once more, preloaded from the preview's start, so
    // that the preview reads its own stream.
    BSamplePoolItem* item = zone->sample;
    const bool ownStream =
        item->isStreamed() && !(zone->purged && !(item->flags.load(std::memory_order_acquire) & BSample::kReloadMark));
    if (!ownStream) {
        if (previewZone.sample != item) {
            if (previewZone.sample)
                previewZone.detachSample();
            previewZone.attachSample(item);
        }
    } else {
        PlaybackState request(item->playback.preloadSize, std::clamp(p.startFrame, 0, std::max(length - 1, 0)));
        int32_t error = BSamplePool::kLoaded;
        if (!samplePool().acquireSample(previewZone, item->path, &request, false, nullptr, error, nullptr) ||
            !previewZone.sample)
            return kAuditionRefused;
    }
    if (!previewZone.sample)
        return kAuditionRefused;
    p.auditionedZone = zone;
    auditionPending = 1;
    previewRunState.store(BPreviewRequest::kStartNow, std::memory_order_release);
    return 0;
}

bool BEngine::auditionsZoneOf(const BProgram* program) const noexcept
{
    const BZone* audited = previewRequest.auditionedZone;
    if (!program || !audited)
        return false;
    for (int32_t i = 0, n = program->zoneCount(); i < n; ++i)
        if (program->zone(i) == audited)
            return true;
    return false;
}

void BEngine::endRemovedAudition()
{
    previewRequest.auditionedZone = nullptr;
    // A finished audition would otherwise hold the sample until the next
    // preview starts; a playing one ends with the audio thread's fade, and
    // the tick after its end gives the sample back.
    stopSamplePreview();
    releaseAuditionAtEnd = previewRunState.load(std::memory_order_acquire) != BPreviewRequest::kIdle;
}

bool BEngine::releaseEndedAudition()
{
    if (!releaseAuditionAtEnd || previewRunState.load(std::memory_order_acquire) != BPreviewRequest::kFinished)
        return false;
    releaseAuditionAtEnd = false;
    stopSamplePreview();
    return true;
}

int32_t BEngine::setPreviewVolume(float gain)
{
    previewGain = gain;
    const double attenuation = gain > 0.0f ? -600.0 * std::log2(double(gain)) : 0.0;
    // Truncated toward zero; a silent gain keeps the quietest value an int holds.
    gPreferences.previewVolume =
        gain > 0.0f ? int32_t(std::clamp(std::trunc(attenuation), double(INT32_MIN), double(INT32_MAX))) : INT32_MAX;
    return gPreferences.previewVolume;
}
