#pragma once
// Format-B files built in tests: the 36-byte generation-1 header in front
// of the zlib-packed text, or the bare text of a headerless kit.

#include "engine/files/patch_header.h"

#include <zlib.h>

#include <cstdint>
#include <string>

namespace btest {

struct FormatBHeader {
    uint32_t magic = kPatchMagicInstrument;
    uint16_t version = 0x80;
    bool swapped = false;
    bool none = false;
};

inline std::string formatBFile(const std::string& text, const FormatBHeader& header)
{
    if (header.none)
        return text;
    uint8_t bytes[kPatchHeader1Size] = {};
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(header.magic >> (8 * i));
    bytes[PatchHeaderField::kVersion] = uint8_t(header.version);
    bytes[PatchHeaderField::kVersion + 1] = uint8_t(header.version >> 8);
    if (header.swapped)
        swapPatchHeader36(bytes);
    uLongf size = compressBound(uLong(text.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
              uLong(text.size()), 6);
    packed.resize(size);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes) + packed;
}

} // namespace btest
