#pragma once
// Case-free forms of the store's texts. Texts from files may hold malformed
// UTF-8: those bytes are kept as they are, and nothing here throws.
// Stateless; any thread.

#include <cstddef>
#include <string>

namespace QV::DB {

// Every well-formed character mapped through the platform's per-character
// upper-case mapping (QV::GP::toUpperCodePoint); malformed bytes copied.
std::string upperCaseText(const std::string& text);

// The first `limit` bytes, shortened further so that no well-formed
// character is split.
std::string cutAtCharacter(const std::string& text, std::size_t limit);

} // namespace QV::DB
