#pragma once
// Shell links (".lnk" files): the reader and writer of their published
// binary layout, in place of the system's shell-link object.
//
// A link is a 76-byte header (size 0x4C, the link class id, the link flags,
// the target's attributes, three file times, its size, icon index, show
// command and hot key), then, as the flags say, the target's item id list,
// the link information (the volume and the local base path of the target,
// each in the code page and, in the longer form of its header, in UTF-16),
// the counted strings (name, relative path, working folder, arguments, icon
// location) and the extra data blocks. All numbers are little-endian.
//
// Reading checks every size, offset and count against the bytes it was
// given and the structure that holds it, and every string ends inside its
// structure: a damaged link is refused as a whole. Only what a caller uses
// is kept (the local path and the name); the item id list, the other
// strings and the extra data are stepped over or left unread.
//
// Writing makes the form the program's own links take: header, link
// information with a fixed-drive volume and the local base path in both
// forms, the name in UTF-16, and the terminal block.
//
// Pure byte work on memory, no state: any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::shelllink {

inline constexpr std::uint32_t kHeaderSize = 0x4C;

// Link flags (of the header).
inline constexpr std::uint32_t kHasLinkTargetIdList = 0x1;
inline constexpr std::uint32_t kHasLinkInfo = 0x2;
inline constexpr std::uint32_t kHasName = 0x4;
inline constexpr std::uint32_t kHasRelativePath = 0x8;
inline constexpr std::uint32_t kHasWorkingDir = 0x10;
inline constexpr std::uint32_t kHasArguments = 0x20;
inline constexpr std::uint32_t kHasIconLocation = 0x40;
inline constexpr std::uint32_t kIsUnicode = 0x80;
inline constexpr std::uint32_t kForceNoLinkInfo = 0x100;

// File attributes the header keeps of the target.
inline constexpr std::uint32_t kAttributeReadOnly = 0x1;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeArchive = 0x20;

// The link information's flags: a volume and local base path, a network
// share.
inline constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x1;
inline constexpr std::uint32_t kCommonNetworkRelativeLink = 0x2;

// A text as the link stores it: UTF-8 when it was stored in UTF-16,
// otherwise its bytes in the system's code page, for the caller to decode.
struct LinkText {
    std::string text;
    bool unicode = false;
    bool operator==(const LinkText&) const = default;
};

struct ShellLink {
    std::uint32_t linkFlags = 0;
    std::uint32_t fileAttributes = 0;
    // Windows file times: 100 ns units since 1601-01-01, 0 when not set.
    std::uint64_t creationTime = 0;
    std::uint64_t accessTime = 0;
    std::uint64_t writeTime = 0;
    std::uint32_t fileSize = 0; // the low 32 bits of the target's size
    // The link information's local base path and common path suffix,
    // the target's path when joined; hasLocalPath is false when the link
    // holds none (or is told to ignore its link information).
    bool hasLocalPath = false;
    LinkText localBasePath;
    LinkText commonPathSuffix;
    // The name string (the description), empty when absent.
    LinkText name;
};

// False, out unspecified, for bytes that are not a whole, consistent link.
bool readShellLink(std::span<const std::uint8_t> bytes, ShellLink& out);

// What a new link is made of.
struct LinkTarget {
    std::string path;        // UTF-8, the target's full path
    std::string ansiPath;    // the same path in the system's code page
    std::string description; // UTF-8
    std::uint32_t fileAttributes = kAttributeArchive;
    std::uint64_t creationTime = 0;
    std::uint64_t accessTime = 0;
    std::uint64_t writeTime = 0;
    std::uint32_t fileSize = 0;
};

// The bytes of a link to the target; empty when a text does not fit the
// format (a string of more than 65,535 UTF-16 units, or a path whose
// structure would pass 4 GiB).
std::vector<std::uint8_t> writeShellLink(const LinkTarget& target);

} // namespace platform::shelllink
