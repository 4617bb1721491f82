// The installer's archive extraction: the input as a downloaded installer
// archive, checked and extracted into a fresh installer folder. Whatever
// the names say, nothing may appear outside that folder.

#include "fuzz_support.h"

#include "services/operations/installer_steps.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path archive = fuzz::writeScratchFile("installer.zip", data, size);
    const fs::path box = fs::path(fuzz::scratchFolder()) / "installer_box";
    std::error_code ignored;
    fs::remove_all(box, ignored);
    fs::create_directories(box / "out", ignored);
    QV::Pelvar::extractInstallerArchive(archive, box / "out");
    for (const auto& entry : fs::directory_iterator(box, ignored))
        if (entry.path().filename() != "out")
            std::abort();
    return 0;
}
