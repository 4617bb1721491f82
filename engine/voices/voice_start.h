#pragma once
// What starting and rendering a voice (BEngine::startZoneVoice, the voice
// modulation inputs) ask of the layers around it: the time-stretch
// engine's voice grant, the start of the voice's sample reading, the zone
// parameters and the inserts that follow key and velocity, the engine's
// per-key time since the last note-on that the release-trigger counter
// reads, and the source mode's speed and re-seating. The defaults stand for
// a rack whose samples read from memory: the instrument's own time-stretch
// pool grants, reading always starts, nothing further to set up, no time
// passed, speed 1.
//
// Threads: audio or render thread, or a control thread while the engine
// lock holds the audio thread. No call may allocate or wait.

#include <cstdint>

struct BNoteRecord;
struct BVoice;
class BEngine;
class BGroup;
class BProgram;
class BZone;

class BVoiceStartServices {
public:
    virtual ~BVoiceStartServices() = default;
    // A group of source mode 8: whether the instrument's time-stretch engine
    // is active and grants a voice for the group's layout (stereo or not).
    // By default the instrument's own pool of time-stretch voices answers:
    // active, and holding two channels for a stereo sample.
    virtual bool grantTimeStretchVoice(BProgram& program, BGroup& group, bool stereo) noexcept;
    // Starts the voice's sample reading (its stream windows, its first
    // regions); false when streaming cannot start. By default the voice
    // takes its windows from the engine's block buffer ring.
    virtual bool startSampleReading(BEngine& engine, BVoice& voice) noexcept;
    // Applies the zone's and group's voice parameters after a successful
    // start.
    virtual void setupZoneParameters(BEngine& /*engine*/, BVoice& /*voice*/) noexcept {}
    // Binds the voice's key- and velocity-dependent insert effects.
    virtual void setupKeyedInserts(BEngine& /*engine*/, BVoice& /*voice*/) noexcept {}
    // The engine's time value for `key` since its last note-on (the unit the
    // release-trigger counter setting counts in).
    virtual float keyTimeSinceNoteOn(int32_t /*key*/) noexcept { return 0.0f; }

    // Of the voice render, for a playing voice: the speed at which its
    // source mode plays (1 without one), and re-seating the source mode on
    // the voice's sample after its play position was moved.
    virtual float sourceModeSpeed(const BVoice& /*voice*/) noexcept { return 1.0f; }
    virtual void reseatSourceMode(BEngine& /*engine*/, BVoice& /*voice*/) noexcept {}
};

// The per-note value of an external source of `kind` at a voice start:
// 6 key position, 7 velocity, 9 release-trigger counter (of a group whose
// release-trigger mode is `releaseTrigger` with counter setting
// `counterSetting`, `keyTime` after the key's last note-on), 10 constant,
// 11/12 a draw of `randomState`. False for any other kind (its value is not
// the start's to set). `key` and `velocity` 0 .. 127.
bool noteSourceValue(int32_t kind, int32_t key, int32_t velocity, bool releaseTrigger, int32_t counterSetting,
                     float keyTime, uint32_t& randomState, float& value) noexcept;

// The frames a "play pos" modulation or a note's start offset may move a
// voice of `zone`: the zone's own range when not negative; else 0 without a
// sample, for a sample streamed from disk or when the zone suppresses the
// derived range; else the sample's frame count.
int32_t zoneStartModRange(const BZone& zone) noexcept;

// Takes the voice out of `note`'s voice list; a voice of another note or
// of none is left alone.
void unlinkNoteVoice(BNoteRecord& note, BVoice& voice) noexcept;
// Takes the voice out of its note's voice list (nothing without a note).
void unlinkVoiceFromNote(BVoice& voice) noexcept;
