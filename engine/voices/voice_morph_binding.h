#pragma once
// The voice start's binding of morph effects: every morph effect copy of a
// new voice learns the voice's instrument, group, zone and insert slot
// (which also names it for the engine's display record) and selects, from
// the morph map its "morphMapIdx" names, the map element that holds the
// voice's layers. The source module's modulation inputs are wired here too.
//
// Threads: the voice start (audio thread, or a control thread while the
// engine lock holds the audio thread). Nothing allocates or waits.

#include <cstdint>

class BEngine;
class BMachineBase;
class BProgram;
struct BVoice;

// For each of the voice's eight insert effect copies of class byte 5: the
// display record and the voice's ids, a cleared selection, then, when its
// map index names one of the program's maps that has a lookup table, the
// first element of the entry of the voice's key (type 1: the note; type 2:
// note × 128 + velocity) whose range holds the selector x (type 1: the
// zone's value of the map's controller, 0.5 without one; type 2: (place +
// 0.5) / count of the zone in the map's zones; else 0.5). A map index or a
// zone the program does not have selects nothing. Effects of other classes
// are not touched.
void bindMorphEffects(BEngine& engine, BProgram& program, BVoice& voice, int32_t note, int32_t velocity) noexcept;

// Source-module modulation inputs 0 .. 7 (low) and 8 .. 15 (high): store
// the pointer (null disconnects), then set the modulated flag when any of
// the sixteen is connected. The flag is never cleared here.
void setModulationInputLow(BMachineBase& module, int32_t i, const float* pointer) noexcept;
void setModulationInputHigh(BMachineBase& module, int32_t i, const float* pointer) noexcept;
