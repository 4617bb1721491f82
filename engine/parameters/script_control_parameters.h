#pragma once
// Reading a script control through its parameter tag: the script-control
// branch of the parameter getter at instrument level. Knobs, sliders,
// switches and XY pads answer every value kind with its expected type, a
// number for kinds 1 and 2, a text for kind 3 and true for kind 4.
//
// Threads: any, without a lock, allocating nothing (the audio thread reads
// script controls when scripts read parameters). Texts live in a buffer of
// the calling thread, valid until that thread's next text read here.

#include "engine/parameters/par_value_request.h"

#include <cstdint>

class BEngine;

// Answers script-control tag `tag` of script slot `column` of the
// instrument at `address` into `answer` and returns true; the row helpers
// decide the control kind, tried knob, slider, switch, XY pad. Returns
// false, leaving `answer` alone, when no helper gives a row of 0 or more
// (the tag belongs to no bank, or only to a lower slot's range): the caller
// gives the unknown-tag answer. A column outside 0..7 (no such script slot)
// gets the empty answer.
//
// Knobs and sliders: kind 1 the value; kind 2 (value - min) / (max - min),
// 0 when max equals min; kind 3 the knob's display text when set, else the
// value printed. Switches: the value. XY pads: axis `selector` of the pad.
// A control the script does not declare reads value, min and max as 0.
bool readScriptControlParameter(const BEngine& engine, int32_t address, int32_t tag, int32_t valueKind,
                                int32_t column, int32_t selector, BParValue& answer) noexcept;
