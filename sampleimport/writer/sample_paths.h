#pragma once
// Sample references between files: turning a reference written relative to
// the file that holds it into a full path, a full path back into such a
// reference, and the program's encoded "@" form of a path.
//
// Paths come in two shapes. Windows-form paths (a drive letter and ":\",
// "\" between the parts) come from source files and other machines; their
// components compare without regard to letter case. POSIX paths ("/" is the
// root and the separator) are this system's own; their components compare
// exactly, because the file system is case-sensitive. A path is treated by
// the shape of its own separator (GetPathSeparator). None of the functions
// touches the file system and none fails: every input yields a text.
//
// Threads: pure functions of their arguments; any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// The full path of `reference` seen from `base`, the path the reference
// belongs to (a file's own path, or a folder path). In order:
// 1. A drive path (":\" as its characters 2 and 3) or a POSIX absolute path
//    (first character "/") is returned unchanged.
// 2. A reference that begins with "..\" or "../", or holds no "\" and no
//    "/" (a bare file name), is walked from the base's folder: ".." goes one
//    folder up (never above the root), every other component is appended
//    with the base's separator.
// 3. Any other reference (Samples\a.wav, \a.wav, \\server\x.wav) is appended
//    to the base text itself with the base's separator: a file base gives
//    "C:\Kits\kit.sfz\Samples\a.wav", so pass a folder when that is meant.
std::u16string ResolveRelativePath(std::u16string base, std::u16string reference);

// `target` relative to the folder of the file named by `base`.
// When the first components differ (another drive or volume) the target comes
// back unchanged and `levels` is not touched. When both lie in one folder the
// result is the target's file name and `levels` is not touched. Otherwise,
// with `levels` -1 on entry the upward steps are written as "..\" (or "../"
// for a POSIX target) prefixes; with any other value `levels` receives the
// number of upward steps and the result starts at the first differing
// component. The components are joined with the target's own separator.
// The base's file name never counts as a matching folder: a target below a
// folder named like the base file (base C:\Lib\x.zqi, target
// C:\Lib\x.zqi\a.wav) gives x.zqi\a.wav.
std::u16string MakeRelativePath(const std::u16string& target, const std::u16string& base, int32_t& levels);
// MakeRelativePath with `levels` -1: the relative reference with its "..\"
// prefixes, or the target itself when it lies on another drive or volume.
std::u16string RelativePath(std::u16string target, std::u16string base);

// A sample reference read from a drum-kit file, resolved against the kit
// file's path: a bare file name lies in the kit's own sample folder (the kit
// path without its extension, " samples", the separator, the name); a
// reference starting with ".." and any other relative reference go through
// ResolveRelativePath with the kit file as the base; a drive or POSIX
// absolute path is returned unchanged.
std::u16string ResolveKitSamplePath(const std::u16string& reference, const std::u16string& kitFile);

// The encoded "@" form of a sample path. The path is cut at its own
// separator; every component but the last loses blanks and control
// characters at both ends. Components are written as they stand (they are
// expected XML-escaped already); the length written for each is its length
// after UnescapeXMLEntities, which is how the program's reader counts it.
// The first component gives "@v001" and the upper-cased drive letter for a
// drive path, "@b" for "..", else "@v" + length + component; further folders
// give "b" for ".." and "d" + length + component otherwise.
// With `index` -1 the path names the sample file itself and the form ends
// with "F-0001" + length + "000" + file name. With any other index the path
// is the container file holding the sample: its last component becomes
// "g" + length + name, followed by "d001sF", the index as five digits, the
// plain length of `name` (the sample's name inside the container), "000" and
// the name. Lengths of 1000 and more keep their last three digits. A path of
// one component gives a form without the leading "@".
std::u16string EncodeSamplePath(const std::u16string& path, int32_t index, const std::u16string& name);
inline std::u16string EncodeContainerSamplePath(const std::u16string& path, int32_t index,
                                                const std::u16string& name)
{
    return EncodeSamplePath(path, index, name);
}

// EncodeSamplePath of a container reference (index other than -1) whose
// folder names, container name and entry name are plain texts: each is
// XML-escaped with EscapeXMLValue (entities and the percent layer) and its
// length is counted as the program's reader sees it once the entities are
// decoded. This is the form a zone's reference takes in a document.
std::u16string EncodeEscapedContainerPath(const std::u16string& containerPath, int32_t index,
                                          const std::u16string& entryName);

// The path written in an encoded form; a text that does not begin with "@"
// comes back unchanged. Records: "b" adds "..\"; "v" + name starts a drive
// path ("C:\"), and an empty "v000" the POSIX root, after which the
// separator is "/"; "d" adds a folder; "f"/"F" add the separator and the file
// name (their second text is skipped); "m" appends its text; "s", "g" and
// unknown codes are skipped. Every length stops at the end of the text.
std::u16string DecodeSamplePath(const std::u16string& text);

// The path's components at `separator`: every component except the last is
// trimmed of codes 1 to 32 at both ends (a file name keeps its blanks);
// empty components stay.
std::vector<std::u16string> SplitPathComponents(const std::u16string& path, const std::u16string& separator);

// The length field of an encoded record: the last three digits of the
// decimal value, zero-padded ("007", "042"; 1234 gives "234").
std::u16string EncodedLength(std::size_t length);

} // namespace morvex
