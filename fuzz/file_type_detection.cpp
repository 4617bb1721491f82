// What a file is, by the engine's look at its chunks: the input as a file of
// each extension the tests read (a RIFF slice chunk, an AIFF transient chunk,
// the old sample text, the platform container), with the checks callers make
// before they load a sample or a container.

#include "engine_paths.h"
#include "fuzz_support.h"

#include "engine/files/file_type_detection.h"

#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_type.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    QV::GP::registerPredefinedFileTypes();
    QV::GP::setContainerAccess(&QV::GP::fileContainerAccess());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Both walks read every file whatever its extension; the extension decides
    // what isSampleFile and isKnownFileType ask of them.
    for (const char* leaf : { "input.wav", "input.aif" }) {
        const BPath path = fuzz::posixPath(fuzz::writeScratchFile(leaf, data, size));
        hasSliceChunk(path);
        hasTransientChunk(path);
        isSlicedLoop(path);
        isSampleFile(path, false, false, true);
        isOldSampleFile(path);
        isFileContainerFile(path);
        isKnownFileType(path);
    }
    return 0;
}
