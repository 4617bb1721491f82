#pragma once
// Names of the files the library writes: the extension appended, short
// names for hardware formats, a number added while the name is taken, and
// texts from source files turned into safe file names.
//
// Threads: stateless; any thread.

#include <cstdint>
#include <string>

namespace morvex {

// The flag word of CheckFileExist.
inline constexpr int32_t kNameNumberWhenTaken = 0x80; // number the name until it is free
inline constexpr int32_t kNameStereoSuffix = 0x100;   // "-L", " L", "-R" or " R" ends the name
inline constexpr int32_t kNameShort12 = 0x200;        // at most 12 characters before the extension
inline constexpr int32_t kNameShort8 = 0x400;         // at most 8 (kNameShort12 wins when both are set)

// Results of CheckFileExist.
inline constexpr int32_t kNameTaken = 0; // the target exists and is kept; `path` names it
inline constexpr int32_t kNameFree = 6;  // `path` names no existing file or folder

// Prepares the target path of a file to write:
// 1. `extension` (with its dot) is appended unless the path ends in it
//    (compared ignoring ASCII case; the path's last "." starts its ending).
// 2. With kNameShort12 or kNameShort8 the name is cut to 12 or 8 characters
//    before the extension; a stereo name (kNameStereoSuffix) is padded with
//    spaces and keeps its suffix, upper-cased, at the end.
// 3. When nothing exists at the path the result is kNameFree. When something
//    does, without kNameNumberWhenTaken the result is kNameTaken; with it the
//    name gains a number (1, 2, ...) until it is free: "Kick 1.wav" for full
//    names, "LongSa_1.wav" for short ones (a note-name or stereo suffix stays
//    behind the number), and the result is kNameFree.
// Existence is tested on the exact text (a target to write).
int32_t CheckFileExist(std::u16string& path, const std::u16string& extension, int32_t flags);

// A name fit for the file systems of hardware samplers: empty for a device
// name ("CON", "AUX", "NUL", "PRN", "CLOCK$", "COM1" to "COM4", "LPT1" to
// "LPT3", compared case-sensitively); otherwise each character whose low 7
// bits are "!", "#" to ")", "-", "0" to "9", "@" to "Z", "^" to "{", "}" or
// "~" is kept and every other becomes "_".
std::u16string SafeFileName(const std::u16string& name);

// The text with each character that may not stand in a long file name
// replaced by "_": the controls 0 to 31 and \ / : * ? " < > |. A name made of
// dots only ("." or "..") becomes as many "_", so that a name read from a
// file can never address a folder. An empty text stays empty.
std::u16string SanitizeFileName(const std::u16string& name);

} // namespace morvex
