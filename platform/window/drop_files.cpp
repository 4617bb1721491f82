/*
 * Converts between a list of UTF-8 names and the drop-files block. Reading follows the offset and
 * width flag in the header and accepts both encodings; writing produces the wide form with the
 * names directly behind the header.
 */
#include "platform/window/drop_files.h"

#include "varave/gp/text_encoding.h"

namespace platform::window {

std::optional<std::vector<std::string>> readDropFiles(HGlobal block)
{
    const std::size_t size = globalSize(block);
    const uint8_t* bytes = globalLock(block);
    if (!bytes || size < kDropFilesHeaderSize)
        return std::nullopt;
    // Little-endian, put together byte by byte so neither alignment nor host byte order matters:
    // 14 00 00 00 in hex gives 20.
    const std::size_t offset = uint32_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24);
    const bool wide = (bytes[16] | bytes[17] | bytes[18] | bytes[19]) != 0;
    // An offset equal to the size passes and yields an empty list rather than nullopt.
    if (offset > size)
        return std::nullopt;
    std::vector<std::string> names;
    std::size_t position = offset;
    for (;;) {
        std::string name;
        bool terminated = false;
        if (wide) {
            std::u16string units;
            // Needs two whole bytes, so an odd byte at the end of the block is ignored.
            while (position + 2 <= size) {
                const char16_t unit = char16_t(bytes[position] | bytes[position + 1] << 8);
                position += 2;
                if (unit == 0) {
                    terminated = true;
                    break;
                }
                units.push_back(unit);
            }
            name = QV::GP::toUTF8String(units);
        } else {
            const std::size_t start = position;
            while (position < size && bytes[position] != 0)
                ++position;
            terminated = position < size;
            name = QV::GP::makeStringFromEncoding(reinterpret_cast<const char*>(bytes + start), position - start,
                                                  QV::GP::kEncodingWindows1252);
            if (terminated)
                ++position;
        }
        // The extra NUL that closes the list reads as an empty name, and so does running out of
        // bytes right after a name.
        if (name.empty())
            break;
        names.push_back(std::move(name));
        // The block ended inside this name; what was read of it is kept as the last entry.
        if (!terminated)
            break;
    }
    return names;
}

HGlobal makeDropFiles(const std::vector<std::string>& names)
{
    std::vector<std::u16string> wide;
    // The 2 is the closing NUL. A single name "ab" gives 20 + 2 + (2 + 1) * 2 = 28 bytes.
    std::size_t size = kDropFilesHeaderSize + 2;
    for (const std::string& name : names) {
        wide.push_back(QV::GP::toWideString(name));
        size += (wide.back().size() + 1) * 2;
    }
    // Zeroing matters: the terminators, the upper offset bytes and the unused header fields are
    // never written below.
    HGlobal block = globalAlloc(size, true);
    uint8_t* bytes = globalLock(block);
    if (!bytes)
        return nullptr;
    bytes[0] = uint8_t(kDropFilesHeaderSize);
    bytes[16] = 1;
    std::size_t position = kDropFilesHeaderSize;
    for (const std::u16string& name : wide) {
        for (char16_t unit : name) {
            bytes[position++] = uint8_t(unit);
            bytes[position++] = uint8_t(unit >> 8);
        }
        // Steps over the name's NUL, which is already zero.
        position += 2;
    }
    return block;
}

} // namespace platform::window
