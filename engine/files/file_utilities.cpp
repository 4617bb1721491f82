#include "engine/files/file_utilities.h"

#include "engine/files/byte_order.h"
#include "engine/files/file.h"
#include "engine/files/file_compressed.h"
#include "engine/files/file_mem.h"
#include "engine/files/file_type_detection.h"
#include "engine/files/folder_scanner.h"
#include "engine/files/monolith.h"
#include "engine/files/patch_header.h"
#include "engine/paths/path_file_operations.h"

#include "varave/gp/file_name.h"
#include "varave/gp/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using engine_bytes::reversed32;
using engine_bytes::load32;

bool diskText(const BPath& path, std::string& text)
{
    return path.kind() == BPath::kOrdinary && QV::GP::diskPathOf(path.toFileName(), text);
}

bool endsInContainer(const BPath& path)
{
    return !path.hasImplementation() && !path.elements().empty()
        && BPathElement::isContainer(path.elements().back().kind);
}

bool holdsContainer(const BPath& path)
{
    for (const BPathElement& element : path.elements()) {
        if (BPathElement::isContainer(element.kind))
            return true;
    }
    return false;
}

// The disk text of a scanned entry, its last element taken as a file so the
// text has no trailing separator.
bool entryText(const BPath& entry, std::string& text)
{
    BPath copy = entry;
    copy.markAsFile();
    return diskText(copy, text);
}

