// A file list dropped onto the quick-load folders form from another program:
// the drop-files block read by the file-list format, then each name added to
// a quick-load folder as the drop adds it (links through the instrument
// tree's filter, folders by their last path part), without reading any
// dropped folder from disk.

#include "fuzz_support.h"

#include "ui/quickload/link_files.h"
#include "ui/quickload/ql_folders_form.h"

#include "engine/files/file_kinds.h"
#include "ui/window/clipboard_format.h"

#include "platform/window/data_object.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool types = [] {
        QV::GP::registerPredefinedFileTypes();
        registerFileKinds();
        return true;
    }();
    (void)types;
    platform::window::HGlobal block = platform::window::globalAlloc(size, false);
    if (!block)
        return 0;
    if (size)
        std::memcpy(platform::window::globalLock(block), data, size);
    QV::UIA::FileListClipBoardFormat files;
    if (files.read(block)) {
        QL::Tree tree(2);
        tree.setFilter([](const QV::GP::FileName& file) { return QL::acceptFileOfType(file, gZqiFileType); });
        tree.root()->markPopulated();
        for (const QV::GP::FileName& file : files.files())
            QL::addDroppedName(tree, tree.root(), file);
    }
    platform::window::globalFree(block);
    return 0;
}
