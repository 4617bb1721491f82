// A rack slot's own output stage and level records in the render. See
// bank.h.
#include "engine/model/bank.h"
#include "engine/render/buffer_kernels.h"

#include "engine/model/program.h"
#include "gain_stages.h"

#include <algorithm>
#include <cmath>

namespace {

// Bounds the pointer and peak arrays in applyOutputStage, which clamps its channel count to it: a
// request for 20 channels runs the first 16.
constexpr int32_t kStageChannels = 16;

} // namespace

// Slot 0 wins over the list. Otherwise the first number in programList that resolves to a program
// decides, and null means there is none.
BProgram* BProgramContainer::singleProgram() const noexcept
{
    if (programs[0])
        return programs[0];
    for (int16_t number : programList)
        if (BProgram* p = program(number))
            return p;
    return nullptr;
}

// A single slot without a program, or a kind other than single and bank, keeps the neutral targets
// of volume 1 and pan 0.
bool BProgramContainer::applyOutputStage(const BChainRun& run, int32_t channels, int32_t frames,
                                         const float* const* sources, float* const* mixInto, bool replace,
                                         StageSourcePeaks* sourcePeaks) noexcept
{
    float targetVolume = 1.0f;
    float targetPan = 0.0f;
    if (kind() == kSingle) {
        if (const BProgram* p = singleProgram()) {
            targetVolume = p->volume;
            targetPan = p->pan;
        }
    } else if (kind() == kBank) {
        targetVolume = volume;
        targetPan = pan;
    }
    // Setting current equal to target leaves no distance to ramp. This comes before the buffer
    // check, so the flag is used up even when there is no buffer and the function returns false.
    if (gainSnap) {
        currentVolume = targetVolume;
        currentPan = targetPan;
        gainSnap = false;
    }
    if (buffers.elementCount() == 0)
        return false;
    const BMultiChannelProcessBuffer& out = *buffers.element(0);
    const int32_t count = std::clamp(std::min(channels, out.channels), 0, kStageChannels);
    float* ptrs[kStageChannels] = {};
    for (int32_t c = 0; c < count; ++c)
        ptrs[c] = out.channel(c);
    frames = std::clamp(frames, 0, out.frames);
    float peaks[kStageChannels];
    const bool mixed = applyVolumeAndPanStagesMixed(ptrs, count, frames, currentVolume, targetVolume,
                                                    kSlotStageCoefficient, currentPan, targetPan, run.sampleRate,
                                                    run.ramp, sources, peaks, mixInto, replace, sourcePeaks);
    feedOutputMeters(run, ptrs, peaks, count, frames);
    return mixed;
}

void BProgramContainer::feedOutputMeters(const BChainRun& run, const float* const* channels, const float* peaks,
                                         int32_t count, int32_t frames) noexcept
{
    for (int32_t c = 0; c < std::min(count, kStripRecords); ++c) {
        if (!channels[c])
            continue;
        const float peak = peaks[c];
        BLevelHistory& record = stripRecords[c];
        // The index moves before the write, so writeIndex names the newest entry.
        record.writeIndex = (record.writeIndex + 1) % BLevelHistory::kEntries;
        // A peak of 1.6 is recorded as 1.0. For a NaN peak fmin returns its other argument, so
        // that is recorded as 1.0 too, while the test below fails and leaves cleared alone.
        record.entries[record.writeIndex] = {std::fmin(peak, 1.0f), run.blockStamp};
        record.framesPerEntry = frames;
        if (peak > 0.0f)
            record.cleared = 0;
    }
}
