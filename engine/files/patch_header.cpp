/*
 * Recognises, reads, byte-swaps and fills in patch headers of three generations that differ in
 * size and layout. Reading goes from a 36-byte probe, which yields the generation, to a read of
 * that generation's full size and a swap when the magic is reversed, so later field access sees
 * one byte order. Writing goes the other way: init sets the fixed fields, the caller adds its own,
 * and finish records the body's sizes and checksum before it takes the digest. Library lookups go
 * through a replaceable process-wide reader, with the disk reader here as the default.
 */
#include "engine/files/patch_header.h"

#include "engine/files/byte_order.h"
#include "engine/files/file.h"

#include "sampleimport/abi/patch_header_rules.h"

#include "varave/gp/clock.h"
#include "varave/gp/digest.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

using engine_bytes::load16;
using engine_bytes::load32;
using engine_bytes::reversed32;
using engine_bytes::swap16At;
using engine_bytes::swap32At;

bool isFirstMagic(uint32_t magic)
{
    return magic == kPatchMagicInstrument || magic == kPatchMagicMulti || magic == kPatchMagicModulePreset;
}

bool isAnyMagic(uint32_t magic)
{
    return isFirstMagic(magic) || magic == kPatchMagicInstrument2 || magic == kPatchMagicMulti2
        || magic == kPatchMagicModulePreset2;
}

// The version alone decides: 0x00FF is generation 1, 0x0100 to 0x010F generation 2, and 0x0110 and
// above generation 3. It never answers 0, so an unknown format has to be caught by the magic
// beforehand.
int generationOfVersion(uint16_t version)
{
    if (version <= 0xFF)
        return 1;
    if (version <= 0x10F)
        return 2;
    return 3;
}

bool defaultPatchFileInfo(const BPath& path, PatchFileHeaderInfo& info)
{
    if (!path.isFile())
        return false;
    BFile file;
    if (file.open(path, false, false) != BFile::kOk || !file.isOpen())
        return false;
    // The header starts at the item's first byte; probe it there.
    uint8_t probe[kPatchHeader1Size];
    // For an item inside a container this is not 0, so the position is remembered rather than
    // assumed.
    const uint32_t start = file.tell();
    if (file.read(probe, sizeof probe) != sizeof probe)
        return false;
    const int generation = patchGenerationOfHeaderBytes(probe);
    // The probe has consumed the first 36 bytes, and readPatchHeader reads from the current
    // position, so the stream must go back first.
    if (generation == 0 || file.seekTo(start) != BFile::kOk)
        return false;
    info.generation = generation;
    return readPatchHeader(file, generation, info.header);
}

// Null selects defaultPatchFileInfo. Atomic, because the reader may be set on one thread while
// another looks up a patch.
std::atomic<PatchFileInfoReader> gPatchFileInfoReader{nullptr};

} // namespace

// ------------------------------------------------------------ converters

void swapPatchHeader36(uint8_t* header)
{
    // The two lists together cover all 36 bytes without overlap. Swapping twice gives the original
    // back, so the same function converts in both directions.
    for (std::size_t offset : {0, 4, 12, 16, 24, 28, 32})
        swap32At(header, offset);
    for (std::size_t offset : {8, 10, 20, 22})
        swap16At(header, offset);
}

void swapPatchHeader170(uint8_t* header) { patch_header_rules::swapHeader170(header); }

void swapGen3(uint8_t* header)
{
    patch_header_rules::swapSharedFields(header);
    for (std::size_t offset : {178, 182, 186})
        swap32At(header, offset);
}

