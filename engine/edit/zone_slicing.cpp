// The slicers of a zone (transients, the fixed note grid), the zone's tempo,
// the slice-table copies the grid edits share, and the rebuild of the
// playback slice table from the slice list.

#include "zone_slicing.h"

#include "engine/settings/preferences.h"
#include "engine/base/sync_job_executor.h"
#include "engine/filters/filter_services.h"
#include "engine/model/engine.h"
#include "engine/model/sample.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/parameters/par_value_request.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/samples/slice_markers.h"
#include "engine/services/engine_services.h"
#include "engine/render/buffer_mixing.h"
#include "engine/samples/sample_frame_cache.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Slices whose flags hold this value anchor the fixed grid and cannot be
// removed.
constexpr int32_t kFixedSliceFlag = 8;
// A bit beside the one above, so the two combine: an entry with flags 9 is both enabled and an
// anchor. copyEnabledSlices picks entries by this bit.
constexpr int32_t kEnabledSliceFlag = 1;
// In frames. It is the RMS window, and detectTransientSlices also uses it to stop its scan early
// and to ignore onsets at the very start.
constexpr int32_t kEnvelopeWindow = 240;
constexpr float kEnvelopeCutoff = 2000.0f;
// Counts detected onsets alone. The entries at frame 0 and at the sample's end come on top, so the
// transient slicer stores at most 257 entries.
constexpr int32_t kMaxOnsets = 255;

// A sample's frames for the RMS envelope, through a frame cache of its own.
class SampleRmsSource final : public RmsFrameSource {
public:
    // Clears the frame record, so that frames cached from the previous sample are not served for
    // the new one. Null is a valid argument: the accessors below then report no frames and no
    // channels.
    void bind(const BSample* sample)
    {
        sample_ = sample;
        record_->sample = nullptr;
        record_->clear();
    }
    const BSample* sample() const noexcept { return sample_; }
    int32_t frameCount() const override { return sample_ ? sample_->playback.frameCount : 0; }
    int32_t channelCount() const override { return sample_ ? sample_->playback.channelCount : 0; }
    double sampleRate() const override { return sample_ ? sample_->playback.sampleRate : 44100.0; }
    // Returns false with a value of 0 when no sample is bound; otherwise the answer is the one
    // cachedValue reports.
    bool readFrame(int32_t frame, int32_t channel, float& value) override
    {
        bool ok = false;
        value = sample_ ? sample_->cachedValue(*record_, frame, channel, ok) : 0.0f;
        return ok;
    }

private:
    const BSample* sample_ = nullptr;
    std::unique_ptr<SampleFrameCacheRecord> record_ = std::make_unique<SampleFrameCacheRecord>();
};

// Holds one envelope at a time, so going back and forth between two samples computes it afresh at
// each change.
struct EnvelopeCache {
    SampleRmsSource source;
    RmsEnvelope envelope;
    // What the sample held when the envelope was made: another sample at
    // the same address, or new audio, does not find it.
    const void* audio = nullptr;
    // No real frame count is -1, so an empty cache matches no sample.
    int32_t frames = -1;
};

EnvelopeCache& envelopeCache()
{
    static EnvelopeCache* cache = new EnvelopeCache; // never torn down: samples may outlive static teardown
    return *cache;
}

// 100000 frames at 44100 Hz give 2.268 s. A sample under half a millisecond rounds to 0, as a
// missing sample rate does, so callers must test for a positive result before dividing by it.
double sampleSeconds(const BSample& sample)
{
    if (sample.playback.sampleRate <= 0)
        return 0.0;
    // Rounded to whole milliseconds.
    return std::round(double(sample.playback.frameCount) / sample.playback.sampleRate * 1000.0) / 1000.0;
}

// Adds an entry at `frame` unless one is there, keeping the order.
void addBoundary(std::vector<BSliceEntry>& entries, int32_t frame)
{
    // The binary search needs entries that rise by position. An entry already at the frame stays
    // as it is, with its flags.
    auto at = std::lower_bound(entries.begin(), entries.end(), frame,
                               [](const BSliceEntry& e, int32_t f) { return e.position < f; });
    if (at != entries.end() && at->position == frame)
        return;
    entries.insert(at, BSliceEntry{frame, float(frame), 0});
}

} // namespace

// Returns a copy, so a caller can walk or edit the entries while the list itself is replaced.
std::vector<BSliceEntry> sliceEntries(const BSliceList& list)
{
    const BSliceEntry* e = list.entries();
    const int32_t n = list.count();
    return e && n > 0 ? std::vector<BSliceEntry>(e, e + n) : std::vector<BSliceEntry>{};
}

