#pragma once
// ELF notes: the records a shared object carries in its note segments, each
// a name size, a description size and a type (32-bit words in the object's
// own byte order), then the owner's name and the description, each padded to
// the segment's alignment. A library names its file version in one of them,
// as a program module on other systems carries a version resource.
//
// The reader checks every size against the bytes it was given: a truncated
// or oversized record ends the search. No state, any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform::module {

// The description of the first note of `type` whose owner is `owner`, as a
// text up to its first zero byte; empty when there is none. `alignment` is
// the segment's: 8 pads to eight bytes, anything else to four.
std::string findNoteText(std::span<const std::byte> notes, std::string_view owner, std::uint32_t type,
                         std::size_t alignment);

} // namespace platform::module
