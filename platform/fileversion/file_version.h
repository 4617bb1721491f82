#pragma once
// The file version of a binary, from the fixed file information of its
// version resource, as the system's version query gives it.
//
// Only PE files are read: the DOS header's "MZ" and the offset of the "PE\0\0"
// signature, the optional header (PE32 or PE32+) and its resource directory,
// the section that holds it, then the resource tree: type 16 (version), the
// first name, the first language, the data entry, and in its data the
// "VS_VERSION_INFO" block whose value is the fixed information (signature
// 0xFEEF04BD). Every offset, size and count is checked against the file and
// the tree is descended at most three levels, so a truncated, looping or
// out-of-range directory gives false. Any other file gives false.
//
// Reads only the bytes it needs; no state, any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform::fileversion {

struct FixedFileVersion {
    std::uint32_t mostSignificant = 0;  // high word major, low word minor
    std::uint32_t leastSignificant = 0; // high word patch, low word build
};

// The bytes of a file or of a buffer, read at an offset.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // False unless all `length` bytes at `offset` were read.
    virtual bool read(std::uint64_t offset, void* out, std::size_t length) const = 0;
};

bool readFixedFileVersion(const ByteSource& source, FixedFileVersion& out);
bool readFixedFileVersion(std::span<const std::uint8_t> bytes, FixedFileVersion& out);
// The file at a path; false when it cannot be opened.
bool readFileVersion(const std::string& path, FixedFileVersion& out);

} // namespace platform::fileversion
