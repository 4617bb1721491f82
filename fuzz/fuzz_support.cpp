#include "fuzz_support.h"

#include <fftw3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace fuzz {

namespace {

// Every engine a target builds plans the morph effect's transforms
// patiently, which without the planner's knowledge takes longer than a
// fuzzing run allows per input; the knowledge the program ships is loaded
// before the first input instead (where it does not fit the
// processor, the planner measures as it would anyway).
[[maybe_unused]] const bool fftKnowledgeLoaded = [] {
    (void)fftwf_import_wisdom_from_filename(ZANTREL_SOURCE_DIR "/engine/effects/fftw_wisdom.txt");
    return true;
}();

void removeScratchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(scratchFolder(), ignored);
}

std::string makeScratchFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zantrel-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create the fuzzing scratch folder");
    for (const char* sub : { "home", "config", "data", "cache", "tmp", "machine" })
        std::filesystem::create_directory(pattern + "/" + sub);
    ::setenv("HOME", (pattern + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (pattern + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (pattern + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (pattern + "/cache").c_str(), 1);
    ::setenv("TMPDIR", (pattern + "/tmp").c_str(), 1);
    ::setenv("QV_MACHINE_DIR", (pattern + "/machine").c_str(), 1);
    return pattern;
}

} // namespace

const std::string& scratchFolder()
{
    static const std::string folder = makeScratchFolder();
    // Registered after the text exists, so the removal runs before it is destroyed.
    static const bool removedAtExit = std::atexit(removeScratchFolder) == 0;
    (void)removedAtExit;
    return folder;
}

void emptyScratchOutputFolders()
{
    for (const char* folder : { "/out", "/samples" }) {
        std::filesystem::remove_all(scratchFolder() + folder);
        std::filesystem::create_directories(scratchFolder() + folder);
    }
}

std::string writeScratchFile(const std::string& leaf, const uint8_t* data, std::size_t size)
{
    const std::string path = scratchFolder() + "/" + leaf;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot write " + path);
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written)
        throw std::runtime_error("cannot write " + path);
    return path;
}

uint64_t drain(QV::GP::IStorage& storage, uint64_t limit)
{
    uint8_t buffer[4096];
    uint64_t total = 0;
    while (total < limit) {
        const uint64_t got = storage.read(buffer, sizeof buffer);
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

MemoryReader::MemoryReader(const uint8_t* data, std::size_t size, int32_t order)
{
    // The storage never writes through a read-only external buffer.
    memoryStorage().openExternal(QV::GP::kModeRead, const_cast<uint8_t*>(data), size);
    setByteOrder(order);
}

} // namespace fuzz
