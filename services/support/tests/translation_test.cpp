#include "services/support/translation.h"
#include "services/support/translation_loaders.h"

#include "services/support/text_scrambling.h"

#include "platform/resources/resources.h"
#include "testsupport/test_support.h"
#include "varave/gp/file_type.h"
#include "varave/qvxml/init_xml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace {

using namespace QV::Pelvar;

const std::vector<std::string> kBuiltIn = { "DEU", "ENG", "FRA", "JPN", "SPA" };

class TranslationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QV::GP::registerPredefinedFileTypes(); // as the program's start does
        if (!QV::XML::isXmlSubsystemStarted())
            QV::XML::initXmlSubsystem(QV::XML::kXmlInterfaceVersion, QV::XML::kXmlBuildWord);
    }
    void TearDown() override
    {
        TranslationEngine::deInit();
        ServiceLog::instance().close();
    }

    // A client location whose catalogue folder (with that spelling) holds
    // the given XML files.
    std::string locationWith(const std::vector<std::pair<std::string, std::string>>& files,
                             const std::string& folder = "conf/i18n")
    {
        const std::filesystem::path app = dir / ("app" + std::to_string(++locations));
        std::filesystem::create_directories(app / folder);
        for (const auto& [name, text] : files)
            zt::writeFile(app / folder / name, text);
        return (app / "zantrel").string();
    }

    // The service log's lines since `openLog`, deciphered.
    void openLog() { ASSERT_TRUE(ServiceLog::instance().open(QV::GP::FileName((dir / "pelvar.log").string()), 8, "")); }
    std::vector<std::string> logLines()
    {
        ServiceLog::instance().close();
        const std::vector<uint8_t> bytes = zt::readFile(dir / "pelvar.log");
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(scrambleText(line, ServiceLog::kDefaultKey, true));
        return lines;
    }
    static bool logged(const std::vector<std::string>& lines, const std::string& text)
    {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
        });
    }

    static std::map<std::string, std::string, std::less<>> entries(const TranslationTable& table, const std::string& code,
                                                                    const std::string& domain)
    {
        const auto language = table.findLanguage(code);
        const auto found = language ? language->findDomain(domain) : nullptr;
        return found ? found->entries() : std::map<std::string, std::string, std::less<>> {};
    }

    zt::TempDir dir;
    int locations = 0;
};

TEST_F(TranslationTest, ResourceNamesThatAreCatalogues)
{
    LanguageScan scan;
    for (const char* name : { "APPLICATION_ENG", "HELP_TAGS_DEU", "LANGUAGENAMES", "ABCD", "_ENG", "X_ENG", "AB_CD",
                              "APPLICATION_deu" })
        collectLocaResourceName(scan, name);
    EXPECT_EQ(scan, (LanguageScan { { "DEU", { "help_tags" } }, { "ENG", { "application", "x" } },
                                    { "deu", { "application" } } }));
}

TEST_F(TranslationTest, BuiltInCataloguesGiveTheProgramsLanguages)
{
    TranslationTable table("", "client");
    EXPECT_NE(dynamic_cast<const LoaderGetText*>(&table.loader()), nullptr);
    EXPECT_EQ(table.languageCodes(), kBuiltIn);

    ASSERT_TRUE(table.loadLanguage("ENG"));
    EXPECT_EQ(table.currentLanguage(), "ENG");
    EXPECT_EQ(table.translate("Save", ""), "Save As..."); // the platform library's own catalogue
    EXPECT_EQ(table.translate("help.save", "help_tags"), "Saves the instrument");

    ASSERT_TRUE(table.loadLanguage("DEU"));
    EXPECT_EQ(table.translate("Save", ""), "Speichern");
    EXPECT_EQ(table.translate("help.save", "help_tags"), "Speichert das Instrument");
    // Of a plural entry the singular is the key and the first form the text;
    // a context stays part of the key.
    EXPECT_EQ(table.translate("%d file", ""), "%d Datei");
    EXPECT_EQ(table.translate("menu\x04Open", ""), "\xc3\x96" "ffnen");
    EXPECT_EQ(entries(table, "ENG", "").at("Save"), "Save As...") << "the first language keeps its entries";

    EXPECT_FALSE(table.loadLanguage("eng")) << "codes keep their case";
    EXPECT_FALSE(table.loadLanguage("ITA"));
    EXPECT_EQ(table.currentLanguage(), "DEU");
}

TEST_F(TranslationTest, LoadingTwiceKeepsTheSameEntries)
{
    TranslationTable table("", "client");
    ASSERT_TRUE(table.loadLanguage("SPA"));
    const auto first = entries(table, "SPA", "");
    ASSERT_TRUE(table.loadLanguage("SPA"));
    EXPECT_EQ(entries(table, "SPA", ""), first);
    EXPECT_EQ(first.at("Save"), "Guardar");
}

