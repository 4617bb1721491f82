/*
 * Lists the children of one Akai object, one level per call. ListAkai chooses by path: a virtual
 * path is read from a device by listAkaiDisk, any other goes through listAkaiFile to the reader
 * for its file kind. Nothing is kept between calls; what a level needs from the one above travels
 * in the entry's part, volume, offset and size, which the next request carries back. Those
 * positions count sectors on a disk and bytes in a volume file.
 */
#include "sampleimport/formats/akai/akai_listing.h"

#include "sampleimport/formats/akai/akai_directory.h"
#include "sampleimport/formats/akai/akai_disk.h"
#include "sampleimport/formats/akai/akai_files.h"
#include "sampleimport/formats/akai/akai_values.h"
#include "sampleimport/samples/akai_text.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace morvex {
namespace {

constexpr const char* kAkaiListingSource = "..\\CDirectory";
constexpr int32_t kAkaiPartitionEntry = 32;
constexpr int32_t kAkaiVolumeEntry = 33;
constexpr int32_t kAkaiDiskRequest = 10;
// A sample's code is its program's code plus 2 (34 and 36, 35 and 37). listAkaiProgramSamples adds
// the 2 directly, so the four values have to keep this distance.
constexpr int32_t kAkaiS3000ProgramEntry = 34;
constexpr int32_t kAkaiS1000ProgramEntry = 35;
constexpr int32_t kAkaiS3000SampleEntry = 36;
constexpr int32_t kAkaiS1000SampleEntry = 37;
constexpr int32_t kAkaiMultiEntry = 38;
// The volume list of a partition header: 100 entries of 16 bytes from byte 202, ending at 1,802.
// An entry holds the name at +0, the volume's kind at +12 (0 when unused) and its start block as a
// 2-byte word at +14.
constexpr int32_t kAkaiVolumeListAt = 202;
constexpr int32_t kAkaiVolumeListEntries = 100;
constexpr int32_t kAkaiVolumeListStride = 16;
// Room for 512 entries of 24 bytes.
constexpr int32_t kAkaiMultiDirectoryBytes = 12288;

// File kinds.
constexpr int32_t kAkaiS5000Program = 232;
constexpr int32_t kAkaiS5000Multi = 233;
constexpr int32_t kAkaiVolumeFileAk1 = 208;
constexpr int32_t kAkaiVolumeFileAk3 = 207;
constexpr int32_t kAkaiLooseProgram = 200;
constexpr int32_t kAkaiStsProgram = 259;
constexpr int32_t kAkaiMesaS3p = 223;
constexpr int32_t kAkaiMesaPrg = 224;
constexpr int32_t kAkaiSampleFile = 201;
constexpr int32_t kAkaiWavFile = 198;
constexpr int32_t kAkaiAiffFile = 199;


uint8_t akaiByte(const ByteArray& bytes, int64_t at) { return AkaiByte(bytes, at); }

// Gives 0 for a word that is not wholly inside the array, so a volume list that came back short
// reads as unused entries.
int32_t akaiWord(const ByteArray& bytes, int64_t at)
{
    return at >= 0 && at + 2 <= static_cast<int64_t>(bytes.size()) ? GetTwoIntel(bytes, at) : 0;
}

// Raises a to z alone. A program's sample names are compared with the disk directory in this form,
// so that case does not matter.
std::u16string akaiUpper(std::u16string text)
{
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

std::u16string akaiChild(const std::u16string& path, const std::u16string& name) { return AddPathSeparator(path) + name; }

// A start that does not fit 32 bits, or a count of 0 or less, gives an empty array without
// touching the device.
ByteArray akaiSectors(const std::u16string& path, int64_t first, int64_t count)
{
    ByteArray bytes;
    if (first < 0 || first > INT32_MAX || count <= 0)
        return bytes;
    ReadDeviceData(path, static_cast<int32_t>(first), SaturateToInt32(count), bytes);
    return bytes;
}

bool hasPartitionMark(const ByteArray& header)
{
    return header.size() >= 135 && GetStringFromByteArray(header, 128, 7) == u";4@AENJ";
}

// ---- Disks ----

SamplerObjectList listAkaiDisk(const ListingCall& call, const std::u16string& path)
{
    SamplerObjectList list;
    const CSamplerObject& request = call.request;
    // All three count sectors. O is the requested object's own position: from the disk's start for
    // a partition, from the partition's start P for what lies inside it. D is the position of the
    // volume directory, also from P, which is why the reads below partition level add P.
    const int64_t P = request.part;
    const int64_t D = request.volume;
    const int64_t O = request.offset;
    // A true result ends the walk; it comes from AppendListingEntry, which is given the caller's
    // stopAfterFirst.
    auto append = [&](SamplerObjectPtr entry) { return AppendListingEntry(list, std::move(entry), call.stopAfterFirst); };

    switch (request.typeCode) {
    case 0:
    case kAkaiDiskRequest: {
        const ByteArray table = akaiSectors(path, kAkaiMasterTableSector, 1);
        const int32_t count = akaiByte(table, 256);
        for (int32_t k = 0; k < count; ++k) {
            int64_t bound = 0;
            const std::u16string name = u"Partition " + std::u16string(1, static_cast<char16_t>(u'A' + k));
            SamplerObjectPtr entry = NewListingEntry(name, akaiChild(path, name));
            entry->offset = SaturateToInt32(AkaiPartitionStart(table, k, bound));
            entry->typeCode = kAkaiPartitionEntry;
            entry->reference = DupWStr(name);
            if (append(std::move(entry)))
                break;
        }
        break;
    }
    case kAkaiPartitionEntry: {
        const ByteArray header = akaiSectors(path, O, 4);
        if (!hasPartitionMark(header))
            break;
        for (int32_t i = 0; i < kAkaiVolumeListEntries; ++i) {
            // Entry 3, for example, starts at 202 + 48 = 250, with its kind at 262 and its start
            // block at 264.
            const int64_t at = kAkaiVolumeListAt + int64_t { kAkaiVolumeListStride } * i;
            const int32_t start = akaiWord(header, at + 14);
            if (akaiByte(header, at + 12) == 0 || start < 1)
                continue;
            const std::u16string name = GetAkaiName(header, at);
            SamplerObjectPtr entry = NewListingEntry(name, akaiChild(path, name));
            entry->part = SaturateToInt32(O);
            // The start block turned into sectors from the partition's start. The volume case
            // finds its list entry again by comparing this same product, so both must be computed
            // alike.
            entry->volume = entry->offset = start * kAkaiSectorsPerBlock;
            entry->typeCode = kAkaiVolumeEntry;
            entry->reference = DupWStr(name);
            if (append(std::move(entry)))
                break;
        }
        break;
    }
    case kAkaiVolumeEntry: {
        // The request holds the volume's start but not its directory size, so the partition header
        // is read again and searched for the entry with that start. No match leaves size at 0 and
        // the list empty.
        const ByteArray header = akaiSectors(path, P, 4);
        int32_t size = 0;
        for (int32_t i = 0; i < kAkaiVolumeListEntries; ++i)
            if (int64_t { akaiWord(header, kAkaiVolumeListAt + int64_t { kAkaiVolumeListStride } * i + 14) }
                    * kAkaiSectorsPerBlock
                == O) {
                size = GetVolumeDirSizeByIndex(header, i);
                break;
            }
        if (size <= 0)
            break;
        const ByteArray directory = akaiSectors(path, P + O, DivRoundAway(size, kAkaiSectorBytes));
        for (int64_t e = 0; e < size; e += kAkaiEntryBytes) {
            if (!IsAkaiDirEntry(directory, e))
                continue;
            const std::u16string name = GetAkaiName(directory, e);
            if (name.empty())
                continue;
            SamplerObjectPtr entry = NewListingEntry(name, akaiChild(path, name));
            entry->offset = akaiWord(directory, e + 20) * kAkaiSectorsPerBlock;
            entry->part = SaturateToInt32(P);
            entry->volume = SaturateToInt32(O);
            entry->typeCode = AkaiTypeToFileType(akaiByte(directory, e + 16), kAkaiFamily);
            entry->size = AkaiSize3(directory, e + 17);
            entry->hasContent = 0;
            entry->reference = DupWStr(name);
            const bool program = entry->typeCode == kAkaiS1000ProgramEntry || entry->typeCode == kAkaiS3000ProgramEntry;
            entry->isContainer = program ? 1 : 0;
            if (append(std::move(entry)))
                break;
        }
        break;
    }
    case kAkaiS1000ProgramEntry:
    case kAkaiS3000ProgramEntry: {
        const int32_t stride = request.typeCode == kAkaiS1000ProgramEntry ? 150 : 192;
        // Two reads: the first sector gives the keygroup count at byte 42, and the count gives the
        // program's length. Ten keygroups of 192 bytes and the header make 192 x 11 = 2,112 bytes,
        // rounded up to whole sectors.
        const int32_t keygroups = akaiByte(akaiSectors(path, P + O, 1), 42);
        const ByteArray program
            = akaiSectors(path, P + O, DivRoundAway(stride * (keygroups + 1), kAkaiSectorBytes));
        // Each name is kept once, in the order of first use, which becomes the order of the
        // listing.
        std::vector<std::u16string> names;
        for (int32_t j = 1; j <= keygroups; ++j)
            for (int32_t z = 0; z < 4; ++z) {
                const std::u16string name = GetAkaiName(program, int64_t { j } * stride + 24 * z + 34);
                if (std::find(names.begin(), names.end(), name) == names.end())
                    names.push_back(name);
            }
        const ByteArray header = akaiSectors(path, P, 4);
        int32_t size = 0;
        for (int32_t i = 0; i < kAkaiVolumeListEntries; ++i) {
            const int64_t at = kAkaiVolumeListAt + int64_t { kAkaiVolumeListStride } * i;
            const uint8_t kind = akaiByte(header, at + 12);
            if (int64_t { akaiWord(header, at + 14) } * kAkaiSectorsPerBlock == D && kind != 0) {
                // The volume's kind decides how much directory there is to read: 1 for the S1000
                // size, any other kind in use for the S3000 size.
                size = kind == 1 ? kAkaiS1000DirSize : kAkaiS3000DirSize;
                break;
            }
        }
        if (size == 0)
            break;
        const ByteArray directory = akaiSectors(path, P + D, DivRoundAway(size, kAkaiSectorBytes));
        for (const std::u16string& wanted : names) {
            const std::u16string key = akaiUpper(wanted);
            // The first sample entry that matches wins, and the break at the end leaves just this
            // inner walk. Stopping early has to leave both loops, hence the return.
            for (int64_t e = 0; e + kAkaiEntryBytes <= size; e += kAkaiEntryBytes) {
                const uint8_t type = akaiByte(directory, e + 16);
                if ((type != kAkaiS1000Sample && type != kAkaiS3000Sample) || akaiUpper(GetAkaiName(directory, e)) != key)
                    continue;
                const std::u16string name = GetAkaiName(directory, e);
                SamplerObjectPtr entry = NewListingEntry(name, akaiChild(path, name));
                entry->offset = akaiWord(directory, e + 20) * kAkaiSectorsPerBlock;
                entry->size = AkaiSize3(directory, e + 17);
                entry->part = SaturateToInt32(P);
                // Follows the kind of the program that names the sample, not the entry's own type
                // byte.
                entry->typeCode
                    = request.typeCode == kAkaiS1000ProgramEntry ? kAkaiS1000SampleEntry : kAkaiS3000SampleEntry;
                entry->isContainer = 0;
                if (append(std::move(entry)))
                    return list;
                break;
            }
        }
        break;
    }
    case kAkaiMultiEntry: {
        const ByteArray multi = akaiSectors(path, P + O, 16);
        const ByteArray directory = akaiSectors(path, P + D, kAkaiMultiDirectoryBytes / kAkaiSectorBytes);
        for (int32_t p = 0; p < 16; ++p) {
            // A multi names up to 16 programs, in parts of 192 bytes from byte 1,024 with the name
            // 3 bytes in: p = 2 has it at 1,024 + 384 + 3 = 1,411.
            const std::u16string name = GetAkaiName(multi, 1024 + 192 * p + 3);
            if (name.empty())
                continue;
            for (int64_t e = 0; e < kAkaiMultiDirectoryBytes; e += kAkaiEntryBytes) {
                // Compared exactly, case included, unlike the sample names of a program above.
                if (!IsAkaiDirEntry(directory, e) || GetAkaiName(directory, e) != name)
                    continue;
                SamplerObjectPtr entry = NewListingEntry(name, akaiChild(path, name));
                entry->offset = akaiWord(directory, e + 20) * kAkaiSectorsPerBlock;
                entry->part = SaturateToInt32(P);
                entry->volume = SaturateToInt32(D);
                entry->typeCode = AkaiTypeToFileType(akaiByte(directory, e + 16), kAkaiFamily);
                if (append(std::move(entry)))
                    return list;
                break;
            }
        }
        break;
    }
    default: AssertFailed(kAkaiListingSource, "SubDirs", 412); break;
    }
    return list;
}

// ---- Files ----

// The counted name of an S5000 zone or part chunk: the byte at +9 its
// length, the characters from +10.
std::u16string akaiCountedName(const ByteArray& bytes, int64_t chunk)
{
    // The chunk's tag and size take 8 bytes, so +9 is the second data byte.
    const int32_t length = akaiByte(bytes, chunk + 9);
    return length == 0 ? std::u16string() : GetStringFromByteArray(bytes, chunk + 10, length);
}

// A chunk is a 4-byte tag, a 4-byte size and the data: one at 100 with size 46 is followed by one
// at 154. The size is taken as unsigned, so the result lies at least 8 bytes further on and no
// size can turn a walk back.
int64_t akaiNextChunk(const ByteArray& bytes, int64_t chunk)
{
    return chunk + static_cast<uint32_t>(GetFourIntel(bytes, chunk + 4)) + 8;
}

bool akaiSeen(const std::vector<std::u16string>& seen, const std::u16string& name)
{
    return std::find(seen.begin(), seen.end(), name) != seen.end();
}

int32_t akaiFileSize(const std::u16string& file) { return SaturateToInt32(FileLen(file)); }

// FindTag locates the first keygroup and, in each keygroup, the first zone. From there the walk
// steps by chunk sizes without looking at tags, so it relies on keygroups following one another
// and on the four zones being neighbours. There is no stop flag: the whole program is listed on
// every call.
SamplerObjectList listAkaiS5000Program(const std::u16string& path)
{
    SamplerObjectList list;
    ByteArray bytes;
    if (!LoadFile(path, bytes))
        return list;
    const int64_t prg = FindTag(bytes, u"prg", 12);
    if (prg < 1)
        return list;
    const std::u16string folder = GetFolderPart(path);
    const int32_t keygroups = akaiByte(bytes, prg + 10);
    int64_t keygroup = FindTag(bytes, u"kgrp", prg);
    std::vector<std::u16string> seen;
    const int64_t length = static_cast<int64_t>(bytes.size());
    // The count comes from the file and may exceed what is there, so the position is tested too.
    for (int32_t k = 0; k < keygroups && keygroup > 0 && keygroup < length; ++k) {
        int64_t zone = FindTag(bytes, u"zone", keygroup + 8);
        for (int32_t z = 0; z < 4 && zone > 0 && zone < length; ++z) {
            const std::u16string name = akaiCountedName(bytes, zone);
            if (!name.empty() && !akaiSeen(seen, name)) {
                const std::u16string file = folder + name + u".wav";
                // A name whose file is missing is not remembered: a later
                // zone naming it tries the file again.
                if (FileExists(file)) {
                    seen.push_back(name);
                    SamplerObjectPtr entry = NewListingEntry(name + u".wav", file);
                    entry->reference = DupWStr(path);
                    entry->typeCode = kAkaiWavFile;
                    entry->size = akaiFileSize(file);
                    entry->hasContent = 0;
                    entry->isContainer = 0;
                    list.push_back(std::move(entry));
                }
            }
            zone = akaiNextChunk(bytes, zone);
        }
        keygroup = akaiNextChunk(bytes, keygroup);
    }
    return list;
}

SamplerObjectList listAkaiS5000Multi(const std::u16string& path, bool stop)
{
    SamplerObjectList list;
    ByteArray bytes;
    if (!LoadFile(path, bytes))
        return list;
    const std::u16string folder = GetFolderPart(path);
    const int64_t length = static_cast<int64_t>(bytes.size());
    // Steps over the chunk at byte 12: its size is at 16, and 12 + 8 + size puts the first part at
    // 20 + size.
    int64_t part = static_cast<uint32_t>(GetFourIntel(bytes, 16)) + int64_t { 20 };
    std::vector<std::u16string> seen;
    // The step to the next part stands in the loop head so that `continue` still makes it.
    for (int32_t p = 0; p < 32 && part < length; ++p, part = akaiNextChunk(bytes, part)) {
        const std::u16string name = akaiCountedName(bytes, part);
        if (name.empty() || akaiSeen(seen, name))
            continue;
        const std::u16string file = folder + name + u".akp";
        if (!FileExists(file))
            continue;
        seen.push_back(name);
        SamplerObjectPtr entry = NewListingEntry(name, file);
        entry->typeCode = kAkaiS5000Program;
        if (AppendListingEntry(list, std::move(entry), stop))
            break;
    }
    return list;
}

SamplerObjectList listAkaiVolumeFile(const std::u16string& path, bool stop)
{
    SamplerObjectList list;
    ByteArray directory;
    if (!LoadFile(path, directory, 0, kAkaiImageDirectoryBytes))
        return list;
    const int64_t n = GetAkaiVolumeDirSize(directory);
    // Entries are read up to n without further tests, so a directory that would reach the end of
    // the loaded bytes or pass it is refused.
    if (n >= static_cast<int64_t>(directory.size())) {
        AssertFailed(kAkaiListingSource, "SubDirs", 1778);
        return list;
    }
    for (int64_t e = 0; e < n; e += kAkaiEntryBytes) {
        int32_t type = 0;
        switch (akaiByte(directory, e + 16)) {
        case kAkaiS1000Sample: type = kAkaiS1000SampleEntry; break;
        case kAkaiS3000Sample: type = kAkaiS3000SampleEntry; break;
        case kAkaiS1000Program: type = kAkaiS1000ProgramEntry; break;
        case kAkaiS3000Program: type = kAkaiS3000ProgramEntry; break;
        // This `continue` belongs to the entry loop: entries of other types, multis among them,
        // are passed over.
        default: continue;
        }
        SamplerObjectPtr entry = NewListingEntry(GetAkaiName(directory, e), path);
        entry->typeCode = type;
        entry->size = AkaiSize3(directory, e + 17);
        // A position in bytes from the file's start, where the disk listing stores sectors: block
        // 2 gives 2 x 8,192 = 16,384. listAkaiProgramSamples hands it to LoadFile as it is when
        // the program is opened.
        entry->offset = entry->volume = akaiWord(directory, e + 20) * kAkaiBlockBytes;
        entry->part = SaturateToInt32(e);
        // A sample's type is its program's type plus 3 (0x70 and 0xF0 give 0x73 and 0xF3), so the
        // low four bits tell both sample types from programs.
        if ((akaiByte(directory, e + 16) & 0x0F) == 3) {
            entry->hasContent = 0;
            entry->isContainer = 0;
        }
        if (AppendListingEntry(list, std::move(entry), stop))
            break;
    }
    return list;
}

// The samples of a program file, of a MESA file or of a program inside a
// volume file.
SamplerObjectList listAkaiProgramSamples(const CSamplerObject& request, const std::u16string& path, bool stop)
{
    SamplerObjectList list;
    const int32_t kind = request.typeCode;
    const bool loose = kind == kAkaiLooseProgram || kind == kAkaiStsProgram;
    const bool inVolume = kind == kAkaiS1000ProgramEntry || kind == kAkaiS3000ProgramEntry;
    ByteArray program;
    ByteArray directory;
    if (loose) {
        if (!LoadFile(path, program))
            return list;
        LoadFile(path, directory, 0, kAkaiImageDirectoryBytes);
    } else if (inVolume) {
        if (request.offset < 0 || request.size <= 0 || !LoadFile(path, program, request.offset, request.size))
            return list;
        LoadFile(path, directory, 0, kAkaiImageDirectoryBytes);
    } else {
        ByteArray image;
        SamplerObjectList found;
        // Converted in memory for its decoded program and its directory; the items in `found` are
        // dropped. Because the conversion gives 1 when a sample is missing, such a file lists
        // nothing at all.
        if (MESAToAkai(path, image, found) != 2)
            return list;
        directory = image;
        directory.ResizePreserve(std::min<uint64_t>(image.size(), kAkaiImageDirectoryBytes));
        if (image.size() > static_cast<uint64_t>(kAkaiImageDirectoryBytes)) {
            program.Allocate(image.size() - kAkaiImageDirectoryBytes);
            // Moving the program to offset 0 lets the offsets below be the same for all three
            // sources. Embedded samples behind it come along; the keygroup count is what ends the
            // walk before them.
            program.MoveMem(0, image, kAkaiImageDirectoryBytes, program.size());
        }
    }
    const int64_t n = GetAkaiVolumeDirSize(directory);
    // Two lists in step: sampleNames[i] is the name in the entry at directory offset
    // sampleEntries[i]. Of several entries with one name the first is kept.
    std::vector<std::u16string> sampleNames;
    std::vector<int64_t> sampleEntries;
    if (!loose)
        for (int64_t e = 0; e < n && e + 16 < static_cast<int64_t>(directory.size()); e += kAkaiEntryBytes) {
            const uint8_t type = akaiByte(directory, e + 16);
            const std::u16string name = GetAkaiName(directory, e);
            if ((type == kAkaiS1000Sample || type == kAkaiS3000Sample) && !akaiSeen(sampleNames, name)) {
                sampleNames.push_back(name);
                sampleEntries.push_back(e);
            }
        }
    // Inside a volume the type code already settles the stride; for the other sources it is worked
    // out from the program's bytes.
    const int32_t stride = kind == kAkaiS3000ProgramEntry ? 192
        : kind == kAkaiS1000ProgramEntry                  ? 150
                                                          : AkaiProgramStride(program, 0);
    const int32_t keygroups = AkaiKeygroupCount(program, 0, stride);
    const std::u16string folder = GetFolderPart(path);
    std::vector<std::u16string> seen;
    for (int32_t j = 1; j <= keygroups; ++j)
        for (int32_t z = 0; z < 4; ++z) {
            const std::u16string name = GetAkaiName(program, int64_t { j } * stride + 24 * z + 34);
            if (name.empty() || akaiSeen(seen, name))
                continue;
            const auto inDirectory = std::find(sampleNames.begin(), sampleNames.end(), name);
            // Besides skipping names the directory has no sample entry for, this test makes the
            // index into sampleEntries below valid, as inDirectory is then not the end.
            if (!loose && inDirectory == sampleNames.end())
                continue;
            // Remembered before the files are tried, so a name without a file is looked up once,
            // unlike in listAkaiS5000Program.
            seen.push_back(name);
            SamplerObjectPtr entry;
            if (inVolume) {
                const int64_t e = sampleEntries[static_cast<std::size_t>(inDirectory - sampleNames.begin())];
                entry = NewListingEntry(name, path);
                entry->typeCode = kind + 2;
                entry->offset = akaiWord(directory, e + 20) * kAkaiBlockBytes;
                entry->size = AkaiSize3(directory, e + 17);
            } else {
                struct Candidate {
                    const char16_t* extension;
                    int32_t type;
                };
                // The first existing file decides: a sampler sample before WAV and AIFF, the bare
                // name last. Type 0 leaves the bare file's type to GetFileTypeCode.
                for (const Candidate c : { Candidate { u".s", kAkaiSampleFile }, Candidate { u".wav", kAkaiWavFile },
                         Candidate { u".aif", kAkaiAiffFile }, Candidate { u"", 0 } }) {
                    const std::u16string file = folder + name + c.extension;
                    if (!FileExists(file))
                        continue;
                    const bool named = c.type == kAkaiWavFile || c.type == kAkaiAiffFile;
                    entry = NewListingEntry(named ? name + c.extension : name, file);
                    entry->typeCode = c.type != 0 ? c.type : GetFileTypeCode(file);
                    break;
                }
                if (!entry)
                    continue;
            }
            entry->volume = entry->offset;
            entry->hasContent = 0;
            entry->isContainer = 0;
            if (AppendListingEntry(list, std::move(entry), stop))
                return list;
        }
    return list;
}

SamplerObjectList listAkaiFile(const ListingCall& call, const std::u16string& path)
{
    switch (call.request.typeCode) {
    case kAkaiS5000Program: return listAkaiS5000Program(path);
    case kAkaiS5000Multi: return listAkaiS5000Multi(path, call.stopAfterFirst);
    case kAkaiVolumeFileAk1:
    case kAkaiVolumeFileAk3: return listAkaiVolumeFile(path, call.stopAfterFirst);
    case kAkaiLooseProgram:
    case kAkaiStsProgram:
    case kAkaiMesaS3p:
    case kAkaiMesaPrg:
    case kAkaiS1000ProgramEntry:
    case kAkaiS3000ProgramEntry: return listAkaiProgramSamples(call.request, path, call.stopAfterFirst);
    // A kind without a reader gives an empty list and no report, where the disk listing calls
    // AssertFailed.
    default: return {};
    }
}

} // namespace

SamplerObjectList ListAkai(const ListingCall& call)
{
    const std::u16string path = WCharToStr(call.request.path);
    // The type code could not make this choice: 34 and 35 are handled on both sides.
    if (IsVirtualPath(path))
        return listAkaiDisk(call, path);
    return listAkaiFile(call, path);
}

} // namespace morvex
