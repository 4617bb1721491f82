// The resource manager's scans over outside files: the first input byte
// picks whether the rest is a meta file (lying in a resource folder and in a
// vendor folder of a product folder's "PAResources" tree, with a file and a
// sub-folder beside it) or a library descriptor file (".qvcnt", its
// ".PAResources" entries extracted and scanned). Every folder the scans
// write must stay below the resource root and the temporary folder: a file
// that lands elsewhere in the scratch folder is a finding.

#include "fuzz_support.h"

#include "services/databases/engine_db.h"
#include "services/resources/resource_manager.h"

#include "varave/gp/file_type.h"
#include "varave/qvxml/init_xml.h"
#include "varave/qvxml/qvxml.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace QV::Pelvar;

std::shared_ptr<EngineDB> engineDatabase()
{
    static const auto db = std::make_shared<EngineDB>(QV::GP::FileName(fuzz::scratchFolder() + "/pal.db"));
    return db;
}

void put(const fs::path& path, const uint8_t* data, size_t size)
{
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    const std::string file = fuzz::writeScratchFile("input", data, size);
    fs::copy_file(file, path, fs::copy_options::overwrite_existing, error);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    QV::GP::registerPredefinedFileTypes();
    QV::XML::initXmlSubsystem(QV::XML::kXmlInterfaceVersion, QV::XML::kXmlBuildWord);
    engineDatabase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const fs::path scratch(fuzz::scratchFolder());
    const fs::path root = scratch / "root";
    const fs::path content = scratch / "content";
    std::error_code error;
    fs::remove_all(root, error);
    fs::remove_all(content, error);
    engineDatabase()->clearResourceCache();
    ResourceManager manager(engineDatabase(), root.string() + "/");
    manager.registerResourceTypes();
    if ((data[0] & 1) == 0) {
        const fs::path resources = content / "PAResources" / "image";
        put(resources / "Zantrel" / "x.meta", data + 1, size - 1);
        put(resources / "Zantrel" / "Art Work" / "Logo.PNG", data, 1);
        put(resources / "Acme" / "Strings" / "s.meta", data + 1, size - 1);
        put(resources / "Acme" / "Strings" / "logo.png", data, 1);
        manager.scan(QV::GP::FileName(content.string() + "/"));
        std::string value;
        manager.getResource("image", "Acme|Strings", "logo", value, true);
    } else {
        put(content / "Library.qvcnt", data + 1, size - 1);
        manager.scan(QV::GP::FileName(content.string() + "/"));
    }
    static const std::set<std::string> expected = {"home", "config", "data", "cache", "tmp", "machine",
                                                   "input", "root", "content", "pal.db", "pal.db-journal"};
    for (const auto& entry : fs::directory_iterator(scratch, error))
        if (!expected.count(entry.path().filename().string()))
            std::abort();
    if (!fs::is_empty(scratch / "tmp", error))
        std::abort(); // an extraction folder was left behind
    return 0;
}
