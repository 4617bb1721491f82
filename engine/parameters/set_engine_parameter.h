#pragma once
// SetEngineParameter: the one write door into the engine's parameters. The
// editor panels and views, the script built-ins, the thread that runs
// deferred parameter requests and the editing operations write one
// parameter by tag and address. The setter converts the value into the
// parameter's physical value, writes the parameter block that holds it and
// makes the running engine follow: it re-syncs the live effect and
// modulator objects of the slot it wrote (never the other slots of the
// chain), rebuilds derived tables, and takes the engine or slot lock where a
// change cannot reach a playing instrument otherwise.
//
// Arguments (as GetEngineParameter's, get_engine_parameter.h, plus):
// - valueKind: 1 physical, 2 a control position 0..1 (a bipolar tag maps it
//   by 2v - 1), 3 text; ignored by the raw tags 364..547;
// - value: a float for kinds 1 and 2, the NUL-terminated UTF-8 text itself
//   for kind 3; for raw tags a float, a 32-bit integer or a byte at that
//   address, as the tag's field takes it. Null writes nothing;
// - column: for tags 352, 531..533 and 536..545 a column of 16 + n names
//   external source n (0..31);
// - singleTarget: false writes every group selected for editing (the
//   addressed group last) and, with the instrument's editAllBuses, every
//   bus whose slot holds the same effect (the addressed bus last);
// - pushNow: off the engine thread, push the change through a synchronous
//   engine job instead of queueing it for the audio thread;
// - resync: false leaves the convolution settings (tags 285..291)
//   un-synced.
//
// Result: -1 for a described tag (0..363) without a descriptor, before
// anything is written; 0 otherwise, also when the write was refused or
// found nothing to write (refusals are silent). Described tags are recorded
// in BEngine::lastTouchedParameter.
//
// Addresses are checked before anything is written: an instrument and, on
// the group path, a group that exist; effect slots 0..7 (strips 0..3),
// modulators 0..15, sources 0..31, start criteria 0..3, dynamics values
// 0..63, target rows 0..15, table points 0..127, steps 0..31, speakers and
// sources 0..15, script slots 0..4 and the declared script controls.
//
// Threads: the GUI thread, the deferred-request thread, the editing
// operations and, for the script built-ins, the engine's audio thread. On
// the engine thread a group whose lock is held elsewhere is skipped, no spin
// lock is taken, and the tags whose follow-up work would reload samples,
// analyse, size the time-stretch pool or lock the engine (403, 409, 412,
// 495, 498, 499) are refused; a write of a parameter alone allocates
// nothing there. Elsewhere the group's lock is held for the write and its
// re-sync. The convolution tags 495, 498 and 499 lock the whole engine
// around their re-sync and release it even when the re-sync throws.

#include "engine/parameters/par_descriptor.h"

#include <cstdint>

class BEngine;

int32_t SetEngineParameter(BEngine& engine, int32_t address, BParTag tag, int32_t valueKind, const void* value,
                           int32_t column, int32_t groupIndex, int32_t selector, bool singleTarget, bool pushNow,
                           bool resync);
