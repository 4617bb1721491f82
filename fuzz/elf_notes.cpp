// The ELF note reader: the input as a note segment in both alignments, asked
// for a note that may or may not be there.

#include "platform/module/elf_notes.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const std::byte> notes(reinterpret_cast<const std::byte*>(data), size);
    for (std::size_t align : {4u, 8u}) {
        platform::module::findNoteText(notes, "Morvex", 1, align);
        platform::module::findNoteText(notes, "", 0, align);
    }
    return 0;
}
