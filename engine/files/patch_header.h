#pragma once
// BPatchHeader: the header in front of every instrument, multi, bank and
// preset file, of every patch inside a monolith and of the patch item of a
// sound container.
//
// Three generations share the first bytes: 36 bytes (version word below
// 0x100), 170 bytes (0x100 to 0x10F, with a 32-bit checksum) and 222 bytes
// (0x110 and up, with an MD5 digest). Files are little-endian as this
// program writes them; a header whose magic only matches with its bytes
// reversed was written in the other byte order and is reversed field by
// field (swapPatchHeader36 / swapPatchHeader170 / swapGen3).
//
// The helpers here are pure functions over the header bytes; the probes on
// files do one read each and restore the file's position.

#include "engine/paths/path.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class BFile;
class BFileBase;

// --- Magics, generations, fixed values ---------------------------------------

constexpr uint32_t kPatchMagicInstrument = 0x7FA89012;
constexpr uint32_t kPatchMagicMulti = 0xAB85EF01;
constexpr uint32_t kPatchMagicModulePreset = 0x10874353;
// The second magic of each kind: recognised as patch files, never as a
// byte-order signal.
constexpr uint32_t kPatchMagicInstrument2 = 0xB36EE55E;
constexpr uint32_t kPatchMagicMulti2 = 0xA4D6E55A;
constexpr uint32_t kPatchMagicModulePreset2 = 0x74B5A69B;

constexpr uint32_t kPatchMarkerGeneration2 = 0x3E012A72;
constexpr uint32_t kPatchMarkerGeneration3 = 0xEA37631A;
constexpr uint16_t kPatchHeaderVersion = 0x110;

constexpr std::size_t kPatchHeader1Size = 36;
constexpr std::size_t kPatchHeader2Size = 170;
constexpr std::size_t kPatchHeader3Size = 222;

// Byte offsets of the fields this code reads or writes.
namespace PatchHeaderField {
constexpr std::size_t kMagic = 0;
constexpr std::size_t kBodySize = 4;
constexpr std::size_t kVersion = 8;
constexpr std::size_t kMarker = 10;
constexpr std::size_t kPatchKind = 14;
constexpr std::size_t kWriterVersion = 16;
constexpr std::size_t kCreator = 20;
constexpr std::size_t kSaveTime = 24;
constexpr std::size_t kZoneCount = 32;
constexpr std::size_t kGroupCount = 34;
constexpr std::size_t kInstrumentCount = 36;
constexpr std::size_t kSampleSizeLow = 38;
constexpr std::size_t kMinimumReader = 46;
constexpr std::size_t kSampleSizeHigh = 50;
constexpr std::size_t kIcon = 54;
constexpr std::size_t kAuthor = 58;
constexpr std::size_t kInfoChoices = 66;
constexpr std::size_t kInfoText = 69;
constexpr std::size_t kAuthorSize = 8;
constexpr std::size_t kInfoTextSize = 85;
constexpr std::size_t kLibraryId = 156;
constexpr std::size_t kFlags = 158;
constexpr std::size_t kChecksum = 162; // generation 2
constexpr std::size_t kBuildGeneration2 = 166;
constexpr std::size_t kDigest = 162; // generation 3, 16 bytes
constexpr std::size_t kBuild = 178;
constexpr std::size_t kBodyCrc = 182;
constexpr std::size_t kUnpackedSize = 186;
// Generation 1: the library reference, library id in the high 16 bits.
constexpr std::size_t kLibraryReferenceGeneration1 = 32;
} // namespace PatchHeaderField

// Flags at 158.
constexpr uint32_t kPatchFlagUserLibrarySubId = 0x10;
constexpr uint32_t kPatchFlagLibraryIdHex = 0x20;

// What this program writes.
constexpr uint32_t kPatchWriterVersion = 0x050606FF;     // 5.6.6, low byte 255
constexpr uint32_t kPatchMinimumReaderVersion = 0x05060500;
constexpr uint32_t kPatchCreatorCode = 0x5A616E35;       // "Zan5", first letter high
constexpr uint32_t kPatchBuildNumber = 16;

// The two bytes mixed in front of the header when its digest is taken. They
// tie the digest to this program's files: every writer and reader of headers
// uses this one constant.
inline constexpr std::array<uint8_t, 2> kPatchHeaderDigestConstant = {0x51, 0x7A};

// Patch kinds at 14.
namespace PatchKind {
constexpr uint16_t kMulti = 0;
constexpr uint16_t kInstrument = 1;
constexpr uint16_t kBank = 2;
constexpr uint16_t kModulePreset = 3;
constexpr uint16_t kGroupData = 4;
constexpr uint16_t kSelectedGroups = 5;
constexpr uint16_t kOutputSectionPreset = 6;
constexpr uint16_t kSnapshot = 7;
} // namespace PatchKind

// --- Byte-order converters (in place; each applied twice restores) -----------

// Generation 1, 36 bytes.
void swapPatchHeader36(uint8_t* header);
// Generation 2, 170 bytes (the checksum and build at 162 and 166 included).
void swapPatchHeader170(uint8_t* header);
// Generation 3, 222 bytes: the shared fields to 161, then the u32 at 178,
// 182 and 186; the digest (162-177) and 190-221 stay as they are.
void swapGen3(uint8_t* header);
inline void swapGen1(uint8_t* header) { swapPatchHeader36(header); }
inline void swapGen2(uint8_t* header) { swapPatchHeader170(header); }
// By generation (1 to 3); other generations do nothing.
void swapPatchHeader(uint8_t* header, int generation);

