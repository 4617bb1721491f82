#pragma once
// One real-time time-stretching and pitch-shifting processor of the kit,
// shaped by what the time machine pro asks of it: feed input frames, run
// the pending work step by step, take the output, flush the tail.
//
// Two kinds: 0 the efficient processor, 1 the high-quality one with
// formant control. Results follow the kit's conventions: 0 or a frame
// count on success, a negative value on failure.
//
// Threads: a processor is used by one thread at a time. Creating it
// allocates (control thread); after its first feed it renders without
// allocating at stretches and pitches the caller keeps within 0.5 .. 2
// (the render thread).

#include <cstdint>
#include <memory>

namespace platform::timestretch {

enum class StretchKind : int32_t { efficient = 0, highQuality = 1 };

class TimeStretcher {
public:
    virtual ~TimeStretcher() = default;

    // Frames of silence-padded input the first feed takes.
    virtual int32_t preProcessFrames() const noexcept = 0;
    // The first feed: `frames` input frames per channel; writes the output
    // that is ready into outputs[c] (at most `capacity` frames) and answers
    // its count, or -1.
    virtual int32_t preProcess(const float* const* inputs, int32_t frames, float* const* outputs,
                               int32_t capacity) noexcept = 0;
    // One step of the work pending from the last feed; 0 while work went
    // on, non-zero once nothing is left.
    virtual int32_t processStep() noexcept = 0;
    // A later feed; 0 on success.
    virtual int32_t processInput(const float* const* inputs, int32_t frames) noexcept = 0;
    // Writes what is ready (at most `capacity` frames) and answers the
    // count, or -1.
    virtual int32_t getOutput(float* const* outputs, int32_t capacity) noexcept = 0;
    // The steps the last feed's work takes.
    virtual int32_t stepCount() const noexcept = 0;
    // The input frames to feed next.
    virtual int32_t inputFramesNeeded() const noexcept = 0;
    // Bounds the input of one feed and the output of one retrieval at
    // `stretch` and `pitch`; negative when unknown.
    virtual int32_t maxFramesNeeded(float stretch, float pitch) const noexcept = 0;
    // Sets stretch (output time ÷ input time) and pitch; `stretch` comes
    // back as granted. 0 on success.
    virtual int32_t setStretchPitch(float& stretch, float pitch) noexcept = 0;
    // Back to the state before the first feed.
    virtual void reset() noexcept = 0;
    // The input position (frames) of the output taken so far.
    virtual double inputPosition() const noexcept = 0;
    // After the input ended: the remaining output into outputs[c]; the
    // count (below 1 once nothing is left).
    virtual int32_t flush(float* const* outputs, int32_t capacity) noexcept = 0;
    // High-quality kind: the formant factor and shift (0 on success); the
    // efficient kind answers 0 and does nothing.
    virtual int32_t setFormant(float factor, float shift) noexcept = 0;
    virtual int32_t setEnvelopeOrder(int32_t order) noexcept = 0;
    // The envelope order last set (kept; this kit has no use for it).
    virtual int32_t envelopeOrder() const noexcept = 0;
    // The formant scale in force (0 for the efficient kind).
    virtual double formantScale() const noexcept = 0;
};

// A processor of the kind for `channels` (1 .. 16) at `sampleRate` Hz; null
// when the kit cannot make one (an exception inside it included).
std::unique_ptr<TimeStretcher> createTimeStretcher(StretchKind kind, int32_t channels, float sampleRate) noexcept;

} // namespace platform::timestretch