bool isSymbolicLink(const BPath& entry)
{
    std::string text;
    struct stat info {};
    return entryText(entry, text) && ::lstat(text.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

int deleteEntry(const BPath& entry)
{
    if (isSymbolicLink(entry)) {
        std::string text;
        return entryText(entry, text) && ::unlink(text.c_str()) == 0 ? 0 : 4;
    }
    BPath file = entry;
    // A monolith met as a folder is deleted as the file it is.
    if (endsInContainer(file))
        file.markAsFile();
    return file.deleteFile() == 0 ? 0 : 4;
}

} // namespace

std::string uniqueTemporarySuffix()
{
    static std::atomic<uint32_t> counter{0};
    return ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// ------------------------------------------------------------------ copying

bool copyFile(const BPath& target, const BPath& source)
{
    if (target.isEmpty() || source.isEmpty())
        return false;
    if (target.equals(source, false))
        return true;
    // The rename below would replace a file marked read-only whatever its mode.
    if (isReadOnlyFile(target))
        return false;
    const int kind = source.kind();
    if (kind != BPath::kOrdinary && kind != BPath::kInMonolith && kind != BPath::kInFileContainer)
        return false;
    BFile in;
    uint32_t size = 0;
    if (in.open(source, false, false, 0, &size) != BFile::kOk || !in.isOpen())
        return false;
    // Copied into a temporary file beside the target and renamed over it:
    // a failed copy never leaves a partial target, and a target that is the
    // source under another name is never emptied before it was read.
    std::string targetText;
    if (!diskText(target, targetText))
        return false;
    BPath temporary = target;
    temporary.addToLeafName(uniqueTemporarySuffix().c_str(), true);
    std::string temporaryText;
    if (!diskText(temporary, temporaryText))
        return false;
    bool ok = false;
    {
        BFile out;
        ok = out.open(temporary, true, true) == BFile::kOk && out.isOpen() && out.copyFrom(in, size);
    }
    if (ok)
        ok = ::rename(temporaryText.c_str(), targetText.c_str()) == 0;
    if (!ok)
        ::unlink(temporaryText.c_str());
    return ok;
}

int copyFolderStructure(const BPath& source, const BPath& target)
{
    if (source.isFile() || target.isFile())
        return 4;
    BFolderScanner scanner;
    const int started = scanner.first(source, true, 0, false, false, true);
    if (started != BFolderScanner::kStarted)
        return started;
    while (scanner.next() == BFolderScanner::kEntry) {
        const BPath& entry = scanner.currentPath();
        if (entry.kind() != BPath::kOrdinary || holdsContainer(entry) || isSymbolicLink(entry))
            continue;
        if (entry.elements().empty() || target.hasImplementation())
            continue;
        BPathElement last = entry.elements().back();
        last.kind = BPathElement::kFolder;
        BPath sub = target;
        sub.markAsFolder();
        sub.addElement(last);
        sub.createFolders(false);
        copyFolderStructure(entry, sub);
    }
    return 0;
}

// ------------------------------------------------------------------ deleting

int removeFolder(const BPath& path)
{
    std::string text;
    BPath copy = path;
    copy.markAsFile();
    return diskText(copy, text) && ::rmdir(text.c_str()) == 0 ? 0 : 4;
}

int deleteFolderContents(const BPath& folder, bool recursive)
{
    BFolderScanner scanner;
    const int started = scanner.first(folder, false, 0, false, false, true);
    if (started != BFolderScanner::kStarted)
        return started;
    std::vector<BPath> files;
    std::vector<BPath> folders;
    int result = 0;
    while (scanner.next() == BFolderScanner::kEntry) {
        const BPath& entry = scanner.currentPath();
        if (!recursive || !scanner.isFolder() || isSymbolicLink(entry)) {
            files.push_back(entry);
            continue;
        }
        if (endsInContainer(entry)) {
            files.push_back(entry);
            continue;
        }
        BPath sub = entry;
        sub.markAsFolder();
        if (deleteFolderContents(sub, true) != 0)
            result = 4;
        folders.push_back(sub);
    }
    scanner.close();
    for (const BPath& file : files) {
        if (deleteEntry(file) != 0)
            result = 4;
    }
    for (const BPath& sub : folders) {
        if (removeFolder(sub) != 0)
            result = 4;
    }
    return result;
}

void deleteUnknownFiles(const BPath& folder)
{
    BFolderScanner scanner;
    if (scanner.first(folder, false, 0, false, false, true) != BFolderScanner::kStarted)
        return;
    std::vector<BPath> unknown;
    std::vector<BPath> subFolders;
    while (scanner.next() == BFolderScanner::kEntry) {
        const BPath& entry = scanner.currentPath();
        if (isSymbolicLink(entry))
            continue;
        if (scanner.isFolder()) {
            if (entry.kind() == BPath::kOrdinary && !holdsContainer(entry))
                subFolders.push_back(entry);
            continue;
        }
        if (!isKnownFileType(entry))
            unknown.push_back(entry);
    }
    scanner.close();
    for (const BPath& file : unknown)
        file.deleteFile();
    for (const BPath& sub : subFolders)
        deleteUnknownFiles(sub);
}

// ------------------------------------------------------------------ probing

bool openAtHeader(const BPath& path, BFile& file)
{
    if (path.kind() == BPath::kInMonolith) {
        BPath container;
        BPath inner;
        if (!path.splitContainerPath(container, inner))
            return false;
        uint32_t offset = 0;
        {
            BFile probe;
            if (probe.openFile(container, false, false) != BFile::kOk)
                return false;
            offset = patchHeaderSize(probe);
            auto locator = BMonolith::createLocator();
            if (!locator->locate(probe, inner, offset))
                return false;
        }
        if (file.openFile(container, false, false) != BFile::kOk)
            return false;
        if (file.seekTo(offset) != BFile::kOk) {
            file.close();
            return false;
        }
        return true;
    }
    if (file.open(path, false, false) != BFile::kOk || !file.isOpen())
        return false;
    return file.seekTo(0) == BFile::kOk;
}

bool isGeneration1Patch(const BPath& path)
{
    BFile file;
    return openAtHeader(path, file) && patchHeaderGeneration(file) == 1;
}

uint32_t patchHeaderSizeOf(const BPath& path)
{
    BFile file;
    if (file.open(path, false, false) != BFile::kOk || !file.isOpen())
        return 0;
    return patchHeaderSize(file);
}

bool headerWord42IsOne(const BPath& path)
{
    BFile file;
    if (file.open(path, false, false) != BFile::kOk || !file.isOpen())
        return false;
    uint8_t header[kPatchHeader2Size];
    if (file.read(header, sizeof header) != sizeof header)
        return false;
    if (load32(header + 42) == 1)
        return true;
    swapPatchHeader170(header);
    return load32(header + 42) == 1;
}

int32_t fileSizeOf(const BPath& path, bool second)
{
    if (path.isEmpty())
        return -1;
    BFile file;
    uint32_t size = 0;
    uint32_t secondValue = 0;
    if (file.open(path, false, false, 0, &size, &secondValue) != BFile::kOk || !file.isOpen())
        return -1;
    return static_cast<int32_t>(second ? secondValue : size);
}

bool bytesAreGeneration1Patch(const void* bytes, uint32_t count) { return patchGenerationOfBytes(bytes, count) == 1; }

int patchGenerationOfBytes(const void* bytes, uint32_t count)
{
    BFileMem file;
    if (file.setBuffer(bytes, count, false) != BFile::kOk)
        return 0;
    return patchHeaderGeneration(file);
}

bool readSoundInfoHeader(BFileBase& file, uint8_t* out12)
{
    uint32_t got = 0;
    if (auto* compressed = dynamic_cast<BFileCompressed*>(&file)) {
        if (!compressed->isOpen())
            return false;
        got = compressed->readRaw(out12, 12);
    } else {
        got = file.read(out12, 12);
    }
    if (got != 12)
        return false;
    if (load32(out12) == reversed32(kSoundInfoMagic)) {
        for (int field = 0; field < 3; ++field) {
            std::swap(out12[field * 4], out12[field * 4 + 3]);
            std::swap(out12[field * 4 + 1], out12[field * 4 + 2]);
        }
    }
    return load32(out12) == kSoundInfoMagic && load32(out12 + 8) < 0x100000u;
}

// ------------------------------------------------------------------ chunks

bool findChunk(BFileBase& file, ChunkRecord& chunk, uint32_t rangeStart, uint32_t rangeLength, bool bigSizes,
               bool withSecondId, uint32_t alignment)
{
    if (rangeStart > static_cast<uint32_t>(INT32_MAX))
        return false;
    const uint64_t rangeEnd = static_cast<uint64_t>(rangeStart) + rangeLength;
    for (int pass = 0; pass < 2; ++pass) {
        if (file.seek(static_cast<int32_t>(rangeStart), false) != BFile::kOk || file.atEnd())
            continue;
        while (file.tell() < rangeEnd && !file.atEnd()) {
            uint8_t head[8];
            if (file.read(head, sizeof head) != sizeof head)
                break;
            const uint32_t id = engine_bytes::loadBig32(head);
            int64_t size = static_cast<int32_t>(bigSizes ? engine_bytes::loadBig32(head + 4) : load32(head + 4));
            uint32_t second = 0;
            if (withSecondId) {
                uint8_t extra[4];
                if (file.read(extra, sizeof extra) != sizeof extra)
                    break;
                second = engine_bytes::loadBig32(extra);
                size -= 4;
            }
            if (size < 0)
                break;
            chunk.dataOffset = file.tell();
            chunk.dataSize = static_cast<uint32_t>(size);
            if (id == chunk.id && (!withSecondId || second == chunk.secondId))
                return true;
            // An id and a size of 0 are zero-filled space in a damaged file
            // (no chunk has that id; an empty chunk with a real one is
            // stepped over): stepping 8 bytes at a time through it would
            // read the file's whole length, so it ends the pass.
            if (size == 0 && id == 0 && !withSecondId)
                break;
            int64_t skip = size;
            // The pad byte after an odd size, in the first pass only.
            if (pass == 0 && (skip & 1) != 0)
                ++skip;
            if (alignment > 0)
                skip = (skip + alignment - 1) / alignment * alignment;
            if (skip > INT32_MAX || file.seek(static_cast<int32_t>(skip), true) != BFile::kOk)
                break;
        }
    }
    return false;
}

bool findForm(BFileBase& file, ChunkRecord& chunk, bool bigSizes, uint32_t alignment)
{
    while (!file.atEnd()) {
        uint8_t head[12];
        if (file.read(head, sizeof head) != sizeof head)
            return false;
        const auto size = static_cast<int32_t>(bigSizes ? engine_bytes::loadBig32(head + 4) : load32(head + 4));
        // The size covers at least the form type: anything less would move
        // backwards and search for ever.
        if (size < 4)
            return false;
        chunk.dataSize = static_cast<uint32_t>(size);
        chunk.dataOffset = file.tell();
        if (engine_bytes::loadBig32(head) == chunk.id && engine_bytes::loadBig32(head + 8) == chunk.secondId)
            return true;
        int64_t skip = size;
        if (alignment > 0)
            skip = (skip + alignment - 1) / alignment * alignment;
        // The size counts from the end of the size field; 4 bytes of it are read.
        if (skip - 4 > INT32_MAX || file.seek(static_cast<int32_t>(skip - 4), true) != BFile::kOk)
            return false;
    }
    return false;
}
