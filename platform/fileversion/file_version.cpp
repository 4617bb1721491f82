/*
 * Digs the fixed version numbers out of a Windows executable by parsing its bytes, without any
 * Windows call. The headers give the section list and the address of the resource table; three
 * directory levels lead to a data entry, and that to the version block. Reads go through a
 * ByteSource, either memory or an open file, and are checked against its size. Two address forms
 * are in play: offsets within the resource table, and virtual addresses that must first be mapped
 * to file offsets through the sections. A malformed or version-less file simply gives false.
 */
#include "platform/fileversion/file_version.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

namespace platform::fileversion {

namespace {

constexpr std::uint32_t kVersionResourceType = 16;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BDu;
constexpr std::size_t kFixedInfoSize = 52;
// Also the length of the section array; headers that announce more are refused before anything is
// stored.
constexpr std::size_t kMaxSections = 96;
// Set in an entry's offset word when it leads to another directory, clear when it leads to a data
// entry. It must be masked off before the word is used as an offset.
constexpr std::uint32_t kSubdirectoryBit = 0x80000000u;

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p)
{
    // Widened before shifting, since a top byte of 0x80 or more shifted by 24 would not fit a
    // signed int.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
};

// Serves one parse: readHeaders appends to the section list, and the resource fields are set along
// the way. It keeps a reference to the source, which has to outlive it.
class PeReader {
public:
    explicit PeReader(const ByteSource& source) : source_(source) {}

    // Fills out only on success; on failure it is left as it was.
    bool run(FixedFileVersion& out)
    {
        std::uint32_t rva = 0, size = 0;
        if (!readHeaders(rva, size))
            return false;
        std::uint64_t base = 0;
        // 16 bytes is one directory head, the least a table can hold. The whole table must lie in
        // one section, so that later offsets can simply be added to its base.
        if (size < 16 || !fileOffset(rva, size, base))
            return false;
        resourceBase_ = base;
        resourceSize_ = size;

        // Type, then name, then language: three fixed levels, so a directory
        // that points back at itself ends at the third step like any other.
        std::uint32_t entry = 0;
        if (!findEntry(0, true, entry) || !(entry & kSubdirectoryBit))
            return false;
        if (!findEntry(entry & ~kSubdirectoryBit, false, entry) || !(entry & kSubdirectoryBit))
            return false;
        if (!findEntry(entry & ~kSubdirectoryBit, false, entry) || (entry & kSubdirectoryBit))
            return false;
        std::array<std::uint8_t, 16> data {};
        if (!readResource(entry, data.data(), data.size()))
            return false;
        // The data entry starts with address and size. Unlike the directory offsets, this address
        // is a virtual one, so readVersionBlock maps it through the sections again.
        return readVersionBlock(le32(&data[0]), le32(&data[4]), out);
    }

private:
    bool at(std::uint64_t offset, void* out, std::size_t length) const
    {
        const std::uint64_t total = source_.size();
        // Compared by subtraction so that a huge offset cannot wrap the sum. With 110 bytes in
        // all, offset 100 and length 20, the test is 20 <= 10 and fails.
        return offset <= total && length <= total - offset && source_.read(offset, out, length);
    }

    bool readHeaders(std::uint32_t& resourceRva, std::uint32_t& resourceSize)
    {
        std::array<std::uint8_t, 64> dos {};
        if (!at(0, dos.data(), dos.size()) || dos[0] != 'M' || dos[1] != 'Z')
            return false;
        // The word at 0x3C holds the offset of the PE header, which is a 4-byte signature followed
        // by the 20-byte COFF header.
        const std::uint64_t pe = le32(&dos[0x3C]);
        std::array<std::uint8_t, 24> coff {};
        if (!at(pe, coff.data(), coff.size()) || std::memcmp(coff.data(), "PE\0\0", 4) != 0)
            return false;
        const std::size_t sectionCount = le16(&coff[6]);
        const std::uint16_t optionalSize = le16(&coff[20]);
        if (sectionCount == 0 || sectionCount > kMaxSections)
            return false;
        const std::uint64_t optional = pe + coff.size();
        std::array<std::uint8_t, 2> magic {};
        if (!at(optional, magic.data(), magic.size()))
            return false;
        std::uint64_t countAt = 0;
        // The magic tells the 32-bit optional header (0x10b) from the 64-bit one (0x20b), whose
        // wider fields push the directory count from byte 92 to 108.
        if (le16(magic.data()) == 0x10b)
            countAt = 92;
        else if (le16(magic.data()) == 0x20b)
            countAt = 108;
        else
            return false;
        // The resource table is the third data directory.
        if (optionalSize < countAt + 4 + 3 * 8)
            return false;
        std::array<std::uint8_t, 4 + 3 * 8> dirs {};
        if (!at(optional + countAt, dirs.data(), dirs.size()) || le32(&dirs[0]) < 3)
            return false;
        // After the 4-byte count come entries of 8 bytes, address then size. The third begins at 4
        // + 16 = 20, and its size is at 24.
        resourceRva = le32(&dirs[4 + 16]);
        resourceSize = le32(&dirs[4 + 20]);

        // The section table follows the optional header at the size the file declares, not at a
        // fixed distance.
        const std::uint64_t table = optional + optionalSize;
        for (std::size_t i = 0; i < sectionCount; ++i) {
            std::array<std::uint8_t, 40> s {};
            if (!at(table + 40 * i, s.data(), s.size()))
                return false;
            sections_[sectionCount_++] = Section {le32(&s[12]), le32(&s[16]), le32(&s[20])};
        }
        // An address of zero means that the file has no resources.
        return resourceRva != 0;
    }