TEST_F(TranslationTest, ByteSwappedCatalogueLoadsTheSameEntries)
{
    // SWAPPED_JPN is APPLICATION_JPN written by msgfmt in big-endian order.
    TranslationTable table("", "client");
    ASSERT_TRUE(table.loadLanguage("JPN"));
    const auto little = entries(table, "JPN", "");
    EXPECT_EQ(little.size(), 3u);
    EXPECT_EQ(entries(table, "JPN", "swapped"), little);
}

// Catalogue bytes changed in the test, in a module of the test's own.
class ChangedCatalogue {
public:
    ChangedCatalogue(const char* from, std::size_t offset, std::uint32_t word) : module_("changed")
    {
        const auto original = platform::thisModule().find("LOCA", from);
        bytes_.assign(original.begin(), original.end());
        for (int i = 0; i < 4; ++i)
            bytes_[offset + i] = std::byte(word >> (8 * i));
        module_.add("LOCA", "APPLICATION_ENG", bytes_);
    }
    const platform::ResourceModule* module() const { return &module_; }

private:
    std::vector<std::byte> bytes_;
    platform::ResourceModule module_;
};

TEST_F(TranslationTest, CataloguesOfOtherRevisionsAndDamagedOnes)
{
    const ChangedCatalogue revision1("APPLICATION_DEU", 4, 1);
    TranslationTable ignored(std::make_shared<LoaderGetText>("", revision1.module()), "client");
    ASSERT_EQ(ignored.languageCodes(), std::vector<std::string> { "ENG" });
    EXPECT_TRUE(ignored.loadLanguage("ENG")) << "an unreadable catalogue fails nothing";
    EXPECT_TRUE(entries(ignored, "ENG", "").empty());

    // An entry count far beyond the bytes: what was read before the damage stays.
    const ChangedCatalogue damaged("APPLICATION_DEU", 8, 0x7fffffff);
    TranslationTable partial(std::make_shared<LoaderGetText>("", damaged.module()), "client");
    EXPECT_TRUE(partial.loadLanguage("ENG"));
    const auto read = entries(partial, "ENG", "");
    EXPECT_EQ(read.at("Save"), "Speichern");
    EXPECT_EQ(read.at("Download failed"), "Download fehlgeschlagen");
}

TEST_F(TranslationTest, XmlCataloguesTakePrecedence)
{
    const std::string location = locationWith({
        { "a.xml", R"(<catalogue language="DEU">
                        <domain name="default"><s o="Save">Sichern</s><s o="Line\nBreak">Zeile\nUmbruch</s>
                          <s o="Empty"/><s>no key</s><t o="Other">ignored</t></domain>
                        <domain name="help_tags"><s o="help.save">Hilfe</s></domain>
                        <domain><s o="Unnamed">ignored</s></domain>
                      </catalogue>)" },
        { "b.xml", R"(<other language="DEU"><domain name="default"><s o="Save">Speichern</s></domain></other>)" },
        { "c.xml", R"(<catalogue language="FRA"><domain><s o="Save">x</s></domain></catalogue>)" },
        { "d.xml", R"(<catalogue><domain name="default"><s o="Save">x</s></domain></catalogue>)" },
        { "e.xml", "not XML at all" },
        { "f.txt", R"(<catalogue language="SPA"><domain name="default"/></catalogue>)" },
        { "g.xml", "<catalogue language=\"J\xc3\xa9N\"><domain name=\"default\"/></catalogue>" },
    });
    TranslationTable table(location, "client");
    ASSERT_NE(dynamic_cast<const LoaderXML*>(&table.loader()), nullptr);
    // FRA has no named domain; a code with a byte outside ASCII is empty.
    EXPECT_EQ(table.languageCodes(), (std::vector<std::string> { "", "DEU" }));

    ASSERT_TRUE(table.loadLanguage("DEU"));
    EXPECT_EQ(table.translate("Save", ""), "Speichern") << "the file visited later wins";
    EXPECT_EQ(table.translate("Line\nBreak", ""), "Zeile\nUmbruch");
    EXPECT_EQ(table.translate("Empty", ""), "");
    EXPECT_EQ(table.translate("help.save", "help_tags"), "Hilfe");
    EXPECT_EQ(entries(table, "DEU", "").count("Other"), 0u);
    EXPECT_EQ(entries(table, "DEU", "").count("Unnamed"), 0u);
}

