#pragma once
// The volume and pan stages of the instrument and rack-slot outputs: bus
// chains (1/180 per frame), rack slots, programs inside a bank and send
// returns (1/1800 per frame). A stage keeps its current volume and pan
// between blocks and moves them towards the targets:
// - volume: while the current value lies outside 0.1 % of the target, every
//   channel runs the one-pole ramp from the stored value and the stored
//   value becomes the ramp's end; otherwise every sample is multiplied by
//   the target and the stored value is left alone;
// - pan, for two channels only: while the current pan lies more than two
//   steps (20 / rate per frame) from the target it moves linearly towards
//   it, clamped at the target, through the thread's ramp buffer; otherwise
//   the target pan is applied as it is. The balance law is
//   ApplyBalanceGain's.
//
// Render threads: no allocation, no lock.

#include <cstdint>

// One-pole coefficients of the stages.
inline constexpr float kBusStageCoefficient = 0.0055555557f;  // 1/180
inline constexpr float kSlotStageCoefficient = 0.00055555557f; // 1/1800

// Whether a stage at `current` must ramp towards `target`.
bool stageNeedsSmoothing(float current, float target) noexcept;

// The volume stage over `channels` channels of `frames` frames (null
// channel pointers are skipped), then the pan stage (nothing unless `count`
// is 2). `ramp` holds at least `frames` floats of the render thread;
// `sampleRate` is in Hz. Where the volume holds at its target and the pan
// needs no ramp, both gains are applied in one pass over the frames: the
// same products, in the same order, as the two stages one after the other.
// With `sources` the stages take channel c from sources[c] (silence where
// it is null) and leave the result in channels[c]: the bits of copying them
// in first, without the copy's pass where both gains hold. With `peaks`
// (`count` floats) each channel's largest magnitude after the stages
// (peakMagnitude's answer, 0 for a null channel), taken in the same pass
// where both gains hold.
void applyVolumeAndPanStages(float* const* channels, int32_t count, int32_t frames, float& volume,
                             float targetVolume, float coefficient, float& pan, float targetPan, float sampleRate,
                             float* ramp, const float* const* sources = nullptr, float* peaks = nullptr) noexcept;
// The same stages, and where both gains hold and `count` is 2 that one pass
// also puts channel c's frames into mixInto[c] (two buffers apart from the
// channels and sources): written over them with `replace`, else added to
// them, the bits of copyBuffer or addBuffer of each channel into its
// buffer afterwards. Answers whether it did; if not, the buffers are as
// they were and the stages ran as applyVolumeAndPanStages runs them.
// With `sourcePeaks`, that one pass from `sources` also takes the largest
// magnitude of each source over the frames (peakMagnitude's answers before
// the stages) and marks them taken; any other route leaves them untaken.
struct StageSourcePeaks {
    float peaks[2] = {0.0f, 0.0f};
    bool taken = false;
};
bool applyVolumeAndPanStagesMixed(float* const* channels, int32_t count, int32_t frames, float& volume,
                                  float targetVolume, float coefficient, float& pan, float targetPan,
                                  float sampleRate, float* ramp, const float* const* sources, float* peaks,
                                  float* const* mixInto, bool replace,
                                  StageSourcePeaks* sourcePeaks = nullptr) noexcept;