// Fills a separate list first and then swaps the blocks, so a failed allocation happens before
// `list` is touched. The end position is stored apart from the entries and is not derived from the
// last of them.
bool storeSliceEntries(BSliceList& list, const std::vector<BSliceEntry>& entries, int32_t end)
{
    BSliceList fresh;
    if (fresh.resizeList(int32_t(entries.size()), end) != kHeapOk)
        return false;
    std::copy(entries.begin(), entries.end(), fresh.entries());
    list.swapBlocks(fresh);
    return true;
}

// The returned reference points into the one shared cache. A later call for another sample, or an
// invalidation, changes what it refers to, so copy the values if they must last longer.
const std::vector<float>& sampleRmsEnvelope(const BSample& sample, int32_t window, float cutoff)
{
    EnvelopeCache& cache = envelopeCache();
    // Compares addresses and the frame count, not the audio itself. Audio rewritten in place with
    // the same length still matches, so such an edit must call invalidateSampleRmsEnvelope.
    if (cache.source.sample() != &sample || cache.audio != sample.audio.data() ||
        cache.frames != sample.playback.frameCount) {
        cache.envelope.invalidate();
        cache.source.bind(&sample);
        cache.audio = sample.audio.data();
        cache.frames = sample.playback.frameCount;
    }
    // The filter lives for one computation: it draws on the engine's pools.
    BFilterRmsHighPass highPass;
    cache.envelope.compute(cache.source, window, cutoff, &highPass);
    return cache.envelope.values();
}

// Also lets go of the sample pointer, so the cache does not refer to a sample that is about to be
// destroyed.
void invalidateSampleRmsEnvelope()
{
    envelopeCache().envelope.invalidate();
    envelopeCache().source.bind(nullptr);
    envelopeCache().audio = nullptr;
    envelopeCache().frames = -1;
}

// --- Slice-table copies ---------------------------------------------------------

void BZone::copyEnabledSlices(SliceTable& target) const
{
    // Emptied before anything can fail, so that no enabled slices, no slice list or a failed
    // allocation all leave an empty table. convertGroupSpeedToZoneTempo tests the count for this.
    target.list.free();
    target.indices[0] = -1;
    std::vector<BSliceEntry> kept;
    if (const BSliceList* list = sliceList())
        for (const BSliceEntry& e : sliceEntries(*list))
            if ((e.flags & kEnabledSliceFlag) != 0)
                kept.push_back(BSliceEntry{e.position, float(e.position), e.flags});
    if (kept.empty())
        return;
    // The header holds the zone's marker count beside the enabled count.
    if (target.list.resizeList(int32_t(kept.size()), sliceList()->count()) != kHeapOk)
        return;
    std::copy(kept.begin(), kept.end(), target.list.entries());
}

// Overwrites one existing entry and does not grow the table. An empty list or an index out of
// range on either side leaves the table unchanged.
void SliceTable::setEntryFromSlicer(int32_t index, const BSliceList& result, int32_t sliceIndex) noexcept
{
    BSliceEntry* to = list.entries();
    const BSliceEntry* from = result.entries();
    if (!to || !from || index < 0 || index >= list.count() || sliceIndex < 0 || sliceIndex >= result.count())
        return;
    to[index].position = from[sliceIndex].position;
    to[index].value = from[sliceIndex].value;
    to[index].flags = from[sliceIndex].flags;
}

// --- Tempo and slicers -------------------------------------------------------------

double BZone::tempoBpm() const
{
    if (!sample)
        return 0.0;
    const double seconds = sampleSeconds(*sample);
    const double num = measureNum;
    const double denom = measureDenom;
    if (seconds <= 0.0 || num <= 0.0 || denom <= 0.0)
        return 0.0;
    // The tempo in quarter notes per minute if the whole sample were exactly one measure, times
    // the zone's scaling. A 2 s sample in 4/4 gives 240 / 4 * 4 / 2 = 120.
    const double t = 240.0 / denom * num / seconds * tempoScaling;
    // Written as a negated test so that NaN is refused together with zero and negative scaling.
    if (!(t > 0.0))
        return 0.0;
    // From here the length is expressed in bars, beats and thousandths of a beat, and the tempo is
    // worked out again from those whole numbers. At 2 s, 4/4 and a scaling of 1.01, t is 121.2,
    // the length is 1 bar, 0 beats and 40 thousandths, and the result is 4.04 / 2 * 60 = 121.2.
    // The 0.01 keeps a quotient that falls just short of a whole number from losing a unit.
    const double beat = 60.0 / t;
    const double bars = std::floor(seconds / (num * beat) + 0.01);
    const double beats = std::floor((seconds - bars * num * beat) / beat + 0.01);
    const double thousandths = std::floor((seconds - bars * num * beat - beats * beat) / (beat * 0.001) + 0.01);
    if (bars == 0.0 && beats == 0.0 && thousandths == 0.0)
        return 0.0;
    return (num * bars + beats + thousandths / 1000.0) / seconds * 60.0;
}

