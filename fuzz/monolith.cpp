// The monolith: the folder tree, every folder listed through the locator, the
// reader and the folder scanner, every file located and opened as an item
// stream and read to its end; once straight from the directories and once
// through the directory cache (which writes the ".zqc" side file). The same
// bytes behind a patch header (".zqi") go through the header probe first.

#include "engine_paths.h"
#include "fuzz_support.h"

#include "engine/files/file.h"
#include "engine/files/folder_scanner.h"
#include "engine/files/monolith.h"
#include "engine/files/monolith_cache.h"
#include "engine/paths/path.h"

#include <unistd.h>

#include <cstdint>
#include <string>

namespace {

// Bounds the work one input can ask for.
constexpr int kMaxNodes = 200;

BPath childPath(const BPath& parent, const BMonolith::FolderNode& child)
{
    BPath path = parent;
    BPathElement element;
    element.text = child.name;
    element.kind = child.kind == BMonolith::kKindFolder ? BPathElement::kFolder : BPathElement::kFile;
    path.addElement(element);
    return path;
}

void readItem(const BPath& item)
{
    BFile file;
    uint32_t size = 0;
    uint32_t second = 0;
    if (file.open(item, false, false, 0, &size, &second) != BFile::kOk)
        return;
    uint8_t buffer[4096];
    for (int reads = 0; reads < 256 && file.read(buffer, sizeof buffer) != 0; ++reads) { }
    file.atEnd();
    file.size();
}

void listFolder(const BPath& item)
{
    BFolderScanner scanner;
    if (scanner.first(item, false, 0, false, false, false) != BFolderScanner::kStarted)
        return;
    for (int entries = 0; entries < kMaxNodes && scanner.next() == BFolderScanner::kEntry; ++entries)
        scanner.currentName();
    scanner.close();
}

// Visits the tree below node depth first, at most kMaxNodes nodes in all.
void visit(BFile& raw, uint32_t root, const BPath& container, const BPath& inner,
    const BMonolith::FolderNode& node, int& budget)
{
    for (const BMonolith::FolderNode& child : node.children) {
        if (--budget < 0)
            return;
        const BPath path = childPath(inner, child);
        if (child.kind == BMonolith::kKindFolder) {
            BMonolith::MonolithReader reader;
            if (reader.open(raw, path, root)) {
                BMonolith::FolderEntry entry;
                for (int entries = 0; entries < kMaxNodes && reader.next(entry, false, true); ++entries) { }
            }
            listFolder(fuzz::itemPath(container, path));
            visit(raw, root, container, path, child, budget);
        } else {
            BMonolith::ItemInfo info;
            BMonolith::locateItem(raw, root, path, info);
            readItem(fuzz::itemPath(container, path));
        }
    }
}

void readMonolith(const std::string& text)
{
    const BPath container = fuzz::posixPath(text);
    BFile raw;
    if (raw.openFile(container, false, false) != BFile::kOk)
        return;
    const uint32_t root = containerRootOffset(container, raw);

    BMonolith::FolderNode tree;
    if (!BMonolith::buildFolderTree(raw, BPath(), root, tree))
        return;
    BMonolith::MonolithBase base;
    BMonolith::FolderEntryList list;
    uint32_t at = root;
    base.listFolder(raw, BPath(), list, at);
    for (const uint16_t kind : { BMonolith::kKindSample, BMonolith::kKindPatch, BMonolith::kKindFile }) {
        std::string name;
        at = root;
        base.firstEntryOfKind(raw, kind, name, at);
    }
    listFolder(fuzz::itemPath(container, BPath()));
    int budget = kMaxNodes;
    visit(raw, root, container, BPath(), tree, budget);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    installMonolithServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const bool cached : { false, true }) {
        BMonolith::useDirectoryCache(cached);
        clearMonolithCache();
        ::unlink((fuzz::scratchFolder() + "/input.zqc").c_str());
        readMonolith(fuzz::writeScratchFile("input.zqx", data, size));
    }
    BMonolith::useDirectoryCache(false);
    clearMonolithCache();
    readMonolith(fuzz::writeScratchFile("input.zqi", data, size));
    return 0;
}
