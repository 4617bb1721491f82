// The import library's file-type identification of a source file: the input's
// first byte picks the extension the file is listed under (one of those with
// a content rule, or none), the rest is the file. The target asks for its
// type code, the content-only code and the loop refinement, as the folder
// listing and the readers do.

#include "fuzz_support.h"
#include "import_extensions.h"

#include "sampleimport/support/code_page.h"
#include "sampleimport/support/file_types.h"

#include <cstdint>
#include <string>

using namespace morvex;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* extension = fuzz::kImportExtensions[data[0] % fuzz::kImportExtensionCount];
    const std::u16string path
        = Utf8ToWide(fuzz::writeScratchFile(std::string("source") + extension, data + 1, size - 1));
    const int32_t code = GetFileTypeCode(path);
    GetFileTypeFromContent(path);
    RefineLoopType(path, code);
    for (const int32_t loop : { 198, 199 })
        RefineLoopType(path, loop);
    IsConvertibleFile(path);
    return 0;
}
