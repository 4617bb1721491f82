// Zip archive extraction: the input as an archive file, opened and every
// entry extracted below a fresh folder of the scratch folder, then closed.
// Whatever the names say, nothing may appear outside that folder.

#include "fuzz_support.h"

#include "varave/gp/text_encoding.h"
#include "varave/gp/zip_extraction.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// The folder the extraction may write into, and one beside it that must
// stay empty: a name climbing out of "box/out" would land in "box".
fs::path boxFolder() { return fs::path(fuzz::scratchFolder()) / "box"; }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string archive = fuzz::writeScratchFile("input.zip", data, size);
    const fs::path box = boxFolder();
    std::error_code ignored;
    fs::remove_all(box, ignored);
    fs::create_directories(box / "out", ignored);

    QV::GP::ZipArchiveHandle handle = nullptr;
    try {
        handle = QV::GP::openArchive(QV::GP::toWideString(archive));
        QV::GP::extractAll(handle, QV::GP::toWideString((box / "out").string()));
    } catch (const std::exception&) {
    }
    if (handle) {
        try {
            QV::GP::closeArchive(handle);
        } catch (const std::exception&) {
        }
    }
    // An entry written outside the destination is a finding.
    for (const auto& entry : fs::directory_iterator(box, ignored))
        if (entry.path().filename() != "out")
            std::abort();
    return 0;
}
