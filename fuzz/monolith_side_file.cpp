// The ".zqc" side file: the input stands beside a small monolith of ours as
// its directory cache (its stored size patched to the monolith's, so that
// it counts as current) and is loaded by the cache; then items are opened,
// found and listed through the cached tree.

#include "engine_paths.h"
#include "fuzz_support.h"
#include "small_monolith.h"

#include "engine/files/file.h"
#include "engine/files/folder_scanner.h"
#include "engine/files/monolith.h"
#include "engine/files/monolith_cache.h"
#include "engine/paths/path.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

BPath innerPath(std::initializer_list<const char*> names, bool lastIsFolder)
{
    BPath path;
    size_t i = 0;
    for (const char* name : names) {
        BPathElement element;
        element.text = name;
        element.kind = ++i == names.size() && !lastIsFolder ? BPathElement::kFile : BPathElement::kFolder;
        path.addElement(element);
    }
    return path;
}

BPath itemPath(const BPath& inner)
{
    return fuzz::itemPath(fuzz::posixPath(fuzz::scratchFolder() + "/set.zqx"), inner);
}

uint32_t gMonolithSize = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    installMonolithServices();
    BMonolith::useDirectoryCache(true);
    const std::string monolith = fuzz::scratchFolder() + "/set.zqx";
    fuzz::writeSmallMonolith(monolith);
    struct stat info { };
    ::stat(monolith.c_str(), &info);
    gMonolithSize = static_cast<uint32_t>(info.st_size);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> side(data, data + size);
    if (side.size() >= 12) {
        // The monolith's size in the header's byte order (big-endian when
        // the magic reads reversed).
        const bool big = side[0] == 0x3F && side[1] == 0xE1 && side[2] == 0x10 && side[3] == 0x7A;
        for (int i = 0; i < 4; ++i)
            side[8 + (big ? 3 - i : i)] = static_cast<uint8_t>(gMonolithSize >> (8 * i));
    }
    fuzz::writeScratchFile("set.zqc", side.data(), side.size());
    clearMonolithCache();

    BFile raw;
    if (raw.openFile(fuzz::posixPath(fuzz::scratchFolder() + "/set.zqx"), false, false) != BFile::kOk)
        return 0;
    cacheMonolithDirectory(raw);
    for (const BPath& inner :
        { innerPath({ "Samples", "Kick.wav" }, false), innerPath({ "Samples", "Deep", "hat.wav" }, false),
            innerPath({ "readme.txt" }, false), innerPath({ "Samples", "Deep" }, true) }) {
        uint32_t offset = 0;
        bool handled = false;
        findEntryInCache(raw, inner, offset, handled);
        BFile item;
        uint32_t itemSize = 0;
        if (item.open(itemPath(inner), false, false, 0, &itemSize) == BFile::kOk) {
            uint8_t buffer[256];
            while (item.read(buffer, sizeof buffer) != 0) { }
        }
    }
    for (const BPath& folder :
        { BPath(), innerPath({ "Samples" }, true), innerPath({ "Samples", "Deep" }, true) }) {
        BMonolith::FolderEntryList list;
        listFolderFromCache(raw, folder, list, 0);
        BFolderScanner scanner;
        if (scanner.first(itemPath(folder), false, 0, false, false, false) == BFolderScanner::kStarted) {
            for (int entries = 0; entries < 200 && scanner.next() == BFolderScanner::kEntry; ++entries)
                scanner.currentName();
        }
        scanner.close();
        itemExistsInMonolith(itemPath(folder));
    }
    return 0;
}
