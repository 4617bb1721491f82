#pragma once
// Reading SFZ text into header blocks (sfz_document.h describes the text).
//
// Files are read whole with LoadFile, up to 31,999,999 bytes, and end at the
// first zero byte. Their bytes are UTF-8 when they are valid UTF-8 (a byte
// order mark is dropped), else Windows-1252.
//
// "#include" paths are taken relative to the folder of the top file, also
// inside included files, with "/" or "\" between the parts, and looked up
// ignoring case when the exact name does not exist. An include is refused,
// logged and skipped when it is missing or unreadable, when its path leaves
// the top file's folder (after "..", absolute paths and symbolic links are
// resolved), when it would be the 33rd nested level, when the file is
// already open further up the chain of includes, or when its text would
// take the characters of the instrument past 31,999,999 in all. A text read
// without a file (SplitSFZHeaders with an empty path) refuses every include.
//
// Problems are written to the session log; nothing here throws for bad
// input, asks the user or reports to AssertFailed.
//
// Threads: stateless; any thread.

#include "sampleimport/formats/sfz/sfz_document.h"
#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

// The most characters an instrument and its includes may hold.
inline constexpr int64_t kSFZTextLimit = 31'999'999;
// The deepest nesting of includes below the top file.
inline constexpr int32_t kSFZIncludeDepth = 32;

// The text of SFZ file bytes: up to the first zero byte, UTF-8 when valid
// (without a leading byte order mark), else Windows-1252.
std::u16string DecodeSFZText(const uint8_t* bytes, uint64_t count);

// Appends the header blocks of `text`, read as the file `sfzPath` (whose
// folder anchors the includes), to `blocks`, numbering them on from the
// blocks already there.
void SplitSFZHeaders(const std::u16string& text, const std::u16string& sfzPath, SFZHeaderList& blocks);

// The header blocks of the .sfz file at `sfzPath`, replacing `blocks`. False
// (logged, `blocks` empty) when the file cannot be read or is larger than
// the text limit; a readable file without headers gives true and no blocks.
bool ReadSFZFile(const std::u16string& sfzPath, SFZHeaderList& blocks);

} // namespace morvex