// Looks for sudden rises in the RMS envelope and replaces the slice list with them. The result
// counts all stored entries, including the first and the closing one. On 0 the old list is still
// there, though the sensitivity may already have been stored.
int32_t BZone::detectTransientSlices(float sensitivity, float minimumMs)
{
    if (!sample)
        return 0;
    slicerSens = sensitivity;
    // Falls as sensitivity rises: about 128 at 0, 11.3 at 0.5 and 1 at sensitivity 1, where the
    // smallest rises pass.
    const double threshold = std::exp((1.0 - double(sensitivity)) * 4.8520303);
    const std::vector<float>& envelope = sampleRmsEnvelope(*sample, kEnvelopeWindow, kEnvelopeCutoff);
    if (envelope.empty())
        return 0;
    const int32_t length = sample->playback.frameCount;
    // The minimum distance in frames, kept within 100 to 20000: 50 ms at 44100 Hz is 2205 frames,
    // while 1 ms would be 44 and becomes 100.
    const int32_t hold =
        std::clamp(int32_t(double(sample->playback.sampleRate) * double(minimumMs) * 0.001), 100, 20000);
    // sampleEnd is an offset from the end of the sample, so a trimmed end is negative. With 48000
    // values and a sampleEnd of -1000 the scan stops at 46760.
    const int64_t scanEnd = int64_t(envelope.size()) - kEnvelopeWindow + sampleEnd;
    std::vector<BSliceEntry> entries{BSliceEntry{0, 0.0f, 0}};
    // Starts slightly above zero so that silence does not divide zero by zero below.
    double sum = 0.000001;
    int32_t holding = 0;
    int32_t onsets = 0;
    // Begins one past the start because each value is compared with the one before it.
    for (int64_t i = int64_t(sampleStart) + 1; i < scanEnd; ++i) {
        if (i <= 0 || i >= int64_t(envelope.size()))
            continue;
        sum += envelope[size_t(i)];
        double mean;
        if (i < 800) {
            mean = sum / double(i);
        } else {
            sum -= envelope[size_t(i - 800)];
            mean = sum * 0.00125;
        }
        // Tested after the sum is updated, so the mean goes on following the audio while onsets
        // are being held off.
        if (holding > 0) {
            --holding;
            continue;
        }
        // The rise is measured against the mean level, so quiet passages are judged like loud
        // ones. A rise of 0.01 at a mean of 0.1 scores 4, which passes at sensitivity 1 but not at
        // 0.5.
        if ((double(envelope[size_t(i)]) - envelope[size_t(i - 1)]) / mean * 40.0 > threshold) {
            // A rise this early belongs to the slice at frame 0, and one past the limit is
            // dropped. Both still start the hold.
            if (i > kEnvelopeWindow && onsets < kMaxOnsets) {
                entries.push_back(BSliceEntry{int32_t(i), float(i), 0});
                ++onsets;
            }
            holding = hold;
        }
    }
    // Either branch leaves an entry at the sample's length as the last one, which closes the final
    // slice.
    if (entries.size() > 1 && entries.back().position > length)
        entries.back() = BSliceEntry{length, float(length), 0};
    else
        entries.push_back(BSliceEntry{length, float(length), 0});
    if (!sliceList_)
        sliceList_ = std::make_unique<BSliceList>();
    if (!storeSliceEntries(*sliceList_, entries, length))
        return 0;
    return int32_t(entries.size());
}

