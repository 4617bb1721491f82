#pragma once
// The opcodes of one SFZ region with everything it inherits, and the
// lookups the conversion reads them with.
//
// SFZOpcodeLists holds parallel lists of names (as written in the file) and
// values (texts), merged block by block: a name already there gets the new
// value in its old place, a new name is appended, so the last value written
// wins. The pairs loop_mode/loopmode, loop_start/loopstart, loop_end/loopend,
// fil_type/filtype, bend_up/bendup, bend_down/benddown and
// default_path/DefaultSamplePath are one opcode each, in merges and lookups.
//
// The lookups ask in lower case and compare exactly, so a name written
// "LoKey" in the file is found only by FindSFZOpcodeValue, which ignores
// case. Key opcodes (lokey, hikey, key, pitch_keycenter, sw_lokey, sw_hikey,
// sw_last, sw_down, sw_up) may hold note names and are read as MIDI note
// numbers, moved by the region's note offset.
//
// Threads: stateless; any thread.

#include "sampleimport/formats/sfz/sfz_document.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

class CZantrelStruct;

struct SFZOpcodeLists {
    std::vector<std::u16string> names;
    std::vector<std::u16string> values;
    // The region's <control> settings: the text put in front of its sample
    // path, and note_offset + 12 x octave_offset in semitones.
    std::u16string defaultPath;
    int32_t keyOffset = 0;
};

// Merges the opcodes of `block` into the lists (the last value of a name
// wins). True when the block held at least one opcode.
bool SanitizeSFZObject(const SFZHeaderBlock& block, SFZOpcodeLists& lists);

// The lists of `region` (a block of `blocks`): its <control>, <global>,
// <master> and <group> blocks, then its own opcodes, merged into empty
// lists, with the region's control settings.
SFZOpcodeLists MergeSFZRegion(const SFZHeaderList& blocks, const SFZHeaderBlock& region);

// The value of the last opcode of `block` named exactly `name`; empty with
// `found` false when there is none.
std::u16string GetSFZOpcodeText(const SFZHeaderBlock& block, const std::u16string& name, bool& found);

// The value of the opcode `name` for the region whose target model is
// `zone`, found or not:
// - "loopmode" and "loop_mode" first read the sample description of the
//   zone again from its sample file when that file exists;
// - a name ending in "ccN" ("cutoff_ccN") finds the first stored name that
//   is the prefix ("cutoff_cc") followed by digits only, and gives its value,
//   "|" and the digits ("2400|1");
// - key opcodes give the note number as decimal text; a value that is no
//   note or lies outside 0..127 counts as absent;
// - an absent opcode gives its default: lokey "0", hikey "127", lovel "0",
//   hivel "127", loop_mode "loop_continuous" when the sample description has
//   a loop, else "no_loop"; offset, end, loop_start, loop_end and
//   pitch_keycenter from the sample description; and the fixed texts of the
//   defaults table; "" for any other opcode.
std::u16string GetSFZOpcodeValueEx(const SFZOpcodeLists& lists, const std::u16string& name, CZantrelStruct& zone,
                                   bool& found);
std::u16string GetSFZOpcodeValue(const SFZOpcodeLists& lists, const std::u16string& name, CZantrelStruct& zone);

// GetSFZOpcodeValue(Ex) of one region's lists and model, and its values
// read as numbers (ValInt, ValSingle). Holds references: it lives no longer
// than the lists and the model.
class SFZOpcodeReader {
public:
    SFZOpcodeReader(const SFZOpcodeLists& lists, CZantrelStruct& zone)
        : lists_(lists)
        , zone_(zone)
    {
    }

    std::u16string text(const std::u16string& name) const;
    std::u16string text(const std::u16string& name, bool& found) const;
    int32_t integer(const std::u16string& name) const;
    float real(const std::u16string& name) const;
    bool present(const std::u16string& name) const;

private:
    const SFZOpcodeLists& lists_;
    CZantrelStruct& zone_;
};

// The value of the first stored name equal to `name` ignoring case, with no
// default and no note conversion; false (value empty) when there is none.
bool FindSFZOpcodeValue(const SFZOpcodeLists& lists, const std::u16string& name, std::u16string& value);

// True for the opcodes whose values may be note names.
bool IsSFZKeyOpcode(const std::u16string& lowerCaseName);

// The MIDI note number of an SFZ key value as decimal text (C4 = 60): a
// number (digits, optionally after "-") is returned trimmed; an empty value
// gives "60"; a note name is a letter a..g in either case, an optional "#"
// or "b", and an octave -1..9 ("eb3" 51, "cb4" 59, "c-1" 0). A name that
// cannot be read or lies outside 0..127 gives an empty text (logged).
std::u16string SFZNoteToNumberText(const std::u16string& value);
// The same as an integer; -1 for an empty text.
int32_t SFZNoteToNumber(const std::u16string& value);

} // namespace morvex
