// What a file is, by the engine's look at its chunks: the input as a file of
// each extension the tests read (a RIFF slice chunk, an AIFF transient chunk,
// the old sample text, the platform container), with the checks callers make
// before they load a sample or a container, and the sample readers' form and
// chunk search.

#include "engine_paths.h"
#include "fuzz_support.h"

#include "engine/files/file.h"
#include "engine/files/file_type_detection.h"
#include "engine/files/file_utilities.h"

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
    // As the WAV and AIFF header readers look for their chunks.
    const BPath path = fuzz::posixPath(fuzz::writeScratchFile("input.wav", data, size));
    for (const bool big : { false, true }) {
        BFile file;
        if (file.open(path, false, false) != BFile::kOk)
            continue;
        ChunkRecord form;
        form.id = big ? 0x464F524D : 0x52494646;       // FORM, RIFF
        form.secondId = big ? 0x41494646 : 0x57415645; // AIFF, WAVE
        if (!findForm(file, form, big, big ? 2 : 0) || form.dataSize < 4)
            continue;
        ChunkRecord wanted;
        wanted.id = big ? 0x53534E44 : 0x64617461; // SSND, data
        findChunk(file, wanted, form.dataOffset, form.dataSize - 4, big, false, 0);
    }
    return 0;
}
