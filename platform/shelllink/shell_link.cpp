/*
 * Reads and writes Windows shell links as byte arrays in memory. The reader walks one offset
 * through the header, the optional ID list, the link information and the counted strings, and
 * checks that each part fits before reading it. It keeps the header fields, the local path and the
 * name, and steps over the rest. The writer works out all offsets of the link information first,
 * then appends the bytes in exactly that order, so sizes and writes must be changed together. Both
 * sides treat numbers as little-endian.
 */
#include "platform/shelllink/shell_link.h"

#include "platform/text/utf_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace platform::shelllink {

namespace {

// 00021401-0000-0000-C000-000000000046, as the header stores it.
constexpr std::array<std::uint8_t, 16> kLinkClassId = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                       0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
// The link information's header sizes: without and with the UTF-16 offsets.
constexpr std::uint32_t kShortInfoHeader = 0x1C;
// Nine 32-bit fields, as writeShellLink() lays them out; the short form ends after the seventh.
constexpr std::uint32_t kLongInfoHeader = 0x24;
constexpr std::uint32_t kMinimumVolumeIdSize = 0x10;
constexpr std::uint32_t kMinimumNetworkLinkSize = 0x14;
constexpr std::uint32_t kDriveFixed = 3;
constexpr std::uint32_t kShowNormal = 1;

using Bytes = std::span<const std::uint8_t>;

// Numbers are put together from single bytes, so the position needs no alignment and the host's
// byte order does not matter. The caller has to check the bounds.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p)
{
    // Each byte is widened before shifting; a top byte of 0x80 or more shifted as an int would
    // reach the sign bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// Whether `length` bytes at `offset` lie inside the bytes.
bool fits(Bytes bytes, std::uint64_t offset, std::uint64_t length)
{
    // Subtracting after the first test avoids a sum that could wrap. With 10 bytes, offset 8 and
    // length 3, the first test passes and 3 <= 2 fails.
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

std::string utf8Of(const std::uint8_t* units, std::size_t count)
{
    std::u16string wide(count, u'\0');
    for (std::size_t i = 0; i < count; ++i)
        wide[i] = static_cast<char16_t>(le16(units + 2 * i));
    return platform::text::utf8FromUtf16(wide);
}

// A code-page string ended by a NUL inside the block.
bool codePageString(Bytes block, std::uint32_t offset, LinkText& out)
{
    if (offset >= block.size())
        return false;
    const std::uint8_t* begin = block.data() + offset;
    const std::uint8_t* end = block.data() + block.size();
    const std::uint8_t* nul = std::find(begin, end, std::uint8_t(0));
    if (nul == end)
        return false;
    // The bytes are stored as they are, still in their code page; the unicode flag tells the
    // caller which encoding the text has.
    out.text.assign(reinterpret_cast<const char*>(begin), std::size_t(nul - begin));
    out.unicode = false;
    return true;
}

// A UTF-16 string ended by a NUL unit inside the block.
bool unicodeString(Bytes block, std::uint32_t offset, LinkText& out)
{
    if (offset >= block.size())
        return false;
    // An odd last byte is left out: 7 remaining bytes give 3 units. A string with no NUL among the
    // whole units is refused.
    const std::size_t units = (block.size() - offset) / 2;
    const std::uint8_t* begin = block.data() + offset;
    for (std::size_t i = 0; i < units; ++i) {
        if (le16(begin + 2 * i) == 0) {
            out.text = utf8Of(begin, i);
            out.unicode = true;
            return true;
        }
    }
    return false;
}

// Offsets in the block count from its own start. The caller guarantees at least kShortInfoHeader
// bytes, which covers the fixed reads up to byte 28. With keep false the block is still checked in
// full, but nothing is stored in out.
bool readLinkInfo(Bytes block, bool keep, ShellLink& out)
{
    const std::uint32_t headerSize = le32(block.data() + 4);
    // Sizes from 0x1D to 0x23 are refused, as they would cut through the two UTF-16 offsets. Sizes
    // above 0x24 are accepted and read like the long form.
    if (headerSize < kShortInfoHeader || headerSize > block.size() ||
        (headerSize != kShortInfoHeader && headerSize < kLongInfoHeader))
        return false;
    const std::uint32_t flags = le32(block.data() + 8);
    const std::uint32_t volumeOffset = le32(block.data() + 12);
    const std::uint32_t basePathOffset = le32(block.data() + 16);
    const std::uint32_t networkOffset = le32(block.data() + 20);
    const std::uint32_t suffixOffset = le32(block.data() + 24);
    const bool longHeader = headerSize >= kLongInfoHeader;
    const std::uint32_t unicodeBaseOffset = longHeader ? le32(block.data() + 28) : 0;
    const std::uint32_t unicodeSuffixOffset = longHeader ? le32(block.data() + 32) : 0;

    LinkText base, suffix;
    if (flags & kVolumeIdAndLocalBasePath) {
        if (!fits(block, volumeOffset, 4))
            return false;
        // The size field must itself fit before it can be read, and then the size it gives is
        // checked against the block.
        const std::uint32_t volumeSize = le32(block.data() + volumeOffset);
        if (volumeSize < kMinimumVolumeIdSize || !fits(block, volumeOffset, volumeSize))
            return false;
        if (!codePageString(block, basePathOffset, base))
            return false;
        // The code-page path is required even when a UTF-16 one exists; the UTF-16 text then
        // replaces it in base.
        if (unicodeBaseOffset != 0 && !unicodeString(block, unicodeBaseOffset, base))
            return false;
    }
    // The network part is checked for size only, and nothing from it reaches out.
    if (flags & kCommonNetworkRelativeLink) {
        if (!fits(block, networkOffset, 4))
            return false;
        const std::uint32_t networkSize = le32(block.data() + networkOffset);
        if (networkSize < kMinimumNetworkLinkSize || !fits(block, networkOffset, networkSize))
            return false;
    }
    if (suffixOffset != 0 && !codePageString(block, suffixOffset, suffix))
        return false;
    if (unicodeSuffixOffset != 0 && !unicodeString(block, unicodeSuffixOffset, suffix))
        return false;
    // The suffix is kept only together with a local base path.
    if (keep && (flags & kVolumeIdAndLocalBasePath)) {
        out.hasLocalPath = true;
        out.localBasePath = std::move(base);
        out.commonPathSuffix = std::move(suffix);
    }
    return true;
}

} // namespace

bool readShellLink(Bytes bytes, ShellLink& out)
{
    // Old contents are cleared first. After a false return out may still hold the fields read up
    // to that point, so callers should use it only on true.
    out = ShellLink();
    // The length test comes first, so the reads after it stay inside the buffer.
    if (bytes.size() < kHeaderSize || le32(bytes.data()) != kHeaderSize ||
        std::memcmp(bytes.data() + 4, kLinkClassId.data(), kLinkClassId.size()) != 0)
        return false;
    const std::uint8_t* h = bytes.data();
    out.linkFlags = le32(h + 20);
    out.fileAttributes = le32(h + 24);
    out.creationTime = le64(h + 28);
    out.accessTime = le64(h + 36);
    out.writeTime = le64(h + 44);
    out.fileSize = le32(h + 52);
    // Sixty-four bits wide, so adding 16-bit and 32-bit sizes from the data does not wrap.
    std::uint64_t at = kHeaderSize;

    if (out.linkFlags & kHasLinkTargetIdList) {
        if (!fits(bytes, at, 2))
            return false;
        const std::uint16_t listSize = le16(bytes.data() + at);
        if (!fits(bytes, at + 2, listSize))
            return false;
        // The list size leaves out its own two bytes, so a size of 20 moves the offset by 22.
        at += 2 + std::uint64_t(listSize);
    }
    if (out.linkFlags & kHasLinkInfo) {
        if (!fits(bytes, at, 4))
            return false;
        const std::uint32_t infoSize = le32(bytes.data() + at);
        // Unlike the ID list, this size includes its own field. The minimum is what allows
        // readLinkInfo() to read the short header unchecked.
        if (infoSize < kShortInfoHeader || !fits(bytes, at, infoSize))
            return false;
        if (!readLinkInfo(bytes.subspan(at, infoSize), !(out.linkFlags & kForceNoLinkInfo), out))
            return false;
        at += infoSize;
    }
    const bool unicode = (out.linkFlags & kIsUnicode) != 0;
    // The strings carry no tags, so this order is the only thing that tells them apart. Those not
    // kept must still be measured to find the next one.
    for (const std::uint32_t flag : {kHasName, kHasRelativePath, kHasWorkingDir, kHasArguments, kHasIconLocation}) {
        if (!(out.linkFlags & flag))
            continue;
        if (!fits(bytes, at, 2))
            return false;
        const std::uint16_t count = le16(bytes.data() + at);
        // The count is in characters: 5 means 10 bytes in UTF-16 and 5 in a code page, so the
        // offset moves by 12 or 7.
        const std::uint64_t length = unicode ? 2 * std::uint64_t(count) : count;
        if (!fits(bytes, at + 2, length))
            return false;
        if (flag == kHasName) {
            out.name.unicode = unicode;
            if (unicode)
                out.name.text = utf8Of(bytes.data() + at + 2, count);
            else
                out.name.text.assign(reinterpret_cast<const char*>(bytes.data() + at + 2), count);
        }
        at += 2 + length;
    }
    return true;
}

namespace {

// Only the low 16 bits are written; callers check larger values beforehand.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, v & 0xFFFFu);
    put16(out, v >> 16);
}
void put64(std::vector<std::uint8_t>& out, std::uint64_t v)
{
    put32(out, std::uint32_t(v));
    put32(out, std::uint32_t(v >> 32));
}
void putUnits(std::vector<std::uint8_t>& out, const std::u16string& units)
{
    for (const char16_t unit : units)
        put16(out, unit);
}

} // namespace

// Returns the complete link, or an empty vector when the target cannot be stored. The path is
// written twice, in the caller's code-page form and in UTF-16, and readShellLink() ends up with
// the second.
std::vector<std::uint8_t> writeShellLink(const LinkTarget& target)
{
    const std::u16string widePath = platform::text::utf16FromUtf8(target.path);
    const std::u16string wideName = platform::text::utf16FromUtf8(target.description);
    // A NUL would end a stored string early; the counted name has a 16-bit count.
    if (widePath.find(u'\0') != std::u16string::npos || target.ansiPath.find('\0') != std::string::npos ||
        wideName.size() > std::numeric_limits<std::uint16_t>::max())
        return {};
    constexpr std::uint32_t kVolumeSize = kMinimumVolumeIdSize + 1; // an empty label
    // With a 4-byte ansiPath and 4 UTF-16 units in widePath, the base path starts at 36 + 17 = 53,
    // the suffix at 58, the UTF-16 path at 59, its suffix at 69, and the whole block takes 71
    // bytes.
    const std::uint64_t basePathOffset = kLongInfoHeader + kVolumeSize;
    const std::uint64_t suffixOffset = basePathOffset + target.ansiPath.size() + 1;
    const std::uint64_t unicodeBaseOffset = suffixOffset + 1;
    const std::uint64_t unicodeSuffixOffset = unicodeBaseOffset + 2 * (widePath.size() + 1);
    const std::uint64_t infoSize = unicodeSuffixOffset + 2;
    // The other offsets are smaller than infoSize, so this one test covers all the casts to 32
    // bits below.
    if (infoSize > std::numeric_limits<std::uint32_t>::max())
        return {};

    std::vector<std::uint8_t> out;
    out.reserve(kHeaderSize + infoSize + 2 + 2 * wideName.size() + 4);
    // The header writes up to the link information add up to 76 bytes. Their order and widths must
    // match the fixed positions in readShellLink(), such as the flags at byte 20.
    put32(out, kHeaderSize);
    out.insert(out.end(), kLinkClassId.begin(), kLinkClassId.end());
    put32(out, kHasLinkInfo | kHasName | kIsUnicode);
    put32(out, target.fileAttributes);
    put64(out, target.creationTime);
    put64(out, target.accessTime);
    put64(out, target.writeTime);
    put32(out, target.fileSize);
    put32(out, 0); // icon index
    put32(out, kShowNormal);
    put16(out, 0); // hot key
    put16(out, 0);
    put32(out, 0);
    put32(out, 0);

    // From here on, each write must match the offsets computed above; an added or dropped byte
    // would shift the strings away from them.
    put32(out, std::uint32_t(infoSize));
    put32(out, kLongInfoHeader);
    put32(out, kVolumeIdAndLocalBasePath);
    put32(out, kLongInfoHeader); // the volume follows the header
    put32(out, std::uint32_t(basePathOffset));
    put32(out, 0); // no network link
    put32(out, std::uint32_t(suffixOffset));
    put32(out, std::uint32_t(unicodeBaseOffset));
    put32(out, std::uint32_t(unicodeSuffixOffset));
    put32(out, kVolumeSize);
    put32(out, kDriveFixed);
    put32(out, 0);                    // serial number
    put32(out, kMinimumVolumeIdSize); // the label follows the volume's fields
    out.push_back(0);
    out.insert(out.end(), target.ansiPath.begin(), target.ansiPath.end());
    out.push_back(0);
    out.push_back(0); // the empty suffix
    putUnits(out, widePath);
    put16(out, 0);
    put16(out, 0); // the empty suffix

    // Counted in UTF-16 units, not bytes, and with no closing NUL. An empty description is written
    // as a count of 0, because kHasName is set regardless.
    put16(out, std::uint32_t(wideName.size()));
    putUnits(out, wideName);
    put32(out, 0); // the terminal block
    return out;
}

} // namespace platform::shelllink
