#pragma once
// The fixed sections around the programs of a document: the container head
// of each program (CZantrel::CreateContainerHeader, in the writer), the
// voice groups and the instrument-wide polyphony block, and a bank's multi
// sections (64 rack slots, scripts, outputs) with the per-group output
// routing. Every value here is fixed or taken from the writer's members.
//
// Threads: as the writer (one thread at a time).

#include "sampleimport/writer/text_buffer.h"

#include <cstdint>
#include <string>

namespace morvex {

class CZantrel;

// Appends one VoiceGroup element for voice-group slot `slot` to the
// writer's voiceGroupText: `voices` voices ("kill_any" when 1, else
// "kill_oldest"), exclusion group `exclusive` - 1 (an automatically chosen
// slot passes -1), named "VoiceGroup #<slot>" when `named`. The element
// carries the slot as its index, which is how the program places it.
void AddGroupVoiceGroup(CZantrel& writer, int32_t slot, int32_t voices, int32_t exclusive, bool named);

// Appends the container's <Polyphony> block with the instrument-wide voice
// group only (32 voices; "kill_any" when the writer's programMaxVoices is 1).
void AddPolyphonyBlock(const CZantrel& writer, CTextBuffer& buffer);

// The multi sections of a bank: <Parameters> with 8 pairs per slot for the
// 64 slots ("midiChannel_slot000" = 1 ...), <Scripts/>, and <Outputs> with
// 64 physical mappings and nine outputs.
CTextBuffer AddMultiSections();

// One <Output> element.
CTextBuffer AddOutputElement(int32_t index, const std::u16string& name, int32_t channels, int32_t auxIndex);

// The 16 pairs "outRouting_1" to "outRouting_16" of a group on output
// channel `channel` (any value: only the blocks 0 to 15 exist); with
// `split`, an odd channel moves down to the even channel of its pair. Each
// value holds every block up to its own.
CTextBuffer AddOutputRouting(int32_t channel, bool split);

} // namespace morvex
