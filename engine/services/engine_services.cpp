/*
 * Edits that grow a list here, slice markers or automation assignments, build the complete
 * replacement first and swap it in only once its memory was obtained, so a failed allocation
 * leaves the old entries standing. The audio and number helpers work directly on what the caller
 * passes and keep nothing between calls. The engine and program members derive their results from
 * the rack: pool and buffer sizes from a voice plan, group targets from the output strips.
 */
#include "engine_services.h"

#include "engine/edit/assignment_lists.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/render/multichannel_buffer.h"
#include "engine/samples/slice_table.h"
#include "engine/voices/voice_planning.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

// ---------------------------------------------------------------------------
// Slice markers

namespace {

// Replaces the list's block by one holding `entries`, keeping its end
// position. The old block stays when the new one cannot be had.
bool replaceEntries(BSliceList& list, const std::vector<BSliceEntry>& entries)
{
    // Filled off to the side, so the list itself is touched only by the final swap.
    BSliceList staged;
    if (staged.resizeList(int32_t(entries.size()), list.endPosition()) != kHeapOk)
        return false;
    std::copy(entries.begin(), entries.end(), staged.entries());
    list.swapBlocks(staged);
    return true;
}

// Hands out a copy that callers may insert into freely; the list changes only through
// replaceEntries. A list without a block gives an empty vector.
std::vector<BSliceEntry> entriesOf(const BSliceList& list)
{
    const BSliceEntry* first = list.entries();
    return first ? std::vector<BSliceEntry>(first, first + list.count()) : std::vector<BSliceEntry>{};
}

} // namespace

int32_t findOrInsertMarker(BSliceList& list, int32_t position, bool& found)
{
    found = false;
    std::vector<BSliceEntry> entries = entriesOf(list);
    const auto at = std::find_if(entries.begin(), entries.end(),
                                 [position](const BSliceEntry& e) { return e.position >= position; });
    if (at == entries.end())
        return -1;
    // Taken before the insert, which invalidates the iterator. With entries 0, 100 and 200,
    // position 150 stops at 200 and becomes index 2, while 250 has already left with -1.
    const int32_t index = int32_t(at - entries.begin());
    if (at->position == position) {
        found = true;
        return index;
    }
    entries.insert(at, BSliceEntry{position, float(position), 0});
    return replaceEntries(list, entries) ? index : -1;
}

bool mergeMarkers(BSliceList& list, const BSliceList& other, bool refresh)
{
    std::vector<BSliceEntry> merged = entriesOf(list);
    const std::vector<BSliceEntry> added = entriesOf(other);
    bool changed = false;
    for (const BSliceEntry& e : added) {
        // Searched afresh for each entry because an insert invalidates iterators. The bisection
        // relies on merged being sorted, and inserting at the found place keeps it so. A position
        // repeated in the other list meets its first copy here and is not added twice.
        const auto at = std::lower_bound(merged.begin(), merged.end(), e.position,
                                         [](const BSliceEntry& m, int32_t p) { return m.position < p; });
        if (at != merged.end() && at->position == e.position) {
            if (refresh && at->flags != e.flags) {
                at->flags = e.flags;
                changed = true;
            }
            continue;
        }
        merged.insert(at, e);
        changed = true;
    }
    // With nothing to change no new block is requested, and the merge counts as done.
    return !changed || replaceEntries(list, merged);
}

// ---------------------------------------------------------------------------
// Delay rings

