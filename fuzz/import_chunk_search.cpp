// The import library's chunk walks over a source file's bytes: the array walk
// in both byte orders and over a range, the walk through a file handle (lists
// entered and stepped over) and through a C stream, the tag and number reads
// at the positions found, the fixed-length text fields, and the Kurzweil
// segment walk over the same bytes.

#include "fuzz_support.h"

#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/kurzweil_segments.h"

#include <cstdint>
#include <cstdio>
#include <string>

using namespace morvex;

namespace {

// Tags of the formats the readers walk, a list type among them, and one that
// no file holds, so that some walks go to the end.
const char16_t* const kTags[] = { u"fmt", u"data", u"INFO", u"strc", u"SSND", u"trns", u"zzzz" };

void readAround(FileHandle handle, std::FILE* stream, int64_t position)
{
    std::u16string tag(4, u' ');
    ReadTagHANDLE(handle, position, tag);
    ReadFourMotorolaHANDLE(handle, position + 4);
    ReadFourIntelHANDLE(handle, position + 4);
    ReadTwoIntelHANDLE(handle, position + 8);
    if (stream && position <= INT32_MAX - 8) {
        std::u16string text(4, u' ');
        ReadTagFILE(stream, static_cast<int32_t>(position), text);
        int32_t value = 0;
        ReadFourAt(stream, static_cast<int32_t>(position) + 4, value);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteArray bytes;
    bytes.Allocate(size);
    if (size > 0)
        bytes.CopyMem(0, data, size);
    const std::u16string path = Utf8ToWide(fuzz::writeScratchFile("input.bin", data, size));

    const FileHandle handle = OpenFileXKWLarge(path);
    std::FILE* stream = OpenFileXKW(path);
    for (const char16_t* tag : kTags) {
        for (const bool bigEndian : { false, true }) {
            for (const int64_t start : { int64_t(0), int64_t(12) }) {
                const int64_t found = FindTag(bytes, tag, start, bigEndian);
                FindTagInRange(bytes, tag, start, int64_t(size / 2), bigEndian);
                if (handle != kInvalidFileHandle) {
                    for (const bool skipLists : { false, true }) {
                        const int64_t at
                            = FindTagHANDLE(handle, tag, bigEndian, start, int64_t(size), skipLists);
                        if (at > 0)
                            readAround(handle, stream, at);
                    }
                }
                if (stream) {
                    int32_t limit = 0;
                    FindTagFILE(stream, tag, bigEndian, static_cast<int32_t>(start), limit, true);
                }
                if (found > 0 && handle != kInvalidFileHandle)
                    readAround(handle, stream, found);
            }
        }
        FindTag(path, tag, 12);
        FindTag(path, tag, 12, true);
    }
    if (stream)
        std::fclose(stream);
    CloseFileHandle(handle);

    // Fixed-length name fields as the readers take them: bytes and the low
    // bytes of UTF-16 fields, with and without the clean-up of file names.
    for (const int64_t position : { int64_t(0), int64_t(8), int64_t(size / 2) }) {
        GetStringFromByteArray(bytes, position, 16);
        GetStringFromByteArray(bytes, position, 32, 2, true, false);
        GetStringFromByteArray(bytes, position, 24, 1, false, true);
    }

    // A Kurzweil program object starts at the input's first byte or later.
    for (const int32_t start : { 0, 1, static_cast<int32_t>(size / 3) }) {
        KurzweilSegmentIndex index;
        IndexKurzweilSegments(index, bytes, start);
    }
    return 0;
}
