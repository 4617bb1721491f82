#pragma once
// The input of the `import_motif_module` target, shared with the seed
// writer: byte 0 picks the request's file-type code, byte 1 the source's
// extension, bytes 2 to 13 are the request's part, volume and offset words
// (little-endian), and the rest is the file.

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

inline const std::vector<int32_t>& motifModuleCodes()
{
    static const std::vector<int32_t> codes {
        279, 376, 426, 427, 421, 422, 507, 508, 310, 311, 312, 313, 314, 315, 316, 317, 442, 443, 444,
        445, 446, 447, 448, 449, 450, 470, 497, 498, 499, 500, 501, 502, 503, 504, 505,
    };
    return codes;
}

inline const std::vector<std::string>& motifModuleExtensions()
{
    static const std::vector<std::string> extensions { ".w2v", ".w2a", ".w7v", ".w7a", ".x0v", ".x0a", ".x3v", ".x3a" };
    return extensions;
}

inline constexpr std::size_t kMotifModuleHeader = 14;

// A seed: the code and extension given by value, the file's bytes behind.
inline std::vector<uint8_t> motifModuleSeed(int32_t code, const std::string& extension, int32_t part, int32_t volume,
                                            int32_t offset, const std::vector<uint8_t>& file)
{
    std::vector<uint8_t> seed(kMotifModuleHeader, 0);
    const auto& codes = motifModuleCodes();
    const auto& extensions = motifModuleExtensions();
    for (std::size_t i = 0; i < codes.size(); ++i)
        if (codes[i] == code)
            seed[0] = static_cast<uint8_t>(i);
    for (std::size_t i = 0; i < extensions.size(); ++i)
        if (extensions[i] == extension)
            seed[1] = static_cast<uint8_t>(i);
    const int32_t words[] = { part, volume, offset };
    for (int w = 0; w < 3; ++w)
        for (int b = 0; b < 4; ++b)
            seed[static_cast<std::size_t>(2 + 4 * w + b)] = static_cast<uint8_t>(static_cast<uint32_t>(words[w]) >> (8 * b));
    seed.insert(seed.end(), file.begin(), file.end());
    return seed;
}

} // namespace fuzz
