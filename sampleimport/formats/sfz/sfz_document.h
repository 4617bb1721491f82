#pragma once
// An SFZ instrument as the SFZ reader sees it: the list of its header blocks
// in file order (included files in place), each with its opcodes and the
// scope it inherits from.
//
// The text, as users write it:
// - "//" to the line end and "/* ... */" are comments where a token may begin
//   or after whitespace ("dir//a.wav" is text);
// - "#define $NAME value" defines a name; later "$NAME" in opcode values is
//   replaced, the longest defined name first, without scanning the
//   replacement again; an undefined name stays as written and is logged;
// - "#include "path"" reads another file in place (see sfz_tokenizer.h);
// - the headers "<control>", "<global>", "<master>", "<group>", "<region>",
//   "<curve>" and "<effect>", in lower case; any other "<word>" opens a block
//   that nothing uses (logged);
// - opcodes "name=value": a name of letters, digits and "_"; the value runs
//   to the line end, the next "name=" after whitespace, a "<" or a comment,
//   and is trimmed, so every value may hold spaces and "#" ("sample=D #.wav").
//
// Scopes: a region inherits from the last <control>, <global>, <master> and
// <group> before it; <global> ends the master and the group, <master> ends
// the group, <group> replaces the group. The <control> opcodes
// "default_path" (also "DefaultSamplePath"), "note_offset" and
// "octave_offset" serve every block after them until another control opcode
// changes them.

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

enum class SFZHeaderKind : int32_t {
    ignored, // any header this reader does not know, and upper-case spellings
    control,
    global,
    master,
    group,
    region,
    curve,
    effect,
};

struct SFZOpcode {
    std::u16string name;  // as written
    std::u16string value; // trimmed, defined names replaced
    int32_t line = 0;     // 1-based line in the block's file
};

struct SFZHeaderBlock {
    SFZHeaderKind kind = SFZHeaderKind::ignored;
    // The word between "<" and ">", as written.
    std::u16string tag;
    // In the order written; a name may occur more than once (the last wins).
    std::vector<SFZOpcode> opcodes;
    // The file that holds the header, and its 1-based line there.
    std::u16string file;
    int32_t line = 0;
    // Position in the block list (0-based).
    int32_t index = 0;
    // The blocks this one inherits from (positions in the list), -1 for none.
    int32_t controlBlock = -1;
    int32_t globalBlock = -1;
    int32_t masterBlock = -1;
    int32_t groupBlock = -1;
    // The <control> settings in force at this header.
    std::u16string defaultPath;
    int32_t noteOffset = 0;
    int32_t octaveOffset = 0;
};

using SFZHeaderList = std::vector<SFZHeaderBlock>;

} // namespace morvex
