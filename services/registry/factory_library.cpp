#include "services/registry/factory_library.h"

#include "services/registry/applicability.h"
#include "services/registry/registry_text.h"

#include "varave/gp/digest.h"
#include "varave/gp/string_utils.h"

#include <stdexcept>

namespace QV::Pelvar {

namespace {

// A UUID text; the nil UUID for text that is none.
qv::commons::UPID declaredLibraryUpid(const std::string& text)
{
    try {
        return GP::parseUUID(GP::toASCII(text));
    } catch (const std::invalid_argument&) {
        return {};
    }
}

} // namespace

qv::commons::UPID factoryLibraryUpid(const qv::commons::UPID& owner, const VersionRange& range,
                                     std::string_view name)
{
    if (qv::commons::isNil(owner))
        return GP::generateUUID();
    std::string input(owner.begin(), owner.end());
    input += versionText(range.minVersion);
    input += '-';
    input += versionText(range.maxVersion);
    input += '/';
    input += name;
    const std::vector<std::uint8_t> digest = GP::digestOfBytes(input.data(), input.size(), GP::kDigestSHA1);
    qv::commons::UPID upid {};
    std::copy_n(digest.begin(), upid.size(), upid.begin());
    upid[6] = std::uint8_t((upid[6] & 0x0F) | 0x50); // version 5
    upid[8] = std::uint8_t((upid[8] & 0x3F) | 0x80); // variant 10
    return upid;
}

bool readFactoryLibraryEntryXml(const XML::XmlNode& element, const qv::commons::UPID& owner,
                                FactoryLibraryEntry& entry)
{
    entry.full = true;
    if (!XML::xmlNodeIsNamed(element, "FactoryLibrary") || !readVersionRangeXml(element, entry.range))
        return false;
    XML::XmlNode upidElement;
    const qv::commons::UPID declared = lastApplicableChild(element, "UPID", upidElement)
        ? declaredLibraryUpid(XML::xmlElementText(upidElement))
        : qv::commons::UPID {};

    XML::XmlNode child = element;
    if (!XML::xmlFirstChildElement(child, "Name"))
        return false;
    entry.name = XML::xmlElementText(child);
    if (entry.name.empty())
        return false;
    entry.upid = qv::commons::isNil(declared) ? factoryLibraryUpid(owner, entry.range, entry.name) : declared;

    child = element;
    if (XML::xmlFirstChildElement(child, "Directory")) {
        entry.directory = XML::xmlElementText(child);
        std::string mode;
        if (XML::xmlGetAttribute(child, "mode", mode) && asciiLowerCase(mode) == "registry") {
            entry.directoryMode = FactoryDirectoryMode::registry;
            if (entry.directory.empty())
                return false;
        }
    }

    child = element;
    for (bool more = XML::xmlFirstChildElement(child, "Relevance"); more;
         more = XML::xmlNextSiblingElement(child, "Relevance"))
        readRelevanceXml(child, entry.relevance);
    return true;
}

void writeFactoryLibraryEntryXml(const XML::XmlNode& element, const FactoryLibraryEntry& entry)
{
    if (!entry.full) {
        XML::setXmlElementText(element, entry.name);
        return;
    }
    XML::XmlNode directory;
    if (!XML::addXmlTextElement(element, "Name", &entry.name, nullptr)
        || !XML::addXmlTextElement(element, "Directory", &entry.directory, &directory))
        return;
    XML::setXmlAttribute(directory, "mode", entry.directoryMode == FactoryDirectoryMode::registry ? "registry" : "subdir");
    writeRelevanceXml(element, entry.relevance);
}

bool SupportsFactoryLibrary::readFactoryLibraryXml(const XML::XmlNode& element, const qv::commons::UPID& owner)
{
    VersionRange range;
    if (!XML::xmlNodeIsNamed(element, "FactoryLibrary") || !readVersionRangeXml(element, range))
        return false;
    XML::XmlNode name = element;
    if (XML::xmlFirstChildElement(name, "Name")) {
        FactoryLibraryEntry entry;
        if (!readFactoryLibraryEntryXml(element, owner, entry))
            return false;
        factoryLibraries_[entry.range] = std::move(entry);
        return true;
    }
    FactoryLibraryEntry entry;
    entry.range = range;
    entry.name = XML::xmlElementText(element);
    GP::trimWhitespace(entry.name, true, true, true, true);
    if (entry.name.empty())
        return false;
    entry.upid = factoryLibraryUpid(owner, range, entry.name);
    factoryLibraries_[range] = std::move(entry);
    return true;
}

void SupportsFactoryLibrary::writeFactoryLibrariesXml(const XML::XmlNode& parent) const
{
    for (const auto& [range, entry] : factoryLibraries_) {
        XML::XmlNode element;
        if (!XML::addXmlTextElement(parent, "FactoryLibrary", nullptr, &element))
            return;
        writeVersionRangeXml(element, range);
        writeFactoryLibraryEntryXml(element, entry);
    }
}

const FactoryLibraryEntry& SupportsFactoryLibrary::factoryLibraryFor(const VersionNumber& version) const
{
    static const FactoryLibraryEntry none {};
    for (const auto& [range, entry] : factoryLibraries_)
        if (range.contains(version))
            return entry;
    return none;
}

} // namespace QV::Pelvar
