#pragma once
// Zip archive extraction: open an archive, extract every file of it below a
// destination folder, close it. Each problem ends the operation with an
// exception carrying a fixed English text (std::invalid_argument for a
// missing archive or destination, std::runtime_error for the rest); files
// extracted before a failure stay in place.
//
// Extraction never writes outside the destination: names that are absolute
// (also in the Windows forms "C:\x" and "\x"), that climb out with "..", that
// pass through a link leading outside the destination, and entries that are
// symbolic links themselves are skipped. Backslashes in entry names are
// separators (archives written on Windows carry them). Each file is written
// under a temporary name in its folder and renamed over the real name when
// it is whole, so a failed entry never leaves a truncated file; existing
// files are replaced. An entry's stated size is checked against a limit and
// the free space of the destination before anything is written, and data
// running past the stated size, short data or a wrong checksum fail the
// entry.
//
// Threads: an archive handle is used by one thread at a time.

#include <cstdint>
#include <string>
#include <vector>

namespace QV::GP {

// The archive handle of the zip reader; null is no archive.
using ZipArchiveHandle = void*;

// The largest entry extracted (uncompressed bytes).
inline constexpr std::uint64_t kZipEntrySizeLimit = std::uint64_t{1} << 30;

// Opens the archive. Throws std::invalid_argument
// "Archive \"<path>\" could not be found." when the path's status cannot be
// read or nothing exists there, std::runtime_error
// "Archive could not be opened." when it is no readable zip archive.
ZipArchiveHandle openArchive(const std::u16string& path);

// Extracts every entry of the archive below `destination`. Throws
// std::invalid_argument "Destination folder does not exist." (before
// anything is read) and std::runtime_error with one of
// "No files found in archive.", "Could not retrieve archive's file infos.",
// "Extracting file failed.", "Could not open destination file.".
void extractAll(ZipArchiveHandle archive, const std::u16string& destination);

// Closes the archive; throws std::runtime_error
// "Archive could not be closed." when the reader reports a failure (a null
// handle among them).
void closeArchive(ZipArchiveHandle archive);

// Where an entry name leads below the destination: its folder components,
// cleaned of "." and empty parts, with "\" taken as a separator. False for
// absolute names (a leading separator or a drive) and names whose ".."
// climb above the destination.
bool zipEntryComponents(const std::string& name, std::vector<std::string>& components);

} // namespace QV::GP