// Lays slices one note unit apart from the anchor on and replaces the whole list. The new entries
// carry no flags: rebuildSlices marks the first one, which sits at the anchor, as fixed again, and
// a caller that wants the enabled flags back must save them beforehand.
int32_t BZone::buildGridSlices()
{
    if (!sample)
        return 0;
    int32_t anchor = 0;
    if (const BSliceList* list = sliceList())
        for (const BSliceEntry& e : sliceEntries(*list))
            if ((e.flags & kFixedSliceFlag) != 0) {
                anchor = e.position;
                break;
            }
    const int32_t length = sample->playback.frameCount;
    const double tempo = tempoBpm();
    // Frames per note unit, with the fraction kept. At 120 bpm, a 1/16 unit and 44100 Hz this is
    // 44100 * (1 / 120 * 240 / 16) = 5512.5.
    const double step = fixedUnitDenom > 0 && tempo > 0.0
                            ? double(sample->playback.sampleRate) * (double(fixedUnitNum) / tempo * 240.0 /
                                                                     double(fixedUnitDenom))
                            : 0.0;
    std::vector<BSliceEntry> entries;
    if (!(step > 0.0) || length <= 0) {
        // No usable step: the start and the end only.
        entries.push_back(BSliceEntry{anchor, float(anchor), 0});
        if (length > 0)
            entries.push_back(BSliceEntry{anchor + length, float(anchor + length), 0});
    } else {
        // Each offset is multiplied out from k, not added up, so rounding does not build up: a
        // step of 5512.5 gives 0, 5512, 11025, 16537. The loop ends on the offset that is capped
        // at the length, which becomes the closing entry.
        for (int64_t k = 0;; ++k) {
            const double offset = std::min(std::floor(double(k) * step), double(length));
            const int32_t position = anchor + int32_t(offset);
            entries.push_back(BSliceEntry{position, float(position), 0});
            if (offset >= double(length))
                break;
        }
    }
    if (!sliceList_)
        sliceList_ = std::make_unique<BSliceList>();
    if (!storeSliceEntries(*sliceList_, entries, length))
        return 0;
    return int32_t(entries.size());
}

// --- The playback slice table ---------------------------------------------------------

void BZone::rebuildSlices(bool direct)
{
    // The slice list is the source that edits change. The playback table is derived from it, so
    // call this after any change to the list, the sample range or the loops.
    BSliceList* list = sliceList();
    if (!list || !sample || gridMode == kGridModeNone)
        return;
    BSliceEntry* edited = list->entries();
    const int32_t n = list->count();
    // A fixed grid needs an anchor, and buildGridSlices looks for one. The flag goes into the
    // zone's own list, before the copy below, so both the list and the playback table carry it.
    if (gridMode == kGridModeFixed && edited && n > 0 &&
        std::none_of(edited, edited + n, [](const BSliceEntry& e) { return (e.flags & kFixedSliceFlag) != 0; }))
        edited[0].flags |= kFixedSliceFlag;

    // The boundaries added below go into this copy, so the range and loop edges do not show up as
    // markers in the edited list.
    std::vector<BSliceEntry> entries = sliceEntries(*list);
    const int32_t frames = sample->playback.frameCount;
    addBoundary(entries, sampleStart);
    addBoundary(entries, frames + sampleEnd);
    for (int32_t i = 0; i < kLoopsPerZone && i < 8; ++i) {
        BLoop& loop = loops[i];
        if (loop.mode <= 2)
            continue;
        // Shortens the zone's own loop, not a copy: with 1000 frames, a start of 800 and a length
        // of 400 it becomes 200. The sum is taken in 64 bits so that it cannot overflow.
        if (int64_t(loop.loopStart) + loop.loopLength > frames)
            loop.loopLength = frames - loop.loopStart;
        addBoundary(entries, loop.loopStart);
        addBoundary(entries, loop.loopStart + loop.loopLength);
    }

    // Table 1 is the spare. It is filled completely before it trades places with table 0, so a
    // failed allocation leaves the current table in place.
    SliceTable& fresh = sliceTables[1];
    if (!storeSliceEntries(fresh.list, entries, list->endPosition()))
        return;
    fresh.sampleRate = SliceTable::kDefaultSampleRate;
    std::fill(std::begin(fresh.indices), std::end(fresh.indices), -1);
    for (BLoop& loop : fresh.loops)
        loop.reset();
    for (int32_t i = 0; i < 8 && i < kLoopsPerZone; ++i) {
        const BLoop& loop = loops[i];
        // Mode 1 is taken here although it added no boundaries above, so its edges move to the
        // next entries at or after them.
        if (!(loop.mode == 1 || loop.mode > 2))
            continue;
        BLoop& unit = fresh.loops[i];
        unit.mode = loop.mode;
        unit.loopCount = loop.loopCount;
        // The loops of a slice table count slices, not frames. With entries at 0, 1000, 2000 and
        // 3000, a loop from 1000 with length 2000 becomes start 1, length 2. If no entry reaches
        // the loop's end the length stays 0, and a start that is not found becomes 0.
        int32_t startIndex = -1;
        unit.loopLength = 0;
        for (size_t k = 0; k < entries.size(); ++k) {
            if (startIndex < 0 && entries[k].position >= loop.loopStart)
                startIndex = int32_t(k);
            if (startIndex >= 0 && int64_t(entries[k].position) >= int64_t(loop.loopStart) + loop.loopLength) {
                unit.loopLength = int32_t(k) - startIndex;
                break;
            }
        }
        unit.loopStart = std::max(startIndex, 0);
        unit.workingStart = unit.loopStart;
        unit.workingLength = unit.loopLength;
    }

    BEngine* owner = engine();
    if (direct || !owner) {
        exchangeSliceTables(sliceTables[0], sliceTables[1]);
    } else {
        SliceTable* current = &sliceTables[0];
        SliceTable* spare = &sliceTables[1];
        // The job captures pointers to the zone's own tables, so the zone must stay alive until it
        // has run.
        owner->jobQueue().runSync([current, spare]() noexcept { exchangeSliceTables(*current, *spare); });
    }
    // The table the zone had before.
    sliceTables[1].list.free();
}

