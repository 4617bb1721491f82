#include "services/support/translation_loaders.h"

#include "services/support/translation.h"

#include "platform/resources/resources.h"
#include "varave/gp/file_finder.h"
#include "varave/gp/file_name.h"
#include "varave/gp/file_system.h"
#include "varave/gp/file_type.h"
#include "varave/gp/localisation.h"
#include "varave/gp/memory_storage.h"
#include "varave/gp/stream.h"
#include "varave/gp/string_utils.h"
#include "varave/gp/text_encoding.h"
#include "varave/qvxml/init_xml.h"
#include "varave/qvxml/qvxml.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace QV::Pelvar {

namespace {

constexpr const char* kResourceType = "LOCA";
// The catalogue prefix whose entries form the default domain.
constexpr const char* kDefaultPrefix = "application";
// The XML domain name of the default domain.
constexpr const char* kDefaultDomain = "default";

char lowerAsciiChar(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

bool equalNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAsciiChar(x) == lowerAsciiChar(y); });
}

// `folder/leaf` when it is a folder; otherwise the first folder in it (by
// name bytes) whose name equals leaf without regard to ASCII case; empty
// when there is none.
std::filesystem::path childFolder(const std::filesystem::path& folder, std::string_view leaf)
{
    std::error_code error;
    const std::filesystem::path exact = folder / std::string(leaf);
    if (std::filesystem::is_directory(exact, error))
        return exact;
    std::vector<std::string> matches;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (equalNoCase(name, leaf) && it->is_directory(error))
            matches.push_back(name);
    }
    if (matches.empty())
        return {};
    return folder / *std::min_element(matches.begin(), matches.end());
}

// In a key or text of an XML catalogue, backslash-n stands for a line feed.
std::string withLineFeeds(std::string text)
{
    GP::replaceAll(text, "\\n", "\n");
    return text;
}

// The XML catalogues of a folder, each parsed, in the order of their names'
// bytes, with the reduced language code of its root; files that do not
// parse or whose root carries no "language" are passed over.
template <class Visit>
void visitCatalogues(const std::string& folder, Visit visit)
{
    // Without the registered type a finder would list every entry.
    const GP::FileTypeHandle xmlType = GP::getFileType(GP::kFileTypeXml);
    if (folder.empty() || xmlType.isNull() || !XML::isXmlSubsystemStarted())
        return;
    GP::FileFinder finder(xmlType, GP::FileName(folder + "/"), 0);
    for (GP::FileName file; finder.next(file);) {
        XML::XmlDocument document;
        XML::XmlNode root;
        std::string language;
        if (!XML::loadXmlDocumentFromFile(document, file) || !XML::xmlDocumentElement(document, root)
            || !XML::xmlGetAttribute(root, "language", language))
            continue;
        visit(root, GP::toASCII(language));
    }
}

// Each child element of `parent` with the name, in document order.
template <class Visit>
void forEachChild(const XML::XmlNode& parent, std::string_view name, Visit visit)
{
    XML::XmlNode child = parent;
    if (!XML::xmlFirstChildElement(child, name))
        return;
    do
        visit(child);
    while (XML::xmlNextSiblingElement(child, name));
}

} // namespace

LoaderBase::~LoaderBase() = default;

// --- Built-in catalogues -----------------------------------------------------

void collectLocaResourceName(LanguageScan& scan, std::string_view name)
{
    if (name.size() <= 4 || name[name.size() - 4] != '_')
        return;
    std::string prefix(name.substr(0, name.size() - 4));
    std::transform(prefix.begin(), prefix.end(), prefix.begin(), lowerAsciiChar);
    scan[std::string(name.substr(name.size() - 3))].push_back(std::move(prefix));
}

LoaderGetText::LoaderGetText(std::string location, const platform::ResourceModule* module)
    : LoaderBase(std::move(location)), module_(module != nullptr ? module : &platform::thisModule())
{
}

