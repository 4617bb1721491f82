// A content library's info members: the input as the library's info file
// ("<name>_info.zqx", a monolith, possibly behind a patch header) and as a
// plain member in its "Info" folder; every member the program reads is
// located and read as text, the pre-built database with its larger bound.

#include "engine_paths.h"
#include "fuzz_support.h"

#include "engine/settings/content_library.h"
#include "engine/files/monolith.h"
#include "engine/paths/path.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

const char* const kMembers[] = {"LibName.txt", "LibID.txt", "ContentVersion.txt", "contentversion.txt", "db.cache"};

void writeBytes(const std::string& path, const uint8_t* data, size_t size)
{
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        if (size != 0)
            std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string& scratch = fuzz::scratchFolder();
    std::filesystem::create_directories(scratch + "/Lib/Info");
    installMonolithServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string folderText = fuzz::scratchFolder() + "/Lib/";
    BPath folder = fuzz::posixPath(folderText);
    folder.markAsFolder();

    writeBytes(folderText + "Lib_info.zqx", data, size);
    for (const char* member : kMembers)
        readInfoText("Lib", folder, member);
    locateInfoMember("Lib", folder, "db.cache", kDbCacheMemberLimit);

    // Without the info file the members come from the folder.
    std::filesystem::remove(folderText + "Lib_info.zqx");
    writeBytes(folderText + "Info/LibName.txt", data, size);
    readInfoText("Lib", folder, "LibName.txt");
    readInfoText("Lib", folder, "libname.TXT");
    return 0;
}