// --- Group speed to zone tempo ----------------------------------------------------

namespace {

// Beats of the note units 1 .. 21 (BNoteValue::noteIndex); any other unit
// counts as unit 9, one beat.
double beatsOfNoteUnit(int32_t index)
{
    // Not sorted by length: unit 10 is 2/3 of a beat and unit 11 is 1.5, so the order of the
    // entries must be kept.
    static constexpr double kBeats[21] = {64, 32, 16, 8, 4, 8.0 / 3, 2, 4.0 / 3, 1, 2.0 / 3, 1.5,
                                          0.5, 1.0 / 3, 0.75, 0.25, 1.0 / 6, 0.125, 1.0 / 12, 0.0625, 1.0 / 24, 1.0 / 64};
    return index >= 1 && index <= 21 ? kBeats[index - 1] : 1.0;
}

bool isMultipleOf(double value, double step) { return std::fmod(value, step) < 0.001; }

} // namespace

// Moves a group's synced speed into the meter and tempo scaling of its zones. The group ends up
// with speed 1 and the zone lock set, and that lock makes a second call return without converting
// twice.
void BEngine::convertGroupSpeedToZoneTempo(int32_t address, int32_t groupIndex)
{
    BProgram* program = instrumentAt(address);
    BGroup* group = program ? program->group(groupIndex) : nullptr;
    if (!group)
        return;
    BParSrcMode& mode = group->sourceMode;
    if (mode.type < 1 || mode.type > 8 || mode.type == BParSrcMode::kStreaming || mode.zoneLockedSpeed)
        return;
    // The number of beats the played range of a zone stands for, such as 2 beats at speed 2 = 4.
    // It must be read before the fields below are reset.
    const double c =
        mode.noteValue_speed.synced ? beatsOfNoteUnit(mode.noteValue_speed.noteIndex()) * double(mode.speed) : 0.0;
    mode.noteValue_speed.synced = false;
    mode.speed = 1.0f;
    mode.zoneLockedSpeed = true;
    // An unsynced group is still switched to zone-locked speed, but its zones keep their meter and
    // scaling.
    if (!(c > 0.0))
        return;
    for (int32_t z = 0; z < program->zoneCount(); ++z) {
        BZone* zone = program->zone(z);
        // A zone without a sample has no length to scale.
        if (!zone || zone->groupIndex != groupIndex || !zone->sample || zone->sample->playback.sampleRate <= 0 ||
            zone->sample->playback.frameCount <= 0)
            continue;
        zone->measureNum = 4;
        zone->measureDenom = 4;
        // Threes are tested first because every multiple of 3 is also one of 1.5. So 6 beats give
        // 3/4, 4.5 give 3/8 and 4 stay at 4/4.
        if (isMultipleOf(c, 3.0)) {
            zone->measureNum = 3;
        } else if (isMultipleOf(c, 1.5)) {
            zone->measureNum = 3;
            zone->measureDenom = 8;
        }
        const BSample& s = *zone->sample;
        const double zoneMs =
            double(int64_t(s.playback.frameCount) + zone->sampleEnd - zone->sampleStart) / s.playback.sampleRate * 1000.0;
        const double seconds = double(s.playback.frameCount) / s.playback.sampleRate;
        // The unscaled tempo that tempoBpm starts from, so dividing the wanted tempo by it gives
        // the scaling. A 2 s sample holding 4 beats wants 120 and has 120, scaling 1; if only half
        // of it is played, the wanted tempo is 240 and the scaling 2.
        const double oneBar = 240.0 / zone->measureDenom * zone->measureNum / seconds;
        if (zoneMs > 0.0)
            zone->tempoScaling = float((60000.0 / zoneMs * c) / oneBar);
        // A fixed grid depends on the tempo just changed. The enabled slices are copied first
        // because buildGridSlices drops their flags, then merged into the new grid, and the
        // playback table is rebuilt last so that it includes them.
        if (zone->gridMode == BZone::kGridModeFixed) {
            SliceTable enabled;
            zone->copyEnabledSlices(enabled);
            zone->buildGridSlices();
            if (enabled.list.count() > 0 && zone->sliceList())
                mergeMarkers(*zone->sliceList(), enabled.list, true);
            zone->rebuildSlices();
        }
    }
}

