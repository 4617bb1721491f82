#pragma once
// Script array files (.zqa): a plain text file holding an array's name as
// the script writes it ("%" or "!" included) on the first line, then one
// cell per line, every line ended by LF. No header, version or count.
//
// The readers fill a vector the caller has sized to the array's cell count
// and that the caller swaps in only on success: a refused file leaves the
// array as it was. `message`, when given, receives the text to show the
// user (null when there is none); the caller decides whether to show it.
//
// Threads: any thread but the audio thread (they touch the disk).

#include <cstdint>
#include <string>
#include <vector>

namespace ScriptArrayFiles {

// The largest integer array file that is read.
inline constexpr int64_t kMostIntFileBytes = 524288;

// The integer reader over the bytes of a file: split at blanks, LF and CR
// (empty pieces dropped); the first piece must be `expectedName`, each
// further one a whole decimal number with an optional sign within 32 bits.
bool parseIntArray(const char* expectedName, const char* bytes, size_t size, std::vector<int32_t>& cells,
                   const char** message);
// The text reader over the bytes of a file: split at LF and CR only (empty
// pieces kept, so an empty line is an empty cell); pieces beyond the last
// cell are ignored.
bool parseTextArray(const char* expectedName, const char* bytes, size_t size, std::vector<std::string>& texts,
                    const char** message);

// Reads the file at `path`; false with no message when it cannot be opened
// or its size is 0 (above kMostIntFileBytes for integer files).
bool readIntArrayFile(const char* expectedName, const char* path, std::vector<int32_t>& cells,
                      const char** message);
bool readTextArrayFile(const char* expectedName, const char* path, std::vector<std::string>& texts,
                       const char** message);

// The file text: the name, LF, then each cell and LF (a text cell without
// text as one blank).
std::string intArrayText(const char* name, const std::vector<int32_t>& cells);
std::string textArrayText(const char* name, const std::vector<std::string>& texts);

// Writes the file and answers the bytes written; 0, writing nothing, when
// the last element of the path does not end in ".zqa" (any case) or the
// write fails. The text goes to a file beside the target that is renamed
// over it: a failed write leaves the old file as it was. A target marked
// read-only is not written.
int32_t writeIntArrayFile(const char* name, const std::vector<int32_t>& cells, const char* path);
int32_t writeTextArrayFile(const char* name, const std::vector<std::string>& texts, const char* path);

// Whether the last element of `path` has the extension "zqa" in any case.
bool hasArrayFileExtension(const char* path) noexcept;

} // namespace ScriptArrayFiles
