#pragma once
// Index files: small persistent tables of text keys and text values in the
// target program's install folder, so that work done once for a source (the
// file index of a Macintosh volume) is not repeated in later sessions.
//
// Kinds: 1 "RodaZizev Indexes.ini" (file tag "UVIM", entry tag "UVII"),
// 2 "Macintosh Indexes.ini" ("MACM", "MACI"). Despite the extension both are
// binary, every number a 4-byte little-endian integer:
//   0 file tag, 4 entry count, 8 "MVER", 12 4, 16 the layout version 2,
//   20 the entries: tag, size - 8 (= K + V + 8), K, the key's K bytes, V,
//   the value's V bytes (texts one byte per character, no terminator).
// Keys compare without regard to ASCII case. A file with "MVER" and another
// version is deleted; entries whose sizes run past the end of the file end
// the walk there, and a store keeps only the entries before the damage.
// A store rewrites the whole file through a temporary file in the same
// folder, so an interrupted store leaves the old file.
//
// Threads: the session's; nothing is cached between calls.

#include "sampleimport/abi/session_records.h"
#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

inline constexpr int32_t kRodaZizevIndexKind = 1;
inline constexpr int32_t kMacintoshIndexKind = 2;

// The index file of the kind in GetTargetInstallDir(options); empty for an
// unknown kind.
std::u16string SamplerIndexFilePath(int32_t kind,
                                    const super_private_interface_to_sample_import_lib::CImportOptions& options);

// True when the file exists, is read whole into `bytes` and carries "MVER"
// (searched from offset 8) with the version 2 eight bytes after it. A file
// with "MVER" and another version is deleted. `bytes` is empty on false.
bool LoadSamplerIndexFile(const std::u16string& path, ByteArray& bytes);

// The value stored under `key`, or an empty text when the file or the key
// is missing (the first of two equal keys wins).
std::u16string LoadRodaZizevIndex(const std::u16string& key, int32_t kind,
                                  const super_private_interface_to_sample_import_lib::CImportOptions& options);

// Stores `value` under `key`: an entry of that key (ignoring case) is
// replaced in place, otherwise the entry is appended; the file is created
// when missing or refused. Write failures are not reported.
void SaveRodaZizevIndex(const std::u16string& key, const std::u16string& value, int32_t kind,
                        const super_private_interface_to_sample_import_lib::CImportOptions& options);

} // namespace morvex
