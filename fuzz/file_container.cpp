// The file container: open, list the TOC blocks, find every content by id and
// by name, open it (directly, by sub-path and as an item storage) and read it
// to its end, then the metadata and integrity checks.

#include "fuzz_support.h"

#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_type.h"

#include <algorithm>
#include <set>
#include <string>

using namespace QV::GP;

namespace {

constexpr uint32_t kAny = FileContainerParser::kAnyVersion;

void readContent(const std::string& path, const std::string& subPath)
{
    FileContainerItemStorage item;
    if (item.open(FileName(path + subPath), kModeRead, 0))
        fuzz::drain(item);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    registerPredefinedFileTypes();
    setContainerAccess(&fileContainerAccess());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::writeScratchFile("input.zqx", data, size);
    std::vector<MetadataBlock> blocks;
    isFileContainer(FileName(path), &blocks);

    FileContainerStorage storage;
    if (!storage.open(FileName(path), kModeRead, 0, FileContainerStorage::kWholeFile))
        return 0;
    storage.listTocs();
    std::vector<TocInfo> tocs;
    storage.getAvailableTocsFromRange(tocs, 0, FileContainerStorage::kWholeFile);
    storage.readMetadata();
    storage.metadataText();
    std::vector<uint8_t> payload;
    storage.readDescriptivePayload(payload, false);
    storage.checkIntegrity();
    storage.findHighestId();

    // The ids of the id tables and the first ids the counter covers.
    std::set<uint32_t> ids;
    for (const TocInfo& toc : storage.tocs())
        for (const TocIdPair& pair : toc.ids)
            if (ids.size() < 64)
                ids.insert(pair.id);
    for (uint32_t id = 0; id <= std::min<uint32_t>(storage.idCounter(), 64); ++id)
        ids.insert(id);

    std::set<std::string> names;
    for (const uint32_t id : ids) {
        ContentInfo info;
        if (!storage.findContentById(id, kAny, info))
            continue;
        names.insert(info.name);
        ContentInfo again;
        storage.findContentById(id, info.version, again);
        readContent(path, "<<" + std::to_string(id) + ">");
    }
    for (const std::string& name : names) {
        ContentInfo info;
        storage.findContentByName(name, kAny, info);
        if (storage.openContent(name, kAny)) {
            const ContentInfo* open = storage.openContentInfo();
            storage.seek(int64_t(std::min<uint64_t>(open->offset, INT64_MAX)), kSeekStart);
            std::vector<uint8_t> bytes(std::min<uint64_t>(open->size, 1u << 20));
            storage.readLarge(bytes.data(), bytes.size());
            storage.closeContent();
        }
        readContent(path, "<" + name);
        // A content inside a content: the nested sub-path walk.
        storage.openContentFromSubpath("<" + name + "<" + name, kAny);
        storage.closeContent();
    }
    storage.close();
    return 0;
}
