#pragma once
// The modulators of an SFZ region beyond the fixed ampeg_/fileg_/pitcheg_
// envelopes and the amplfo_/fillfo_/pitchlfo_ LFOs: the flexible envelopes
// (egN_...), the numbered LFOs (lfoN_...) and the controller, aftertouch,
// key-tracking and random modulations, written into the region's zone.
//
// Order of use, within the translation of one region: GetSFZFlexRoutings
// first (which envelopes and LFOs drive which targets), then
// GetSFZFlexEnvelope and GetSFZLFOParams for each flagged one, and
// GetSFZModulations last.
//
// Routings go into the zone through CZantrelStruct::MergeMod, each with a
// target code, a source code, the lowest amount, the span (the highest is
// lowest + span - 1) and the amount. Targets: 1 filter cutoff, 24 filter
// resonance, 2 volume, 3 pan, 4 pitch, 14/15 rate/depth of LFO 1, 17/18 of
// LFO 2, 48/49 of LFO 3. Sources: 7, 8, 26 LFO 1, 2, 3; 3 channel
// aftertouch; 16 polyphonic aftertouch; 6 key tracking; 20 random; 256 + n
// MIDI controller n.
//
// Threads: stateless; the conversion's thread.

#include "sampleimport/formats/sfz/sfz_opcodes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

class CZantrelStruct;

// Which of the zone's envelopes and LFOs a flexible envelope or a numbered
// LFO replaces, and the opcode prefix ("eg1", "lfo2") that names it.
class FlexEnvLFOStruct {
public:
    FlexEnvLFOStruct() = default;
    virtual ~FlexEnvLFOStruct() = default;

    // Set by egN_volume / egN_amplitude, egN_cutoff / egN_cutoff2, egN_pitch.
    bool egAmp = false;
    bool egFilter = false;
    bool egPitch = false;
    // Set by lfoN_volume / lfoN_amplitude, lfoN_cutoff / lfoN_cutoff2,
    // lfoN_pitch, lfoN_pan, lfoN_resonance / lfoN_resonance2.
    bool lfoAmp = false;
    bool lfoFilter = false;
    bool lfoPitch = false;
    bool lfoPan = false;
    bool lfoResonance = false;
    // The name up to its first "_"; the last opcode in list order wins.
    std::u16string egAmpPrefix;
    std::u16string egFilterPrefix;
    std::u16string egPitchPrefix;
    std::u16string lfoPitchPrefix;
    // Also set by lfoN_pan.
    std::u16string lfoAmpPrefix;
    // Also set by lfoN_resonance.
    std::u16string lfoFilterPrefix;
};

// The number of LFO routing texts: the LFO numbers 0..127.
inline constexpr int32_t kSFZLfoCount = 128;

// Sets the flags and prefixes of `flex` from the region's opcode names, and
// fills `routings` (resized to kSFZLfoCount empty texts first): text N lists
// the targets of lfoN in list order as "code|amount" pairs joined by "|"
// (lfo3_cutoff=1200 then lfo3_pitch=50 give "1|1200|4|50"). Names are
// compared exactly. A name with "eg" or "lfo" at its start but no "_",
// another target, or an LFO number that is not 0..127 sets nothing.
void GetSFZFlexRoutings(
    const SFZOpcodeLists& lists, std::vector<std::u16string>& routings, FlexEnvLFOStruct& flex);

// Zone LFO index + 1 (index 0..2; another index changes nothing) from
// prefix_wave (SFZ wave 0..7 to the zone's codes 1, 0, 10, 3, 10, 10, 11,
// 12; any other 1), prefix_freq (Hz), prefix_delay and prefix_fade
// (seconds), absent opcodes 0.
void GetSFZLFOParams(
    CZantrelStruct& zone, const SFZOpcodeLists& lists, const std::u16string& prefix, int32_t index);

// Zone envelope `index` (0 pitch, 1 filter, 2 amplitude) from the points of
// the flexible envelope `prefix`: from the sustain point s (prefix_sustain)
// on, the points run while prefix_timeI is present (at most to point 31);
// each point has the time prefix_timeJ (seconds) and the level
// prefix_levelJ x 127 (truncated, limited to 0..127). The envelope's loop
// point is the sustain point, within its points. The zone keeps at most 11
// points (CEnv::SetPoints).
void GetSFZFlexEnvelope(
    CZantrelStruct& zone, const SFZOpcodeLists& lists, const std::u16string& prefix, int32_t index);

// Merges the region's modulation routings into the zone and returns 2:
// - only when an LFO target flag is set: every pair of `routings`, amount
//   range -100..100 (pitch -2400..2400), from LFO 3 (cutoff, resonance),
//   LFO 2 (volume, pan) or LFO 1 (pitch), which is marked in use;
// - fil_keytrack (range 1200), fil_random, cutoff_chanaft, cutoff_polyaft
//   (range 9600) when not 0;
// - the first cutoff_ccN (range 9600) and gain_ccN (-144..48), even with
//   the value 0 (MergeMod drops routings without an amount);
// - for the LFOs pitchlfo_ (1), amplfo_ (2) and fillfo_ (3): depthccN and
//   freqccN, and depth/freq by channel or polyphonic aftertouch when not 0,
//   to the LFO's depth (range 1200) or rate (range 200).
// A controller number outside 0..127 makes no routing.
int32_t GetSFZModulations(CZantrelStruct& zone, const SFZOpcodeLists& lists,
    const std::vector<std::u16string>& routings, const FlexEnvLFOStruct& flex);

} // namespace morvex