void moveAudioInto(BMultiChannelDelayBuffer& target, BMultiChannelDelayBuffer& source, int32_t frames) noexcept
{
    if (target.channels <= 0 || target.frames <= 0 || source.channels <= 0 || source.frames <= 0 || frames <= 0
        || !target.data || !source.data)
        return;
    const auto wrap = [](int64_t position, int32_t length) { return int32_t(((position % length) + length) % length); };
    const int32_t start = source.readPosition;
    if (source.framesWritten > 0) {
        const int32_t channels = std::min(target.channels, source.channels);
        // In runs that reach neither ring's end, so the inner loop is a
        // plain add and clear.
        for (int32_t done = 0; done < frames;) {
            const int32_t from = wrap(int64_t(start) + done, source.frames);
            const int32_t to = wrap(int64_t(start) + done, target.frames);
            // Each run is at least 1, since both offsets lie below their ring's length, so the
            // loop ends. With a source of 8 frames, a target of 12, start 6 and 5 frames to move:
            // 2 frames from 6 to 6, then 3 from 0 to 8.
            const int32_t run = std::min({frames - done, source.frames - from, target.frames - to});
            for (int32_t c = 0; c < channels; ++c) {
                float* out = target.channel(c) + to;
                float* in = source.channel(c) + from;
                for (int32_t i = 0; i < run; ++i) {
                    out[i] += in[i];
                    in[i] = 0.0f;
                }
            }
            done += run;
        }
        // The larger count, not the sum, because the moved frames overlay the target's instead of
        // following them: with 100 pending there, 300 here and 128 frames moved, the target ends
        // at 128 and the source at 172.
        target.framesWritten = std::max(target.framesWritten, std::min(source.framesWritten, frames));
        source.framesWritten = std::max(source.framesWritten - frames, 0);
    }
    source.readPosition = wrap(int64_t(start) + frames, source.frames);
}

// ---------------------------------------------------------------------------
// Text patches

void upgradeIndexTableForVersion(uint8_t (&table)[128], int32_t version) noexcept
{
    if (version >= 0x70)
        return;
    // The number of valid entries is also the stored value to be replaced, hence its use in both
    // tests below: at version 0x50, entry 5 holding 32 becomes 128.
    const int32_t valid = version < 0x60 ? 32 : 64;
    for (int32_t i = 0; i < 128; ++i)
        if (i >= valid || table[i] == valid)
            table[i] = kIndexNone;
}

// ---------------------------------------------------------------------------
// Parameter smoothers and the frequency scale

namespace {

bool smootherMoves(const BParameterSmoother& s) noexcept
{
    return std::fabs(s.current[0] - s.target[0]) > 1e-4f || std::fabs(s.current[1] - s.target[1]) > 1e-5f;
}

} // namespace

bool anySmootherMoving1(const BParameterSmoother (&smoothers)[1]) noexcept { return smootherMoves(smoothers[0]); }

bool anySmootherMoving2(const BParameterSmoother (&smoothers)[2]) noexcept
{
    return smootherMoves(smoothers[0]) || smootherMoves(smoothers[1]);
}

bool anySmootherMoving3(const BParameterSmoother (&smoothers)[3]) noexcept
{
    return smootherMoves(smoothers[0]) || smootherMoves(smoothers[1]) || smootherMoves(smoothers[2]);
}

float frequencyToNormalised(float hz) noexcept
{
    const float t = std::clamp((hz - 20.0f) / 19980.0f, 0.0f, 1.0f);
    // x runs from 1 to about 469.7, so its logarithm starts at 0 and does not go negative.
    const float x = 468.71094f * t + 1.0f;
    // Exponent and mantissa of x read as one number: log2 to within the
    // mantissa's straight-line error, which the parabola below mostly
    // takes out again.
    const float l = float(std::bit_cast<int32_t>(x)) * (1.0f / 8388608.0f) - 127.0f;
    const float m = l - std::floor(l);
    // The parabola is 0 at whole powers of two and largest midway: x = 3 reads as 1.5, and adding
    // 0.0867 gives 1.5867 against a true 1.585. The outer factor brings the top of the range,
    // about 8.883, to 1.
    return 0.11257956f * (l + 0.346607f * (m - m * m));
}

// ---------------------------------------------------------------------------
// Automation assignments

namespace {

// Parameters switched on and off: their assignments take values as they come.
bool isOnOffParameter(int32_t tag) noexcept { return tag == 15 || tag == 243 || tag == 314; }

} // namespace

