// "Add Library" over a folder whose files come from the input: the search
// for product descriptors (".qvcnt"), description files ("_info.zqx") and
// the folder's own instruments, with the registrations each one leads to.
// The first byte says which files the folder holds (two descriptors, a
// hidden one, the description file with its "Info/LibID.txt", a loose
// instrument) and the library's name; the next bytes are what the product
// service answers for each descriptor (its result and up to three product
// entries: kind, identifier, library id, name and content folder); the rest
// is the bytes of the description file, the instrument and, as text, the
// library id and a folder text. Names come from a small set so that the
// registry the registrations write stays small. Every input starts from an
// empty library map and a fresh folder.

#include "engine_paths.h"
#include "fuzz_support.h"

#include "engine/files/monolith.h"
#include "engine/settings/content_libraries.h"
#include "engine/settings/library_folder_search.h"
#include "platform/presenter/message_box_presenter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kNames[] = {"Lib", "Strings", "Zantrel 5", "A Library"};

void writeBytes(const fs::path& path, const uint8_t* data, std::size_t size)
{
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        if (size != 0)
            std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
}

struct Input {
    const uint8_t* data;
    std::size_t size;
    uint8_t take()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string& scratch = fuzz::scratchFolder();
    fs::create_directories(scratch + "/machine");
    ::setenv("QV_MACHINE_DIR", (scratch + "/machine").c_str(), 1);
    installMonolithServices();
    // Every message the registrations show is answered at once.
    static qv::platform::ScopedMessageBoxPresenter quiet(std::make_shared<qv::platform::HeadlessPresenter>(false));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    const uint8_t layout = in.take();
    const std::string name = kNames[layout >> 6];
    const fs::path folder = fs::path(fuzz::scratchFolder()) / "lib";
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder / "Info", error);

    // What the product service answers for a descriptor.
    const uint32_t result = in.take() % 6;
    struct Entry {
        uint8_t kind, flags, idLow, idHigh, nameIndex;
    };
    std::vector<Entry> entries(in.take() % 4);
    for (Entry& e : entries)
        e = {in.take(), in.take(), in.take(), in.take(), in.take()};
    // The rest: the payload, and a short text taken from its front.
    const std::string text(reinterpret_cast<const char*>(in.data), std::min<std::size_t>(in.size, 64));

    if (layout & 0x01)
        writeBytes(folder / "A.qvcnt", in.data, in.size);
    if (layout & 0x02)
        writeBytes(folder / ("B" + name + ".QVCNT"), in.data, in.size);
    if (layout & 0x20)
        writeBytes(folder / ".hidden.qvcnt", in.data, in.size);
    if (layout & 0x04)
        writeBytes(folder / (name + "_info.zqx"), in.data, in.size);
    if (layout & 0x08)
        writeBytes(folder / "Info" / "LibID.txt", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (layout & 0x10)
        writeBytes(folder / "Loose.zqi", in.data, in.size);

    BPath libraryFolder = fuzz::posixPath(folder.string() + "/");
    libraryFolder.markAsFolder();
    const std::string folderText = libraryFolderText(libraryFolder);
    const LibraryDescriptorReader reader = [&](const BPath&, std::vector<InstalledContentProduct>& out) {
        for (const Entry& e : entries) {
            InstalledContentProduct product;
            product.kind = e.kind % 3;
            product.hasIdentifier = (e.flags & 0x01) != 0;
            if (e.flags & 0x02)
                product.libraryId = int32_t(e.idLow | (e.idHigh << 8));
            if (e.flags & 0x04)
                product.name = kNames[e.nameIndex & 3];
            if (e.flags & 0x08)
                product.contentFolder = (e.flags & 0x10) ? text : folderText;
            if (e.flags & 0x20)
                product.productNumber = e.nameIndex;
            out.push_back(product);
        }
        return result;
    };
    addLibraryFromFolder(libraryFolder, reader);
    // A path that names a file.
    addLibraryFromFolder(fuzz::posixPath((folder / "A.qvcnt").string()), reader);
    releaseContentLibraries(0);
    return 0;
}
