#pragma once
// The drop-files block: the file list of the clipboard and of drags (format
// 15). A 20-byte header (u32 offset of the names, point x and y, u32
// "non-client", u32 "wide"), then the names, each ended by a NUL, and one
// more NUL; wide names are UTF-16 little-endian, others Windows-1252.
//
// Threads: any thread.

#include "platform/window/data_object.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::window {

inline constexpr std::size_t kDropFilesHeaderSize = 20;

// The names (UTF-8) up to the first empty one. Reading stops at the block's
// end also when the final NULs are missing. None for a block too short for
// the header or whose names would start outside it.
std::optional<std::vector<std::string>> readDropFiles(HGlobal block);
// A new block of wide names (22 bytes + (length + 1) * 2 per name, zeroed
// first); null without memory.
HGlobal makeDropFiles(const std::vector<std::string>& names);

} // namespace platform::window
