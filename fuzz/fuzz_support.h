#pragma once
// What the fuzz targets share: a private folder for the files a target must
// put on disk, and a read-only memory stream over the fuzzer's input.
//
// Every target takes the input as a whole file or stream and drives the
// public reading path as a caller would; it never asserts on what it reads.
// A crash, a sanitizer report or a leak is the only finding.

#include "varave/gp/storage.h"
#include "varave/gp/stream.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// A folder of this process's own below $TMPDIR (or /tmp), made on first use
// and removed at exit. HOME and the XDG folders point into it as well, so a
// reader that looks for settings never touches the user's files.
const std::string& scratchFolder();

// Empties (making them when missing) the scratch folder's "out" and
// "samples" folders, where the converter targets have their instruments and
// samples written.
void emptyScratchOutputFolders();

// Writes the bytes to the file `leaf` in the scratch folder (replacing it)
// and answers its full path.
std::string writeScratchFile(const std::string& leaf, const uint8_t* data, std::size_t size);

// Reads the storage from its position until it gives no more bytes or
// `limit` bytes came; answers how many came.
uint64_t drain(QV::GP::IStorage& storage, uint64_t limit = 1u << 20);

// A read-only stream over exactly the given bytes, in the byte order given.
class MemoryReader : public QV::GP::MemoryStream {
public:
    MemoryReader(const uint8_t* data, std::size_t size, int32_t order = QV::GP::Stream::kLittleEndian);
};

} // namespace fuzz
