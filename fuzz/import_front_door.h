#pragma once
// The extensions the import_front_door target names its input with: its
// first byte picks one (modulo the count), the rest is the file. Shared with
// the seed writer, which picks the extension its content is made for.

#include <cstddef>
#include <iterator>
#include <string_view>

namespace fuzz {

// Every file type the import library converts on its own (no disk image, no
// sample files beside it), and the plain sample files.
inline constexpr const char* kFrontDoorExtensions[] = {".sf2", ".sfz", ".wav", ".aif", ".exs", ".akp", ".krz",
                                                       ".p", ".sts", ".pgm", ".txt"};
inline constexpr std::size_t kFrontDoorExtensionCount = std::size(kFrontDoorExtensions);
// How many listed items are converted one by one after the whole file.
inline constexpr std::size_t kFrontDoorItemsConverted = 3;

inline unsigned char frontDoorSelector(std::string_view extension)
{
    for (std::size_t i = 0; i < kFrontDoorExtensionCount; ++i)
        if (extension == kFrontDoorExtensions[i])
            return static_cast<unsigned char>(i);
    return 0;
}

} // namespace fuzz
