#pragma once
// The extensions the import_file_types target lists its input under: its
// first byte picks one (modulo the count), the rest is the file. Shared with
// the seed writer, which picks the extension its content is made for.

#include <cstddef>
#include <iterator>
#include <string_view>

namespace fuzz {

// No extension (the rules for files without one), every extension with a
// content rule of the type check, the two the loop refinement reads (".wav",
// ".aif") and one whose type goes by the extension alone (".sf2").
inline constexpr const char* kImportExtensions[] = { "", ".efe", ".ins", ".m5p", ".bnk", ".pcg", ".ksc",
    ".fxp", ".txt", ".dat", ".krz", ".k26", ".out", ".sdk", ".svd", ".wav", ".aif", ".sf2" };
inline constexpr std::size_t kImportExtensionCount = std::size(kImportExtensions);

// The selector byte of an extension; 0 (no extension) for one not listed.
inline unsigned char importExtensionSelector(std::string_view extension)
{
    for (std::size_t i = 0; i < kImportExtensionCount; ++i)
        if (extension == kImportExtensions[i])
            return static_cast<unsigned char>(i);
    return 0;
}

} // namespace fuzz
