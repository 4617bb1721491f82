/*
 * Accepts or refuses a loaded preset by comparing four-byte marks at fixed offsets, with the cheap
 * tests for emptiness, type and size ahead of them.
 */
#include "sampleimport/samples/preset_check.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace morvex {
namespace {

constexpr uint64_t kSmallestProgram = 2000;

bool fourCharactersAt(const ByteArray& image, uint64_t at, const char* tag)
{
    // The length is tested first so that memcmp stays inside the image: a mark at 16 needs at
    // least 20 bytes.
    return at + 4 <= image.size() && std::memcmp(image.data() + at, tag, 4) == 0;
}

} // namespace

bool IsSupportedPreset(const ByteArray& image, const int32_t& fileType)
{
    if (image.empty())
        return false;
    if (fileType != kProgramFileType)
        return true;
    if (image.size() < kSmallestProgram || !fourCharactersAt(image, 0, "CcnK") || !fourCharactersAt(image, 8, "FPCh"))
        return false;
    static constexpr std::array<const char*, 3> kKnownPlugIns = { "VsSS", "VsSr", "LM42" };
    return std::any_of(kKnownPlugIns.begin(), kKnownPlugIns.end(),
        [&](const char* id) { return fourCharactersAt(image, 16, id); });
}

} // namespace morvex
