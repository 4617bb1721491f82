#pragma once
// Voice limits: when a note has started a voice, enforceVoiceLimits makes
// room for it before it sounds. Each limit that the new voice exceeds picks
// one other voice by the limit's steal mode and fades it out:
// - pooled playback objects (the instrument's time-stretch processors): when
//   fewer than two of the kind the new voice needs are free, a voice holding
//   one gives way (instrument's record);
// - exclusive voice groups: the new voice chokes the voices of other groups
//   whose voice group carries the same exclusive id;
// - the voice group's limit, then the instrument's limit (a bank slot's own
//   record and voices for a bank): counts of active voices less the voices
//   already stolen for this start, compared with "exceeds";
// - the rack's limit: the engine's count of active voices besides the new
//   one is not below it.
//
// Steal modes (BVoiceLimit::mode): 0 any (largest any-mode rank), 1 oldest
// (largest age), 2 newest (smallest age), 3 highest key, 4 lowest key; any
// other mode steals nothing. Only voices without a fade or fading in take
// part; the first in the engine's voice list wins a tie. With
// preferReleased, the best voice whose key is released wins over the best
// of all.
//
// Threads: the audio thread (or a render thread) inside the engine's voice
// start; reads the limit records the editor changes without a lock and
// changes only voice fields and the key marks. Nothing here allocates,
// locks or waits.

#include <cstdint>

class BEngine;
class BProgram;
struct BVoice;
struct BVoiceLimit;

// The instrument's pool of playback objects that some source modes take one
// entry of per voice (the time-stretch processors, kinds 0 and 1). The
// source modes that own the entries answer these; without an answerer no
// voice needs one.
class BPooledPlaybackObjects {
public:
    // The kind of entry the voice's source needs and holds while it plays;
    // -1 when it needs none.
    virtual int32_t pooledKind(const BVoice& voice) noexcept = 0;
    // Entries of `kind` that are free in the program's pool.
    virtual int32_t freeEntries(const BProgram& program, int32_t kind) noexcept = 0;

protected:
    ~BPooledPlaybackObjects() = default;
};

// Enforces the limits for `voice`, which the engine has just started and
// counted. Nothing for an audition voice (it is not an instrument's).
void enforceVoiceLimits(BEngine& engine, BVoice& voice, BPooledPlaybackObjects* pooled = nullptr) noexcept;

// The value a steal mode compares for "kill any": the blocks the voice has
// rendered plus one, so that every voice ranks above the mode's start value
// and the voice that has sounded longest is taken first.
int32_t anyModeRank(const BVoice& voice) noexcept;

// Fades a stolen voice out over `fadeTimeMs` (below 1 ms: 1 ms for a voice
// that has sounded, at once for one that has not), finishing it at the end;
// nothing for a finished voice. Then marks its key for the keyboards.
void stealVoice(BEngine& engine, BVoice& victim, int32_t fadeTimeMs) noexcept;

// Marks a voice's key as stolen in both key-state tables (the second byte
// of the key's entry) when the key is 0 .. 127 and no instrument, or the
// voice's, is open in the editor.
void markStolenKey(BEngine& engine, const BVoice& voice) noexcept;
