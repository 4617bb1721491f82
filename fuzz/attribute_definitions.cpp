// The content database's attribute-definition reader on a file of the input,
// as the start reads the definition files: the bytes as a factory file, then
// as the user's "User.vad"; then the browser's walks over what was read (the
// trees and sets of each search kind, the values of every set). The
// definitions and their store live in this process's scratch folder and are
// started again from empty every 256 inputs, so that they do not grow
// without end.

#include "database/attribute_definitions.h"

#include "fuzz_support.h"
#include "varave/gp/file_name.h"
#include "varave/qvxml/init_xml.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string& folder()
{
    static const std::string path = fuzz::scratchFolder() + "/definitions";
    return path;
}

void startDefinitions()
{
    QV::DB::closeDefinitions();
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
    std::filesystem::create_directories(folder() + "/factory", ignored);
    std::filesystem::create_directories(folder() + "/user", ignored);
    QV::DB::startDefinitions("Zantrel", folder() + "/db", folder() + "/factory/", folder() + "/user/", false, false);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!QV::XML::isXmlSubsystemStarted())
        QV::XML::initXmlSubsystem(QV::XML::kXmlInterfaceVersion, QV::XML::kXmlBuildWord);
    startDefinitions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int inputs = 0;
    if (++inputs % 256 == 0)
        startDefinitions();
    const std::string factory = fuzz::writeScratchFile("definitions/factory/input.vad", data, size);
    QV::DB::readAttributeDefinitionFile(QV::GP::FileName(factory), false);
    const std::string user = fuzz::writeScratchFile("definitions/user/User.vad", data, size);
    QV::DB::readAttributeDefinitionFile(QV::GP::FileName(user), true);

    const std::vector<QV::DB::AttributeContext> kinds = {{"Sound", {"Instrument", "Effect", "MIDI"}, {}},
                                                         {".MID", {}, {}},
                                                         {"ZantrelPreset", {"ZantrelPreset"}, {}}};
    for (const QV::DB::AttributeContext& kind : kinds) {
        std::vector<QV::DB::AttributeTreeDefinition> trees;
        QV::DB::buildAttributeTrees(kind, false, trees);
        std::vector<std::string> names;
        QV::DB::collectSetsForContext(kind, false, names);
        std::vector<std::string> values;
        QV::DB::expandSetNames(kind, names, values);
    }
    return 0;
}