// --- Small helpers -----------------------------------------------------------

// ((a * 256 + b) * 256 + c) * 256 + d in 32 bits.
constexpr uint32_t packVersionWord(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return ((a * 256u + b) * 256u + c) * 256u + d;
}
// A library number written as decimal digits (4210) in hexadecimal-digit
// form (0x4210): thousands land in the top nibble even when above 9.
uint16_t decimalToHexDigits(uint16_t value);

// The generation (0 to 3) of the first 36 bytes of a file; 0 when no magic
// matches in either byte order.
int patchGenerationOfHeaderBytes(const uint8_t* bytes36);
// 36, 170, 222 for generations 1 to 3, else 0.
uint32_t patchHeaderSizeOfGeneration(int generation);

// MD5 over kPatchHeaderDigestConstant and the 222 header bytes with the
// digest field (162-177) taken as zero. The header is left as it was.
void patchHeaderDigest(const uint8_t* header, uint8_t* digest16);

// The CRC-32 of the body (standard reflected CRC-32, as zlib computes it).
uint32_t patchBodyCrc(const void* body, std::size_t length);

class BPatchHeader {
public:
    static constexpr std::size_t kSize = kPatchHeader3Size;

    BPatchHeader() { bytes.fill(0); }

    // A new generation-3 header: all zero but magic, version, marker, writer
    // version, creator, save time (now), flags 0x20 and build.
    void init();
    // init, for a copy block of groups (kind 4) or zones (kind 5).
    void initForCopy(uint16_t patchKind);

    // True when the magic is one of the three first magics only with its
    // bytes reversed.
    static bool needsSwap(const uint8_t* header);
    bool needsSwap() const { return needsSwap(bytes.data()); }
    // True exactly for marker 0xEA37631A, a first magic as stored and
    // version 0x110.
    bool isCurrentFormat() const;

    // The library id at 156 in hexadecimal-digit form: 0 with flag 0x10,
    // unchanged with flag 0x20 (generation 3 only), else converted.
    uint16_t libraryIdHex() const;
    uint16_t appVersionHex() const { return libraryIdHex(); }
    uint16_t libraryIdHexGen2() const;

    // The 32-bit checksum of a generation-2 header (the first 170 bytes),
    // defined over the header in the other byte order with 162 as zero.
    uint32_t checksumGen2() const;
    static uint32_t checksumGen2(const uint8_t* header170);

    void computeDigest(uint8_t* digest16) const { patchHeaderDigest(bytes.data(), digest16); }
    void updateDigest();
    bool verifyDigest() const;

    // Fills what the savers of generation-3 files share: the stored body
    // size, the minimum reader version, the unpacked size, the CRC-32 of the
    // stored body, and last the digest.
    void finish(const void* storedBody, uint32_t storedSize, uint32_t unpackedSize);

    // The instrument info fields: the author (at most 8 characters, not
    // terminated when 8 long), the info text (at most 85) and the three
    // choice codes of the instrument's info page. Longer texts are cut.
    std::string author() const;
    void setAuthor(const std::string& text);
    std::string infoText() const;
    void setInfoText(const std::string& text);
    uint8_t infoChoice(int index) const { return bytes[PatchHeaderField::kInfoChoices + index]; }
    void setInfoChoice(int index, uint8_t code) { bytes[PatchHeaderField::kInfoChoices + index] = code; }

    uint16_t u16(std::size_t offset) const;
    uint32_t u32(std::size_t offset) const;
    void setU16(std::size_t offset, uint16_t value);
    void setU32(std::size_t offset, uint32_t value);

    std::array<uint8_t, kSize> bytes;
};

// --- Probes on files ----------------------------------------------------------

// Reads the first 36 bytes of the open file (its position is restored) and
// classifies them: 0 not a patch file (also on a short read), else 1 to 3.
int patchHeaderGeneration(BFile& file);
// 36, 170, 222 by that generation; 0 for none.
uint32_t patchHeaderSize(BFile& file);
// 4 for a path that names a folder; 0 when the file cannot be opened; else
// the generation of the header at the file's start, or for a path inside a
// monolith or a file container at its item's start.
int patchFileGeneration(const BPath& path);

// Reads a header of the given generation at the file's position into out
// (zero-filled beyond it) and turns it into host byte order. False on a
// short read.
bool readPatchHeader(BFileBase& file, int generation, BPatchHeader& out);

// --- The header as the content database reads it ------------------------------

// What the file-info reader hands back for a patch file: its generation (1
// to 3, or 4 for a patch in a container folder) and its header in host byte
// order.
struct PatchFileHeaderInfo {
    int generation = 0;
    BPatchHeader header;
};
// The content database installs its file-info reader here; the default reads
// the header of the file (or the monolith item) the path names.
using PatchFileInfoReader = bool (*)(const BPath& path, PatchFileHeaderInfo& info);
void setPatchFileInfoReader(PatchFileInfoReader reader);
bool readPatchFileInfo(const BPath& path, PatchFileHeaderInfo& info);

// The library a patch file belongs to: its library id (hexadecimal-digit
// form) or a user-library sub-id word (shifted left by 16). Nothing is
// written when the header cannot be read; answers whether it was read.
bool libraryReference(const BPath& path, uint16_t& libraryId, uint32_t& subId);
