#pragma once
// Paths from three worlds: Windows paths with "\" between the parts,
// classic Mac paths from HFS volumes and sampler CDs with ":", and Unix
// paths with "/". Virtual paths of the library's own listing start with a
// device or container prefix in braces ("{C:\images\disk.iso}Vol:Piano")
// or with a drive number. Each path is split at its own separator, which
// GetPathSeparator decides from the text alone.
//
// Positions are 1-based as in the text functions. Nothing here throws or
// reports.
//
// Threads: stateless, except the application-path override (set it before
// any session runs).

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// The separator of a path, after a leading prefix in braces (the text from
// after the first "}" is examined): "\" for fewer than 3 characters; "/"
// when the text starts with "/"; ":" when a ":" follows its first two
// characters, except that with "/" in the text too, more "/" than ":" give
// "/" and as many give "\"; otherwise "\".
std::u16string GetPathSeparator(const std::u16string& path);
// The same; `guessed` becomes 1 when the separator is a default rather than
// one seen in the path (a "\" for a text that holds no "\", a short text, or
// as many "/" as ":"), else 0.
std::u16string GetPathSeparator(const std::u16string& path, int32_t& guessed);

// The path with its separator appended unless it already ends with it; an
// empty text gives "\".
std::u16string AddPathSeparator(const std::u16string& path);
// A path of at least 4 characters that ends with its separator loses it;
// shorter paths stay ("C:\" keeps its separator).
std::u16string RemovePathSeparator(const std::u16string& path);
// Up to and including the last separator; the whole text when it holds none.
std::u16string GetFolderPart(const std::u16string& path);
// After the last separator (the path's own: a POSIX name may hold ":"); the
// whole text when it holds none.
std::u16string GetFileNamePart(const std::u16string& path);
// Cut before the last "." unless a separator follows it or the dot is the
// first character.
std::u16string StripExtension(const std::u16string& path);
// True for a reference read from a file that names a place outside the
// folder it is taken relative to: an absolute path ("\", "/" or a drive
// first) or one with a ".." component. Listings list such a reference only
// when the file it names exists.
bool ReferenceLeavesFolder(const std::u16string& reference);
// From the last "." to the end, dot included; empty when there is no dot or
// the last separator follows it. Lower-cased (ASCII) with `lowerCase`.
std::u16string GetExtension(const std::u16string& path, bool lowerCase);
// With a brace prefix: the prefix up to and including "}" when "\" follows
// it directly, otherwise the whole path. Other paths: the part before the
// first "\", or the whole path.
std::u16string GetRootPart(const std::u16string& path);
// With a brace prefix: the prefix up to and including "}". Other paths: the
// part before the first "\", or the whole path.
std::u16string GetDevicePrefix(const std::u16string& path);
inline std::u16string GetDevicePart(const std::u16string& path) { return GetDevicePrefix(path); }
// The text between the leading "{" and the first "}" (to the end when there
// is no "}"); a text that does not start with "{" stays as it is.
std::u16string BraceContent(const std::u16string& text);
// The text without any "{" or "}".
std::u16string StripBraces(const std::u16string& text);
// True when the first character is a digit (a drive number) or "{".
bool IsVirtualPath(const std::u16string& path);
bool StartsWithDigit(const std::u16string& path);
// Appends the path's components to `components`: a brace prefix together
// with the text up to the first separator after it is one component, then
// one per separator; a path without a separator is one component, and a
// trailing separator gives an empty last one.
void SplitPath(const std::u16string& path, std::vector<std::u16string>& components);
// The first component ("C:" of "C:\x"); the whole path when it has none.
std::u16string GetFirstPathPart(const std::u16string& path);
inline std::u16string FirstPathElement(const std::u16string& path) { return GetFirstPathPart(path); }
inline std::u16string GetPathRoot(const std::u16string& path) { return GetFirstPathPart(path); }

// The folder, with its trailing separator, of the host process's executable
// (from /proc/self/exe, whole however long), or of the override.
std::u16string GetAppPath();
// Makes GetAppPath answer from `executablePath` (a full file path) instead;
// an empty text removes the override.
void SetAppPathOverride(const std::u16string& executablePath);

} // namespace morvex
