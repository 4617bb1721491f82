#include "database/patch_inspection.h"

#include "database/content_libraries.h"

#include "engine/files/byte_order.h"
#include "engine/files/file.h"
#include "engine/files/file_utilities.h"
#include "engine/files/monolith.h"
#include "engine/paths/path.h"
#include "engine/patchio/bin_patch_data.h"
#include "engine/patchio/sound_information.h"
#include "engine/patchio/sound_items.h"
#include "engine/samples/replacing_file.h"

#include "sound/sound_info.h"

#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_name.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

namespace QV::DB {

namespace {

using engine_bytes::load16;
using engine_bytes::load32;
namespace F = PatchHeaderField;
namespace R = PatchSoundInfoResult;

// The u32 at 42: the patch data is a container with a directory.
constexpr std::size_t kDataLayout = 42;
// After the header, data and directory value: the patch record of the
// container layout.
constexpr uint64_t kContainerRecordSize = 27;
constexpr uint16_t kContainerPatchEntryKind = 3;
// The version word of this program: files written by a newer one are left
// alone.
constexpr uint32_t kProgramVersionWord = kPatchWriterVersion;

// The older library named by the upper half of the value; empty when none.
std::string olderLibraryName(uint32_t value)
{
    return contentLibraries().olderLibraryName(value).value_or(std::string());
}

constexpr uint32_t code(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8
        | uint32_t(uint8_t(text[3]));
}

std::string versionText(const uint8_t* header, uint32_t build)
{
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.%03u", header[19], header[18], header[17], build);
    return text;
}

// The creator text of a generation-2 to 4 header.
std::string creatorText(const uint8_t* header, int generation)
{
    const bool later = generation >= 3;
    const uint32_t build = later ? load32(header + F::kBuild)
                                 : (load32(header + F::kBuildGeneration2) != 0 ? load32(header + F::kBuildGeneration2)
                                                                               : header[F::kWriterVersion]);
    const std::string version = versionText(header, build);
    const char* unsupported = "Unknown Tool (unsupported)";
    switch (load32(header + F::kCreator)) {
    case code("Zan2"):
    case code("Zan3"):
    case code("Zan4"):
    case code("QvS2"):
        return "Zantrel V" + version;
    case code("Zan5"):
        return later ? "Zantrel V" + version : unsupported;
    case code("QDS2"):
        return "Zantrel (DEBUG) V" + version;
    case code("MRVX"):
        return "Morvex";
    case code("VePi"):
        return "Velumar Piano";
    case code("Tam3"):
        return "Zorazid 3";
    case code("Tam4"):
        return later ? "Zorazid 4" : unsupported;
    case code("Z2PL"):
    case code("Z3PL"):
        return "3rd Party Conversion Tool (supported)";
    case code("Z4PL"):
        return later ? "3rd Party Conversion Tool (supported)" : unsupported;
    default:
        return unsupported;
    }
}

std::string libraryText(const uint8_t* header)
{
    const uint16_t field = load16(header + F::kLibraryId);
    const bool older = (load32(header + F::kFlags) & kPatchFlagUserLibrarySubId) != 0;
    if (field == 0)
        return "none";
    std::string text;
    if (!older) {
        if (const auto library = contentLibraries().find(decimalToHexDigits(field), 0))
            text = library->name;
    } else {
        text = olderLibraryName(uint32_t(field) << 16);
    }
    return text.empty() ? "??? (not registered)" : text;
}

std::string fixedText(const uint8_t* field, std::size_t size)
{
    std::size_t length = 0;
    while (length < size && field[length] != 0)
        ++length;
    return std::string(reinterpret_cast<const char*>(field), length);
}

bool isInstrumentMagic1(uint32_t magic) { return magic == kPatchMagicInstrument || magic == kPatchMagicInstrument2; }
bool isMultiMagic1(uint32_t magic) { return magic == kPatchMagicMulti || magic == kPatchMagicMulti2; }

void describeGeneration1(const BPath& path, uint8_t* header, PatchInfo& info)
{
    for (int pass = 0; pass < 2; ++pass) {
        const uint32_t magic = load32(header);
        if (isInstrumentMagic1(magic)) {
            info.kind = "Instrument";
            break;
        }
        if (isMultiMagic1(magic)) {
            info.kind = "Multi";
            break;
        }
        if (pass == 0)
            swapPatchHeader36(header);
    }
    const bool tqk2 = path.extensionUpper() == "TQK2";
    info.creator = tqk2 ? "Zorazid 2" : "Zantrel 1.x familiy";
    const std::string older = olderLibraryName(load32(header + F::kLibraryReferenceGeneration1));
    info.library = older.empty() ? "-" : older;
    info.totalSampleSize = double(load32(header + 28));
    info.kindCode = tqk2 ? 1047 : 1;
}

void describeLaterGeneration(int generation, uint8_t* header, PatchInfo& info)
{
    if (BPatchHeader::needsSwap(header))
        swapPatchHeader(header, generation == 2 ? 2 : 3);
    switch (load16(header + F::kPatchKind)) {
    case PatchKind::kMulti:
        info.kind = "Multi";
        info.kindCode = 1;
        break;
    case PatchKind::kInstrument:
        info.kind = "Instrument";
        info.kindCode = 1000 + load32(header + F::kIcon);
        break;
    case PatchKind::kBank:
        info.kind = "Instrument Bank";
        info.kindCode = 1;
        break;
    default:
        info.kind.clear();
        info.kindCode = 1;
        break;
    }
    info.library = libraryText(header);
    info.creator = creatorText(header, generation);
    info.totalSampleSize = double(load32(header + F::kSampleSizeHigh)) * 4294967296.0
        + double(load32(header + F::kSampleSizeLow));
    info.thirdCount = load16(header + F::kInstrumentCount);
    info.groupCount = load16(header + F::kGroupCount);
    info.zoneCount = load16(header + F::kZoneCount);
    info.dataLength = load32(header + F::kBodySize);
    info.headerText = fixedText(header + F::kInfoText, F::kInfoTextSize);
}

bool readFromContainer(const BPath& path, uint8_t* header)
{
    uint8_t bytes[kPatchHeader3Size] = {};
    if (!findSoundHeader(path, bytes))
        return false;
    // The sound-header item is told by its marker and one of the three
    // magics; anything else in its place is not a patch header.
    uint8_t host[kPatchHeader3Size];
    std::memcpy(host, bytes, sizeof host);
    if (BPatchHeader::needsSwap(host))
        swapGen3(host);
    const uint32_t magic = load32(host);
    if (load32(host + F::kMarker) != kPatchMarkerGeneration3
        || !(magic == kPatchMagicModulePreset || magic == kPatchMagicInstrument || magic == kPatchMagicMulti))
        return false;
    std::memcpy(header, bytes, sizeof bytes);
    return true;
}

bool readPlainHeader(const BPath& path, int generation, uint8_t* header)
{
    const uint32_t size = patchHeaderSizeOfGeneration(generation);
    if (size == 0)
        return false;
    BFile file;
    if (file.open(path, false, false) != BFile::kOk || !file.isOpen())
        return false;
    return file.read(header, size) == size;
}

uint32_t headerSizeForRewrite(int generation) { return generation == 2 ? kPatchHeader2Size : kPatchHeader3Size; }

bool adapterReader(const BPath& path, PatchFileHeaderInfo& out)
{
    PatchInfo info;
    uint8_t header[kPatchHeader3Size];
    if (!inspectPatchFile(path, info, header))
        return false;
    out.generation = int(info.generation);
    std::memcpy(out.header.bytes.data(), header, sizeof header);
    return true;
}

// Was the header of this plain file stored in the other byte order? The
// inspection hands out host order; its bytes on disk tell.
bool storedInOtherOrder(const BPath& path)
{
    BFile file;
    uint8_t first[4];
    if (file.open(path, false, false) != BFile::kOk || file.read(first, 4) != 4)
        return true;
    return BPatchHeader::needsSwap(first) || load32(first) == engine_bytes::reversed32(kPatchMagicInstrument2)
        || load32(first) == engine_bytes::reversed32(kPatchMagicMulti2);
}

// Copies count bytes from one open file to the other.
bool copyBytes(BFileBase& from, BReplacingFile& to, uint32_t count)
{
    std::vector<uint8_t> buffer(count <= 1024 ? 1024 : 512 * 1024);
    while (count > 0) {
        const uint32_t piece = std::min<uint32_t>(count, uint32_t(buffer.size()));
        if (from.read(buffer.data(), piece) != piece || !to.write(buffer.data(), piece))
            return false;
        count -= piece;
    }
    return true;
}

} // namespace

bool findSoundHeader(const BPath& path, uint8_t* header222)
{
    QV::GP::FileName source = path.toFileName();
    if (QV::GP::isFileContainer(source))
        source.setSubPath("<patch." + source.extensionWithoutDot());
    BQVSRepository repository;
    QV::SOUND::ReadContext context;
    // The header item is all that is needed: the application-specific
    // subtree is passed over unless the header lies in it.
    context.setFilter(QV::SOUND::kTypeAppSpecific, QV::SOUND::kTagQVSD, QV::SOUND::ReadContext::kReadOnly);
    if (!repository.read(source, context).isOk())
        return false;
    BQVSoundHeader* header = repository.headerItem().kind();
    if (!header)
        return false;
    if (!header->isDataLoaded()) {
        const QV::SOUND::DeferredItemMap* map = context.deferredItems();
        if (!map || !repository.loadDeferred(QV::SOUND::HItem(header), source, *map, 0) || !header->isDataLoaded())
            return false;
    }
    std::memcpy(header222, header->header.data(), BQVSoundHeader::kHeaderSize);
    return true;
}

// ------------------------------------------------------------ inspection

bool inspectPatchFile(const BPath& path, PatchInfo& info, uint8_t* header)
{
    std::memset(header, 0, kPatchHeader3Size);
    int generation = 0;
    bool read = false;
    if (path.kind() == BPath::kInMonolith) {
        // The generation is probed at the item's first byte: the file probe
        // would look at the container's own start. Only generations 2 and 3
        // carry a header readable here; finding the item is success for the
        // others.
        BFile file;
        if (file.open(path, false, false) == BFile::kOk && file.isOpen()) {
            read = true;
            const uint32_t start = file.tell();
            uint8_t probe[kPatchHeader1Size];
            generation = file.read(probe, sizeof probe) == sizeof probe ? patchGenerationOfHeaderBytes(probe) : 0;
            if (generation == 2 || generation == 3) {
                const uint32_t size = patchHeaderSizeOfGeneration(generation);
                read = file.seekTo(start) == BFile::kOk && file.read(header, size) == size;
            }
        }
    } else if (QV::GP::isFileContainer(path.toFileName())) {
        generation = 4;
        read = readFromContainer(path, header);
    } else {
        generation = SER::patchFileClass(path);
        if (generation == 4)
            read = readFromContainer(path, header);
        else if (generation >= 1 && generation <= 3)
            read = readPlainHeader(path, generation, header);
    }

    if (read) {
        if (generation == 1)
            describeGeneration1(path, header, info);
        else if (generation >= 2 && generation <= 4)
            describeLaterGeneration(generation, header, info);
        else {
            info.kind.clear();
            info.creator.clear();
            info.library.clear();
            info.totalSampleSize = 0;
            info.kindCode = 1;
        }
    } else {
        info.kind = "???";
        info.creator = "???";
        info.kindCode = 1;
    }
    info.title = path.leaf().toText(false, BPath::kWindows);
    info.infoKind = 3;
    info.generation = uint32_t(generation);
    return read;
}

void installPatchFileInfoReader() { setPatchFileInfoReader(adapterReader); }

// ------------------------------------------------------------ patch files

namespace {

// What reading and writing check first: the answer when the file cannot
// take part (unreadable: `unreadable`, generation 1, a newer program's
// file), else -1.
int32_t checkPatchFile(const BPath& path, PatchInfo& facts, uint8_t* header, int32_t unreadable)
{
    if (!inspectPatchFile(path, facts, header))
        return unreadable;
    if (facts.generation == 1)
        return R::kGeneration1;
    if (load32(header + F::kWriterVersion) > kProgramVersionWord)
        return R::kNewerProgram;
    return -1;
}

} // namespace

int32_t readPatchSoundInfo(const BPath& path, QV::SND::SoundInfo& info)
{
    PatchInfo facts;
    uint8_t header[kPatchHeader3Size];
    if (const int32_t answer = checkPatchFile(path, facts, header, R::kCannotRead); answer >= 0)
        return answer;
    if (facts.generation == 4)
        return SER::readContainerSoundInfo(path, info) ? R::kDone : R::kCannotRead;
    if (facts.generation != 2 && facts.generation != 3)
        return R::kCannotRead;
    if (facts.dataLength == 0)
        return R::kNothingStored;

    BFile file;
    if (file.open(path, false, false) != BFile::kOk || !file.isOpen())
        return R::kCannotRead;
    // Inside a monolith the file is a window whose positions count from the
    // container's start.
    const uint64_t base = file.tell();
    const uint64_t headerSize = headerSizeForRewrite(int(facts.generation));
    uint64_t position = headerSize + facts.dataLength;
    if (load32(header + kDataLayout) == 1) {
        uint64_t directory = base + headerSize;
        if (directory > 0xFFFFFFFFu)
            return R::kBadBlock;
        auto offset = uint32_t(directory);
        std::string name;
        BMonolith::MonolithBase locator;
        if (!locator.firstEntryOfKind(file, kContainerPatchEntryKind, name, offset))
            return R::kNothingStored;
        position += uint64_t(offset) + kContainerRecordSize;
    }
    position += base;
    if (position > file.size() || file.seekTo(uint32_t(position)) != BFile::kOk)
        return R::kBadBlock;
    const int32_t result = readSoundInfoBlock(file, info);
    if (result == R::kDone)
        info.removeAttribute("Invalid File");
    return result;
}

int32_t writePatchSoundInfo(const BPath& path, const QV::SND::SoundInfo& info)
{
    PatchInfo facts;
    uint8_t header[kPatchHeader3Size];
    if (const int32_t answer = checkPatchFile(path, facts, header, R::kNotWritten); answer >= 0)
        return answer;
    // Both rewrites replace the file whatever its mode: one the user marked
    // read-only keeps the information it has.
    if (isReadOnlyFile(path))
        return R::kNotWritten;
    if (facts.generation == 4)
        return SER::writeContainerSoundInfo(path, info) ? R::kDone : R::kNotWritten;
    // Only a plain file of this program's byte order is rewritten: a
    // monolith item would need its container rewritten, and a header in the
    // other order would come back in host order in front of other-order
    // data.
    if ((facts.generation != 2 && facts.generation != 3) || path.kind() != BPath::kOrdinary
        || load32(header + kDataLayout) == 1 || storedInOtherOrder(path))
        return R::kNotWritten;

    BFile original;
    if (original.open(path, false, false) != BFile::kOk || !original.isOpen())
        return R::kNotWritten;
    const uint32_t headerSize = headerSizeForRewrite(int(facts.generation));
    const uint64_t fileSize = original.size();
    uint32_t dataLength = facts.dataLength;
    if (dataLength == 0) {
        // An older program did not record the length: everything after the
        // header is taken as patch data. Without it a rewrite would drop
        // the patch, so generation 3 is not written.
        if (facts.generation != 2 || fileSize <= headerSize)
            return R::kNotWritten;
        dataLength = uint32_t(fileSize - headerSize);
    }
    if (uint64_t(headerSize) + dataLength > fileSize)
        return R::kNotWritten;

    BPatchHeader out;
    std::memcpy(out.bytes.data(), header, sizeof header);
    out.setU32(F::kBodySize, dataLength);
    const auto now = static_cast<uint64_t>(std::time(nullptr));
    out.setU32(F::kSaveTime, uint32_t(now));
    out.setU32(F::kSaveTime + 4, uint32_t(now >> 32));
    if (facts.generation == 2) {
        std::fill(out.bytes.begin() + kPatchHeader2Size, out.bytes.end(), 0);
        out.setU32(F::kChecksum, BPatchHeader::checksumGen2(out.bytes.data()));
    } else {
        out.updateDigest();
    }

    BReplacingFile target;
    if (!target.open(path) || !target.write(out.bytes.data(), headerSize)
        || original.seekTo(headerSize) != BFile::kOk || !copyBytes(original, target, dataLength))
        return R::kNotWritten;
    uint32_t blockBytes = 0;
    if (writeSoundInfoBlock(info, target.file(), blockBytes) != R::kDone)
        return R::kNotWritten;
    original.close();
    return target.commit() ? R::kDone : R::kNotWritten;
}

} // namespace QV::DB