    // The file offset of `length` bytes at a virtual address, inside one
    // section's stored bytes.
    bool fileOffset(std::uint32_t rva, std::uint64_t length, std::uint64_t& out) const
    {
        // With a section at address 0x1000, stored at 0x400 with 0x200 bytes, address 0x1010
        // becomes offset 0x410. The stored size is the limit, because memory beyond it has no
        // bytes in the file. The first section that holds the range decides, and the result must
        // still fit the real file size.
        for (std::size_t i = 0; i < sectionCount_; ++i) {
            const Section& s = sections_[i];
            if (rva < s.virtualAddress)
                continue;
            const std::uint64_t inside = std::uint64_t(rva) - s.virtualAddress;
            if (inside >= s.rawSize || length > s.rawSize - inside)
                continue;
            out = std::uint64_t(s.rawOffset) + inside;
            return out + length <= source_.size();
        }
        return false;
    }

    // Bytes at an offset into the resource table, inside its declared size.
    bool readResource(std::uint32_t offset, void* out, std::size_t length) const
    {
        return offset <= resourceSize_ && length <= resourceSize_ - offset &&
               at(resourceBase_ + offset, out, length);
    }

    // The first entry of a directory, or with `versionType` the entry whose
    // id is the version type; its offset word.
    bool findEntry(std::uint32_t directory, bool versionType, std::uint32_t& out) const
    {
        std::array<std::uint8_t, 16> head {};
        if (!readResource(directory, head.data(), head.size()))
            return false;
        // Named entries come first, then those with numeric ids; the two counts are added in 32
        // bits so that the sum cannot wrap.
        const std::uint32_t count = std::uint32_t(le16(&head[12])) + le16(&head[14]);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::array<std::uint8_t, 8> entry {};
            // An exaggerated count ends here, at the first entry outside the table.
            if (!readResource(directory + 16 + 8 * i, entry.data(), entry.size()))
                return false;
            if (!versionType || le32(&entry[0]) == kVersionResourceType) {
                out = le32(&entry[4]);
                return true;
            }
        }
        return false;
    }

    bool readVersionBlock(std::uint32_t rva, std::uint32_t size, FixedFileVersion& out) const
    {
        // wLength, wValueLength, wType, the key with its zero, padding to
        // 32 bits, then the fixed information.
        static constexpr char16_t kKey[] = u"VS_VERSION_INFO";
        constexpr std::size_t keyBytes = sizeof(kKey);
        // The key is 15 characters and a zero, 32 bytes. 6 + 32 = 38 is rounded up to 40, so the
        // block read is 40 + 52 = 92 bytes.
        constexpr std::size_t valueAt = (6 + keyBytes + 3) & ~std::size_t(3);
        std::array<std::uint8_t, valueAt + kFixedInfoSize> block {};
        std::uint64_t offset = 0;
        if (size < block.size() || !fileOffset(rva, block.size(), offset) || !at(offset, block.data(), block.size()))
            return false;
        if (le16(&block[0]) < block.size() || le16(&block[2]) < kFixedInfoSize)
            return false;
        // Compares 16 units, the closing zero included, so a longer key with the same beginning
        // does not match.
        for (std::size_t i = 0; i < keyBytes / 2; ++i)
            if (le16(&block[6 + 2 * i]) != kKey[i])
                return false;
        const std::uint8_t* fixed = &block[valueAt];
        if (le32(fixed) != kFixedInfoSignature)
            return false;
        out.mostSignificant = le32(fixed + 8);
        out.leastSignificant = le32(fixed + 12);
        return true;
    }

    const ByteSource& source_;
    std::array<Section, kMaxSections> sections_ {};
    std::size_t sectionCount_ = 0;
    std::uint64_t resourceBase_ = 0;
    std::uint32_t resourceSize_ = 0;
};

// A view without a copy; the bytes must stay alive while it is in use.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool read(std::uint64_t offset, void* out, std::size_t length) const override
    {
        if (offset > bytes_.size() || length > bytes_.size() - offset)
            return false;
        // An empty span may have a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (length)
            std::memcpy(out, bytes_.data() + offset, length);
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Borrows the open file and leaves closing to its owner. The size is taken once, at construction;
// if that fails it stays 0 and every read of at least one byte is refused.
class FileSource final : public ByteSource {
public:
    explicit FileSource(std::FILE* file) : file_(file)
    {
        if (std::fseek(file_, 0, SEEK_END) == 0) {
            const long end = std::ftell(file_);
            size_ = end < 0 ? 0 : std::uint64_t(end);
        }
    }
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, void* out, std::size_t length) const override
    {
        if (offset > size_ || length > size_ - offset)
            return false;
        // Seeks before each read, so the parser may jump about in any order.
        if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0)
            return false;
        return std::fread(out, 1, length, file_) == length;
    }

private:
    std::FILE* file_;
    std::uint64_t size_ = 0;
};

} // namespace

bool readFixedFileVersion(const ByteSource& source, FixedFileVersion& out)
{
    PeReader reader(source);
    return reader.run(out);
}

bool readFixedFileVersion(std::span<const std::uint8_t> bytes, FixedFileVersion& out)
{
    // The temporary source lives until the call returns, which is as long as the reader refers to
    // it.
    return readFixedFileVersion(MemorySource(bytes), out);
}

bool readFileVersion(const std::string& path, FixedFileVersion& out)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    // The file is closed when this function returns, after the parse has finished with it.
    return readFixedFileVersion(FileSource(file.get()), out);
}

} // namespace platform::fileversion