// The generation must be the header's own, since the field widths differ between layouts. Any
// number outside 1 to 3 leaves the bytes as they are.
void swapPatchHeader(uint8_t* header, int generation)
{
    switch (generation) {
    case 1:
        swapPatchHeader36(header);
        break;
    case 2:
        swapPatchHeader170(header);
        break;
    case 3:
        swapGen3(header);
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------ helpers

uint16_t decimalToHexDigits(uint16_t value)
{
    // Puts each decimal digit into its own hex digit: 1234 becomes 0x1234. Above 9999 the
    // thousands no longer fit one decimal digit, so 12345 becomes 0xC345, and from 16000 on the
    // result wraps at 16 bits.
    const uint32_t n = value;
    const uint32_t thousands = n / 1000;
    const uint32_t r = n % 1000;
    return static_cast<uint16_t>(thousands * 0x1000 + (r / 100) * 0x100 + ((r % 100) / 10) * 0x10 + (r % 10));
}

// Tries the magic as stored, then once more after a swap, and reads the version in whichever order
// matched. The work is done on a copy, so the caller's bytes keep their order and may still need
// swapping. Answers 0 when neither order matches.
int patchGenerationOfHeaderBytes(const uint8_t* bytes36)
{
    uint8_t copy[kPatchHeader1Size];
    std::memcpy(copy, bytes36, sizeof copy);
    for (int pass = 0; pass < 2; ++pass) {
        if (isAnyMagic(load32(copy)))
            return generationOfVersion(load16(copy + PatchHeaderField::kVersion));
        // Offsets 0 and 8 have the same widths in every generation.
        swapPatchHeader36(copy);
    }
    return 0;
}

// The 0 for an unknown generation is what makes readPatchHeader refuse it.
uint32_t patchHeaderSizeOfGeneration(int generation)
{
    switch (generation) {
    case 1:
        return kPatchHeader1Size;
    case 2:
        return kPatchHeader2Size;
    case 3:
        return kPatchHeader3Size;
    default:
        return 0;
    }
}

// Reads a full generation 3 header whatever the version field says, so a shorter buffer must not
// be passed.
void patchHeaderDigest(const uint8_t* header, uint8_t* digest16)
{
    uint8_t copy[kPatchHeader3Size];
    std::memcpy(copy, header, sizeof copy);
    // The digest field lies inside the bytes being hashed. Clearing it in the copy makes the
    // result the same whether or not a digest has already been stored.
    std::memset(copy + PatchHeaderField::kDigest, 0, 16);
    auto context = QV::GP::createDigestContext(QV::GP::kDigestMD5);
    context->update(kPatchHeaderDigestConstant.data(), kPatchHeaderDigestConstant.size());
    context->update(copy, sizeof copy);
    const std::vector<uint8_t> digest = context->finish();
    std::memset(digest16, 0, 16);
    std::memcpy(digest16, digest.data(), std::min<std::size_t>(digest.size(), 16));
}

uint32_t patchBodyCrc(const void* body, std::size_t length)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* bytes = static_cast<const Bytef*>(body);
    while (length > 0) {
        // zlib takes the length as a uInt, which can be narrower than size_t, so a large body is
        // fed in pieces of at most 1 GiB. The running value links them, and an empty body gives 0.
        const uInt piece = static_cast<uInt>(std::min<std::size_t>(length, 0x40000000u));
        crc = crc32(crc, bytes, piece);
        bytes += piece;
        length -= piece;
    }
    return static_cast<uint32_t>(crc);
}

// ------------------------------------------------------------ BPatchHeader

uint16_t BPatchHeader::u16(std::size_t offset) const { return load16(bytes.data() + offset); }
uint32_t BPatchHeader::u32(std::size_t offset) const { return load32(bytes.data() + offset); }

// Stores the low byte first on any host, so 0x0110 becomes the bytes 10 01. The offset is not
// checked here or in the other accessors.
void BPatchHeader::setU16(std::size_t offset, uint16_t value)
{
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void BPatchHeader::setU32(std::size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

namespace {

// A text that fills its field has no terminating zero, so the field size also bounds the scan.
std::string fixedText(const uint8_t* field, std::size_t size)
{
    std::size_t length = 0;
    while (length < size && field[length] != 0)
        ++length;
    return std::string(reinterpret_cast<const char*>(field), length);
}

// Clearing the field first removes the tail of a longer earlier text. Text beyond the field size
// is cut off, and one that fills it exactly is stored without a terminator.
void setFixedText(uint8_t* field, std::size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

} // namespace

std::string BPatchHeader::author() const
{
    return fixedText(bytes.data() + PatchHeaderField::kAuthor, PatchHeaderField::kAuthorSize);
}

void BPatchHeader::setAuthor(const std::string& text)
{
    setFixedText(bytes.data() + PatchHeaderField::kAuthor, PatchHeaderField::kAuthorSize, text);
}

std::string BPatchHeader::infoText() const
{
    return fixedText(bytes.data() + PatchHeaderField::kInfoText, PatchHeaderField::kInfoTextSize);
}

void BPatchHeader::setInfoText(const std::string& text)
{
    setFixedText(bytes.data() + PatchHeaderField::kInfoText, PatchHeaderField::kInfoTextSize, text);
}

// Wipes the whole header, so it must run before other fields are set. Body sizes, checksum and
// digest stay 0 until finish. The hex flag set here means that a library id stored later is taken
// as it is, without decimal conversion.
void BPatchHeader::init()
{
    bytes.fill(0);
    setU32(PatchHeaderField::kMagic, kPatchMagicInstrument);
    setU16(PatchHeaderField::kVersion, kPatchHeaderVersion);
    setU32(PatchHeaderField::kMarker, kPatchMarkerGeneration3);
    setU32(PatchHeaderField::kWriterVersion, kPatchWriterVersion);
    setU32(PatchHeaderField::kCreator, kPatchCreatorCode);
    setU32(PatchHeaderField::kSaveTime, static_cast<uint32_t>(static_cast<uint64_t>(currentClock().wallSeconds())));
    setU32(PatchHeaderField::kFlags, kPatchFlagLibraryIdHex);
    setU32(PatchHeaderField::kBuild, kPatchBuildNumber);
}

void BPatchHeader::initForCopy(uint16_t patchKind)
{
    init();
    setU16(PatchHeaderField::kPatchKind, patchKind);
}

// True only when the magic makes sense reversed and not as it stands, so a header already in order
// is not swapped again.
bool BPatchHeader::needsSwap(const uint8_t* header)
{
    const uint32_t magic = load32(header);
    return !isFirstMagic(magic) && isFirstMagic(reversed32(magic));
}

bool BPatchHeader::isCurrentFormat() const
{
    return u32(PatchHeaderField::kMarker) == kPatchMarkerGeneration3 && isFirstMagic(u32(PatchHeaderField::kMagic))
        && u16(PatchHeaderField::kVersion) == kPatchHeaderVersion;
}

// With the sub-id flag the word is not a library id but the upper half of a sub-id, as
// libraryReference uses it, hence 0. Otherwise the hex flag tells whether the word is returned
// unchanged or converted, 1234 then giving 0x1234.
uint16_t BPatchHeader::libraryIdHex() const
{
    const uint32_t flags = u32(PatchHeaderField::kFlags);
    if (flags & kPatchFlagUserLibrarySubId)
        return 0;
    if (flags & kPatchFlagLibraryIdHex)
        return u16(PatchHeaderField::kLibraryId);
    return decimalToHexDigits(u16(PatchHeaderField::kLibraryId));
}

// The hex flag is not consulted for this generation: the word is taken as decimal.
uint16_t BPatchHeader::libraryIdHexGen2() const
{
    if (u32(PatchHeaderField::kFlags) & kPatchFlagUserLibrarySubId)
        return 0;
    return decimalToHexDigits(u16(PatchHeaderField::kLibraryId));
}

uint32_t BPatchHeader::checksumGen2() const { return checksumGen2(bytes.data()); }

uint32_t BPatchHeader::checksumGen2(const uint8_t* header170)
{
    return patch_header_rules::checksumGen2(header170);
}

void BPatchHeader::updateDigest()
{
    uint8_t digest[16];
    computeDigest(digest);
    std::memcpy(bytes.data() + PatchHeaderField::kDigest, digest, sizeof digest);
}

bool BPatchHeader::verifyDigest() const
{
    uint8_t digest[16];
    computeDigest(digest);
    return std::memcmp(bytes.data() + PatchHeaderField::kDigest, digest, sizeof digest) == 0;
}

// Call this after the other fields are set, because the digest is taken last and has to cover them
// along with the sizes and checksum. With a null body the checksum is that of no bytes, while
// storedSize is still recorded as given.
void BPatchHeader::finish(const void* storedBody, uint32_t storedSize, uint32_t unpackedSize)
{
    setU32(PatchHeaderField::kBodySize, storedSize);
    setU32(PatchHeaderField::kMinimumReader, kPatchMinimumReaderVersion);
    setU32(PatchHeaderField::kUnpackedSize, unpackedSize);
    setU32(PatchHeaderField::kBodyCrc, patchBodyCrc(storedBody, storedBody ? storedSize : 0));
    updateDigest();
}

// ------------------------------------------------------------ file probes

int patchHeaderGeneration(BFile& file)
{
    // Looks at the very start of the file, wherever the caller's position is. The position is put
    // back before the read is judged, so a short file leaves it restored too.
    if (!file.isOpen())
        return 0;
    const uint32_t position = file.tell();
    uint8_t bytes[kPatchHeader1Size] = {};
    uint32_t got = 0;
    if (file.seekTo(0) == BFile::kOk)
        got = file.read(bytes, sizeof bytes);
    if (position != 0xFFFFFFFFu)
        file.seekTo(position);
    if (got != sizeof bytes)
        return 0;
    return patchGenerationOfHeaderBytes(bytes);
}

uint32_t patchHeaderSize(BFile& file) { return patchHeaderSizeOfGeneration(patchHeaderGeneration(file)); }

int patchFileGeneration(const BPath& path)
{
    if (path.isEmpty())
        return 0;
    // Answered without opening anything. No header size belongs to generation 4, so
    // readPatchHeader refuses it.
    if (!path.hasImplementation() && !path.isFile())
        return 4;
    BFile file;
    if (file.open(path, false, false) != BFile::kOk || !file.isOpen())
        return 0;
    // A path inside a monolith or a file container opens as a stream placed
    // at its item's first byte, and the item's header starts there, not at
    // the container's start.
    uint8_t bytes[kPatchHeader1Size] = {};
    if (file.read(bytes, sizeof bytes) != sizeof bytes)
        return 0;
    return patchGenerationOfHeaderBytes(bytes);
}

bool readPatchHeader(BFileBase& file, int generation, BPatchHeader& out)
{
    const uint32_t size = patchHeaderSizeOfGeneration(generation);
    if (size == 0)
        return false;
    // A shorter, older header leaves the rest of the array at 0 instead of bytes from an earlier
    // read. On failure the previous contents of out are already gone.
    out.bytes.fill(0);
    if (file.read(out.bytes.data(), size) != size)
        return false;
    if (BPatchHeader::needsSwap(out.bytes.data()))
        swapPatchHeader(out.bytes.data(), generation);
    return true;
}

void setPatchFileInfoReader(PatchFileInfoReader reader) { gPatchFileInfoReader = reader; }

bool readPatchFileInfo(const BPath& path, PatchFileHeaderInfo& info)
{
    // Loaded once, so that the pointer tested is also the one called, even if another thread sets
    // a new reader in between.
    const PatchFileInfoReader reader = gPatchFileInfoReader;
    return reader ? reader(path, info) : defaultPatchFileInfo(path, info);
}

// Fills only one of the two results and leaves the other untouched, so the caller must initialise
// both. A flagged word of 0x0123 gives the sub-id 0x01230000; a flagged word of 0 sets the library
// id to 0 instead.
bool libraryReference(const BPath& path, uint16_t& libraryId, uint32_t& subId)
{
    PatchFileHeaderInfo info;
    if (!readPatchFileInfo(path, info))
        return false;
    const BPatchHeader& header = info.header;
    const uint16_t word = header.u16(PatchHeaderField::kLibraryId);
    const bool userLibrary = (header.u32(PatchHeaderField::kFlags) & kPatchFlagUserLibrarySubId) != 0;
    switch (info.generation) {
    case 1:
        subId = header.u32(PatchHeaderField::kLibraryReferenceGeneration1);
        return true;
    case 2:
        if (userLibrary && word != 0)
            subId = static_cast<uint32_t>(word) << 16;
        else
            libraryId = header.libraryIdHexGen2();
        return true;
    case 3:
    // The default reader yields only generations 1 to 3, so 4 can come only from an installed
    // reader; it is treated like 3.
    case 4:
        if (userLibrary && word != 0)
            subId = static_cast<uint32_t>(word) << 16;
        else
            libraryId = header.libraryIdHex();
        return true;
    default:
        return false;
    }
}
