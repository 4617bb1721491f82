// The resource finders over outside files: the first input byte picks
// whether the rest is a type database (an SQLite file, listed with its
// scrambled rows restored, then asked for every listed and a few plain
// locations and names in both modes) or a JSON distribution file (asked for
// a few names in both modes, the database finder answering behind it).

#include "fuzz_support.h"

#include "services/resources/resource_finders.h"

#include "varave/gp/file_type.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

using namespace QV::Pelvar;

void ask(ResourceFinder& finder)
{
    std::string value;
    for (const char* location : {"Acme|Strings", "Strings", "default", "A\\|B|C", ""})
        for (const char* name : {"Strings", "logo", "Other", ""})
            for (bool fallback : {false, true})
                finder.find(location, name, value, fallback);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    QV::GP::registerPredefinedFileTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    namespace fs = std::filesystem;
    const fs::path root = fs::path(fuzz::scratchFolder()) / "root";
    std::error_code error;
    fs::remove_all(root, error);
    const std::string file = fuzz::writeScratchFile("input", data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        fs::create_directories(root / "_DatabaseResources" / "color", error);
        fs::copy_file(file, root / "_DatabaseResources" / "color" / "color.db", error);
        DatabaseResourceFinder finder({"color", ResourceTypeDescriptor::kDatabase, {}}, root.string());
        const auto listing = finder.list();
        std::string value;
        for (const auto& [key, plain] : listing)
            finder.find(key, plain, value, true);
        ask(finder);
    } else {
        fs::create_directories(root / "dist_database" / "acme" / "strings", error);
        fs::copy_file(file, root / "dist_database" / "acme" / "strings" / "shortname.json", error);
        JSONDistDBResourceFinder finder({"shortname", ResourceTypeDescriptor::kJsonDistDatabase, {}}, root.string());
        ask(finder);
        finder.list();
    }
    return 0;
}