LanguageScan LoaderGetText::scanLanguages() const
{
    LanguageScan scan;
    for (const platform::ResourceName& name : module_->names(kResourceType))
        if (!name.isId())
            collectLocaResourceName(scan, name.text());
    return scan;
}

bool LoaderGetText::getLanguages(std::set<std::string>& codes) const
{
    codes.clear();
    for (const auto& [code, prefixes] : scanLanguages())
        codes.insert(code);
    return !codes.empty();
}

bool LoaderGetText::load(TranslationTable& table, const std::string& code) const
{
    const LanguageScan scan = scanLanguages();
    const auto it = scan.find(code);
    if (it == scan.end() || it->second.empty())
        return false;
    for (const std::string& prefix : it->second) {
        GP::ResourceStream stream;
        if (!stream.openResource(module_, prefix + "_" + code, kResourceType))
            return false;
        const std::string domain = prefix == kDefaultPrefix ? std::string() : prefix;
        // What a damaged catalogue held before the damage still counts, and
        // one that is no catalogue at all adds nothing; neither fails the load.
        GP::Catalogue catalogue;
        GP::parseCatalogue(catalogue, stream);
        for (const auto& [key, text] : catalogue)
            table.addEntry(key, GP::makeValidUTF8String(text.data(), text.size()), domain, code);
    }
    return true;
}

// --- XML catalogues ----------------------------------------------------------

LoaderXML::LoaderXML(std::string location) : LoaderBase(std::move(location)) {}

std::string LoaderXML::catalogueFolder() const
{
    if (this->location().empty())
        return {};
    const GP::FileName location(this->location());
    std::string base;
    if (!GP::diskPathOf(GP::FileName(location, GP::FileName::kFolder), base) || base.empty())
        return {};
    std::filesystem::path folder = childFolder(base, "conf");
    if (!folder.empty())
        folder = childFolder(folder, "i18n");
    return folder.string();
}

void LoaderXML::scanLanguages(LanguageScan& scan) const
{
    visitCatalogues(catalogueFolder(), [&](const XML::XmlNode& root, const std::string& code) {
        forEachChild(root, "domain", [&](const XML::XmlNode& domain) {
            std::string name;
            if (XML::xmlGetAttribute(domain, "name", name))
                scan[code].push_back(GP::toASCII(name));
        });
    });
}

bool LoaderXML::getLanguages(std::set<std::string>& codes) const
{
    codes.clear();
    LanguageScan scan;
    scanLanguages(scan);
    for (const auto& [code, domains] : scan)
        codes.insert(code);
    return !codes.empty();
}

bool LoaderXML::load(TranslationTable& table, const std::string& code) const
{
    const std::string folder = catalogueFolder();
    LanguageScan scan;
    scanLanguages(scan);
    const auto it = scan.find(code);
    if (it == scan.end() || it->second.empty())
        return false;
    visitCatalogues(folder, [&](const XML::XmlNode& root, const std::string& fileCode) {
        if (fileCode != code)
            return;
        forEachChild(root, "domain", [&](const XML::XmlNode& domainElement) {
            std::string domain;
            if (!XML::xmlGetAttribute(domainElement, "name", domain))
                return;
            domain = GP::toASCII(domain);
            if (domain == kDefaultDomain)
                domain.clear();
            forEachChild(domainElement, "s", [&](const XML::XmlNode& entry) {
                std::string key;
                if (!XML::xmlGetAttribute(entry, "o", key))
                    return;
                table.addEntry(GP::toASCII(withLineFeeds(key)), withLineFeeds(XML::xmlElementText(entry)), domain,
                               code);
            });
        });
    });
    return true;
}

std::shared_ptr<LoaderBase> createTranslationLoader(const std::string& location)
{
    auto xml = std::make_shared<LoaderXML>(location);
    std::set<std::string> codes;
    if (xml->getLanguages(codes))
        return xml;
    return std::make_shared<LoaderGetText>(location);
}

} // namespace QV::Pelvar
