#pragma once
// The loop crossfade: over the last frames of a forward loop, the material
// one loop length earlier (the frames before the loop start) is blended into
// the voice's frames, so that the wrap from the loop end to the loop start
// has no seam. The sample-frame reader calls it after each read inside a
// loop; the reads of the earlier material go back through the reader.
//
// Threads: the render thread that renders the voice. Nothing here allocates.

#include "engine/voices/play_position.h"

#include <cstdint>

struct BVoice;

// The reads the crossfade asks of the voice's sample-frame reader.
class BVoiceFrameSource {
public:
    virtual ~BVoiceFrameSource() = default;
    // Reads the voice's frames for output frames `from` up to `to` into
    // `channels` (one pointer per sample channel, indexed by output frame),
    // starting at `position` and moving on by `ratio` per frame (times
    // `pitchPerFrame[j]` at output frame j when that is not null), without
    // wrapping at a loop, stopping at `endLimit`. `position` is left where
    // the read stopped. Answers the frames read, or -1 when the read failed.
    // While the voice's stream.secondaryRead is set the reader uses its second
    // stream window.
    virtual int32_t fetchVoiceFrames(BVoice& voice, float* const* channels, PlayPosition& position,
                                     int32_t endLimit, float ratio, bool notUnity, const float* pitchPerFrame,
                                     int32_t from, int32_t to) noexcept = 0;
};

// The buffers of one crossfade: the voice's main channel buffers (holding
// the frames the main read wrote), the render thread's second set that the
// earlier material is read into, the sample's channel count, and the
// thread's per-frame pitch factor (null: none).
struct BLoopCrossfadeBuffers {
    float* const* main = nullptr;
    float* const* secondary = nullptr;
    int32_t channels = 0;
    const float* pitchPerFrame = nullptr;
};

// After a main read that moved the voice from `before` to `after` and wrote
// output frames `done` up to `limit` (at most): when the voice is in a
// forward loop (loop index below 8, mode above 2, not alternating) with a
// crossfade xf = min(crossfade length, loop length - 1, loop start) above 0
// and `after` reached the crossfade region [loopEnd - xf, loopEnd), the
// material one loop length earlier is read for the frames inside the
// region and blended in linearly (the main frames fall from 1 to 0 across
// the region while the earlier ones rise from 0 to 1). Answers the frames
// handled (the skipped ones before the region plus those blended), or -1
// when no crossfade applies or the read failed. A voice in a dry run reads
// but changes no buffer.
int32_t renderLoopCrossfade(BVoiceFrameSource& source, const BLoopCrossfadeBuffers& buffers, BVoice& voice,
                            bool notUnity, PlayPosition before, PlayPosition after, int32_t endLimit,
                            int32_t loopStart, int32_t loopEnd, float ratio, int32_t limit, int32_t done) noexcept;
