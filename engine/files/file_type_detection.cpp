#include "engine/files/file_type_detection.h"

#include "engine/files/byte_order.h"

#include "engine/files/file.h"

#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_name.h"

#include <cstring>
#include <initializer_list>

namespace {

bool extensionIn(const BPath& path, std::initializer_list<const char*> list)
{
    const std::string extension = detectionExtension(path);
    if (extension.empty())
        return false;
    for (const char* candidate : list) {
        if (extension == candidate)
            return true;
    }
    return false;
}


constexpr uint32_t fourCC(const char (&text)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24
        | static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16
        | static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8 | static_cast<uint8_t>(text[3]);
}

// Looks for a sub-chunk inside the form (outer id, form type) of a chunked
// file. Sub-chunks are walked twice: with the pad byte after odd sizes, and
// without, for writers that leave it out. A top-level chunk too small for
// its form type, or a sub-chunk of id and size 0 (no chunk has that id), is
// zero-filled space in a damaged file: stepping over it 8 bytes at a time
// would read a large file's whole length to list it, so it ends the walk.
bool hasSubChunk(const BPath& path, uint32_t outer, uint32_t form, uint32_t wanted, bool bigSizes)
{
    BFile file;
    if (file.open(path, false, false) != BFile::kOk || !file.isOpen())
        return false;
    auto sizeOf = [&](const uint8_t* b) { return bigSizes ? engine_bytes::loadBig32(b) : engine_bytes::load32(b); };
    const uint64_t fileSize = file.size();
    while (!file.atEnd()) {
        uint8_t head[12];
        if (file.read(head, sizeof head) != sizeof head)
            return false;
        const auto size = static_cast<int32_t>(sizeOf(head + 4));
        if (size < 4)
            return false;
        const uint32_t p = file.tell();
        // The size counts from the form type on: the chunk's data ends 4
        // bytes before p + size, and the next top-level chunk starts after
        // the pad byte of an odd size.
        const uint64_t formEnd = static_cast<uint64_t>(p) - 4 + static_cast<uint32_t>(size);
        if (engine_bytes::loadBig32(head) != outer || engine_bytes::loadBig32(head + 8) != form) {
            const uint64_t next = formEnd + (static_cast<uint32_t>(size) & 1);
            if (next > UINT32_MAX || file.seekTo(static_cast<uint32_t>(next)) != BFile::kOk)
                return false;
            continue;
        }
        const uint64_t end = std::min<uint64_t>(formEnd, fileSize);
        for (int pass = 0; pass < 2; ++pass) {
            if (file.seekTo(p) != BFile::kOk)
                return false;
            while (file.tell() < end) {
                uint8_t sub[8];
                if (file.read(sub, sizeof sub) != sizeof sub)
                    break;
                auto subSize = static_cast<int32_t>(sizeOf(sub + 4));
                if (subSize < 0)
                    break;
                if (engine_bytes::loadBig32(sub) == wanted)
                    return true;
                if (subSize == 0 && engine_bytes::loadBig32(sub) == 0)
                    break;
                if (pass == 0 && (subSize & 1) != 0 && subSize < INT32_MAX)
                    ++subSize;
                if (file.seek(subSize, true) != BFile::kOk)
                    break;
            }
        }
        return false;
    }
    return false;
}

} // namespace

std::string detectionExtension(const BPath& path)
{
    if (path.hasImplementation() || !path.isFile())
        return std::string();
    std::string extension = path.extension(false);
    for (char& c : extension) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return extension;
}

bool isPatchFile(const BPath& path, bool, bool, bool group)
{
    return extensionIn(path, {"ZQI", "ZQM", "ZQB"}) || (group && extensionIn(path, {"ZQG"}));
}

bool isContainerOrPatchFile(const BPath& path, bool patch, bool, bool)
{
    return extensionIn(path, {"ZQS", "ZQX", "ZQR"}) || (patch && isPatchFile(path));
}

bool isKitFile(const BPath& path, bool, bool, bool cells, bool oldKit)
{
    return extensionIn(path, {"TQK2", "TQK3", "TQKT"}) || (oldKit && extensionIn(path, {"TQK1"}))
        || (cells && extensionIn(path, {"TQC2", "TQC3", "TQCL"}));
}

bool isPictureFile(const BPath& path, bool) { return extensionIn(path, {"TGA", "PNG"}); }

bool isSlicedLoopExtension(const BPath& path, bool) { return extensionIn(path, {"REX", "RCY", "RX2"}); }

bool isPlainAudioFile(const BPath& path, bool)
{
    const int kind = path.kind();
    if (kind != BPath::kOrdinary && kind != BPath::kInMonolith && kind != BPath::kInFileContainer)
        return false;
    return extensionIn(path, {"WAV", "AIF", "QCW", "AIFF"});
}

bool isSampleFilePath(const BPath& path)
{
    return path.kind() == BPath::kOrdinary && extensionIn(path, {"WAV", "AIF", "QCW", "AIFF"});
}

bool isSampleFile(const BPath& path, bool, bool, bool excludeSliced)
{
    if (path.hasImplementation())
        return false;
    if (extensionIn(path, {"WAV", "AIF", "QCW", "AIFF", "REX", "RCY", "RX2", "ZGR"}))
        return excludeSliced ? !isSlicedLoop(path) : true;
    return extensionIn(path, {"SD2", "SND"});
}

bool isSlicedLoop(const BPath& path, bool, bool)
{
    if (extensionIn(path, {"ZGR", "REX", "RCY", "RX2"}))
        return true;
    return hasTransientChunk(path) || hasSliceChunk(path);
}

bool hasSliceChunk(const BPath& path) { return hasSubChunk(path, fourCC("RIFF"), fourCC("WAVE"), fourCC("strc"), false); }

bool hasTransientChunk(const BPath& path)
{
    return hasSubChunk(path, fourCC("FORM"), fourCC("AIFF"), fourCC("trns"), true);
}

bool isOldSampleFile(const BPath& path)
{
    BFile file;
    if (file.open(path, false, false) != BFile::kOk || !file.isOpen())
        return false;
    char head[12];
    return file.read(head, sizeof head) == sizeof head && std::memcmp(head, "vst samples,", 12) == 0;
}

bool isFileContainerFile(const BPath& path)
{
    if (path.isEmpty() || path.hasImplementation())
        return false;
    return QV::GP::isFileContainer(path.toFileName());
}

bool isKnownFileType(const BPath& path)
{
    return isSampleFile(path) || isContainerOrPatchFile(path, true) || isPatchFile(path, false, false, true)
        || isKitFile(path, false, false, true, true) || isPictureFile(path);
}
