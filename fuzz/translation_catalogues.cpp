// The translation engine's catalogue loaders: the input as the built-in
// gettext catalogues of a language ("APPLICATION_ENG" and "HELP_TAGS_ENG" of
// a module of its own), and as an XML catalogue file in a client's
// "conf/i18n" folder; each language found is loaded and every entry looked
// up.

#include "fuzz_support.h"

#include "services/support/translation.h"
#include "services/support/translation_loaders.h"

#include "platform/resources/resources.h"
#include "varave/gp/file_type.h"
#include "varave/qvxml/init_xml.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

using namespace QV::Pelvar;

void lookUpEverything(TranslationTable& table)
{
    for (const std::string& code : table.languageCodes()) {
        if (!table.loadLanguage(code))
            continue;
        const auto language = table.findLanguage(code);
        for (const auto& [name, domain] : language->domains()) {
            std::vector<std::string> keys;
            for (const auto& [key, text] : domain->entries())
                keys.push_back(key);
            for (const std::string& key : keys)
                table.translate(key, name);
        }
    }
    table.translate("missing", "");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    QV::GP::registerPredefinedFileTypes();
    QV::XML::initXmlSubsystem(QV::XML::kXmlInterfaceVersion, QV::XML::kXmlBuildWord);
    std::filesystem::create_directories(fuzz::scratchFolder() + "/client/conf/i18n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        platform::ResourceModule module("fuzz");
        const platform::ResourceBytes bytes(reinterpret_cast<const std::byte*>(data), size);
        module.add("LOCA", "APPLICATION_ENG", bytes);
        module.add("LOCA", "HELP_TAGS_ENG", bytes);
        TranslationTable table(std::make_shared<LoaderGetText>("", &module), "fuzz");
        lookUpEverything(table);
    }
    fuzz::writeScratchFile("client/conf/i18n/catalogue.xml", data, size);
    TranslationTable table(fuzz::scratchFolder() + "/client/zantrel", "fuzz");
    lookUpEverything(table);
    return 0;
}
