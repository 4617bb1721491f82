#pragma once
// GetEngineParameter: the one read door into the engine's parameters. The
// editor panels, the host's parameter display and automation, the script
// built-ins and the load and save code name a parameter by tag and address
// and get its physical value, its normalised value (a control position
// 0..1), its display text or whether it exists at that place.
//
// Arguments:
// - address: slot x 128 + program for an instrument (0..8191); 8192 + n for
//   rack output strip n (0..127);
// - tag: 2..363 described tags, 364..545 raw tags, 551..5676 script-control
//   tags;
// - valueKind: 1 physical, 2 normalised, 3 text, 4 existence;
// - column: the slot inside the addressed object (effect slot 0..7, output
//   strip slot 0..3, internal modulator 0..15, external source 16 + n for
//   tags 352 and 536..545 and n for 531..533 (the setter takes 16 + n for
//   these too: write with 16 + n, read with n), start criterion 0..3,
//   dynamics value 0..63, script slot 0..4);
// - groupIndex: a group of the instrument, or negative for the instrument's
//   own parameters;
// - selector: at instrument level the chain in its low 16 bits (-1 and 0 the
//   send slots beside the insert chain, 1 the insert chain, 2 the send slots
//   only, 3..18 bus 0..15); at group level the modulation target row; a
//   sub-index in its high 16 bits for a few tags.
//
// No request fails: an impossible one gets the empty answer (the empty text,
// false or 0 as the kind asks), a tag without a reading at that place the
// unknown-tag answer (the empty text, true or 0). Raw tags (364 and up)
// answer an integer, a bool in the first byte or, for the fields the blocks
// keep as floats, the float, whatever the kind.
//
// Threads: any, without a lock and without allocating; the audio thread reads
// parameters when scripts do. Texts live in buffers of the calling thread,
// valid until that thread's next text read. Two reads change state: tag 465
// clears the surround panner's changed byte after answering it (one reader
// consumes a change), tag 134 publishes the engine's sample rate to the
// Lo-Fi formatters first.

#include "engine/parameters/par_value_request.h"

#include <cstdint>

class BEngine;

BParValue GetEngineParameter(BEngine& engine, int32_t address, BParTag tag, int32_t valueKind, int32_t column,
                             int32_t groupIndex, int32_t selector) noexcept;
