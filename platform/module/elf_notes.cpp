#include "platform/module/elf_notes.h"

#include <cstring>

namespace platform::module {

namespace {

std::uint32_t wordAt(std::span<const std::byte> bytes, std::size_t offset)
{
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data() + offset, sizeof word);
    return word;
}

} // namespace

std::string findNoteText(std::span<const std::byte> notes, std::string_view owner, std::uint32_t type,
                         std::size_t alignment)
{
    const std::size_t align = alignment == 8 ? 8 : 4;
    // Offsets from a record's start, rounded up to the alignment.
    const auto padded = [align](std::size_t size) { return (size + align - 1) / align * align; };
    constexpr std::size_t kHeader = 12;
    std::size_t at = 0;
    while (notes.size() - at >= kHeader) {
        const std::size_t nameSize = wordAt(notes, at);
        const std::size_t descSize = wordAt(notes, at + 4);
        const std::uint32_t noteType = wordAt(notes, at + 8);
        const std::size_t room = notes.size() - at;
        if (nameSize > room - kHeader)
            return std::string();
        const std::size_t descOffset = padded(kHeader + nameSize);
        if (descOffset > room || descSize > room - descOffset)
            return std::string();
        // The stored name counts its closing zero.
        std::string_view name(reinterpret_cast<const char*>(notes.data() + at + kHeader), nameSize);
        if (!name.empty() && name.back() == '\0')
            name.remove_suffix(1);
        if (noteType == type && name == owner) {
            std::string_view text(reinterpret_cast<const char*>(notes.data() + at + descOffset), descSize);
            return std::string(text.substr(0, text.find('\0')));
        }
        const std::size_t length = padded(descOffset + descSize);
        if (length > room)
            return std::string();
        at += length;
    }
    return std::string();
}

} // namespace platform::module
