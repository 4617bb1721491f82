// The content database's dump import on a file of the input, as the start's
// import job runs it: the bytes as a dump in the factory folder, whose
// header is read and which is imported into the sound database (every item
// resolved through complete file URLs and the root "lib"), then the same
// bytes as the dump cache file the start compares against. The database
// lives in this process's scratch folder and is started again from empty
// every 256 inputs, so that it does not grow without end.

#include "database/attribute_definitions.h"
#include "database/dump_import_list.h"
#include "database/sound_info_import.h"

#include "fuzz_support.h"
#include "varave/gp/file_name.h"
#include "varave/gp/file_url.h"
#include "varave/qvxml/init_xml.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

const std::string& folder()
{
    static const std::string path = fuzz::scratchFolder() + "/dump";
    return path;
}

void startDatabase()
{
    QV::DB::closeDefinitions();
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
    std::filesystem::create_directories(folder() + "/factory", ignored);
    std::filesystem::create_directories(folder() + "/user", ignored);
    std::filesystem::create_directories(folder() + "/lib", ignored);
    QV::DB::startDefinitions("Zantrel", folder() + "/db", folder() + "/factory/", folder() + "/user/", false, false);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!QV::XML::isXmlSubsystemStarted())
        QV::XML::initXmlSubsystem(QV::XML::kXmlInterfaceVersion, QV::XML::kXmlBuildWord);
    startDatabase();
    const std::string lib = QV::GP::fileUrlFromPath(QV::GP::FileName(folder() + "/lib/"));
    QV::DB::installLocationHooks({}, [lib](const std::string& root, const std::string& text, QV::GP::FileName& out) {
        if (root.empty())
            out = QV::GP::fileNameFromFileUrl(text);
        else if (root == "lib")
            out = QV::GP::fileNameFromFileUrl(lib + text);
        else
            return false;
        return !out.isNone();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int inputs = 0;
    if (++inputs % 256 == 0)
        startDatabase();
    const std::string dump = fuzz::writeScratchFile("dump/factory/input.vdb", data, size);
    QV::DB::ImportListEntry entry;
    entry.file.setPath(dump);
    QV::DB::importListEntry(entry);

    const std::string cache = fuzz::writeScratchFile("dump/user/Factory.vdb.cache", data, size);
    QV::DB::ImportList list;
    QV::DB::readCacheFile(QV::GP::FileName(cache), list);
    QV::DB::compareWithCache(list);
    return 0;
}