TEST_F(TranslationTest, CatalogueFolderMatchesWithoutCase)
{
    const std::string location = locationWith(
        { { "de.xml", R"(<c language="DEU"><domain name="default"><s o="Save">Sichern</s></domain></c>)" } },
        "Conf/I18N");
    TranslationTable table(location, "client");
    EXPECT_EQ(table.languageCodes(), std::vector<std::string> { "DEU" });
    ASSERT_TRUE(table.loadLanguage("DEU"));
    EXPECT_EQ(table.translate("Save", ""), "Sichern");
}

TEST_F(TranslationTest, XmlWithoutNamedDomainsFallsBackToTheBuiltInCatalogues)
{
    const std::string location = locationWith(
        { { "fr.xml", R"(<c language="FRA"><domain><s o="Save">x</s></domain></c>)" } });
    TranslationTable table(location, "client");
    EXPECT_NE(dynamic_cast<const LoaderGetText*>(&table.loader()), nullptr);
    EXPECT_EQ(table.languageCodes(), kBuiltIn);
    ASSERT_TRUE(table.loadLanguage("FRA"));
    EXPECT_EQ(table.translate("Save", ""), "Enregistrer");
}

TEST_F(TranslationTest, WithoutALanguageTheEmptyLanguageLearnsKeys)
{
    TranslationTable table("", "client");
    EXPECT_EQ(table.translate("Hello", "domain"), "Hello");
    EXPECT_EQ(table.translate("bad \xff utf-8", ""), "bad  utf-8");
    EXPECT_EQ(table.currentLanguage(), "");
    EXPECT_EQ(entries(table, "", "domain").at("Hello"), "Hello");
    // A loaded language answers unknown keys with themselves too, and keeps them.
    ASSERT_TRUE(table.loadLanguage("DEU"));
    EXPECT_EQ(table.translate("Not in any catalogue", ""), "Not in any catalogue");
    EXPECT_EQ(entries(table, "DEU", "").count("Not in any catalogue"), 1u);
}

TEST_F(TranslationTest, ManagerClientsAndTheirWarnings)
{
    openLog();
    TranslationManager& manager = TranslationEngine::instance();
    EXPECT_EQ(&TranslationEngine::instance(), &manager);
    EXPECT_EQ(manager.translate("a\xff" "b", "", "nobody"), "ab");
    EXPECT_FALSE(manager.loadLanguage("DEU", "nobody"));

    const std::string xml = locationWith(
        { { "de.xml", R"(<c language="DEU"><domain name="default"><s o="Save">Sichern</s></domain></c>)" } });
    manager.registerClient(xml, "host");
    manager.registerClient("", "host"); // the first table and location stay
    EXPECT_EQ(manager.findClient("host")->loader().location(), xml);
    EXPECT_TRUE(manager.loadLanguage("DEU", "host"));
    EXPECT_EQ(manager.translate("Save", "", "host"), "Sichern");
    EXPECT_FALSE(manager.loadLanguage("ENG", "host"));

    TranslationEngine::deInit();
    EXPECT_EQ(TranslationEngine::instance().findClient("host"), nullptr) << "a new manager has no clients";

    const auto lines = logLines();
    for (const char* text : {
             "TranslationEngine:: init",
             "WARNING: TranslationEngine:: client [nobody] language [DEU] not found",
             "TranslationEngine:: registered client [host]",
             "WARNING: TranslationEngine:: client [host] is already registered",
             "TranslationEngine:: client [host] successfully loaded language [DEU]",
             "WARNING: TranslationEngine:: client [host] language [ENG] not found",
             "TranslationTable:: c'tor for client [host]",
             "TranslationLanguage:: c'tor for language [DEU]",
             "TranslationDomain:: c'tor []",
             "TranslationEngine:: deInit",
             "TranslationTable:: d'tor for client [host]",
             "TranslationLanguage:: d'tor language [DEU]",
             "TranslationDomain:: d'tor []",
         })
        EXPECT_TRUE(logged(lines, text)) << text;
}

TEST_F(TranslationTest, ServiceMessagesUseTheirOwnClient)
{
    EXPECT_EQ(translateServiceMessage(nullptr, nullptr), "");
    EXPECT_EQ(translateServiceMessage("", "x"), "");
    EXPECT_EQ(translateServiceMessage("Download failed", nullptr), "Download failed");
    TranslationEngine::instance().registerClient("", kServiceTextClient);
    ASSERT_TRUE(TranslationEngine::instance().loadLanguage("JPN", kServiceTextClient));
    EXPECT_EQ(translateServiceMessage("Download failed", nullptr), "ダウンロードに失敗しました");
    EXPECT_EQ(translateServiceMessage("Cancel", ""), "キャンセル");
}

} // namespace
