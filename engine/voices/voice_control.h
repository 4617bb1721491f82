#pragma once
// The parts of a voice's start and release that the object model decides:
// its pitch and key-fade factors, its played range, its output and the
// latency that output adds, and the fast release asked for by a note-off or
// the engine lock.
//
// Threads: audio thread, or a control thread while the engine lock holds
// the audio thread.

#include <cstdint>

struct BVoice;
class BOutputConfiguration;
class BProgram;

// 2^((key - rootKey) / 12) when the group follows the keyboard, else 1.
float keyPitchFactor(int32_t key, int32_t rootKey, bool tracksKeyboard) noexcept;

// The zone's low-key fade: (key - lowKey + 1) / (fadeLength + 1) while the
// key lies less than fadeLength above lowKey, else 1 (also without a fade).
float keyFadeGain(int32_t key, int32_t lowKey, int32_t fadeLength) noexcept;

// The played range of a sample `length` frames long: `start` is sampleStart
// limited to 0 .. length - 4, `end` is sampleEnd (counted back from the end)
// limited to 4 - length .. 0. False, leaving both alone, for a sample
// shorter than 4 frames, whose bounds would cross.
bool clampPlayRange(int32_t sampleStart, int32_t sampleEnd, int32_t length, int32_t& start, int32_t& end) noexcept;

// Sets the voice's output: 0 .. 127 a rack output channel (an output at or
// past the rack's first unused strip becomes 0), 128 .. 1,023 become 0, -1
// the instrument bus, 1,024 and above a group bus. A rack output adds the
// instrument's output latency to the voice's start delay, the instrument
// bus the largest latency of its 16 buses; a group bus adds nothing.
// `program` null adds nothing.
void setVoiceOutput(BVoice& voice, int32_t output, const BProgram* program,
                    const BOutputConfiguration& outputs) noexcept;

// What a fast release asks of the modulation layer.
class BVoiceReleaseModulation {
public:
    virtual ~BVoiceReleaseModulation() = default;
    // Releases the voice's modulators at `frame` of the block.
    virtual void releaseModulators(BVoice& voice, int32_t frame) noexcept = 0;
};

// A fast release at `frame` of the block: ignored before the voice's start
// delay; remembered while the voice's sample loads (deferredRelease, frame,
// argument); otherwise the modulators are released and, unless the voice is
// being freed, release state 1, start frame - startDelay, 10 ms, target -1,
// release flag set.
void requestVoiceRelease(BVoice& voice, int32_t argument, int32_t frame,
                         BVoiceReleaseModulation& modulation) noexcept;
