// The patch header: the generation probes on a file and on the same bytes as
// a patch item inside a monolith (an item stream), the header read in every
// generation with its checks (digest, checksum, library id, texts), the
// file-info reader and the item stream's own operations (seeks, line count,
// mapped views, copies). The item streams are a monolith's patch item and a
// platform file container's content.

#include "engine_paths.h"
#include "fuzz_support.h"

#include "engine/files/file.h"
#include "engine/files/monolith.h"
#include "engine/files/monolith_writer.h"
#include "engine/files/patch_header.h"
#include "engine/paths/path.h"

#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_type.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

void readHeaders(BFile& file)
{
    patchHeaderSize(file);
    const int found = patchHeaderGeneration(file);
    for (int generation = 1; generation <= 3; ++generation) {
        const uint32_t start = file.tell();
        BPatchHeader header;
        if (readPatchHeader(file, generation, header)) {
            header.verifyDigest();
            header.checksumGen2();
            header.libraryIdHex();
            header.libraryIdHexGen2();
            header.isCurrentFormat();
            header.author();
            header.infoText();
        }
        file.seekTo(start);
    }
    (void)found;
}

void exerciseStream(BFile& file)
{
    const uint32_t start = file.tell();
    file.countLines(start);
    file.seek(7, true);
    file.seek(-3, true);
    file.atEnd();
    file.seekTo(start);
    BFile copy;
    if (copy.openFile(fuzz::posixPath(fuzz::scratchFolder() + "/copy.bin"), true, true) == BFile::kOk) {
        copy.copyFrom(file, file.size() > start ? file.size() - start : 0);
        copy.close();
    }
    if (file.createMapping() == BFile::kOk) {
        uint32_t viewOffset = 0;
        uint32_t viewLength = 0;
        if (const void* view = file.mapView(start, 4096, &viewOffset, &viewLength, false)) {
            const auto* bytes = static_cast<const volatile uint8_t*>(view);
            uint32_t sum = 0;
            for (uint32_t i = 0; i < viewLength; ++i)
                sum += bytes[i];
            (void)sum;
            file.unmapView(view);
        }
        file.closeMapping();
    }
}

// The header probes and stream operations on the file or item a path names.
void readItem(const BPath& item)
{
    patchFileGeneration(item);
    PatchFileHeaderInfo info;
    readPatchFileInfo(item, info);
    BFile file;
    if (file.open(item, false, false) == BFile::kOk) {
        readHeaders(file);
        exerciseStream(file);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    QV::GP::registerPredefinedFileTypes();
    installMonolithServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const BPath path = fuzz::posixPath(fuzz::writeScratchFile("input.zqi", data, size));
    readItem(path);
    uint16_t libraryId = 0;
    uint32_t subId = 0;
    libraryReference(path, libraryId, subId);

    // The same bytes as a patch inside a monolith, between two other items,
    // and as a content of a platform file container after another one.
    BPath inner;
    BPathElement leaf;
    leaf.text = "inst.zqi";
    leaf.kind = BPathElement::kFile;
    inner.addElement(leaf);
    MonolithWriter writer;
    MonolithWriter::FileNode before;
    before.name = "before.txt";
    before.source = fuzz::posixPath(
        fuzz::writeScratchFile("before.src", reinterpret_cast<const uint8_t*>("1\n2\n"), 4));
    MonolithWriter::FileNode patch;
    patch.name = "inst.zqi";
    patch.kind = BMonolith::kKindPatch;
    patch.source = path;
    MonolithWriter::FileNode after = before;
    after.name = "after.txt";
    writer.root.files = { before, patch, after };
    const BPath monolith = fuzz::posixPath(fuzz::scratchFolder() + "/set.zqx");
    if (writer.write(monolith) == MonolithWriter::Result::kOk)
        readItem(fuzz::itemPath(monolith, inner));

    const std::string containerText = fuzz::scratchFolder() + "/set.zqf";
    std::remove(containerText.c_str());
    QV::GP::FileContainerStorage storage;
    if (storage.open(QV::GP::FileName(containerText), QV::GP::kModeReadWrite, 0,
            QV::GP::FileContainerStorage::kWholeFile)) {
        const std::string first = "first content";
        QV::GP::ContentInfo leading;
        leading.name = "first";
        leading.size = first.size();
        leading.sourceBytes = first.data();
        QV::GP::ContentInfo content;
        content.name = "inst.zqi";
        content.size = size;
        content.sourceBytes = data;
        const bool appended = !storage.appendContentList({ leading, content }, false, true).empty();
        storage.close();
        if (appended) {
            BPath item;
            item.setContainerPathKind9(fuzz::posixPath(containerText), inner);
            readItem(item);
        }
    }
    return 0;
}
