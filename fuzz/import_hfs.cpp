// The import library's HFS volume readers. The first input byte picks the
// reader, the rest is its input:
//   0 a disk image: FindMDBLoc, IndexHFSVolume (the index cache removed
//     first, so the catalog is walked), then FindFileIDLoc2 of every file
//     the index names, under its own type and under another; then listed:
//     the root and each folder it shows;
//   1 the index file "Macintosh Indexes.ini": looked up, stored into and
//     looked up again.

#include "fuzz_support.h"

#include "sampleimport/formats/hfs/hfs_listing.h"
#include "sampleimport/formats/hfs/hfs_volume.h"
#include "sampleimport/samples/sampler_index.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/text_lists.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using namespace morvex;

namespace {

namespace abi = super_private_interface_to_sample_import_lib;

abi::CImportOptions& hfsOptions()
{
    // Both statics last for the whole run: options holds a bare pointer into install's buffer, so
    // install is built first and must not be changed afterwards.
    static std::u16string install = Utf8ToWide(fuzz::scratchFolder() + "/install");
    static abi::CImportOptions options = [] {
        abi::CImportOptions o {};
        o.installFolder = install.data();
        return o;
    }();
    return options;
}

// Lists one folder of the image, with 0 and 0 for the root. The request only borrows the text of
// image, so image has to outlive the call.
SamplerObjectList hfsListing(const std::u16string& image, int32_t folder, int32_t count)
{
    CSamplerObject request {};
    request.path = const_cast<char16_t*>(image.c_str());
    request.offset = folder;
    request.size = count;
    return ListHfs(ListingCall { request, ImagePath(image), 15, false, false });
}

void volume(const uint8_t* data, size_t size)
{
    const abi::CImportOptions& options = hfsOptions();
    // Either reader may have left an index at this path on an earlier input; removing one that
    // isn't there is no error.
    std::filesystem::remove(WideToUtf8(SamplerIndexFilePath(kMacintoshIndexKind, options)));
    ResetOffsetImagesForTests();
    const std::u16string image = u"{" + Utf8ToWide(fuzz::writeScratchFile("hfs.img", data, size)) + u"}";
    FindMDBLoc(image);
    // Goes one level down only: a folder's own offset and size become the next request, and what
    // that listing returns is dropped.
    for (const SamplerObjectPtr& entry : hfsListing(image, 0, 0))
        if (entry->typeCode == 29)
            hfsListing(image, entry->offset, entry->size);
    int32_t start = 0;
    int32_t blockSectors = 0;
    const std::u16string name = IndexHFSVolume(image, start, blockSectors, options);
    if (name.empty())
        return;
    // Entries are parted by "|||" and their fields by "|": in "SCin|\|2|PIANO||40", pieces[0] is
    // "SCin" and pieces[3] is "PIANO".
    const std::u16string index = LoadRodaZizevIndex(name, kMacintoshIndexKind, options);
    std::vector<std::u16string> entries;
    SplitStr(index, u"|||", entries);
    HFSIndexLists lists;
    size_t looked = 0;
    for (const std::u16string& entry : entries) {
        std::vector<std::u16string> pieces;
        SplitStr(entry, u"|", pieces);
        // pieces[3] is read below, hence the minimum of four. Shorter entries don't use up the 32
        // lookups, as the count is raised only after the size test passes.
        if (pieces.size() < 4 || ++looked > 32)
            continue;
        for (const std::u16string& type : { pieces[0], std::u16string(u"SCin") }) {
            // The loop variable is const, so the call gets a copy it may change. lists is shared
            // by all lookups of this volume.
            std::u16string t = type;
            int32_t length = 0;
            int32_t resource = 0;
            FindFileIDLoc2(image, u"\\", u"", name, start, blockSectors, pieces[3], t, 2, length, resource, lists,
                options);
        }
    }
}

void indexFile(const uint8_t* data, size_t size)
{
    const abi::CImportOptions& options = hfsOptions();
    const std::string path = WideToUtf8(SamplerIndexFilePath(kMacintoshIndexKind, options));
    // copy_file doesn't create missing folders, and without overwrite_existing it would throw on
    // the index of an earlier run.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    fuzz::writeScratchFile("index.ini", data, size);
    std::filesystem::copy_file(fuzz::scratchFolder() + "/index.ini", path,
        std::filesystem::copy_options::overwrite_existing);
    // This first lookup meets the input's bytes before the saves touch the file. The three
    // spellings of "Library" differ only in case.
    LoadRodaZizevIndex(u"Library", kMacintoshIndexKind, options);
    SaveRodaZizevIndex(u"library", u"SCin|\\|2|PIANO||40", kMacintoshIndexKind, options);
    SaveRodaZizevIndex(u"Other", u"", kMacintoshIndexKind, options);
    LoadRodaZizevIndex(u"LIBRARY", kMacintoshIndexKind, options);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without this, data[0] would be read out of bounds and size - 1 would wrap around. A single
    // byte is enough: the chosen reader then gets an empty input.
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
        volume(data + 1, size - 1);
    else
        indexFile(data + 1, size - 1);
    return 0;
}
