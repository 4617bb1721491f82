#pragma once
// How the import library's paths reach the disk. Paths arrive as UTF-16
// texts in the forms the sources carry; here a path is UTF-8 with "\" read as
// "/" (so "Lib\Sub\a.wav" and "Lib/Sub/a.wav" name one file). Drive-letter
// and UNC texts ("C:\...", "\\server\...") name nothing on this system: every
// operation on them fails as on a missing file.
//
// File names on disk are case-sensitive, while the names the library reads
// come from files made on other machines. A path looked up for reading that
// does not exist as written is therefore matched per component ignoring
// ASCII case; writes and deletes always use the exact text.
//
// Folder listings come in one fixed order, by the upper-cased UTF-16 name,
// so that every listing and search is the same from one run to the next.
//
// Threads: stateless apart from the free-space query (install it while no
// session runs).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvex {

// The native form of `path`. False, with `native` empty, for an empty text
// and for the drive-letter and UNC texts that name nothing here.
bool ToNativePath(const std::u16string& path, std::string& native);
// The same, for the UTF-16 result texts made from native names.
std::u16string FromNativePath(const std::string& native);

// The native path to read from: the path as written when it exists; else,
// component by component, the existing entry whose name equals the missing
// component ignoring ASCII case (the first in listing order). When some
// component matches nothing the path as written is returned (it then names
// nothing). False as ToNativePath.
bool ResolveForReading(const std::u16string& path, std::string& native);

// True when the exact native path names an existing file, folder or link.
bool ExistsExactly(const std::string& native);

// An existing path by the names it has on disk (ResolveForReading): what a
// reader that takes names as written, such as the program, can open. Any
// other path is returned unchanged.
std::u16string NameOnDisk(const std::u16string& path);

struct FolderEntry {
    std::u16string name;
    bool isFolder = false; // a folder, or a symbolic link to one
    bool isLink = false;   // a symbolic link: listed, never descended into
};

// The entries of `folder` (resolved for reading) without "." and "..",
// sorted by upper-cased name (ASCII), equal names by their own order. A name
// that is not valid UTF-8 is left out: no UTF-16 path could name it. Empty
// when the folder does not exist or cannot be read.
std::vector<FolderEntry> ListFolder(const std::u16string& folder);

// Descriptor transfers that go on until all bytes are moved: reads at
// `position` (not moving the file offset) and writes at `position`, or at the
// file offset when the position is negative. ReadAt gives the count read,
// fewer at the end of the file or on an error; WriteAt is true when all were
// written.
uint64_t ReadAt(int fd, int64_t position, unsigned char* data, uint64_t count);
bool WriteAt(int fd, int64_t position, const unsigned char* data, uint64_t count);

// The bytes available to this process on the volume of an existing native
// folder, or nothing when that cannot be told.
using FreeSpaceQuery = std::optional<uint64_t> (*)(const std::string& nativeFolder);
// Installs `query` (null restores the statvfs query) and returns the one it
// replaces.
FreeSpaceQuery SetFreeSpaceQuery(FreeSpaceQuery query) noexcept;
// The free bytes of the volume that holds the nearest existing folder at or
// above `folder`; nothing when the path names nothing or the query fails.
std::optional<uint64_t> FreeBytesAt(const std::u16string& folder);

} // namespace morvex
