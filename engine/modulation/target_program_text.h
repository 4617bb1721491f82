#pragma once
// The Mod language text of a modulation target that keeps no stored text of
// its own: generated from the target's settings (destination, table or
// curve, smoothing, inversion) and the kind of modulator that drives it,
// compiled right after it is made (mod_language.h). The text always holds
// the handlers init, note and modulate, in that order: init fills the table
// $c of a shaped target, note readies the smoothing, modulate computes $out
// from $in, $signal and $intensity, smoothed through $a, $b and $d.
//
// Threads: pure; any thread.

#include <cstdint>
#include <string>

class BGroup;
class BModTarget;

// What the text depends on beside the target's own settings.
struct BTargetProgramSource {
    // The driving modulator: internal (an envelope, LFO, ...) or external
    // (a MIDI source or zone envelope).
    bool internal = true;
    // Internal: its type (2 an envelope), the envelope's kind (0 AHDSR, 1
    // flexible, 2 DBD) and its simulate-volume-modulation switch.
    int32_t type = 0;
    int32_t envelopeKind = 0;
    bool envelopeFlag = false;
    // External: its source (6 key position, 7 velocity, ...) and its
    // simulate-envelope-time-modulation switch.
    int32_t source = 0;
    bool sourceFlag = false;
    // The signal swings both ways.
    bool bipolar = false;
    float sampleRate = 44100.0f;
};

// Appends the text for `target` driven by `source`.
void appendTargetProgramText(std::string& text, const BModTarget& target, const BTargetProgramSource& source);

// The text of target `targetIndex` (0 .. 15) of the group's modulator slot
// `slot` (0 .. 15 internal, 16 .. 47 external); `bipolar` as the group's
// synchronisation decides it. Empty when the slot or target does not exist.
std::string generateTargetProgramText(const BGroup& group, int32_t slot, int32_t targetIndex, bool bipolar);