bool BEngine::addAutomationAssignment(int32_t address, int32_t group, int32_t column, int32_t valueIndex, int32_t tag,
                                      int32_t sourceId, int32_t controller)
{
    BHeapArray<BAutomationObject>* list = assignmentList(*this, address, group, tag);
    if (!list)
        return false;
    setInstrumentChanged(address, true, true);
    for (int32_t i = 0; i < list->elementCount(); ++i) {
        // Only a match in all seven fields is a duplicate; the same controller on another column
        // or value index is an assignment of its own.
        const BAutomationObject& a = *list->element(i);
        if (a.adress == uint16_t(controller) && a.adressMode == sourceId && a.parTag == tag && a.ownerGroup == group
            && a.chain == valueIndex && a.ownerAddress == address && a.objIdx == column)
            return false;
    }

    const int32_t count = list->elementCount();
    BHeapArray<BAutomationObject> fresh;
    fresh.setPool(list->pool());
    if (fresh.create(count + 1) != kHeapOk)
        return false;
    for (int32_t i = 0; i < count; ++i)
        *fresh.element(i) = *list->element(i);
    BAutomationObject& added = *fresh.element(count);
    added.ownerAddress = address;
    added.ownerGroup = group;
    added.objIdx = column;
    added.chain = valueIndex;
    added.parTag = tag;
    added.adressMode = sourceId;
    added.adress = uint16_t(controller);
    added.ownerEngine = this;
    // The parameter's present value is read before the swap and applied after it, once the new
    // assignment is in the list.
    const BParValue read = GetEngineParameter(*this, address, tag, BParValueRequest::kNormalised, column, group,
                                              valueIndex);
    float value = 0.0f;
    if (isOnOffParameter(tag)) {
        added.valueKind = 2;
        value = read.asBool() ? 1.0f : 0.0f;
    } else {
        value = read.asFloat();
    }

    swapInAssignments(*this, *list, fresh, address / 128);
    applyAutomationValue(value, address, group, column, valueIndex, tag, 4, 0);
    refreshAutomationViews(*this);
    return true;
}

// ---------------------------------------------------------------------------
// Voice capacity

void BEngine::updateVoiceCapacity(int32_t which, bool lockEngineAround, bool force)
{
    if (which != 1 && which != 2)
        return;
    const BVoicePlan plan = planVoices(rack());
    // Each change gets its own lock and unlock, and when the sizes already match and nothing is
    // forced, this function does not lock the engine.
    const auto suspended = [&](auto&& change) {
        if (lockEngineAround)
            lockEngine(false);
        change();
        if (lockEngineAround)
            unlockEngine();
    };
    if (which == 2 && (force || uint32_t(plan.voices) != voiceCapacity))
        suspended([&] { resizeVoicePool(plan.voices); });
    // Two block buffers go with each voice channel, so 8 channels expect 16. The ring and the DSP
    // memory are resized within one suspension.
    if (force || plan.voiceChannels * 2 != blockBuffers.size())
        suspended([&] {
            resizeBlockBufferRing(plan.voiceChannels);
            resizeVoiceDspMemory();
        });
}

// ---------------------------------------------------------------------------
// Group outputs

void BProgram::resolveGroupOutputs(int32_t groupIndex) noexcept
{
    // A program with an output of its own leaves its groups' targets as they are.
    if (output >= 0 || !engine_)
        return;
    const BOutputConfiguration& outputs = engine_->rack().outputs;
    const auto resolve = [&outputs](BGroup& g) {
        const int32_t setting = std::max(g.afterOutput, 0);
        const int32_t width = setting < 64 ? 2 : 1;
        int32_t ordinal = setting < 64 ? setting : setting - 64;
        g.outputTarget = 0;
        // The ordinal drops only on strips of the wanted width, and the first strip without
        // channels ends the search. With strips of 2, 1 and 2 channels, setting 1 gives strip 2,
        // setting 64 gives strip 1, and setting 65 finds none and keeps 0.
        for (int32_t s = 0; s < BOutputConfiguration::kStrips && outputs.strips[s].numChannels > 0; ++s)
            if (outputs.strips[s].numChannels == width && ordinal-- == 0) {
                g.outputTarget = s;
                return;
            }
    };
    if (groupIndex >= 0) {
        if (BGroup* g = group(groupIndex))
            resolve(*g);
        return;
    }
    for (int32_t i = 0; i < groupCount(); ++i)
        if (BGroup* g = group(i))
            resolve(*g);
}