// Returns -1 before the zone's loops, meter or grid mode are changed if the markers, tempo or
// sample are missing or the slices cannot be stored.
int32_t BZone::applyLoopSlices(BEngine& engine, int32_t address, int32_t zoneIndex, const SliceInfo& loop)
{
    (void)zoneIndex;
    if (!loop.markersValid || !loop.tempoValid || !sample)
        return -1;
    const int32_t length = sample->playback.frameCount;
    // The positions come from the file: those inside the sample, rising,
    // without repeats.
    std::vector<BSliceEntry> entries;
    // With a length of 1000, markers at 0, 300, 200, 300 and 1200 leave 0 and 300, and the closing
    // entry at 1000 follows.
    for (const SliceMarker& m : loop.markers)
        if (m.frame >= 0 && m.frame < length && (entries.empty() || m.frame > entries.back().position))
            entries.push_back(BSliceEntry{m.frame, float(m.frame), 0});
    if (entries.empty() || entries.front().position != 0)
        entries.insert(entries.begin(), BSliceEntry{0, 0.0f, 0});
    entries.push_back(BSliceEntry{length, float(length), 0});

    // buildInstrumentFromSamples calls this while holding a lock of its own, so EngineLock has to
    // allow nesting.
    EngineLock lock(engine, address < 0 ? -1 : address / 128);
    if (!sliceList_)
        sliceList_ = std::make_unique<BSliceList>();
    if (!storeSliceEntries(*sliceList_, entries, length))
        return -1;
    BLoop& first = loops[0];
    first.loopStart = first.workingStart = 0;
    first.loopLength = first.workingLength = length;
    first.mode = BLoop::kModeOff;
    first.alternatingLoop = false;
    first.loopCount = 3;
    first.loopTuning = 1.0f;
    first.xfadeLength = first.workingXfade = 0;
    first.storedVersion = 96;
    rebuildSlices();
    // The group becomes a beat machine that follows each zone's tempo.
    auto groupValue = [&](BParTag tag, int32_t kind, const void* value) {
        SetEngineParameter(engine, address, tag, kind, value, 0, groupIndex, 0, true, true, true);
    };
    const int32_t off = 0;
    const int32_t beatMachine = BParSrcMode::kSliceMachine;
    const int32_t zoneTempo = 22;
    groupValue(374, BParValueRequest::kPhysical, &off);
    groupValue(403, BParValueRequest::kPhysical, &beatMachine);
    groupValue(407, BParValueRequest::kPhysical, &zoneTempo);
    const double seconds = sampleSeconds(*sample);
    if (seconds > 0.0 && measureNum > 0 && measureDenom > 0)
        tempoScaling = float(loop.tempo / (240.0 / measureDenom * measureNum / seconds));
    if (loop.meterFirst > 0 && loop.meterSecond > 0) {
        measureNum = int8_t(loop.meterFirst);
        measureDenom = int8_t(loop.meterSecond);
    }
    gridMode = kGridModeAuto;
    // The earlier call returns at once if the grid mode was still none. This one runs with the
    // mode set, so the playback table is built from the new slices.
    rebuildSlices();
    const float release = 1.5f;
    groupValue(6, BParValueRequest::kPhysical, &release);
    groupValue(7, BParValueRequest::kPhysical, &release);
    return 0;
}
