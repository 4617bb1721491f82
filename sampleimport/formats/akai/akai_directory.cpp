/*
 * Reads and writes the little-endian fields of Akai directory entries, and narrows a volume
 * image's directory to one program with its samples. The byte helpers give 0 outside the array, so
 * a program near the end of the data can be examined without separate range checks, while the
 * 3-byte writer indexes directly and needs the range checked before it. The narrowing finds the
 * program's entry, gathers the zone names from its keygroups and builds the new directory in a
 * second buffer before copying it back.
 */
#include "sampleimport/formats/akai/akai_directory.h"

#include "sampleimport/formats/akai/akai_values.h"
#include "sampleimport/samples/akai_text.h"
#include "sampleimport/support/byte_order.h"

#include <algorithm>

namespace morvex {

uint8_t AkaiByte(const ByteArray& bytes, int64_t at)
{
    return static_cast<uint8_t>(GetIntelBytes(bytes, at, 1));
}

int32_t AkaiSize3(const ByteArray& bytes, int64_t at)
{
    // Example: the bytes 20 4E 00 (hex) give 0x20 + 0x4E x 256 = 20,000.
    return AkaiByte(bytes, at) | AkaiByte(bytes, at + 1) << 8 | AkaiByte(bytes, at + 2) << 16;
}

void SetAkaiSize3(ByteArray& bytes, int64_t at, int64_t value)
{
    // The positions `at` to `at` + 2 must exist; WriteAkaiDirEntry ensures this with its range
    // check.
    for (int64_t i = 0; i < 3; ++i)
        bytes[static_cast<uint64_t>(at + i)] = static_cast<uint8_t>(value >> (8 * i));
}

int32_t AkaiProgramStride(const ByteArray& bytes, int64_t program)
{
    return AkaiByte(bytes, program + 150) == 2 ? 150 : 192;
}

int32_t AkaiKeygroupCount(const ByteArray& bytes, int64_t program, int32_t stride)
{
    const int64_t room = static_cast<int64_t>(bytes.size()) - program;
    if (stride <= 0 || room <= 0)
        return 0;
    // One stride is taken off for the program's own header, which lies before keygroup 1. With
    // 1,000 bytes left and a stride of 150, 1,000 / 150 - 1 = 5, so a count byte of 8 is cut to 5.
    // Less than one stride of room would give -1, which becomes 0.
    return static_cast<int32_t>(
        std::min<int64_t>(AkaiByte(bytes, program + 42), std::max<int64_t>(0, room / stride - 1)));
}

bool IsAkaiDirEntry(const ByteArray& directory, int64_t offset)
{
    if (offset < 0 || offset + kAkaiEntryBytes >= static_cast<int64_t>(directory.size()))
        return false;
    const uint8_t type = directory[static_cast<uint64_t>(offset + 16)];
    const uint8_t base = type & 0x7F;
    if (base != 0x70 && base != 0x73 && base != 0x6D)
        return false;
    for (int64_t i = 0; i < 12; ++i) {
        if ((directory[static_cast<uint64_t>(offset + i)] & 0x80) != 0)
            return false;
    }
    return true;
}

void WriteAkaiDirEntry(ByteArray& image, int64_t offset, const std::u16string& name, uint8_t type,
    int32_t size, int64_t position, int32_t signature)
{
    if (offset < 0 || offset + kAkaiEntryBytes > static_cast<int64_t>(image.size()))
        return;
    const uint64_t at = static_cast<uint64_t>(offset);
    SetAkaiName(image, offset, name.substr(0, 12));
    for (uint64_t i = 12; i < 16; ++i)
        image[at + i] = 0x20;
    image[at + 16] = type;
    SetAkaiSize3(image, offset + 17, size);
    // Byte 24,576 is stored as block 3. The division drops a remainder, so the position has to be
    // a block boundary.
    SetTwoIntel(image, offset + 20, static_cast<int32_t>(position / kAkaiBlockBytes));
    if (signature == 0)
        signature = type == kAkaiS1000Program ? kAkaiS1000ProgramSignature : kAkaiDefaultSignature;
    SetTwoIntel(image, offset + 22, signature);
}

void ReduceAkaiDirToProgram(ByteArray& image, int64_t programPosition, std::u16string& programName)
{
    programName.clear();
    const int32_t size = GetAkaiVolumeDirSize(image);
    // 3,000 bytes make 125 entries and 12,240 make 510; a shorter image lowers the number.
    const int64_t entries = std::min<int64_t>(size, static_cast<int64_t>(image.size())) / kAkaiEntryBytes;

    int64_t programEntry = -1;
    for (int64_t e = 0; e < entries && programEntry < 0; ++e) {
        const int64_t at = e * kAkaiEntryBytes;
        const uint8_t type = AkaiByte(image, at + 16);
        const bool isProgram = type == kAkaiS1000Program || type == kAkaiS3000Program;
        if (isProgram && int64_t { GetIntelBytes(image, at + 20, 2) } * kAkaiBlockBytes == programPosition)
            programEntry = at;
    }
    if (programEntry < 0)
        return;
    programName = GetAkaiName(image, programEntry);

    std::vector<std::u16string> names;
    const int32_t stride = AkaiProgramStride(image, programPosition);
    const int32_t count = AkaiKeygroupCount(image, programPosition, stride);
    for (int32_t j = 1; j <= count; ++j) {
        for (int32_t z = 0; z < 4; ++z) {
            // Zone 2 of keygroup 1 at a stride of 150 has its name at 150 + 34 + 48 = 232 bytes
            // from the program's start.
            const std::u16string name
                = GetAkaiName(image, programPosition + int64_t { stride } * j + 34 + 24 * z);
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
    }

    // A second buffer is needed because slot 0 takes the program entry: writing it straight into
    // the image could destroy a sample entry that the loop has yet to compare.
    ByteArray directory;
    directory.Allocate(static_cast<uint64_t>(size));
    directory.CopyMem(0, image, static_cast<uint64_t>(programEntry), kAkaiEntryBytes);
    int64_t slot = kAkaiEntryBytes;
    for (int64_t e = 0; e < entries && slot + kAkaiEntryBytes <= size; ++e) {
        const int64_t at = e * kAkaiEntryBytes;
        const uint8_t type = AkaiByte(image, at + 16);
        if (type != kAkaiS1000Sample && type != kAkaiS3000Sample)
            continue;
        if (std::find(names.begin(), names.end(), GetAkaiName(image, at)) == names.end())
            continue;
        directory.CopyMem(static_cast<uint64_t>(slot), image, static_cast<uint64_t>(at), kAkaiEntryBytes);
        slot += kAkaiEntryBytes;
    }
    // Only the directory bytes are replaced. They end before byte 16,384, where the objects begin,
    // so the block numbers in the copied entries still hold.
    image.CopyMem(0, directory, 0, std::min<uint64_t>(directory.size(), image.size()));
}

int32_t GetVolumeDirSize(const ByteArray& partitionHeader, int32_t index)
{
    if (index < 0 || index > 99)
        return 0;
    // 214 is the volume list's start, 202, plus 12 for the kind byte within a 16-byte entry;
    // volume 2 is read at byte 246.
    switch (AkaiByte(partitionHeader, 214 + 16 * int64_t { index })) {
    case 1:
        return kAkaiS1000DirSize;
    case 3:
    case 7:
        return kAkaiS3000DirSize;
    default:
        return 0;
    }
}

} // namespace morvex
